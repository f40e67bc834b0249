/*
 * Checks book and member labels end to end. Pure helpers come first: the EAN-13 check, sheet
 * geometry and text fitting are called directly. Produced PDFs are rasterised with pdftoppm and
 * scanned with zbarimg. readSymbols and expected build sorted "TYPE:DATA" lists so every 1D and QR
 * symbol is compared with what was asked for. The window tests build a Shop, log in, append
 * records, open windows through the registered window list, watch message boxes with BoxWatcher
 * and drive the print window through printToPdf. The command-line test runs the built program and
 * checks exit codes 0, 1 and 2, and that refused or failed targets are left as they were.
 */
#include "catalogue/CatalogueTest.h"
#include "support/TestSupport.h"

#include "main/ListPages.h"
#include "catalogue/BookLabelPrinting.h"
#include "config/ShopOptions.h"
#include "platform/LabelPrintWindow.h"
#include "platform/Labels.h"
#include "platform/core/BookLabels.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"
#include "platform/core/Conversions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Every symbol zbarimg reads on the PDF's pages rendered at 300 dpi, as "TYPE:DATA", sorted.
QStringList readSymbols(const QString& pdf, const QString& workDir, int* pages = nullptr)
{
    // pdftoppm writes one grayscale image per page, named from the "page" prefix inside workDir;
    // the image list below depends on that prefix.
    QProcess render;
    const QString prefix = workDir + QStringLiteral("/page");
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                               pdf, prefix});
    // On a timeout or a nonzero exit the result is a one-entry list that no expected list matches,
    // so the comparison fails and shows why.
    if (!render.waitForFinished(120000) || render.exitCode() != 0)
        return {QStringLiteral("pdftoppm failed")};
    QStringList found;
    // Page images are listed by name; the number found is the rendered page count reported through
    // pages.
    const QStringList images = QDir(workDir).entryList({QStringLiteral("page*.pgm")}, QDir::Files, QDir::Name);
    if (pages)
        *pages = int(images.size());
    for (const QString& image : images) {
        // QR and 1D symbols apart: a page of both is read whole each way.
        for (const QStringList& only : {QStringList{QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable")},
                                        QStringList{QStringLiteral("-Sqrcode.disable")}}) {
            QProcess zbar;
            zbar.start(QStringLiteral("zbarimg"), only + QStringList{QStringLiteral("-q"), QStringLiteral("--raw"),
                                                                     QDir(workDir).filePath(image)});
            // zbarimg's exit status is not checked. A run that reads nothing adds no lines, and
            // the comparison then fails on the missing symbols.
            zbar.waitForFinished(120000);
            // The QR-only option list has two entries and the 1D one has one, so the list size
            // tells which pass produced the line.
            const QString kind = only.size() == 2 ? QStringLiteral("QR:") : QStringLiteral("1D:");
            for (const QString& line :
                 QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                found << kind + line.trimmed();
        }
        // Each image is removed once read, so a later call in the same folder counts only its own
        // pages; commandLine reuses one folder this way.
        QFile::remove(QDir(workDir).filePath(image));
    }
    // Sorting makes the result independent of page order and of which pass found a symbol.
    found.sort();
    return found;
}

// Builds the list in the same prefixed, sorted form as readSymbols. Data given as both 1D and QR
// gives two entries.
QStringList expected(const QStringList& oneD, const QStringList& qr = {})
{
    QStringList all;
    for (const QString& s : oneD)
        all << QStringLiteral("1D:") + s;
    for (const QString& s : qr)
        all << QStringLiteral("QR:") + s;
    all.sort();
    return all;
}

// A people row in table order. The id in the fourth field is what member cards encode, as
// memberCardWindowPrintsTheCard and commandLine expect.
QStringList memberRecord(const QString& name, const QString& id, const QString& type)
{
    return {QStringLiteral("未借书"), name, QStringLiteral("男"), id, QStringLiteral("13800000000"), type,
            QStringLiteral("100"), QStringLiteral("20"), QStringLiteral("365"), QStringLiteral("3"),
            QStringLiteral("100"), longDateText(QDate(2014, 10, 1)), QString(), QStringLiteral("0"),
            QStringLiteral("1"), QString()};
}

// A book row in table order. The barcode in the first field is what book labels encode;
// commandLine appends a row with an empty one to see it left out.
QStringList bookRecord(const QString& barcode, const QString& title, const QString& price)
{
    return {barcode, title, QString(), QStringLiteral("3"), QStringLiteral("小说"), QStringLiteral("10"), price,
            QStringLiteral("A1"), QString(), QString(), QStringLiteral("0.5")};
}

// Fills in the window "打印标签" as a user does: a PDF file, and prints.
void printToPdf(QWidget* window, const QString& file, int layoutIndex = 0, int start = 1)
{
    // A failed QVERIFY or QCOMPARE here returns from this helper only; the failure is still
    // recorded for the running test.
    QVERIFY(window);
    child<QComboBox>(window, QStringLiteral("版式"))->setCurrentIndex(layoutIndex);
    // The output choice is not changed: it must already be the PDF output.
    QCOMPARE(child<QComboBox>(window, QStringLiteral("输出"))->currentText(), LabelPrintWindow::pdfOutput());
    // start is the 1-based value the user types; labelsPdf takes 0-based slots instead.
    child<QSpinBox>(window, QStringLiteral("起始位置"))->setValue(start);
    typeText(child<QLineEdit>(window, QStringLiteral("PDF文件")), file);
    child<QAbstractButton>(window, QStringLiteral("打印"))->click();
}

} // namespace

class TestLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test, so findWindow in the next one cannot see a window left open here.
    void cleanup() { closeAllWindows(); }

    void ean13Checks_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        // The digits 9 7 8 7 0 2 0 0 0 2 2 0, weighted 1,3,1,3,…, sum to 73, so the check digit is
        // (10 − 3) % 10 = 7.
        QTest::newRow("valid") << QStringLiteral("9787020002207") << true;
        QTest::newRow("check digit 0") << QStringLiteral("9787000000018") << true;
        QTest::newRow("wrong check digit") << QStringLiteral("9787020002208") << false;
        QTest::newRow("twelve digits") << QStringLiteral("978702000220") << false;
        QTest::newRow("fourteen digits") << QStringLiteral("97870200022070") << false;
        QTest::newRow("letter") << QStringLiteral("978702000220X") << false;
        QTest::newRow("full-width digits") << QStringLiteral("９７８７０２０００２２０７") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void ean13Checks()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(isValidEan13(code), valid);
        // Any code failing the check falls back to Code128, so a book with a wrong check digit
        // still gets a readable label; bookSheetsScan reads 9787020002208 back.
        QCOMPARE(bookSymbology(code), valid ? Symbology::Ean13 : Symbology::Code128);
    }

    void sheetsFillA4WithoutOverlap_data()
    {
        QTest::addColumn<int>("sheet");
        QTest::addColumn<int>("slots");
        QTest::addColumn<QSizeF>("label");
        QTest::newRow("3x8") << int(LabelSheet::A4Labels3x8) << 24 << QSizeF(70, 37);
        QTest::newRow("4x10") << int(LabelSheet::A4Labels4x10) << 40 << QSizeF(52.5, 29.7);
        QTest::newRow("cards") << int(LabelSheet::A4Cards2x5) << 10 << QSizeF(85.6, 54);
    }
    void sheetsFillA4WithoutOverlap()
    {
        QFETCH(int, sheet);
        QFETCH(int, slots);
        QFETCH(QSizeF, label);
        const SheetLayout layout = sheetLayout(LabelSheet(sheet));
        // Each sheet must have exactly the listed number of slots and the listed label size.
        QCOMPARE(layout.slots(), slots);
        QCOMPARE(layout.label, label);
        const QRectF page(QPointF(0, 0), layout.page);
        for (int i = 0; i < slots; ++i) {
            const QRectF r = slotRect(layout, i);
            // The page is widened by 1e-6 so a slot ending exactly on its edge still fits despite
            // rounding. Each slot is shrunk by 1e-6 so two slots sharing an edge do not count as
            // overlapping.
            QVERIFY2(page.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(r), qPrintable(QString::number(i)));
            for (int j = 0; j < i; ++j)
                QVERIFY(!r.adjusted(1e-6, 1e-6, -1e-6, -1e-6).intersects(slotRect(layout, j)));
        }
        // Across first: slot 1 is right of slot 0, the next row below.
        QVERIFY(slotRect(layout, 1).left() > slotRect(layout, 0).left());
        // Slot index columns is the first slot of the second row.
        QVERIFY(slotRect(layout, layout.columns).top() > slotRect(layout, 0).top());
        // Pages: a full sheet, one more label, and a start late on the first sheet.
        QCOMPARE(sheetPages(layout, 0, 0), 0);
        QCOMPARE(sheetPages(layout, 0, slots), 1);
        QCOMPARE(sheetPages(layout, 0, slots + 1), 2);
        QCOMPARE(sheetPages(layout, slots - 1, 1), 1);
        QCOMPARE(sheetPages(layout, slots - 1, 2), 2);
    }

    void textIsCutToItsWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("cut");
        // Widths are pixels measured with a 20-pixel font.
        QTest::newRow("fits") << QStringLiteral("三国") << 500.0 << false;
        QTest::newRow("long chinese") << QStringLiteral("三国演义之桃园结义与三英战吕布全本插图珍藏版") << 120.0 << true;
        QTest::newRow("long latin") << QStringLiteral("The Lord of the Rings: The Fellowship") << 90.0 << true;
        QTest::newRow("line breaks") << QStringLiteral("上册\n下册") << 500.0 << false;
        // These characters lie outside the BMP: each takes two UTF-16 units, and a cut must not
        // split a pair.
        QTest::newRow("astral characters") << QStringLiteral("𠀀𠀁𠀂𠀃𠀄𠀅𠀆𠀇𠀈𠀉𠀊𠀋") << 60.0 << true;
        QTest::newRow("enormous") << QString(5000000, QChar(0x4E66)) << 300.0 << true;
        // Even a narrow letter repeated five million times is far wider than 100000 pixels, so it
        // is cut.
        QTest::newRow("enormous, wide box") << QString(5000000, QLatin1Char('i')) << 100000.0 << true;
    }
    void textIsCutToItsWidth()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(bool, cut);
        QFont font;
        font.setPixelSize(20);
        const QFontMetricsF metrics(font);
        const QString fitted = fitText(metrics, text, width);
        // The result must fit the width and hold no line break. A cut result ends in U+2026 after
        // a non-empty prefix of the text that does not end on a high surrogate.
        QVERIFY2(metrics.horizontalAdvance(fitted) <= width, qPrintable(fitted));
        QVERIFY(!fitted.contains(QLatin1Char('\n')));
        QCOMPARE(fitted.endsWith(QChar(0x2026)), cut);
        if (cut) {
            QVERIFY(text.startsWith(fitted.chopped(1)));
            QVERIFY(!fitted.chopped(1).isEmpty());
            QVERIFY(!fitted.chopped(1).back().isHighSurrogate());
        } else {
            // Uncut text comes back simplified, so "上册\n下册" becomes one line with a space.
            QCOMPARE(fitted, text.simplified());
        }
        // A zero width gives an empty text, not a lone ellipsis.
        QCOMPARE(fitText(metrics, text, 0), QString());
    }

    // Every label of a sheet is read back: EAN-13 and CODE128 books, Chinese titles, on both sheets,
    // and from a later start slot onto a second page.
    void bookSheetsScan_data()
    {
        QTest::addColumn<int>("sheet");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("pages");
        // Starting at slot 0, the five labels fit on one page.
        QTest::newRow("3x8") << int(LabelSheet::A4Labels3x8) << 0 << 1;
        // 37 is the 0-based slot 38 of 40. Three labels fill slots 38–40 and the other two start a
        // second page.
        QTest::newRow("4x10 from slot 38") << int(LabelSheet::A4Labels4x10) << 37 << 2;
    }
    void bookSheetsScan()
    {
        QFETCH(int, sheet);
        QFETCH(int, start);
        QFETCH(int, pages);
        // The codes cover a valid EAN-13, a wrong check digit, a code with letters, a second valid
        // EAN-13 and a short number. The long title, long shop name and empty price and shop must
        // still render without losing any symbol.
        const QList<BookLabel> labels = {
            {QStringLiteral("9787020002207"), QStringLiteral("红楼梦"), QStringLiteral("59.7"), QStringLiteral("书香租书店")},
            {QStringLiteral("9787020002208"), QStringLiteral("三国演义之桃园结义与三英战吕布全本插图珍藏版"),
             QStringLiteral("25"), QStringLiteral("书香租书店")},
            {QStringLiteral("TW-000123"), QStringLiteral("Harry Potter and the Philosopher's Stone"), QString(),
             QString()},
            {QStringLiteral("9787000000018"), QStringLiteral("灌篮高手 第1卷"), QStringLiteral("8"),
             QStringLiteral("一个名字很长很长很长很长很长的书店")},
            {QStringLiteral("12345"), QStringLiteral("杂志"), QStringLiteral("5"), QStringLiteral("书店")},
        };
        QString error;
        // An empty result means failure, with the reason left in error.
        const QByteArray pdf = labelsPdf(bookLabelRun(labels), sheetLayout(LabelSheet(sheet)), start,
                                         QStringLiteral("图书标签"), &error);
        QVERIFY2(!pdf.isEmpty(), qPrintable(error));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("labels.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        int rendered = 0;
        // Book labels carry only 1D symbols, so no QR entries are expected.
        QCOMPARE(readSymbols(file.fileName(), dir.path(), &rendered),
                 expected({QStringLiteral("9787020002207"), QStringLiteral("9787020002208"),
                           QStringLiteral("TW-000123"), QStringLiteral("9787000000018"), QStringLiteral("12345")}));
        QCOMPARE(rendered, pages);
    }

    void memberCardsScan()
    {
        // Each card must carry its first field twice, once as a 1D symbol and once as a QR code.
        const QList<MemberCardLabel> cards = {
            {QStringLiteral("33010119800101123X"), QStringLiteral("张三"), QStringLiteral("金卡"),
             QStringLiteral("2015年10月1日"), QStringLiteral("书香租书店")},
            {QStringLiteral("A1"), QStringLiteral("欧阳很长很长很长的名字"), QStringLiteral("学生卡"), QString(),
             QString()},
        };
        QString error;
        // Once on the 2x5 card sheet and once with no sheet. Without a sheet each card gets a page
        // of its own, so two cards give two pages.
        for (const std::optional<SheetLayout>& sheet :
             {std::optional<SheetLayout>(sheetLayout(LabelSheet::A4Cards2x5)), std::optional<SheetLayout>()}) {
            const QByteArray pdf = labelsPdf(memberCardRun(cards), sheet, 0, QStringLiteral("会员卡"), &error);
            QVERIFY2(!pdf.isEmpty(), qPrintable(error));
            QTemporaryDir dir;
            QFile file(dir.filePath(QStringLiteral("cards.pdf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pdf);
            file.close();
            int pages = 0;
            QCOMPARE(readSymbols(file.fileName(), dir.path(), &pages),
                     expected({QStringLiteral("33010119800101123X"), QStringLiteral("A1")},
                              {QStringLiteral("33010119800101123X"), QStringLiteral("A1")}));
            QCOMPARE(pages, sheet ? 1 : 2);
        }
    }

    // With "入库后打印标签" ticked, a stock-in of five copies opens the label window after the
    // stock-in's own message, with no question; the PDF holds five labels. The choice is kept in
    // set.ini for the next window. Unticked, nothing more opens.
    void stockInOffersALabelPerCopy()
    {
        Shop shop;
        registerCatalogueWindows(shop.registry());
        shop.loginAs(QStringLiteral("老板"));
        shop.append(QStringLiteral("leixing"), {QStringLiteral("小说")});
        BoxWatcher watcher;
        // Stays −1 until the label window appears; it then records how many message boxes had been
        // shown by that moment.
        int boxesWhenLabelsOpened = -1;
        watcher.onWindow(QStringLiteral("LabelPrintWindow"),
                         [&](QWidget*) { boxesWhenLabelsOpened = int(watcher.boxes.size()); });
        // The mode is set before the window is opened.
        shop.ctx().bookStockInMode = QStringLiteral("新增");
        QWidget* w = openWindow(shop.ctx(), QStringLiteral("BookStockInWindow"), false);
        QVERIFY(w);
        auto* tick = child<QAbstractButton>(w, QStringLiteral("入库后打印标签"));
        QVERIFY(!tick->isChecked());
        tick->click();
        // Ticking the box writes the choice to settings at once, before any stock-in.
        QCOMPARE(shop.ctx().settings().read(QStringLiteral("入库"), QStringLiteral("入库后打印标签")),
                 QStringLiteral("开启"));
        typeText(child<QLineEdit>(w, QStringLiteral("图书名称")), QStringLiteral("灌篮高手"));
        typeText(child<QLineEdit>(w, QStringLiteral("条形码")), QStringLiteral("9787020002207"));
        typeText(child<QLineEdit>(w, QStringLiteral("库存数量")), QStringLiteral("5"));
        typeText(child<QLineEdit>(w, QStringLiteral("售出价格")), QStringLiteral("25"));
        QVERIFY(pick(child<QComboBox>(w, QStringLiteral("类型")), QStringLiteral("小说")));
        // "按钮1" submits the stock-in.
        child<QAbstractButton>(w, QStringLiteral("按钮1"))->click();
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral(
                                      "添加成功，为保证软件运行速度，不会立即显示，请按【刷新按钮】后查看")});
        QWidget* labels = findWindow(QStringLiteral("LabelPrintWindow"));
        QVERIFY(labels);
        QCOMPARE(labels->windowTitle(), QStringLiteral("打印标签"));
        // The callback may run only once events are processed, hence QTRY. A count of 1 means the
        // stock-in message came first and no question was asked.
        QTRY_COMPARE(boxesWhenLabelsOpened, 1);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("stock-in.pdf"));
        printToPdf(labels, pdf);
        // On success the window reports the path it wrote.
        QCOMPARE(watcher.lastText(), QStringLiteral("已写入 %1").arg(pdf));
        // zbarimg names one symbol of a page once however often it is there: the labels are counted by
        // the digits beneath their bars in the PDF's text.
        QCOMPARE(readSymbols(pdf, dir.path()), expected({QStringLiteral("9787020002207")}));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        // The printed digits under the bars contain "002207" once per label, so five copies give
        // five matches.
        QCOMPARE(QString::fromUtf8(text.readAllStandardOutput()).count(QStringLiteral("002207")), 5);
        labels->close();
        w->close();

        // The next stock-in window starts ticked; unticked, only the message comes.
        w = openWindow(shop.ctx(), QStringLiteral("BookStockInWindow"), false);
        QVERIFY(w);
        tick = child<QAbstractButton>(w, QStringLiteral("入库后打印标签"));
        QVERIFY(tick->isChecked());
        tick->click();
        // Unticking writes the choice back, so the next stock-in will not print.
        QVERIFY(!labelsAfterStockIn(shop.ctx().settings()));
        watcher.clear();
        typeText(child<QLineEdit>(w, QStringLiteral("图书名称")), QStringLiteral("三国"));
        typeText(child<QLineEdit>(w, QStringLiteral("条形码")), QStringLiteral("X1"));
        typeText(child<QLineEdit>(w, QStringLiteral("库存数量")), QStringLiteral("2"));
        QVERIFY(pick(child<QComboBox>(w, QStringLiteral("类型")), QStringLiteral("小说")));
        child<QAbstractButton>(w, QStringLiteral("按钮1"))->click();
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral(
                                      "添加成功，为保证软件运行速度，不会立即显示，请按【刷新按钮】后查看")});
        QVERIFY(!findWindow(QStringLiteral("LabelPrintWindow")));
        // The second stock-in is still stored even though no label window opened.
        QCOMPARE(shop.records(QStringLiteral("book")).size(), 2);
    }

    // The chosen books of the list, one label each; a refused target is said and nothing written.
    void bookListPrintsTheChosenBooks()
    {
        Shop shop;
        shop.loginAs(QStringLiteral("老板"));
        shop.append(QStringLiteral("book"), bookRecord(QStringLiteral("9787020002207"), QStringLiteral("红楼梦"),
                                                      QStringLiteral("30")));
        shop.append(QStringLiteral("book"), bookRecord(QStringLiteral("B-2"), QStringLiteral("水浒传"), QStringLiteral("20")));
        shop.append(QStringLiteral("book"), bookRecord(QStringLiteral("B-3"), QStringLiteral("西游记"), QStringLiteral("20")));
        // The list page is built against a host holding the progress bar and loading label under
        // the object names it is given; the geometry gives it room to lay out its rows.
        QWidget host;
        host.resize(1150, 700);
        auto* progress = new QProgressBar(&host);
        progress->setObjectName(QStringLiteral("进度条1"));
        progress->hide();
        auto* loading = new QLabel(&host);
        loading->setObjectName(QStringLiteral("透明标签1"));
        ListPage* page = createBookListPage({&shop.ctx(), &host, progress, loading}, &host);
        page->setGeometry(0, 90, 1140, 560);
        host.show();
        page->reload();
        ListView* list = page->listView();
        // Reloading may finish later, hence QTRY on the row count.
        QTRY_COMPARE(list->model()->rowCount(), 3);
        BoxWatcher watcher;
        child<QAbstractButton>(page, QStringLiteral("打印标签"))->click();
        // With nothing selected the button only shows this message.
        QCOMPARE(watcher.lastText(), QStringLiteral("请先选择要打印标签的图书"));

        int red = -1, west = -1;
        // Rows are found by their barcode cell, so the test does not depend on the list's sort
        // order.
        for (int r = 0; r < 3; ++r) {
            const QString cell = list->model()->index(r, 0).data().toString().trimmed();
            if (cell == QStringLiteral("9787020002207"))
                red = r;
            if (cell == QStringLiteral("B-3"))
                west = r;
        }
        QVERIFY(red >= 0 && west >= 0);
        list->selectionModel()->select(list->model()->index(red, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->select(list->model()->index(west, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        child<QAbstractButton>(page, QStringLiteral("打印标签"))->click();
        QWidget* labels = findWindow(QStringLiteral("LabelPrintWindow"));
        QVERIFY(labels);
        // A table of the shop is no place for labels: refused, the window stays.
        watcher.clear();
        // The target is the shop's own book table. It is refused with one critical box, and the
        // window stays open for another choice.
        printToPdf(labels, QDir(shop.dir()).filePath(QStringLiteral("book.bbr")));
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(findWindow(QStringLiteral("LabelPrintWindow")));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
        // Layout index 1 is used; only the two selected books must come out.
        printToPdf(labels, pdf, 1);
        QCOMPARE(readSymbols(pdf, dir.path()), expected({QStringLiteral("9787020002207"), QStringLiteral("B-3")}));
    }

    void memberCardWindowPrintsTheCard()
    {
        Shop shop;
        registerMemberWindows(shop.registry());
        shop.loginAs(QStringLiteral("老板"));
        shop.append(QStringLiteral("people"), memberRecord(QStringLiteral("李四"), QStringLiteral("110101199001011234"),
                                                          QStringLiteral("金卡")));
        RecordStore& s = shop.store();
        // The people table's current record is moved to the member before the card window opens in
        // "修改" mode.
        s.selectTable(QStringLiteral("people"));
        s.openTable(QStringLiteral("people.bbr"));
        s.goFirst();
        QVERIFY(s.findNext(2, QStringLiteral("李四")));
        shop.ctx().memberCardMode = QStringLiteral("修改");
        QWidget* w = openWindow(shop.ctx(), QStringLiteral("MemberCardWindow"), false);
        QVERIFY(w);
        BoxWatcher watcher;
        child<QAbstractButton>(w, QStringLiteral("打印会员卡"))->click();
        QWidget* cards = findWindow(QStringLiteral("LabelPrintWindow"));
        QVERIFY(cards);
        QCOMPARE(cards->windowTitle(), QStringLiteral("打印会员卡"));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("card.pdf"));
        printToPdf(cards, pdf);
        // The card encodes the member's id in both 1D and QR form.
        QCOMPARE(readSymbols(pdf, dir.path()),
                 expected({QStringLiteral("110101199001011234")}, {QStringLiteral("110101199001011234")}));
    }

    // A title stored before titles had a limit is read only as far as a label shows it.
    void enormousTitleIsCutAsItIsRead()
    {
        Shop shop;
        shop.append(QStringLiteral("book"), bookRecord(QStringLiteral("9787020002207"), QString(3000000, QChar(0x4E66)),
                                                      QStringLiteral("30")));
        // The three-million-character title is read only as far as a label shows it.
        const QList<LabelBook> books = labelBooks(shop.store(), {}, nullptr);
        QCOMPARE(books.size(), 1);
        // 201 characters come back, not the whole stored title.
        QCOMPARE(books.first().title, QString(201, QChar(0x4E66)));
        QCOMPARE(books.first().barcode, QStringLiteral("9787020002207"));
    }

    void commandLine()
    {
        Shop shop;
        shop.append(QStringLiteral("book"), bookRecord(QStringLiteral("9787020002207"), QStringLiteral("红楼梦"),
                                                      QStringLiteral("30")));
        shop.append(QStringLiteral("book"), bookRecord(QStringLiteral("C-128"), QStringLiteral("水浒传"), QStringLiteral("20")));
        // A book with an empty barcode is left out of the all-books run, so only two symbols are
        // expected there.
        shop.append(QStringLiteral("book"), bookRecord(QString(), QStringLiteral("无条码"), QStringLiteral("20")));
        shop.append(QStringLiteral("people"), memberRecord(QStringLiteral("李四"), QStringLiteral("M-7"), QStringLiteral("金卡")));
        // The tables are closed before a separate process opens the same folder.
        shop.store().closeAllTables();
        const QString bin = QStringLiteral(TARNWICK_BINARY);
        QTemporaryDir out;

        // Every book with a barcode, then the named one.
        const QString all = out.filePath(QStringLiteral("all.pdf"));
        ProgramRun run = runProgram(bin, {"--labels", "books", "--pdf", all, "--data", shop.dir()});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(readSymbols(all, out.path()), expected({QStringLiteral("9787020002207"), QStringLiteral("C-128")}));
        // all.pdf is written again; its new content must hold only the named book.
        run = runProgram(bin, {"--labels", "books", "C-128", "--pdf", all, "--data", shop.dir()});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(readSymbols(all, out.path()), expected({QStringLiteral("C-128")}));

        const QString members = out.filePath(QStringLiteral("members.pdf"));
        run = runProgram(bin, {"--labels", "members", "M-7", "--pdf", members, "--data", shop.dir()});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(readSymbols(members, out.path()), expected({QStringLiteral("M-7")}, {QStringLiteral("M-7")}));

        // Unknown keys: exit 1, named, and nothing written.
        const QString none = out.filePath(QStringLiteral("none.pdf"));
        // One unknown key among known ones still fails the whole run: exit 1, the key named, no
        // file written.
        run = runProgram(bin, {"--labels", "books", "C-128", "NOPE-1", "--pdf", none, "--data", shop.dir()});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("NOPE-1")), qPrintable(run.err));
        QVERIFY(!QFile::exists(none));
        run = runProgram(bin, {"--labels", "members", "X-9", "--pdf", none, "--data", shop.dir()});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("X-9")), qPrintable(run.err));

        // Refused targets: a table of the shop, a file of another kind. Both left as they were.
        const QString table = QDir(shop.dir()).filePath(QStringLiteral("book.bbr"));
        // The table's bytes are saved so the refused run can be shown to leave them unchanged.
        const QByteArray before = [&] { QFile f(table); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        run = runProgram(bin, {"--labels", "books", "--pdf", table, "--data", shop.dir()});
        // A refused target exits with 2, the same code as a usage error; 1 is kept for unknown
        // keys and failed writes.
        QCOMPARE(run.code, 2);
        QCOMPARE([&] { QFile f(table); f.open(QIODevice::ReadOnly); return f.readAll(); }(), before);
        const QString text = out.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(text);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me\n");
        }
        // An existing file of another kind is refused the same way and keeps its content.
        run = runProgram(bin, {"--labels", "members", "--pdf", text, "--data", shop.dir()});
        QCOMPARE(run.code, 2);
        QFile f(text);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me\n"));

        // A write that fails says why.
        run = runProgram(bin, {"--labels", "books", "--pdf", "/dev/full", "--data", shop.dir()});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("/dev/full")), qPrintable(run.err));
        // A wrong kind is a usage error.
        run = runProgram(bin, {"--labels", "goods", "--pdf", all, "--data", shop.dir()});
        QCOMPARE(run.code, 2);
    }
};

// A full application object is needed because windows, fonts and message boxes are created.
QTEST_MAIN(TestLabels)
#include "test_labels.moc"
