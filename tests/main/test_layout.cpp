// What a clerk sees in the first hour, on the real windows at their default sizes: every list
// clear of the status bar, ID numbers and barcodes shown whole, one line per row, the focus where
// the work starts, and read-only boxes that look read-only and are left out of the Tab order.
#include "main/ListPages.h"
#include "main/MainWindow.h"
#include "main/WarningsWindow.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"
#include "support/TestSupport.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QtMath>

using namespace tw;
using namespace tw::test;

namespace {

// An ID number of full length and one ending in X. Every test that measures a box or cell measures
// both, so whichever member is loaded, room for the other is proven too.
const QString kId = QStringLiteral("110101199003071234");
const QString kIdX = QStringLiteral("11010119900307123X");
const QString kBarcode = QStringLiteral("9787020002207");
// This book's stock of 1 is below the stock alarm of 3 that fillShop writes, so the warnings
// window gets a row naming this barcode. kBarcode's stock of 5 gets no such row.
const QString kLowBarcode = QStringLiteral("9787020008735");
// The member with the open rental, looked up by kId at the desk windows and by name in
// positionOnMember.
const QString kMember = QStringLiteral("王小明");

// The font a Chinese desktop gives the program.
QFont cjkFont(qreal points = 9)
{
    // The window widths and text widths below are measured in this family, so initTestCase refuses
    // to run without it.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(points);
    return font;
}

// Fills the shop's registry with every area's windows, so openWindow and the lists' double-clicks
// can create them by class name.
void registerAll(Shop& shop)
{
    registerOperatorWindows(shop.registry());
    registerCatalogueWindows(shop.registry());
    registerMemberWindows(shop.registry());
    registerDeskWindows(shop.registry());
    registerSalesWindows(shop.registry());
    registerMainWindows(shop.registry());
}

// A member with a full ID number and one overdue rental of a book with a full barcode, a second
// member whose ID number ends in X, and a book low in stock: every list and box that shows an ID
// number or a barcode gets one.
void fillShop(Shop& shop)
{
    // Logged in as 老板, the operator the lists' double-click tests let open the editors.
    shop.loginAs(QStringLiteral("老板"));
    Settings& s = shop.ctx().settings();
    // Alarms of 10 for the card balance, 5 days overdue and 3 in stock. The low-stock book and the
    // overdue rental then both put rows in the warnings window once the pages reload.
    QVERIFY(s.write(Settings::cardBalanceAlarmKey(), Settings::cardBalanceAlarmKey(), QStringLiteral("10")));
    QVERIFY(s.write(Settings::overdueDaysAlarmKey(), Settings::overdueDaysAlarmKey(), QStringLiteral("5")));
    QVERIFY(s.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), QStringLiteral("3")));
    // The record's fields in store order: state, name, sex, ID number, phone, card type, balance
    // and the rest. The name is the second field, the one positionOnMember finds with findNext(2,
    // …).
    auto member = [&](const QString& name, const QString& sex, const QString& id, const QString& state) {
        shop.append(QStringLiteral("people"),
                    {state, name, sex, id, QStringLiteral("13800138000"), QStringLiteral("金卡"),
                     QStringLiteral("100"), QStringLiteral("50"), QStringLiteral("365"), QStringLiteral("5"),
                     QStringLiteral("500"), QStringLiteral("2014年10月1日"), QString(), QStringLiteral("1"),
                     QStringLiteral("1"), QStringLiteral("0")});
    };
    // Not borrowing, with the X-ending ID number. It only serves as a sample, so the second member
    // is the one with the rental.
    member(QStringLiteral("李小红"), QStringLiteral("女"), kIdX, QStringLiteral("未借书"));
    member(kMember, QStringLiteral("男"), kId, QStringLiteral("借书中"));
    auto book = [&](const QString& barcode, const QString& name, const QString& stock,
                    const QString& remark) {
        shop.append(QStringLiteral("book"),
                    {barcode, name, QStringLiteral("HLM"), stock, QStringLiteral("小说"),
                     QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("A-01"), remark, QString(),
                     QStringLiteral("1")});
    };
    // Stock 1 against the alarm of 3 makes this the low-stock book. The second book, with stock 5,
    // is the one rented out.
    book(kLowBarcode, QStringLiteral("水浒传"), QStringLiteral("1"), QString());
    book(kBarcode, QStringLiteral("红楼梦"), QStringLiteral("5"), QString());
    // A rental of kBarcode by kMember, with kId as the ID field. Its last field 未还 makes it open,
    // and the desk windows report it as overdue.
    shop.append(QStringLiteral("borrow"),
                {QStringLiteral("红楼梦"), kBarcode, QStringLiteral("HLM"), QStringLiteral("4"),
                 QStringLiteral("45"), QStringLiteral("金卡"), kMember, QStringLiteral("2014-10-1"),
                 QStringLiteral("￥1"), kId, QStringLiteral("10:0"), QStringLiteral("待归还"),
                 QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("未还")});
}

// The rectangle of a widget in `top`'s coordinates, cut to what its ancestors up to `top` show.
QRect shownRect(QWidget* widget, QWidget* top)
{
    // Starts from the widget's own rectangle and intersects it with each ancestor's rectangle in
    // turn. For example, a 400 px tall list inside a 300 px tall parent at the same origin comes
    // out 300 px tall. Any difference from the full rectangle means part of the widget is clipped.
    QRect shown(widget->mapTo(top, QPoint(0, 0)), widget->size());
    for (QWidget* w = widget->parentWidget(); w && w != top; w = w->parentWidget())
        shown &= QRect(w->mapTo(top, QPoint(0, 0)), w->size());
    return shown & top->rect();
}

// initStyleOption is protected in QStyledItemDelegate. This subclass exposes it, so textRoom can
// fill an option from the model exactly as the delegate does before painting.
class OptionProbe : public QStyledItemDelegate
{
public:
    void fill(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
    }
};

// The width the style leaves for the text of the cell when it paints it: the cell less its check
// box, its icon and the text margins. A text wider than this is elided.
int textRoom(QAbstractItemView* view, const QModelIndex& index)
{
    // The option is built the way a view builds one for its delegate: the view's state, font, icon
    // size and the cell's visual rectangle.
    QStyle* style = view->style();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    // The view's icon size when set, else the style's small icon size, so an icon in the cell
    // takes the same room as when painted.
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.rect = view->visualRect(index);
    // Adds what the model gives the cell, such as check state, icon and text, so the text
    // rectangle below is reduced by each of them.
    OptionProbe().fill(&option, index);
    // The whole room of the cell, not just what its current text takes of it.
    option.showDecorationSelected = true;
    // The rectangle the style gives the text once the check box and icon are laid out to its left.
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    // The style insets item text by the focus frame margin plus one on each side. With a margin of
    // 2, a 120 px text rectangle leaves 120 − 2 × 3 = 114 px.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return text.width() - 2 * margin;
}

// The width a line edit leaves for its text before it scrolls it.
int textRoom(QLineEdit* box)
{
    // Builds a frame option the way a line edit builds one for itself, so SE_LineEditContents
    // gives the same contents rectangle the box uses.
    QStyleOptionFrame panel;
    panel.initFrom(box);
    panel.rect = box->rect();
    // Frame width only when the box draws a frame. A frameless box gets the full contents width.
    panel.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, box) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    if (box->isReadOnly())
        panel.state |= QStyle::State_ReadOnly;
    // The box's own text margins come off as well, since the line edit lays its text out inside
    // them.
    const QRect contents = box->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, box)
                               .marginsRemoved(box->textMargins());
    constexpr int lineEditMargin = 2; // each side of the text
    constexpr int cursorRoom = 2;     // QLineEdit scrolls a text that leaves less beside the cursor
    // For example, a 100 px contents rectangle leaves 100 − 4 − 2 = 94 px. A text needing 95 px
    // would scroll and lose a character at one end.
    return contents.width() - 2 * lineEditMargin - cursorRoom;
}

int advance(const QFont& font, const QString& text)
{
    // Rounded up, so a text measuring 93.2 px needs 94 and fits a room of exactly 94 px.
    return qCeil(QFontMetricsF(font).horizontalAdvance(text));
}

// The cell shows its text and each of the samples whole, and the view shows the column: its
// columns fit beside each other or the view scrolls to them.
void verifyCellShowsWhole(ListView* view, int column, const QString& cellText, const QStringList& samples)
{
    QVERIFY(view);
    const ListModel* model = view->listModel();
    // The first row whose cell in this column equals cellText. The test fails, naming the window,
    // when no row has it.
    int row = -1;
    for (int r = 0; r < model->count() && row < 0; ++r) {
        if (model->cell(r, column) == cellText)
            row = r;
    }
    QVERIFY2(row >= 0, qPrintable(view->window()->objectName() + QStringLiteral(": no cell ") + cellText));
    // Every row of a column shares its width, so the room measured on this one cell holds for the
    // samples as well.
    const int room = textRoom(view, model->index(row, column));
    QStringList texts = samples;
    texts << cellText;
    for (const QString& text : std::as_const(texts)) {
        QVERIFY2(room >= advance(view->font(), text),
                 qPrintable(QStringLiteral("%1 %2 column %3: %4 px for \"%5\" that needs %6")
                                .arg(view->window()->objectName(), view->objectName())
                                .arg(column)
                                .arg(room)
                                .arg(text)
                                .arg(advance(view->font(), text))));
    }
    // The columns summed must fit in the viewport, or else the horizontal bar must show with a
    // range to scroll. A column that is wide enough but can't be reached would still be hidden.
    int columns = 0;
    for (int c = 0; c < model->columnCount(); ++c)
        columns += view->columnWidth(c);
    QVERIFY2(columns <= view->viewport()->width() ||
                 (view->horizontalScrollBar()->isVisible() && view->horizontalScrollBar()->maximum() > 0),
             qPrintable(view->window()->objectName() + QStringLiteral(": columns neither fit nor scroll")));
}

void verifyBoxShowsWhole(QWidget* window, const QString& name, const QStringList& texts)
{
    // Each text is checked against the room of this one box. For example, both ID numbers must fit
    // the box that currently shows kId.
    auto* box = child<QLineEdit>(window, name);
    QVERIFY2(box, qPrintable(name));
    for (const QString& text : texts) {
        QVERIFY2(textRoom(box) >= advance(box->font(), text),
                 qPrintable(QStringLiteral("%1 %2: %3 px for \"%4\" that needs %5")
                                .arg(window->objectName(), name)
                                .arg(textRoom(box))
                                .arg(text)
                                .arg(advance(box->font(), text))));
    }
}

// Opens a registered window, not modal, and waits until it is the active window.
QWidget* openActive(Shop& shop, const QString& className)
{
    QWidget* window = openWindow(shop.ctx(), className, false);
    // Null when no window is registered under the name or it doesn't become active within
    // qWaitForWindowActive's timeout. Callers check for null.
    if (!window || !QTest::qWaitForWindowActive(window))
        return nullptr;
    return window;
}

QWidget* openWithMember(Shop& shop, const QString& className, const QString& id)
{
    QWidget* window = openActive(shop, className);
    // The final true presses Enter after typing, which starts the lookup. The caller waits with
    // QTRY for the ID box to fill.
    if (window)
        typeText(child<QLineEdit>(window, QStringLiteral("会员查找")), id, true);
    return window;
}

void positionOnMember(Shop& shop, const QString& name)
{
    // Leaves the people table standing on the member's record. A card window opened in edit mode
    // then loads that record.
    RecordStore& s = shop.store();
    s.selectTable(QStringLiteral("people"));
    s.openTable(QStringLiteral("people.bbr"));
    s.goFirst();
    QVERIFY(s.findNext(2, name));
}

bool isReadOnlyBox(QWidget* w)
{
    // Only line edits and plain text edits count as boxes. Any other widget, such as a button or
    // spin box, gives false.
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->isReadOnly();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w))
        return text->isReadOnly();
    return false;
}

QColor backgroundOf(QLineEdit* box)
{
    // Grabs the box as painted and reads one pixel 5 px left of its right edge at half height. The
    // text is left-aligned and short, so that pixel is background.
    const QImage image = box->grab().toImage();
    // Right of any text and inside the frame.
    return image.pixelColor(image.width() - 5, image.height() / 2);
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Fails the whole run at once without the font, because every measured width depends on
        // it.
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")),
                 "the CJK font (fonts-noto-cjk) is missing");
        QApplication::setFont(cjkFont());
    }
    void cleanup()
    {
        // Restores the application font after each test, because idNumbersAndBarcodesShowWhole
        // sets a different one per data row.
        closeAllWindows();
        QApplication::setFont(cjkFont());
    }

    void listsClearOfTheStatusBar_data()
    {
        QTest::addColumn<QSize>("size");
        // An invalid QSize means the window keeps the size it was created with.
        QTest::newRow("as created") << QSize();
        QTest::newRow("1000x600") << QSize(1000, 600);
        QTest::newRow("800x500") << QSize(800, 500);
        QTest::newRow("640x400") << QSize(640, 400);
        QTest::newRow("tiny") << QSize(300, 150);
        QTest::newRow("large") << QSize(1600, 1000);
        // maximised on a 1366x768 laptop, under a title bar
        QTest::newRow("1366x768 maximised") << QSize(1366, 768 - 24);
    }
    void listsClearOfTheStatusBar()
    {
        QFETCH(QSize, size);
        Shop shop;
        MainWindow w(shop.ctx());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (size.isValid()) {
            w.resize(size);
            // A window can't shrink below its minimum size, so the "tiny" row ends at the minimum
            // size instead of 300x150. QTRY waits for the resize to be applied.
            QTRY_COMPARE(w.size(), size.expandedTo(w.minimumSize()));
        } else {
            // The size MainWindow takes when created.
            QCOMPARE(w.size(), QSize(1143, 679));
        }
        auto* bar = w.findChild<QStatusBar*>(QStringLiteral("状态条1"));
        auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
        const QRect barRect = shownRect(bar, &w);
        // The bar is neither clipped nor covered, it is the window's bottom row, and the tab
        // widget doesn't reach it.
        QCOMPARE(barRect, QRect(bar->mapTo(&w, QPoint(0, 0)), bar->size())); // the bar shows whole
        QCOMPARE(barRect.bottom(), w.height() - 1);
        QVERIFY(!shownRect(tabs, &w).intersects(barRect));

        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // Lets the newly current page lay out before its list is measured.
            QCoreApplication::processEvents();
            auto* page = qobject_cast<ListPage*>(tabs->widget(i));
            ListView* list = page->listView();
            const QString where = tabs->tabText(i) + QStringLiteral(" at ") + QString::number(w.width()) +
                                  QLatin1Char('x') + QString::number(w.height());
            const QRect listRect(list->mapTo(&w, QPoint(0, 0)), list->size());
            // The list must show more than a header: it must be taller than three header heights.
            QVERIFY2(list->isVisible() && list->height() > list->header()->height() * 3, qPrintable(where));
            QVERIFY2(!listRect.intersects(barRect), qPrintable(where));
            QVERIFY2(shownRect(list, &w) == listRect,
                     qPrintable(where + QStringLiteral(": the list is cut")));
            // From a 1366 px wide screen on, every column shows side by side, none scrolled off.
            if (w.width() >= 1366) {
                QVERIFY2(list->header()->length() <= list->viewport()->width(),
                         qPrintable(where + QStringLiteral(": the columns take %1 px of %2")
                                               .arg(list->header()->length())
                                               .arg(list->viewport()->width())));
            }
            // The columns are wider than smaller lists: the horizontal scroll bar shows, whole.
            QScrollBar* scroll = list->horizontalScrollBar();
            // Columns wider than the viewport need the scroll bar, and that bar must itself be
            // visible and clear of the status bar. Otherwise the last columns could not be
            // reached.
            if (list->header()->length() > list->viewport()->width()) {
                QVERIFY2(scroll->isVisible(), qPrintable(where));
                const QRect scrollRect(scroll->mapTo(&w, QPoint(0, 0)), scroll->size());
                QVERIFY2(shownRect(scroll, &w) == scrollRect && !scrollRect.intersects(barRect),
                         qPrintable(where + QStringLiteral(": the scroll bar is covered")));
            }
        }
    }

    // A laptop's 1366x768 screen gets the main window maximised, so that none of it lies off the
    // screen; a screen with room round the design size gets that size. At the maximised size the
    // member list shows every column whole, without scrolling.
    void maximisedOnSmallScreens_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("1366x768") << QSize(1366, 768) << true;
        QTest::newRow("1366x768 with a panel") << QSize(1366, 738) << true;
        QTest::newRow("1280x800") << QSize(1280, 800) << true;
        QTest::newRow("1024x768") << QSize(1024, 768) << true;
        QTest::newRow("1440x900") << QSize(1440, 900) << false;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
    }
    void maximisedOnSmallScreens()
    {
        QFETCH(QSize, available);
        QFETCH(bool, maximised);
        // maximisedOn depends only on the available size, so the data rows check it without any
        // window.
        QCOMPARE(MainWindow::maximisedOn(available), maximised);
    }

    void idNumbersAndBarcodesShowWhole_data()
    {
        // Both CJK sizes, plus a Latin font whose digits have different widths, so column widths
        // can't depend on one font's metrics.
        QTest::addColumn<QFont>("font");
        QTest::newRow("Noto Sans CJK 9 pt") << cjkFont(9);
        QTest::newRow("Noto Sans CJK 12 pt") << cjkFont(12);
        QFont latin(QStringLiteral("DejaVu Sans"));
        latin.setPointSize(10);
        QTest::newRow("DejaVu Sans 10 pt") << latin;
    }
    void idNumbersAndBarcodesShowWhole()
    {
        QFETCH(QFont, font);
        // Set before any window is made, so every window and list takes this font from the start.
        QApplication::setFont(font);
        Shop shop;
        registerAll(shop);
        fillShop(shop);
        BoxWatcher watcher; // the overdue rental is reported at the desk
        const QStringList ids{kId, kIdX};
        const QStringList barcodes{kBarcode};

        MainWindow w(shop.ctx());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (ListPage* page : {w.memberPage(), w.rentalPage(), w.bookPage()})
            page->reload();
        auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
        // Makes the page current and lets the events run, so its list has its real size before
        // textRoom measures a cell.
        auto showPage = [tabs](ListPage* page) {
            tabs->setCurrentWidget(page);
            QCoreApplication::processEvents();
            return page->listView();
        };
        // Member page column 3 holds the ID number. Rental column 1 holds the barcode and column 6
        // the ID number. Book column 0 holds the barcode.
        verifyCellShowsWhole(showPage(w.memberPage()), 3, kId, ids);
        verifyCellShowsWhole(showPage(w.memberPage()), 3, kIdX, ids);
        verifyCellShowsWhole(showPage(w.rentalPage()), 1, kBarcode, barcodes);
        verifyCellShowsWhole(showPage(w.rentalPage()), 6, kId, ids);
        verifyCellShowsWhole(showPage(w.bookPage()), 0, kBarcode, barcodes);

        auto* warnings = qobject_cast<WarningsWindow*>(findWindow(QStringLiteral("WarningsWindow")));
        QVERIFY(warnings);
        const QString idNote = QStringLiteral("证件号:");
        const QString barcodeNote = QStringLiteral("条形码:");
        // Column 1 of the warnings holds the prefixed note. The overdue rental gives "证件号:" plus
        // kId, and the low-stock book gives "条形码:" plus kLowBarcode.
        verifyCellShowsWhole(warnings->listView(), 1, idNote + kId, {idNote + kId, idNote + kIdX});
        verifyCellShowsWhole(warnings->listView(), 1, barcodeNote + kLowBarcode, {barcodeNote + kBarcode});
        QCOMPARE(warnings->listView()->listModel()->titles(),
                 (QStringList{QStringLiteral("   名 称"), QStringLiteral("说 明"), QStringLiteral("备 注")}));
        warnings->close();

        // Each desk window gets the member by kId. QTRY waits until the lookup has put the ID in
        // the 证件号码 box.
        QWidget* rent = openWithMember(shop, QStringLiteral("RentBooksWindow"), kId);
        QVERIFY(rent);
        QTRY_COMPARE(child<QLineEdit>(rent, QStringLiteral("证件号码"))->text(), kId);
        // Scanning kBarcode puts the book in the window's list, which gives column 0 a cell to
        // measure.
        typeText(child<QLineEdit>(rent, QStringLiteral("图书查找")), kBarcode, true);
        verifyBoxShowsWhole(rent, QStringLiteral("证件号码"), ids);
        verifyCellShowsWhole(child<ListView>(rent, QStringLiteral("超级列表框1")), 0, kBarcode, barcodes);
        rent->close();

        QWidget* back = openWithMember(shop, QStringLiteral("ReturnBooksWindow"), kId);
        QVERIFY(back);
        QTRY_COMPARE(child<QLineEdit>(back, QStringLiteral("证件号码"))->text(), kId);
        verifyBoxShowsWhole(back, QStringLiteral("证件号码"), ids);
        verifyCellShowsWhole(child<ListView>(back, QStringLiteral("超级列表框1")), 2, kBarcode, barcodes);
        back->close();

        QWidget* sales = openWithMember(shop, QStringLiteral("InStoreSalesWindow"), kId);
        QVERIFY(sales);
        QTRY_COMPARE(child<QLineEdit>(sales, QStringLiteral("证件号码"))->text(), kId);
        typeText(child<QLineEdit>(sales, QStringLiteral("图书查找")), kBarcode, true);
        verifyBoxShowsWhole(sales, QStringLiteral("证件号码"), ids);
        verifyCellShowsWhole(child<ListView>(sales, QStringLiteral("超级列表框1")), 0, kBarcode, barcodes);
        sales->close();

        QWidget* topUp = openWithMember(shop, QStringLiteral("TopUpWindow"), kId);
        QVERIFY(topUp);
        QTRY_COMPARE(child<QLineEdit>(topUp, QStringLiteral("证件号码"))->text(), kId);
        verifyBoxShowsWhole(topUp, QStringLiteral("证件号码"), ids);
        verifyBoxShowsWhole(topUp, QStringLiteral("会员查找"), ids);
        topUp->close();

        positionOnMember(shop, kMember);
        // In edit mode the card window shows the record the store stands on, so positionOnMember
        // has to run first.
        shop.ctx().memberCardMode = modeEdit();
        QWidget* card = openActive(shop, QStringLiteral("MemberCardWindow"));
        QVERIFY(card);
        QCOMPARE(child<QLineEdit>(card, QStringLiteral("证件号码"))->text(), kId);
        verifyBoxShowsWhole(card, QStringLiteral("证件号码"), ids);
        card->close();
        w.setProgramEnd([](int) {});
    }

    // The controls above each list ("高级查找" among them) show their texts whole, side by side.
    void searchRowsShowTheirTexts()
    {
        Shop shop;
        MainWindow w(shop.ctx());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            auto* page = qobject_cast<ListPage*>(tabs->widget(i));
            QList<QWidget*> controls;
            // Only the page's direct children other than the list, and only visible ones: the
            // controls of its search row.
            for (QWidget* c : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (c != page->listView() && c->isVisible())
                    controls << c;
            }
            // Each page has at least five such controls, so an empty or hidden search row fails
            // here.
            QVERIFY(controls.size() >= 5);
            for (QWidget* c : controls) {
                const QString name = tabs->tabText(i) + QLatin1Char(' ') + c->objectName();
                const QSize hint = c->sizeHint();
                QVERIFY2(c->height() >= hint.height(), qPrintable(name));
                // Line edits are exempt from the width check, since they are laid out narrower
                // than their hint. Every other control must get its full hint width.
                if (!qobject_cast<QLineEdit*>(c))
                    QVERIFY2(c->width() >= hint.width(), qPrintable(name));
                QVERIFY2(page->rect().contains(c->geometry()), qPrintable(name));
                // Each control lies wholly above the list and overlaps no other control in the
                // row.
                QVERIFY2(c->geometry().bottom() < page->listView()->y(), qPrintable(name));
                for (QWidget* other : controls) {
                    QVERIFY2(other == c || !other->geometry().intersects(c->geometry()),
                             qPrintable(name + QStringLiteral(" overlaps ") + other->objectName()));
                }
            }
        }
        w.setProgramEnd([](int) {});
    }

    void oneLinePerRow()
    {
        Shop shop;
        registerAll(shop);
        fillShop(shop);
        // A remark with a line break, the case that would make a row two lines high.
        const QString remark = QStringLiteral("精装本\n第二册封面有折痕");
        shop.append(QStringLiteral("book"),
                    {QStringLiteral("9787020002214"), QStringLiteral("西游记"), QStringLiteral("XYJ"),
                     QStringLiteral("8"), QStringLiteral("小说"), QStringLiteral("20"), QStringLiteral("35"),
                     QStringLiteral("A-02"), remark, QString(), QStringLiteral("1")});
        BoxWatcher watcher;
        QString remarkInEditor;
        watcher.onWindow(QStringLiteral("BookStockInWindow"), [&remarkInEditor](QWidget* editor) {
            remarkInEditor = child<QPlainTextEdit>(editor, QStringLiteral("备注"))->toPlainText();
            editor->close();
        });
        MainWindow w(shop.ctx());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Index 2 is the book page, whose list w.bookPage() returns.
        w.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"))->setCurrentIndex(2);
        w.bookPage()->reload();
        ListView* list = w.bookPage()->listView();
        ListModel* model = list->listModel();
        QCOMPARE(model->count(), 3);
        // The list puts the newest record first, so the book appended in this test is row 0.
        QCOMPARE(model->cell(0, 8), remark); // the two-line remark is the top row

        // Every row one line high, the one with the remark as well.
        const int oneLine = QFontMetrics(list->font()).lineSpacing();
        const int height = list->visualRect(model->index(0, 8)).height();
        // Row 0 holds the two-line remark. It must stay under two line spacings high, and every
        // other row must be the same height.
        QVERIFY2(height < 2 * oneLine, qPrintable(QStringLiteral("row height %1").arg(height)));
        for (int r = 0; r < model->count(); ++r)
            QCOMPARE(list->visualRect(model->index(r, 0)).height(), height);
        // The delegate's size hint for the remark cell equals that of a one-line cell, so no later
        // relayout can grow the row.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(model->index(0, 8));
        QCOMPARE(list->itemDelegate()->sizeHint(option, model->index(0, 8)).height(),
                 list->itemDelegate()->sizeHint(option, model->index(0, 1)).height());

        // The remark stays whole: in the cell's text (exports read it), in its tooltip and in the
        // edit window.
        QCOMPARE(model->data(model->index(0, 8), Qt::DisplayRole).toString(), remark);
        QCOMPARE(model->data(model->index(0, 8), Qt::ToolTipRole).toString(), remark);
        // Row 1's book has an empty remark, and its remark cell has no tooltip at all, not even an
        // empty one.
        QVERIFY(!model->data(model->index(1, 8), Qt::ToolTipRole).isValid());
        // A text cut short in its cell shows whole when the mouse rests on it.
        model->setCell(
            1, 1, QStringLiteral("西游记（全本）附彩图与注释，少年儿童版，名家导读本，第一卷至第十卷合订本"));
        const QRect nameCell = list->visualRect(model->index(1, 1));
        QHelpEvent hover(QEvent::ToolTip, nameCell.center(),
                         list->viewport()->mapToGlobal(nameCell.center()));
        QCoreApplication::sendEvent(list->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), model->cell(1, 1));

        list->selectionModel()->select(model->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->visualRect(model->index(0, 1)).center());
        QTRY_COMPARE(remarkInEditor, remark);
        w.setProgramEnd([](int) {});
    }

    void firstFocusAndTabOrder_data()
    {
        QTest::addColumn<QString>("window");
        // Empty when the window has no mode of its own.
        QTest::addColumn<QString>("mode"); // the card's or the stock-in's mode
        QTest::addColumn<QString>("focus");
        // The rent row leaves this false. The Tab walk then runs over an empty rent window.
        QTest::addColumn<bool>("withMember"); // a member is looked up before the Tab walk
        QTest::newRow("top-up") << "TopUpWindow"
                                << ""
                                << "会员查找" << true;
        QTest::newRow("rent") << "RentBooksWindow"
                              << ""
                              << "会员查找" << false;
        QTest::newRow("return") << "ReturnBooksWindow"
                                << ""
                                << "会员查找" << true;
        QTest::newRow("sales") << "InStoreSalesWindow"
                               << ""
                               << "会员查找" << true;
        QTest::newRow("card issue") << "MemberCardWindow"
                                    << "新增"
                                    << "证件号码" << false;
        QTest::newRow("card edit") << "MemberCardWindow"
                                   << "修改"
                                   << "证件号码" << false;
        QTest::newRow("stock-in") << "BookStockInWindow"
                                  << "新增"
                                  << "图书名称" << false;
        QTest::newRow("login") << "LoginWindow"
                               << ""
                               << "编辑框1" << false;
    }
    void firstFocusAndTabOrder()
    {
        QFETCH(QString, window);
        QFETCH(QString, mode);
        QFETCH(QString, focus);
        QFETCH(bool, withMember);
        Shop shop;
        registerAll(shop);
        fillShop(shop);
        BoxWatcher watcher;
        // The mode, and for editing the current record, must be in place before the window opens,
        // since the window reads them when it opens.
        if (window == QStringLiteral("MemberCardWindow")) {
            shop.ctx().memberCardMode = mode;
            if (mode == modeEdit())
                positionOnMember(shop, kMember);
        }
        if (window == QStringLiteral("BookStockInWindow"))
            shop.ctx().bookStockInMode = mode;

        QWidget* w = openActive(shop, window);
        QVERIFY(w);
        QVERIFY(QApplication::focusWidget());
        // The first focus must be in the named box of this window, not in a box of the main window
        // or some other window.
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(QApplication::focusWidget()->window(), w);

        if (withMember) {
            // Looking up a member fills the window's boxes. Focus then goes back to the search box
            // to start the Tab walk.
            typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), kId, true);
            QTRY_COMPARE(child<QLineEdit>(w, QStringLiteral("姓名"))->text(), kMember);
            child<QLineEdit>(w, QStringLiteral("会员查找"))->setFocus();
        }
        // Tab goes round the window and never stops in a box the clerk cannot type into.
        QStringList visited;
        // Forty presses is more Tabs than any of these windows has stops, so the walk wraps. Every
        // stop must be in w, and none may be a read-only box.
        for (int i = 0; i < 40; ++i) {
            QWidget* at = QApplication::focusWidget();
            QVERIFY(at);
            pressKey(w, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            QWidget* next = QApplication::focusWidget();
            QVERIFY(next && next->window() == w);
            visited << next->objectName();
            QVERIFY2(!isReadOnlyBox(next),
                     qPrintable(QStringLiteral("Tab reached the read-only box ") + next->objectName() +
                                QStringLiteral(" after ") + visited.join(QLatin1Char(','))));
        }
        // The first focus box is reached again, which shows the Tab order wraps round the window.
        QVERIFY2(visited.contains(focus), qPrintable(visited.join(QLatin1Char(','))));

        // Read-only boxes are drawn unlike the boxes to type into.
        const QList<QLineEdit*> boxes = w->findChildren<QLineEdit*>();
        QLineEdit* editable = nullptr;
        for (QLineEdit* box : boxes) {
            if (!box->isReadOnly() && box->isVisible() && box->isEnabled() &&
                box->echoMode() == QLineEdit::Normal &&
                !qobject_cast<QAbstractSpinBox*>(box->parentWidget()) &&
                !qobject_cast<QComboBox*>(box->parentWidget()))
                editable = box;
        }
        for (QLineEdit* box : boxes) {
            // A visible read-only box must differ in background colour from the reference box.
            // Without a reference box the check fails instead of passing empty.
            if (box->isReadOnly() && box->isVisible()) {
                QVERIFY(editable);
                QVERIFY2(
                    backgroundOf(box) != backgroundOf(editable),
                    qPrintable(box->objectName() + QStringLiteral(" looks like ") + editable->objectName()));
            }
        }
    }

    void readOnlyBoxesStillShowTheirHints()
    {
        Shop shop;
        registerAll(shop);
        shop.ctx().memberCardMode = modeAdd();
        QWidget* card = openActive(shop, QStringLiteral("MemberCardWindow"));
        QVERIFY(card);
        // In add mode the card balance box is read-only. A click on it still shows its tooltip.
        auto* balance = child<QLineEdit>(card, QStringLiteral("卡金额"));
        QVERIFY(balance->isReadOnly());
        QTest::mouseClick(balance, Qt::LeftButton, {}, balance->rect().center());
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("卡金额不足后，请到会员充值处"));
        // The click puts the focus in it (its text can be selected and copied); typing does nothing.
        pressKey(card, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
        pressKey(card, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
        // Both 9s reach the focused read-only box and change nothing: its text stays empty.
        QCOMPARE(balance->text(), QString());
    }
};

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
