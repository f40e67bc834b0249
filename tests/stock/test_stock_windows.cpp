/*
 * Drives the stock-take and supplier-import windows through their widgets, which are found by
 * object name, on a fresh Shop per test with 甲 (2 copies) and 乙 (1). A BoxWatcher records each
 * message box's text and answers with replies queued before the click that raises the box, so each
 * test can check the questions and reports in order. Results are checked in the window's model
 * columns and in the stored book rows.
 */
#include "stock/StockWindows.h"
#include "stock/SupplierImportWindow.h"
#include "stock/core/StockTake.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Builds an 11-field book row in stored order, with the title at 1 and the stock at 3.
QStringList book(const QString& barcode, const QString& name, const QString& stock)
{
    return {barcode, name, QString(), stock, QStringLiteral("小说"), QStringLiteral("20"), QStringLiteral("30"),
            QStringLiteral("A1"), QString(), QStringLiteral("此书还未出借"), QStringLiteral("2")};
}

// Reads the display text of one column of every model row, top to bottom.
QStringList column(QAbstractItemModel* model, int c)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, c).data().toString();
    return out;
}

} // namespace

// The stock-take and supplier-list windows, driven as a clerk does.
class TestStockWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<Shop> m_shop;
    Shop& shop() { return *m_shop; }

    QWidget* openStockTake()
    {
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("StockTakeWindow"), false);
        // The count starts (or is taken up) once the window is shown.
        QTest::qWait(0);
        // Waiting here lets the events queued when the window is shown run, including the start or
        // take-up of the count and any question, before the test looks.
        QCoreApplication::processEvents();
        return w;
    }
    void scan(QWidget* w, const QString& code)
    {
        typeText(child<QLineEdit>(w, QStringLiteral("盘点条形码")), code, true);
    }

private Q_SLOTS:
    void init()
    {
        // Each test gets its own shop, and the stock windows are registered on it before any are
        // opened.
        m_shop = std::make_unique<Shop>();
        registerStockWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        shop().append(QStringLiteral("book"), book(QStringLiteral("A1"), QStringLiteral("甲"), QStringLiteral("2")));
        shop().append(QStringLiteral("book"), book(QStringLiteral("B1"), QStringLiteral("乙"), QStringLiteral("1")));
        shop().append(QStringLiteral("leixing"), {QStringLiteral("小说")});
    }
    void cleanup()
    {
        // Windows are closed before the shop they were opened on is destroyed.
        closeAllWindows();
        m_shop.reset();
    }

    // Scans show the running count and the unknown codes; the window left and opened again takes
    // the count up; the result adjusts the ticked titles.
    void scanLeaveResumeAndAdjust()
    {
        BoxWatcher watcher;
        QWidget* w = openStockTake();
        QVERIFY(w);
        auto* view = child<QTableView>(w, QStringLiteral("盘点列表"));
        QAbstractItemModelTester tester(view->model());
        scan(w, QStringLiteral("A1"));
        scan(w, QStringLiteral("A1"));
        scan(w, QStringLiteral("A1"));
        scan(w, QStringLiteral("Q7"));
        QCOMPARE(column(view->model(), 1), QStringList{QStringLiteral("甲")});
        QCOMPARE(column(view->model(), 3), QStringList{QStringLiteral("3")});
        // The unknown code goes to its own list with its number of scans and never becomes a row
        // of the table.
        QCOMPARE(child<QListWidget>(w, QStringLiteral("未知条形码"))->item(0)->text(), QStringLiteral("Q7 ×1"));
        QVERIFY(watcher.boxes.isEmpty());
        w->close();

        // The answer is queued before the window opens, because the question to take the count up
        // comes as soon as it is shown.
        watcher.queueAnswers({QMessageBox::Yes});
        w = openStockTake();
        QTRY_COMPARE(watcher.boxes.size(), 1);
        QVERIFY(watcher.boxes.first().text.contains(QStringLiteral("继续这次盘点")));
        view = child<QTableView>(w, QStringLiteral("盘点列表"));
        QCOMPARE(column(view->model(), 3), QStringList{QStringLiteral("3")});

        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("盘点结果")), Qt::LeftButton);
        // 甲 has 3 counted against 2 in stock, and 乙 has 0 against 1.
        QCOMPARE(column(view->model(), 5), (QStringList{QStringLiteral("多1"), QStringLiteral("缺1")}));
        // Only 甲 is adjusted: 乙 was not counted, and has no tick; the whole-shop box is off.
        QVERIFY(view->model()->index(0, 0).data(Qt::CheckStateRole).isValid());
        QVERIFY(!view->model()->index(1, 0).data(Qt::CheckStateRole).isValid());
        QVERIFY(!child<QCheckBox>(w, QStringLiteral("未盘点设为0"))->isChecked());
        watcher.queueAnswers({QMessageBox::Yes});
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("调整库存")), Qt::LeftButton);
        // Three boxes in all: the take-up question, the adjustment question and the report.
        QTRY_COMPARE(watcher.boxes.size(), 3);
        QCOMPARE(watcher.boxes.at(1).text,
                 QStringLiteral("把勾选的 1 种图书的库存改为盘点数，并结束这次盘点吗？\n未盘点的 1 种图书的库存不变。"));
        QCOMPARE(watcher.boxes.last().text, QStringLiteral("已调整 1 种图书的库存"));
        const QList<QStringList> books = shop().records(QStringLiteral("book"));
        QCOMPARE(books.at(0).value(3), QStringLiteral("3"));
        // 乙 keeps its stock of 1 because it was neither counted nor ticked; the count is then
        // closed.
        QCOMPARE(books.at(1).value(3), QStringLiteral("1"));
        QCOMPARE(tw::openStockTake(shop().store()), 0);
    }

    // A count of the whole shop: the box sets the titles not counted to 0, and the question names
    // how many; answered No, nothing changes.
    void adjustSetsTheUncountedToZeroOnlyWhenTicked()
    {
        shop().append(QStringLiteral("book"), book(QStringLiteral("C1"), QStringLiteral("丙"), QStringLiteral("4")));
        BoxWatcher watcher;
        QWidget* w = openStockTake();
        scan(w, QStringLiteral("A1"));
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("盘点结果")), Qt::LeftButton);
        auto* whole = child<QCheckBox>(w, QStringLiteral("未盘点设为0"));
        QVERIFY(whole->isEnabled());
        QTest::mouseClick(whole, Qt::LeftButton);
        QVERIFY(whole->isChecked());

        watcher.queueAnswers({QMessageBox::No});
        // The No answer leaves every stock as it was; 丙 keeps 4.
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("调整库存")), Qt::LeftButton);
        QTRY_COMPARE(watcher.boxes.size(), 1);
        // The two uncounted titles are 乙 and 丙.
        QCOMPARE(watcher.boxes.first().text,
                 QStringLiteral("把勾选的 1 种图书的库存改为盘点数，并把未盘点的 2 种图书的库存设为0，结束这次盘点吗？"));
        QCOMPARE(shop().records(QStringLiteral("book")).at(2).value(3), QStringLiteral("4"));

        watcher.queueAnswers({QMessageBox::Yes});
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("调整库存")), Qt::LeftButton);
        QTRY_COMPARE(watcher.boxes.size(), 3);
        QCOMPARE(watcher.boxes.last().text, QStringLiteral("已调整 1 种图书的库存，未盘点的 2 种图书库存设为0"));
        QStringList stocks;
        for (const QStringList& r : shop().records(QStringLiteral("book")))
            stocks << r.value(3);
        // 甲 goes to its one counted copy, and the two uncounted titles go to 0.
        QCOMPARE(stocks, (QStringList{"1", "0", "0"}));
    }

    // A list with a bad row imports nothing until the clerk leaves the row out.
    void importPreviewRefusesBadRowsUntilLeftOut()
    {
        QTemporaryDir dir;
        QFile csv(dir.filePath(QStringLiteral("list.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(QStringLiteral("条形码,书名,数量,定价,类型\n9787111111115,新书甲,3,25.5,小说\n"
                                 "A1,甲,2,,小说\n9780306406157,新书乙,x,1,小说\n")
                      .toUtf8());
        csv.close();
        BoxWatcher watcher;
        auto* w = qobject_cast<SupplierImportWindow*>(
            openWindow(shop().ctx(), QStringLiteral("SupplierImportWindow"), false));
        QVERIFY(w);
        w->openList(csv.fileName());
        auto* view = child<QTableView>(w, QStringLiteral("进货单预览"));
        QAbstractItemModelTester tester(view->model());
        // Column 3 shows the titles, column 9 what the import will do to each row and column 10
        // the row's problems; row 3's quantity x is the problem.
        QCOMPARE(column(view->model(), 3), (QStringList{"新书甲", "甲", "新书乙"}));
        QCOMPARE(column(view->model(), 9).at(1), QStringLiteral("加库存（原2）"));
        QVERIFY(column(view->model(), 10).at(2).contains(QStringLiteral("数量")));
        auto* import = child<QPushButton>(w, QStringLiteral("导入"));
        QVERIFY(!import->isEnabled());
        QCOMPARE(import->text(), QStringLiteral("有 1 行有问题，不能导入"));

        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("不导入有问题的行")), Qt::LeftButton);
        QVERIFY(import->isEnabled());
        // With the bad row left out, two rows remain to import.
        QCOMPARE(import->text(), QStringLiteral("导入 2 行"));
        auto* labels = child<QPushButton>(w, QStringLiteral("打印本次入库的标签"));
        QVERIFY(!labels->isEnabled());
        QTest::mouseClick(import, Qt::LeftButton);
        QTRY_COMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes.first().text, QStringLiteral("导入完成：新入库 1 种，加库存 1 种"));
        // The labels wait in the window, with no question after the import; the button opens them.
        QVERIFY(!findWindow(QStringLiteral("LabelPrintWindow")));
        QVERIFY(labels->isEnabled());
        // Five labels: the three copies of the new title plus the two copies added to 甲.
        QCOMPARE(labels->text(), QStringLiteral("打印本次入库的标签（5张）"));
        QTest::mouseClick(labels, Qt::LeftButton);
        QTRY_VERIFY(findWindow(QStringLiteral("LabelPrintWindow")));
        QCOMPARE(watcher.boxes.size(), 1);
        const QList<QStringList> books = shop().records(QStringLiteral("book"));
        QCOMPARE(books.size(), 3);
        // 甲 goes from 2 to 4, and the new title is appended as the third book; 新书乙 was left out.
        QCOMPARE(books.at(0).value(3), QStringLiteral("4"));
        QCOMPARE(books.at(2).value(1), QStringLiteral("新书甲"));
    }

    // A list that is no text in its encoding is refused with its line; a title with a control
    // character is a problem of its row that keeps the import closed.
    void importRefusesBrokenTextAndControlCharacters()
    {
        QTemporaryDir dir;
        const auto file = [&](const QString& name, const QByteArray& data) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::WriteOnly))
                f.write(data);
            return f.fileName();
        };
        BoxWatcher watcher;
        auto* w = qobject_cast<SupplierImportWindow*>(
            openWindow(shop().ctx(), QStringLiteral("SupplierImportWindow"), false));
        QVERIFY(w);
        // A file whose bytes are not valid text is refused outright, and the box names the file
        // and the line.
        w->openList(file(QStringLiteral("bad.csv"), QByteArray("\xB3\xF5,\xCA\xE9\xC3\xFB\n1,\xFF\xFE\xFF\n")));
        QTRY_COMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes.first().text, QStringLiteral("无法读取进货单 bad.csv：第2行：不是有效的GBK文本"));

        w->openList(file(QStringLiteral("control.csv"),
                         QStringLiteral("条形码,书名,数量,类型\n9787111111115,新书\a甲,3,小说\n").toUtf8()));
        auto* view = child<QTableView>(w, QStringLiteral("进货单预览"));
        // The control character is reported by its code point, and the import stays closed with no
        // book added.
        QVERIFY(column(view->model(), 10).at(0).contains(QStringLiteral("含有控制字符（U+0007）")));
        QVERIFY(!child<QPushButton>(w, QStringLiteral("导入"))->isEnabled());
        QCOMPARE(shop().records(QStringLiteral("book")).size(), 2);
    }
};

// The windows need a full GUI application.
QTEST_MAIN(TestStockWindows)
#include "test_stock_windows.moc"
