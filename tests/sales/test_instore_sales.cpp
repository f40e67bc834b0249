/*
 * Drives the in-store sales window: looking up members and goods, selling a ticked row of the
 * goods list, building a basket by scanning and selling it through a checkout window, and the
 * questions, refusals and failed writes around those sales. Each test starts from a fresh Shop
 * whose book, fwjg and people tables it fills, opens the window, then types into its boxes by
 * object name. The quantity and checkout windows are answered by handlers registered on a
 * BoxWatcher before the action that opens them. Results are read back from the sell, people, book
 * and fwjg records, both list models and the labels, while scan beeps are counted in m_beeps
 * through a stub beeper.
 */
#include "SalesFixture.h"

#include "config/ReceiptSettings.h"
#include "platform/ListView.h"
#include "platform/ScanLine.h"
#include "platform/WindowRegistry.h"
#include "sales/InStoreSalesWindow.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace tw;
using namespace tw::test;

namespace {
// Registered window names, used to open the sales window and to recognise or wait for the two
// helper windows it opens.
const QString salesWindow = QStringLiteral("InStoreSalesWindow");
const QString quantityWindow = QStringLiteral("PurchaseQuantityWindow");
const QString checkoutWindow = QStringLiteral("CheckoutWindow");
} // namespace

// Test class run by QTEST_MAIN; init() and cleanup() give each slot a fresh shop and a fresh beep
// count, and close every window after it.
class TestInStoreSales : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    QPointer<QWidget> m_window;
    // Testers for the goods list and the basket, created by openSales() and dropped before the
    // windows close.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::unique_ptr<QAbstractItemModelTester> m_basketTester;
    // Beeps from the stub scan beeper since init(); a lookup that finds nothing adds one.
    int m_beeps = 0;

    // Opens the window and puts both of its models under a tester; a second call replaces the
    // testers with ones for the new window.
    void openSales()
    {
        m_window = openWindow(m_shop->ctx(), salesWindow, false);
        QVERIFY(m_window);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            goods(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_basketTester = std::make_unique<QAbstractItemModelTester>(
            basket(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ListModel* goods() { return child<ListView>(m_window, QStringLiteral("超级列表框1"))->listModel(); }
    ListModel* basket() { return child<ListView>(m_window, QStringLiteral("购物篮"))->listModel(); }
    // The basket as shown, top row first: name and quantity of each line.
    QStringList basketLines()
    {
        QStringList out;
        // Each entry reads name, an x, then quantity, for example 钢笔x3, in the order the basket
        // shows its lines.
        for (int r = 0; r < basket()->count(); ++r)
            out << basket()->cell(r, 1) + QLatin1Char('x') + basket()->cell(r, 2);
        return out;
    }
    // Null once the window is gone, so checks after a close compare against null instead of
    // crashing.
    QWidget* focused() { return m_window ? m_window->focusWidget() : nullptr; }
    QWidget* box(const QString& name) { return child<QWidget>(m_window, name); }
    // Enter in the empty goods box: the basket is sold; `atCheckout` works the confirmation window.
    void checkout(BoxWatcher& watcher, std::function<void(QWidget*)> atCheckout)
    {
        // The handler is registered first because the checkout window opens during the Enter
        // below; the empty goods box is what makes Enter a checkout instead of a lookup.
        watcher.onWindow(checkoutWindow, std::move(atCheckout));
        typeText(child<QLineEdit>(m_window, QStringLiteral("图书查找")), QString(), true);
    }
    QString saying() { return text(QStringLiteral("扫描提示")); }
    // Colour of the scan line's text, read from its palette to check that a failed scan is shown
    // in red.
    QColor sayingColour() { return child<QLabel>(m_window, QStringLiteral("扫描提示"))->palette().color(QPalette::WindowText); }
    void addBasketGoods()
    {
        addRedMansions(); // B1 红楼梦 ￥25, 10 in stock
        // B2 史记 at ￥30 with 5 in stock, and G1 钢笔 in fwjg at ￥10 with 20 in stock, as stocks() and
        // the basket totals read them.
        m_shop->append(QStringLiteral("book"),
                       bookRecord(QStringLiteral("B2"), QStringLiteral("史记"), QStringLiteral("SJ"),
                                  QStringLiteral("5"), QStringLiteral("30")));
        m_shop->append(QStringLiteral("fwjg"), {QStringLiteral("G1"), QStringLiteral("钢笔"),
                                                QStringLiteral("10"), QStringLiteral("20")});
    }
    QStringList stocks()
    {
        // Stock fields of B1, B2 and G1 in that order; it relies on the append order of
        // addBasketGoods().
        return QStringList{m_shop->records(QStringLiteral("book")).at(0).at(3),
                           m_shop->records(QStringLiteral("book")).at(1).at(3),
                           m_shop->records(QStringLiteral("fwjg")).at(0).at(3)};
    }
    QString text(const QString& name)
    {
        // Line edits are tried before labels; a missing control gives a marker text that fails any
        // comparison and names the control, instead of a null dereference.
        if (auto* edit = child<QLineEdit>(m_window, name))
            return edit->text();
        if (auto* label = child<QLabel>(m_window, name))
            return label->text();
        return QStringLiteral("<no control %1>").arg(name);
    }
    void lookUpMember(const QString& search, int by = 0)
    {
        // Mode 0 searches by ID number and 1 by name, as memberLookup() shows; the text is typed
        // with an Enter.
        child<QComboBox>(m_window, QStringLiteral("组合框2"))->setCurrentIndex(by);
        typeText(child<QLineEdit>(m_window, QStringLiteral("会员查找")), search, true);
    }
    void lookUpGoods(const QString& search, int by = 0)
    {
        // Mode 0 searches by barcode and 1 by code, as goodsSearchOrder() shows.
        child<QComboBox>(m_window, QStringLiteral("组合框1"))->setCurrentIndex(by);
        typeText(child<QLineEdit>(m_window, QStringLiteral("图书查找")), search, true);
    }
    // Types each quantity into the quantity window and presses Enter; closes it when it is still
    // open afterwards. `openAfter` tells, for each Enter, whether the window was still open.
    void answerQuantity(BoxWatcher& watcher, const QStringList& quantities, QList<bool>* openAfter = nullptr)
    {
        // The handler runs later, when the quantity window opens, so it keeps its own copy of the
        // quantities; openAfter must stay alive until then.
        watcher.onWindow(quantityWindow, [quantities, openAfter](QWidget* w) {
            // The window may go away on Enter; the guarded pointer turns null instead of dangling.
            QPointer<QWidget> window(w);
            for (const QString& q : quantities) {
                typeText(child<QComboBox>(window, QStringLiteral("组合框1")), q, true);
                // Lets the window act on the Enter before its visibility is read.
                QCoreApplication::processEvents();
                if (openAfter)
                    openAfter->append(window && window->isVisible());
                if (!window || !window->isVisible())
                    return;
            }
            // Reached while the window is still open after the last quantity, or when none was
            // given; closing it calls the purchase off, as quantityRefused() checks.
            window->close();
        });
    }
    // Ticking column 0 of a goods row starts a single-row purchase: a question, then the quantity
    // window.
    void tick(int row) { goods()->setData(goods()->index(row, 0), Qt::Checked, Qt::CheckStateRole); }
    QStringList rowCells(int row)
    {
        QStringList out;
        for (int c = 0; c < goods()->columnCount(); ++c)
            out << goods()->cell(row, c);
        return out;
    }
    // B1 红楼梦 at ￥25, with 10 in stock unless a test needs a shortage.
    void addRedMansions(const QString& stock = QStringLiteral("10"))
    {
        m_shop->append(QStringLiteral("book"),
                       bookRecord(QStringLiteral("B1"), QStringLiteral("红楼梦"), QStringLiteral("HLM"),
                                  stock, QStringLiteral("25")));
    }

private Q_SLOTS:
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerSalesWindows(m_shop->registry());
        m_beeps = 0;
        // Each test counts its own beeps from zero through this stub.
        setScanBeeper([this] { ++m_beeps; });
    }
    void cleanup()
    {
        // The stub beeper is removed first, so nothing counts into this object once its test is
        // over; the testers then go before the windows and the models they watch.
        setScanBeeper({});
        m_basketTester.reset();
        m_tester.reset();
        closeAllWindows();
        m_shop.reset();
    }

    void memberLookup()
    {
        m_shop->append(QStringLiteral("people"),
                       memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("100"),
                                    QStringLiteral("0.8"), QStringLiteral("女")));
        openSales();
        // The member search starts in mode 0.
        QCOMPARE(child<QComboBox>(m_window, QStringLiteral("组合框2"))->currentIndex(), 0);
        // by ID number: a name typed there finds nobody and nothing changes
        lookUpMember(QStringLiteral("张三"));
        QCOMPARE(text(QStringLiteral("姓名")), QString());
        QCOMPARE(text(QStringLiteral("会员查找")), QStringLiteral("张三"));
        // By name the member is found and the search box is cleared; the card amount shows behind
        // a ￥ and the discount as stored.
        lookUpMember(QStringLiteral("张三"), 1);
        QCOMPARE(text(QStringLiteral("会员查找")), QString());
        QCOMPARE(text(QStringLiteral("姓名")), QStringLiteral("张三"));
        QCOMPARE(text(QStringLiteral("性别")), QStringLiteral("女"));
        QCOMPARE(text(QStringLiteral("证件号码")), QStringLiteral("110"));
        QCOMPARE(text(QStringLiteral("手机")), QStringLiteral("13800000000"));
        QCOMPARE(text(QStringLiteral("卡金额")), QStringLiteral("￥100"));
        QCOMPARE(text(QStringLiteral("折扣")), QStringLiteral("0.8"));
    }

    void balanceAlarm_data()
    {
        // A warning appears only when the balance is strictly below the threshold, and the
        // threshold is quoted exactly as stored. An empty threshold compares like 0, since −5
        // warns and 0 does not, but is quoted empty in the text.
        QTest::addColumn<QString>("threshold");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("warning"); // empty: the member is let in
        QTest::newRow("balance equal to the threshold") << "20"
                                                        << "20"
                                                        << "";
        QTest::newRow("balance just below") << "20"
                                            << "19.99"
                                            << "该会员卡金额少于￥20，请充值";
        QTest::newRow("threshold quoted as stored") << "20.00"
                                                    << "19.99"
                                                    << "该会员卡金额少于￥20.00，请充值";
        QTest::newRow("no threshold, negative balance") << ""
                                                        << "-5"
                                                        << "该会员卡金额少于￥，请充值";
        QTest::newRow("no threshold, zero balance") << ""
                                                    << "0"
                                                    << "";
    }
    void balanceAlarm()
    {
        QFETCH(QString, threshold);
        QFETCH(QString, balance);
        QFETCH(QString, warning);
        // With no threshold the setting is never written, so the window finds none.
        if (!threshold.isEmpty())
            QVERIFY(m_shop->ctx().settings().write(QStringLiteral("卡金额报警"), QStringLiteral("卡金额报警"),
                                                   threshold));
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              balance, QStringLiteral("0.9")));
        openSales();
        BoxWatcher watcher;
        lookUpMember(QStringLiteral("110"));
        if (warning.isEmpty()) {
            QVERIFY(watcher.boxes.isEmpty());
            QVERIFY(m_window && m_window->isVisible());
            QCOMPARE(text(QStringLiteral("折扣")), QStringLiteral("0.9"));
        } else {
            QCOMPARE(watcher.boxes.size(), 1);
            QCOMPARE(watcher.boxes[0].text, warning);
            QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
            // After the warning the window closes by itself; QTRY_VERIFY waits for that.
            QTRY_VERIFY(!findWindow(salesWindow));
        }
    }

    void goodsSearchOrder()
    {
        // A book and an fwjg item share barcode 978, with one more book under barcode X.
        m_shop->append(QStringLiteral("fwjg"), {QStringLiteral("978"), QStringLiteral("文具套装"),
                                                QStringLiteral("15"), QStringLiteral("4")});
        m_shop->append(QStringLiteral("book"),
                       bookRecord(QStringLiteral("978"), QStringLiteral("书一"), QStringLiteral("SY"),
                                  QStringLiteral("3"), QStringLiteral("20")));
        m_shop->append(QStringLiteral("book"),
                       bookRecord(QStringLiteral("X"), QStringLiteral("其他书"), QStringLiteral("QT"),
                                  QStringLiteral("1"), QStringLiteral("9")));
        m_shop->append(QStringLiteral("book"),
                       bookRecord(QStringLiteral("978"), QStringLiteral("书二"), QStringLiteral("SE"),
                                  QStringLiteral("2"), QStringLiteral("30"), QStringLiteral("历史")));
        openSales();
        lookUpGoods(QStringLiteral("X"));
        QCOMPARE(goods()->count(), 1);
        // 978 adds three rows above the earlier X row: books newest first, then the fwjg item, so
        // the count is 4 and X falls to row 3.
        lookUpGoods(QStringLiteral("978"));
        QCOMPARE(goods()->count(), 4);
        QCOMPARE(rowCells(0), (QStringList{"978", "书二", "SE", "2", "￥30", "历史"}));
        QCOMPARE(rowCells(1), (QStringList{"978", "书一", "SY", "3", "￥20", "小说"}));
        // An fwjg row repeats its barcode in the code column and shows 其他商品 as category; a book
        // appended without a category shows 小说.
        QCOMPARE(rowCells(2), (QStringList{"978", "文具套装", "978", "4", "￥15", "其他商品"}));
        QCOMPARE(goods()->cell(3, 1), QStringLiteral("其他书"));
        // A lookup clears the search box; both totals stay at 0 since nothing is sold.
        QCOMPARE(text(QStringLiteral("图书查找")), QString());
        QCOMPARE(text(QStringLiteral("合计总价")), QStringLiteral("0"));
        QCOMPARE(text(QStringLiteral("实收金额")), QStringLiteral("0"));

        // Abbreviation mode: books by their code only, other goods still by their code in field 1.
        goods()->clear();
        // The list is cleared so each later count shows only what the following lookups add.
        lookUpGoods(QStringLiteral("978"), 1);
        // 978 as a code matches no book, only the fwjg item.
        QCOMPARE(goods()->count(), 1);
        QCOMPARE(goods()->cell(0, 1), QStringLiteral("文具套装"));
        lookUpGoods(QStringLiteral("SY"), 1);
        // New rows go on top, so 书一 sits above 文具套装.
        QCOMPARE(goods()->count(), 2);
        QCOMPARE(goods()->cell(0, 1), QStringLiteral("书一"));
        // A search that finds nothing leaves the list as it was.
        lookUpGoods(QStringLiteral("nothing"));
        QCOMPARE(goods()->count(), 2);
    }

    void hint()
    {
        openSales();
        child<QToolButton>(m_window, QStringLiteral("超级按钮7"))->click();
        // The hint appears as a tooltip; QTRY_COMPARE waits for it to show.
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("如果不插入会员信息，则为散客购买，无折扣优惠"));
    }

    void memberPurchase()
    {
        m_shop->append(QStringLiteral("people"),
                       memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("100"),
                                    QStringLiteral("0.8"), QStringLiteral("男"), QStringLiteral("5")));
        addRedMansions();
        openSales();
        lookUpMember(QStringLiteral("110"));
        lookUpGoods(QStringLiteral("B1"));
        QCOMPARE(goods()->count(), 1);

        BoxWatcher watcher;
        // The quantity handler is registered before the tick that opens the quantity window.
        answerQuantity(watcher, {QStringLiteral("3")});
        tick(0);
        // 3 × 25 = 75, at 0.8 that is 60 received; the card goes 100 − 60 = 40 and the sale earns
        // 60 points.
        QCOMPARE(watcher.texts(), (QStringList{"是否要购买《红楼梦》？  单价:￥25",
                                               "购买成功，合计:￥75，折扣:0.8，实收金额:￥60\r\n\r\n卡金额:"
                                               "￥100，余额:￥40\r\n\r\n获得积分:60"}));
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Question);
        QCOMPARE(watcher.boxes[1].icon, QMessageBox::Information);
        QCOMPARE(text(QStringLiteral("合计总价")), QStringLiteral("75"));
        QCOMPARE(text(QStringLiteral("实收金额")), QStringLiteral("60"));
        QCOMPARE(text(QStringLiteral("卡金额")), QStringLiteral("￥40"));
        QCOMPARE(goods()->count(), 0);

        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        QCOMPARE(sales.size(), 1);
        // Sell record fields: barcode, name, quantity, unit price behind a ￥, amount, discount,
        // received amount, the fixture's date and the member's name.
        QCOMPARE(sales[0],
                 (QStringList{"B1", "红楼梦", "3", "￥25", "75", "0.8", "60", "2014-10-9", "张三"}));
        const QStringList member = m_shop->records(QStringLiteral("people")).at(0);
        // Field 6 is the card balance and field 15 the points: 5 before plus 60 earned makes 65.
        QCOMPARE(member[6], QStringLiteral("40"));
        QCOMPARE(member[15], QStringLiteral("65"));
        // Stock 10 − 3 = 7, and the sold row leaves the goods list.
        QCOMPARE(m_shop->records(QStringLiteral("book")).at(0)[3], QStringLiteral("7"));
    }

    void memberFigures_data()
    {
        QTest::addColumn<QString>("storedDiscount");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("shownDiscount");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("balance");
        // Points are the received amount cut to a whole number, so 59.9 earns 59, not 60.
        QTest::newRow("59.9 received earns 59 points") << "1"
                                                       << "59.9"
                                                       << "1"
                                                       << "1"
                                                       << "59.9"
                                                       << "59"
                                                       << "40.1";
        // An empty stored discount is shown as 1 and charges full price, 2 × 25 = 50.
        QTest::newRow("empty discount pays full price") << ""
                                                        << "25"
                                                        << "2"
                                                        << "1"
                                                        << "50"
                                                        << "50"
                                                        << "50";
        // At 0.5, 2 × 130 = 260 becomes 130 received, and the card of 100 goes to −30 without a
        // refusal.
        QTest::newRow("balance may go below zero") << "0.5"
                                                   << "130"
                                                   << "2"
                                                   << "0.5"
                                                   << "130"
                                                   << "130"
                                                   << "-30";
    }
    void memberFigures()
    {
        QFETCH(QString, storedDiscount);
        QFETCH(QString, price);
        QFETCH(QString, quantity);
        QFETCH(QString, shownDiscount);
        QFETCH(QString, received);
        QFETCH(QString, points);
        QFETCH(QString, balance);
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("李四"), QStringLiteral("220"),
                                                              QStringLiteral("100"), storedDiscount));
        m_shop->append(QStringLiteral("book"), bookRecord(QStringLiteral("B2"), QStringLiteral("史记"),
                                                          QStringLiteral("SJ"), QStringLiteral("5"), price));
        openSales();
        lookUpMember(QStringLiteral("220"));
        QCOMPARE(text(QStringLiteral("折扣")), shownDiscount);
        lookUpGoods(QStringLiteral("B2"));
        BoxWatcher watcher;
        answerQuantity(watcher, {quantity});
        tick(0);
        // Only the purchase question and the success box: 5 in stock covers every quantity here.
        QCOMPARE(watcher.boxes.size(), 2);
        QVERIFY2(watcher.boxes[1].text.endsWith(QStringLiteral("获得积分:") + points),
                 qPrintable(watcher.boxes[1].text));
        const QStringList sale = m_shop->records(QStringLiteral("sell")).value(0);
        QCOMPARE(sale.value(5), shownDiscount);
        QCOMPARE(sale.value(6), received);
        const QStringList member = m_shop->records(QStringLiteral("people")).at(0);
        QCOMPARE(member[6], balance);
        // The member starts with no points, so field 15 holds just the points earned.
        QCOMPARE(member[15], points);
        QCOMPARE(text(QStringLiteral("卡金额")), QStringLiteral("￥") + balance);
    }

    void walkInPurchase_data()
    {
        // The same walk-in sale of a book and of an fwjg item; they differ in the unit word and in
        // what 合计总价 shows after the sale.
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("totalAfter");
        QTest::newRow("book") << "book"
                              << "B1"
                              << "红楼梦"
                              << "0";
        QTest::newRow("other goods") << "fwjg"
                                     << "G1"
                                     << "钢笔"
                                     << "75";
    }
    void walkInPurchase()
    {
        QFETCH(QString, alias);
        QFETCH(QString, barcode);
        QFETCH(QString, name);
        QFETCH(QString, totalAfter);
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              QStringLiteral("100"), QStringLiteral("0.8")));
        // one in stock: selling three takes the stock below zero
        if (alias == QStringLiteral("book"))
            addRedMansions(QStringLiteral("1"));
        else
            m_shop->append(QStringLiteral("fwjg"),
                           {barcode, name, QStringLiteral("25"), QStringLiteral("1")});
        openSales();
        lookUpGoods(barcode);
        BoxWatcher watcher;
        answerQuantity(watcher, {QStringLiteral("3")});
        tick(0);
        // 本 counts books and 件 other goods in the stock question.
        const QString unit = alias == QStringLiteral("book") ? QStringLiteral("本") : QStringLiteral("件");
        // No member was looked up, so the success box gives only the total 3 × 25 = 75, without a
        // discount or a card.
        QCOMPARE(watcher.texts(),
                 (QStringList{QStringLiteral("是否要购买《") + name + QStringLiteral("》？  单价:￥25"),
                              QStringLiteral("《") + name + QStringLiteral("》库存只有1") + unit +
                                  QStringLiteral("，仍要卖出3") + unit + QStringLiteral("吗？"),
                              QStringLiteral("购买成功，合计金额:￥75")}));
        // the next customer's goods are scanned next
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
        QCOMPARE(text(QStringLiteral("实收金额")), QStringLiteral("75"));
        QCOMPARE(text(QStringLiteral("合计总价")), totalAfter);
        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales[0],
                 (QStringList{barcode, name, "3", "￥25", "75", "非会员无折扣", "75", "2014-10-9", ""}));
        // The member on file is not charged for a walk-in sale.
        QCOMPARE(m_shop->records(QStringLiteral("people")).at(0)[6], QStringLiteral("100"));
        // The stock question is not refused, so the stock goes 1 − 3 = −2.
        QCOMPARE(m_shop->records(alias).at(0)[3], QStringLiteral("-2"));
        QCOMPARE(goods()->count(), 0);
    }

    // Only a whole number above 0 is taken as the quantity; anything else is refused naming the
    // field, the window stays open with its text selected, and nothing is written. Closing the
    // window without a quantity calls the purchase off.
    void quantityRefused_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("soldQuantity"); // empty: the purchase is called off
        QTest::newRow("text") << QStringList{"abc"} << "";
        QTest::newRow("empty") << QStringList{""} << "";
        QTest::newRow("zero") << QStringList{"0"} << "";
        QTest::newRow("half") << QStringList{"0.5"} << "";
        QTest::newRow("2.7") << QStringList{"2.7"} << "";
        QTest::newRow("negative") << QStringList{"-3"} << "";
        QTest::newRow("exponent") << QStringList{"1e3"} << "";
        QTest::newRow("blank before") << QStringList{" 3"} << "";
        QTest::newRow("closed without Enter") << QStringList{} << "";
        QTest::newRow("one") << QStringList{"1"} << "1";
        QTest::newRow("corrected after refusals") << QStringList{"0", "-1", "2.7", "4"} << "4";
    }
    void quantityRefused()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, soldQuantity);
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              QStringLiteral("100"), QStringLiteral("1")));
        addRedMansions();
        openSales();
        lookUpMember(QStringLiteral("110"));
        lookUpGoods(QStringLiteral("B1"));
        BoxWatcher watcher;
        QList<bool> openAfter;
        answerQuantity(watcher, typed, &openAfter);
        tick(0);
        // Waits until the quantity window is gone, whether a quantity was taken or the helper
        // closed it.
        QTRY_VERIFY(!findWindow(quantityWindow));

        // Every typed quantity is refused except the last one of a row that sells.
        const int refusals = soldQuantity.isEmpty() ? int(typed.size()) : int(typed.size()) - 1;
        QCOMPARE(openAfter.size(), int(typed.size()));
        for (int i = 0; i < refusals; ++i) {
            QVERIFY2(openAfter[i], "the quantity window closed on a refused quantity");
            // Box 0 is the purchase question, so refusal i is box 1 + i.
            QCOMPARE(watcher.boxes[1 + i].text, QStringLiteral("数量必须是大于0的整数"));
            QCOMPARE(watcher.boxes[1 + i].icon, QMessageBox::Critical);
        }
        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        const QStringList member = m_shop->records(QStringLiteral("people")).at(0);
        const QString stock = m_shop->records(QStringLiteral("book")).at(0)[3];
        if (soldQuantity.isEmpty()) {
            QCOMPARE(watcher.boxes.size(), 1 + refusals);
            QCOMPARE(sales.size(), 0);
            QCOMPARE(member[6], QStringLiteral("100"));
            // Field 15 stays empty: no points were written.
            QCOMPARE(member[15], QString());
            QCOMPARE(stock, QStringLiteral("10"));
            QCOMPARE(goods()->count(), 1);
            QVERIFY(!goods()->isChecked(0));
        } else {
            QCOMPARE(watcher.boxes.size(), 2 + refusals);
            QVERIFY(watcher.boxes.last().text.startsWith(QStringLiteral("购买成功")));
            QCOMPARE(sales.size(), 1);
            QCOMPARE(sales[0][2], soldQuantity);
            // With discount 1 the card pays 25 per copy, so 100 − 25 × 4 = 0 for the corrected
            // row.
            QCOMPARE(member[6], QString::number(100 - 25 * soldQuantity.toInt()));
            QCOMPARE(stock, QString::number(10 - soldQuantity.toInt()));
            QCOMPARE(goods()->count(), 0);
        }
    }

    // The clerk types the quantity straight into the quantity window as it opens and presses Enter,
    // on the main keys or the keypad: the keys reach the window from the keyboard, and the sale goes
    // through with that quantity. The goods are looked up with the same Enter key.
    void quantityTakenByEitherEnter_data()
    {
        QTest::addColumn<bool>("keypad");
        QTest::newRow("Return") << false;
        QTest::newRow("keypad Enter") << true;
    }
    void quantityTakenByEitherEnter()
    {
        QFETCH(bool, keypad);
        const EnterKey enter = keypad ? EnterKey::Keypad : EnterKey::Main;
        addRedMansions();
        openSales();
        auto* search = child<QLineEdit>(m_window, QStringLiteral("图书查找"));
        typeText(search, QStringLiteral("B1"));
        // The same Enter key also runs the goods lookup.
        pressEnter(search, enter);
        QCOMPARE(goods()->count(), 1);

        BoxWatcher watcher;
        QStringList shown; // the quantity box before and after typing
        bool focusedOnOpening = false;
        bool openAfterEnter = true;
        // Captures by reference; the handler runs inside tick(), while these locals are alive.
        watcher.onWindow(quantityWindow, [&](QWidget* w) {
            QPointer<QWidget> window(w);
            auto* quantity = child<QComboBox>(w, QStringLiteral("组合框1"));
            // If the window cannot take the focus, the checks below fail on their starting values:
            // focusedOnOpening false and shown empty.
            if (!focusOn(w))
                return;
            focusedOnOpening = QApplication::focusWidget() == quantity;
            shown << quantity->currentText();
            // The keys go to the window itself, not to the box; Backspace removes the default 1
            // before 4 is typed.
            pressKey(w, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
            pressKey(w, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
            shown << quantity->currentText();
            pressEnter(w, enter);
            openAfterEnter = window && window->isVisible();
            if (openAfterEnter)
                window->close();
        });
        tick(0);
        QTRY_VERIFY(!findWindow(quantityWindow));
        QVERIFY(focusedOnOpening);
        QCOMPARE(shown, (QStringList{"1", "4"}));
        QVERIFY2(!openAfterEnter, "Enter left the quantity window open");
        // The context keeps the quantity the window took.
        QCOMPARE(m_shop->ctx().purchaseQuantity, QStringLiteral("4"));
        // 4 × 25 = 100 for a walk-in; the stock goes 10 − 4 = 6.
        QCOMPARE(watcher.texts(),
                 (QStringList{"是否要购买《红楼梦》？  单价:￥25", "购买成功，合计金额:￥100"}));
        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales[0].mid(0, 8),
                 (QStringList{"B1", "红楼梦", "4", "￥25", "100", "非会员无折扣", "100", "2014-10-9"}));
        QCOMPARE(m_shop->records(QStringLiteral("book")).at(0)[3], QStringLiteral("6"));
        QCOMPARE(goods()->count(), 0);
    }

    void purchaseDeclined()
    {
        addRedMansions();
        openSales();
        lookUpGoods(QStringLiteral("B1"));
        BoxWatcher watcher;
        bool asked = false;
        watcher.onWindow(quantityWindow, [&asked](QWidget* w) {
            asked = true;
            w->close();
        });
        // No to the first question ends the purchase before the quantity window would open.
        watcher.queueAnswers({QMessageBox::No});
        tick(0);
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes[0].answer, QStringLiteral("No"));
        QVERIFY(!asked);
        QVERIFY(!goods()->isChecked(0));
        QCOMPARE(goods()->count(), 1);
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 0);
        // unticking does nothing
        goods()->setData(goods()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
        // Still one box: unticking starts no purchase.
        QCOMPARE(watcher.boxes.size(), 1);
    }

    // The goods vanished from both tables after the lookup: the sale stays recorded and the row
    // stays, unticked.
    void goodsGoneBeforePurchase()
    {
        addRedMansions();
        openSales();
        lookUpGoods(QStringLiteral("B1"));
        // The book record is deleted and purged directly in the store after the lookup, so the
        // listed row no longer has a record behind it.
        RecordStore& s = m_shop->store();
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        s.goFirst();
        s.deleteRecord();
        s.purgeDeleted();
        BoxWatcher watcher;
        answerQuantity(watcher, {QStringLiteral("1")});
        tick(0);
        // Two boxes appear and the sale is recorded; the row stays listed and unticked.
        QCOMPARE(watcher.boxes.size(), 2);
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 1);
        QCOMPARE(goods()->count(), 1);
        QVERIFY(!goods()->isChecked(0));
    }

    // The sale, the card and the stock are one action: when the last write fails, none is kept and
    // no success is reported.
    void failedSaleKeepsNothing()
    {
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              QStringLiteral("100"), QStringLiteral("0.8")));
        addRedMansions();
        openSales();
        lookUpMember(QStringLiteral("110"));
        lookUpGoods(QStringLiteral("B1"));
        // A copy of the people records, compared after the failed sale.
        const QList<QStringList> people = m_shop->records(QStringLiteral("people"));
        // Removing the book table's file makes the stock write fail.
        QVERIFY(QFile::remove(m_shop->dir() + QStringLiteral("/book.bbr")));
        BoxWatcher watcher;
        answerQuantity(watcher, {QStringLiteral("3")});
        tick(0);
        QCOMPARE(watcher.boxes.size(), 2);
        QCOMPARE(watcher.boxes[1].icon, QMessageBox::Critical);
        QVERIFY2(watcher.boxes[1].text.startsWith(QStringLiteral("数据保存失败：")),
                 qPrintable(watcher.boxes[1].text));
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 0);
        // The card is unchanged in the records and on screen, and the row stays, unticked, for
        // another try.
        QCOMPARE(m_shop->records(QStringLiteral("people")), people);
        QCOMPARE(text(QStringLiteral("卡金额")), QStringLiteral("￥100"));
        QCOMPARE(goods()->count(), 1);
        QVERIFY(!goods()->isChecked(0));
    }

    // Scan, scan, scan, then Enter in the empty box: one confirmation, one action, one receipt. Each
    // line is a `sell` record as the one-row sale writes it; the card pays the sum of the lines, and
    // earns the points of each line.
    void basketToMember()
    {
        // Receipts are written as PDFs into a temporary folder that goes away with it.
        QTemporaryDir receipts;
        ReceiptOptions options;
        options.shopName = QStringLiteral("书香书屋");
        options.when = ReceiptWhen::Always;
        options.pdfFolder = receipts.path();
        QVERIFY(writeReceiptOptions(m_shop->ctx().settings(), options));
        m_shop->append(QStringLiteral("people"),
                       memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("200"),
                                    QStringLiteral("0.8"), QStringLiteral("男"), QStringLiteral("5")));
        addBasketGoods();
        openSales();
        // Watches saleRecorded, which must fire once per basket and carry the record keys.
        QSignalSpy sold(qobject_cast<InStoreSalesWindow*>(m_window.data()),
                        &InStoreSalesWindow::saleRecorded);
        lookUpMember(QStringLiteral("110"));
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
        // Five scans of three goods; repeated goods merge into one line.
        for (const char* code : {"B1", "B2", "B1", "G1", "B2"})
            lookUpGoods(QString::fromLatin1(code));
        // Newest line on top: 钢笔x1, 史记x2, 红楼梦x2, worth 10 + 2 × 30 + 2 × 25 = 120.
        QCOMPARE(basketLines(), (QStringList{"钢笔x1", "史记x2", "红楼梦x2"}));
        QCOMPARE(text(QStringLiteral("购物篮合计")), QStringLiteral("120"));
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));

        auto* basketView = child<ListView>(m_window, QStringLiteral("购物篮"));
        {
            // One 史记 less: select its line, Enter opens the quantity window.
            BoxWatcher watcher;
            basketView->setCurrentIndex(basket()->index(1, 0));
            answerQuantity(watcher, {QStringLiteral("1")});
            pressEnter(basketView);
            QTRY_VERIFY(!findWindow(quantityWindow));
            // Changing a quantity shows no box.
            QVERIFY(watcher.boxes.isEmpty());
        }
        {
            // 钢笔 three times, by the button
            BoxWatcher watcher;
            basketView->setCurrentIndex(basket()->index(0, 0));
            answerQuantity(watcher, {QStringLiteral("3")});
            // Row 0 is the 钢笔 line; the 修改数量 button opens the same quantity window as Enter.
            child<QPushButton>(m_window, QStringLiteral("修改数量"))->click();
            QTRY_VERIFY(!findWindow(quantityWindow));
            QVERIFY(watcher.boxes.isEmpty());
        }
        // Now 3 × 10 + 30 + 2 × 25 = 110 before the discount.
        QCOMPARE(basketLines(), (QStringList{"钢笔x3", "史记x1", "红楼梦x2"}));
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));

        BoxWatcher watcher;

        QStringList shown;
        // The checkout window shows the figures as labels; a member pays by card, so there is no
        // cash box to fill.
        checkout(watcher, [&shown](QWidget* w) {
            for (const char* name : {"合计", "折扣", "实收金额", "卡金额", "获得积分"})
                shown << child<QLabel>(w, QString::fromUtf8(name))->text();
            QVERIFY(!child<QLineEdit>(w, QStringLiteral("实收现金")));
            pressEnter(w);
        });
        QTRY_VERIFY(!findWindow(checkoutWindow));
        // 110 × 0.8 = 88 received, 200 − 88 = 112 left on the card, and 88 points earned.
        QCOMPARE(shown, (QStringList{"￥110", "0.8", "￥88", "￥200，余额:￥112", "88"}));
        QCOMPARE(watcher.texts(), QStringList()); // no box: the window says what was done

        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        // Written bottom line first, each line discounted on its own: 50 to 40, 30 to 24 and 30 to
        // 24, summing to the 88 charged.
        QCOMPARE(sales,
                 (QList<QStringList>{{"B1", "红楼梦", "2", "￥25", "50", "0.8", "40", "2014-10-9", "张三"},
                                     {"B2", "史记", "1", "￥30", "30", "0.8", "24", "2014-10-9", "张三"},
                                     {"G1", "钢笔", "3", "￥10", "30", "0.8", "24", "2014-10-9", "张三"}}));
        const QStringList member = m_shop->records(QStringLiteral("people")).at(0);
        QCOMPARE(member[6], QStringLiteral("112"));
        // 5 points before plus 88 makes 93; stocks 10 − 2, 5 − 1 and 20 − 3.
        QCOMPARE(member[15], QStringLiteral("93"));
        QCOMPARE(stocks(), (QStringList{"8", "4", "17"}));
        // The checkout ends the customer: no member, no figures left for the next one; the goods
        // list shows what is left in stock.
        for (const char* name : {"姓名", "性别", "证件号码", "手机", "卡金额", "折扣"})
            QCOMPARE(text(QString::fromUtf8(name)), QString());
        QCOMPARE(text(QStringLiteral("合计总价")), QStringLiteral("0"));
        QCOMPARE(text(QStringLiteral("实收金额")), QStringLiteral("0"));
        QStringList listed;
        for (int r = 0; r < goods()->count(); ++r)
            listed << goods()->cell(r, 1) + QLatin1Char(':') + goods()->cell(r, 3);
        // The goods list keeps one row per scan, newest first, each now showing the stock left.
        QCOMPARE(listed, (QStringList{"史记:4", "钢笔:17", "红楼梦:8", "史记:4", "红楼梦:8"}));
        QCOMPARE(basket()->count(), 0);
        QCOMPARE(text(QStringLiteral("购物篮合计")), QStringLiteral("0"));
        // 2 + 1 + 3 = 6 items sold.
        QCOMPARE(saying(), QStringLiteral("已售出6件，合计￥110，实收金额￥88，余额￥112，获得积分88"));
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));

        // The keys of the three records, for whoever takes the sale back.
        const QList<qint64> keys = qobject_cast<InStoreSalesWindow*>(m_window.data())->lastSaleKeys();
        QCOMPARE(keys.size(), 3);
        QCOMPARE(sold.size(), 1);
        // The signal fired once and carries the same three keys.
        QCOMPARE(sold.at(0).at(0).value<QList<qint64>>(), keys);
        for (int i = 0; i < 3; ++i) {
            QStringList fields;
            // Each key reads back the sell record at the same position.
            QVERIFY(m_shop->store().readByKey(QStringLiteral("sell"), keys[i], &fields));
            QCOMPARE(fields, sales[i]);
        }

        // One receipt with every line.
        const QStringList pdfs = QDir(receipts.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QCOMPARE(pdfs.size(), 1);
        // Without pdftotext the test fails instead of skipping, so the receipt check is never
        // silently left out.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QFAIL("pdftotext (poppler-utils) is needed to read the receipt back");
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"),
                     {QStringLiteral("-layout"), receipts.filePath(pdfs[0]), QStringLiteral("-")});
        // Waits up to 30 seconds for the text to be extracted.
        QVERIFY(reader.waitForFinished(30000));
        // NFKC on both sides lets full-width characters in the PDF's text match their plain forms,
        // such as the colon in 合计:.
        const QString receipt =
            QString::fromUtf8(reader.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
        for (const char* part :
             {"红楼梦", "史记", "钢笔", "合计:", "110", "实收金额:", "88", "卡内余额:", "112"})
            QVERIFY2(receipt.contains(QString::fromUtf8(part).normalized(QString::NormalizationForm_KC)),
                     qPrintable(QString::fromUtf8(part) + QLatin1Char('\n') + receipt));
    }

    // The window opens ready for a scan whoever the customer is: goods scanned into the member box
    // start a walk-in basket, a member's card scanned into the goods box makes the basket theirs,
    // and a checkout ends the customer, so the next customer's scan is a walk-in sale again.
    void oneScanBoxAndACheckoutEndsTheCustomer()
    {
        m_shop->append(QStringLiteral("people"),
                       memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("200"),
                                    QStringLiteral("0.8")));
        addBasketGoods();
        openSales();
        // The window opens with the focus in the member box.
        QCOMPARE(focused(), box(QStringLiteral("会员查找")));
        // A barcode scanned into the member box finds no member and goes into the basket as goods,
        // without a beep, and the focus moves to the goods box.
        typeText(child<QLineEdit>(m_window, QStringLiteral("会员查找")), QStringLiteral("B1"), true);
        QCOMPARE(basketLines(), QStringList{"红楼梦x1"});
        QCOMPARE(m_beeps, 0);
        QCOMPARE(text(QStringLiteral("姓名")), QString());
        QCOMPARE(text(QStringLiteral("会员查找")), QString());
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
        // The customer hands the card over: scanned into the same box.
        typeText(child<QLineEdit>(m_window, QStringLiteral("图书查找")), QStringLiteral("110"), true);
        // An ID number scanned into the goods box finds the member, and the basket already scanned
        // becomes theirs.
        QCOMPARE(text(QStringLiteral("姓名")), QStringLiteral("张三"));
        QCOMPARE(m_beeps, 0);
        QCOMPARE(basketLines(), QStringList{"红楼梦x1"});
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
        {
            BoxWatcher watcher;
            // Enter at the confirmation sells; no box is shown.
            checkout(watcher, [](QWidget* w) { pressEnter(w); });
            QTRY_VERIFY(!findWindow(checkoutWindow));
            QCOMPARE(watcher.texts(), QStringList());
        }
        QCOMPARE(m_shop->records(QStringLiteral("sell")).at(0).value(8), QStringLiteral("张三"));
        // 25 × 0.8 = 20 taken from the card of 200.
        QCOMPARE(m_shop->records(QStringLiteral("people")).at(0).at(6), QStringLiteral("180"));
        QCOMPARE(text(QStringLiteral("姓名")), QString());
        QCOMPARE(text(QStringLiteral("卡金额")), QString());

        // The next customer: scan, Enter, Enter is a walk-in sale, not the last member's.
        lookUpGoods(QStringLiteral("B2"));
        {
            BoxWatcher watcher;
            bool cashAsked = false;
            checkout(watcher, [&cashAsked](QWidget* w) {
                // A cash box appears only for a walk-in sale, so its presence shows the member is
                // gone.
                cashAsked = child<QLineEdit>(w, QStringLiteral("实收现金")) != nullptr;
                pressEnter(w);
            });
            QTRY_VERIFY(!findWindow(checkoutWindow));
            QVERIFY(cashAsked);
        }
        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        QCOMPARE(sales.size(), 2);
        // Full price 30, no discount, no buyer, and the card stays at 180.
        QCOMPARE(sales.at(1).mid(0, 7), (QStringList{"B2", "史记", "1", "￥30", "30", "非会员无折扣", "30"}));
        QCOMPARE(sales.at(1).value(8), QString());
        QCOMPARE(m_shop->records(QStringLiteral("people")).at(0).at(6), QStringLiteral("180"));
    }

    // Esc or closing the window with goods in the basket asks first, No being the default; No keeps
    // the window and the basket, Yes closes it. An empty basket closes at once.
    void closingWithABasketAsks_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Esc") << true;
        QTest::newRow("closed") << false;
    }
    void closingWithABasketAsks()
    {
        QFETCH(bool, byEscape);
        addBasketGoods();
        openSales();
        // Two B1 and one G1: three items on two lines.
        lookUpGoods(QStringLiteral("B1"));
        lookUpGoods(QStringLiteral("B1"));
        lookUpGoods(QStringLiteral("G1"));
        // Esc goes to the window as a key and close() sends a close event; processEvents lets the
        // question show either way.
        auto close = [&] {
            if (byEscape)
                pressKey(m_window, Qt::Key_Escape);
            else
                m_window->close();
            QCoreApplication::processEvents();
        };
        {
            BoxWatcher watcher;
            // No keeps the window, the basket and the focus in the goods box.
            watcher.queueAnswers({QMessageBox::No});
            close();
            QTRY_COMPARE(watcher.boxes.size(), 1);
            QCOMPARE(watcher.boxes.at(0).text, QStringLiteral("购物篮里还有3件商品，放弃这笔销售吗？"));
            QCOMPARE(watcher.boxes.at(0).icon, QMessageBox::Question);
            QCOMPARE(watcher.boxes.at(0).defaultAnswer, QStringLiteral("No"));
            QVERIFY(m_window && m_window->isVisible());
            QCOMPARE(basketLines(), (QStringList{"钢笔x1", "红楼梦x2"}));
            QCOMPARE(focused(), box(QStringLiteral("图书查找")));
        }
        {
            BoxWatcher watcher;
            // Nothing is queued now; the test expects the same question and then the window
            // closing.
            close();
            QTRY_VERIFY(!m_window || !m_window->isVisible());
            QCOMPARE(watcher.texts(), QStringList{QStringLiteral("购物篮里还有3件商品，放弃这笔销售吗？")});
        }
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 0);
        // An empty basket: no question.
        m_basketTester.reset();
        // The old testers are dropped before the window is reopened, since openSales() makes new
        // ones for the new models.
        m_tester.reset();
        openSales();
        BoxWatcher watcher;
        close();
        QTRY_VERIFY(!m_window || !m_window->isVisible());
        // An empty basket closes without a question.
        QVERIFY(watcher.boxes.isEmpty());
    }

    // Another counter sold the last copies between the window's look at the stock and the sale:
    // the sale reads the stock again inside its transaction and asks then; No sells nothing.
    void oversellAskedWhenAnotherCounterSoldMeanwhile_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void oversellAskedWhenAnotherCounterSoldMeanwhile()
    {
        QFETCH(bool, yes);
        addRedMansions(QStringLiteral("1"));
        openSales();
        lookUpGoods(QStringLiteral("B1"));
        BoxWatcher watcher;
        watcher.queueAnswers({yes ? QMessageBox::Yes : QMessageBox::No});
        // The handler changes the stock while the confirmation is open, then confirms.
        checkout(watcher, [this](QWidget* w) {
            // While the clerk takes the cash, the other counter sells the copy.
            RecordStore& s = m_shop->store();
            s.selectTable(QStringLiteral("book"));
            s.openTable(QStringLiteral("book.bbr"));
            s.goFirst();
            // Writes 0 into the stock field of the first book record directly in the store.
            s.modifyRecord({{4, QStringLiteral("0")}});
            pressEnter(w);
        });
        QTRY_VERIFY(!findWindow(checkoutWindow));
        QTRY_COMPARE(watcher.boxes.size(), 1);
        // The question quotes the stock read again at the sale: 0, not the 1 the scan saw.
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("《红楼梦》库存只有0本，仍要卖出1本吗？")});
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), yes ? 1 : 0);
        // Yes sells 0 − 1 = −1; No leaves the 0 the other counter wrote.
        QCOMPARE(m_shop->records(QStringLiteral("book")).at(0).at(3), yes ? QStringLiteral("-1") : QStringLiteral("0"));
        QCOMPARE(basket()->count(), yes ? 0 : 1);
        // After the sale the goods list shows the new stock.
        if (yes)
            QCOMPARE(goods()->cell(0, 3), QStringLiteral("-1"));
    }

    // A walk-in customer pays cash: the cash is asked for with the total to start with, less than
    // the total is refused naming the field, and the change is shown before and after the sale.
    void basketToWalkInWithChange()
    {
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              QStringLiteral("100"), QStringLiteral("0.8")));
        addBasketGoods();
        openSales();
        // 25 + 10 + 30 = 65 for a walk-in, with no discount.
        lookUpGoods(QStringLiteral("B1"));
        lookUpGoods(QStringLiteral("G1"));
        lookUpGoods(QStringLiteral("B2"));
        {
            BoxWatcher watcher;
            QStringList seen; // cash box and change as typed
            checkout(watcher, [&seen](QWidget* w) {
                auto* cash = child<QLineEdit>(w, QStringLiteral("实收现金"));
                auto* change = child<QLabel>(w, QStringLiteral("找零"));
                // Before typing, the cash box holds the total and the change reads 0.
                seen << cash->text() << change->text();
                for (const char* typed : {"50", "abc", "100"}) {
                    typeText(cash, QString::fromLatin1(typed));
                    seen << change->text();
                    // 50 and abc are each tried with Enter; 100 is only typed, and the Enter after
                    // the loop sells.
                    if (QByteArray(typed) != "100") {
                        pressEnter(cash);
                        QCoreApplication::processEvents();
                        if (!w->isVisible())
                            return;
                        seen << (w->focusWidget() == cash ? QStringLiteral("focus kept")
                                                          : QStringLiteral("focus lost"));
                    }
                }
                pressEnter(cash);
            });
            QTRY_VERIFY(!findWindow(checkoutWindow));
            // 50 leaves the change unknown and is refused; abc is refused with another text; 100
            // gives 100 − 65 = 35.
            QCOMPARE(seen, (QStringList{"65", "找零￥0", "找零￥—", "focus kept", "找零￥—", "focus kept",
                                        "找零￥35"}));
            QCOMPARE(watcher.texts(),
                     (QStringList{"实收现金不能少于合计金额￥65", "实收现金必须是不小于0的数字"}));
            QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        }

        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        QCOMPARE(sales.size(), 3);
        for (const QStringList& sale : sales) {
            QCOMPARE(sale.value(5), QStringLiteral("非会员无折扣"));
            // For a walk-in the received amount equals the amount, and no buyer is written.
            QCOMPARE(sale.value(4), sale.value(6));
            QCOMPARE(sale.value(8), QString());
        }
        // Records follow the scan order: 红楼梦, 钢笔, 史记.
        QCOMPARE(column(sales, 2), (QStringList{"红楼梦", "钢笔", "史记"}));
        QCOMPARE(m_shop->records(QStringLiteral("people")).at(0)[6], QStringLiteral("100"));
        // One of each sold: 10 − 1, 5 − 1 and 20 − 1.
        QCOMPARE(stocks(), (QStringList{"9", "4", "19"}));
        QCOMPARE(text(QStringLiteral("找零")), QStringLiteral("找零￥35"));
        QCOMPARE(saying(), QStringLiteral("已售出3件，合计￥65，实收现金￥100，找零￥35"));
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
        // Escape at the confirmation sells nothing and keeps the basket.
        lookUpGoods(QStringLiteral("B1"));
        // A new scan clears the change of the last sale.
        QCOMPARE(text(QStringLiteral("找零")), QString());
        BoxWatcher escaping;
        // Esc at the confirmation window closes it without selling.
        checkout(escaping, [](QWidget* w) { pressKey(w, Qt::Key_Escape); });
        QTRY_VERIFY(!findWindow(checkoutWindow));
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 3);
        QCOMPARE(basketLines(), QStringList{"红楼梦x1"});
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
    }

    // The basket is one action: a write that fails on its last table keeps none of the records,
    // the card or the stocks, says so, and leaves the basket for another try.
    void failedBasketKeepsNothing()
    {
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              QStringLiteral("200"), QStringLiteral("0.8")));
        addBasketGoods();
        openSales();
        lookUpMember(QStringLiteral("110"));
        lookUpGoods(QStringLiteral("G1"));
        lookUpGoods(QStringLiteral("B1"));
        // Snapshots of the member and the stocks, compared after the failed write.
        const QList<QStringList> people = m_shop->records(QStringLiteral("people"));
        const QStringList stocksBefore = stocks();
        BoxWatcher watcher;
        // The stocks are read when the basket is checked and written last: the book table goes
        // away while the confirmation is open.
        checkout(watcher, [this](QWidget* w) {
            QVERIFY(QFile::remove(m_shop->dir() + QStringLiteral("/book.bbr")));
            pressEnter(w);
        });
        QTRY_VERIFY(!findWindow(checkoutWindow));
        // Only the error box: no success is reported.
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(watcher.boxes[0].text.startsWith(QStringLiteral("数据保存失败：")),
                 qPrintable(watcher.boxes[0].text));
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 0);
        QCOMPARE(m_shop->records(QStringLiteral("people")), people);
        // The fwjg stock keeps its old value as well, though its own table was not touched.
        QCOMPARE(m_shop->records(QStringLiteral("fwjg")).at(0).at(3), stocksBefore.at(2));
        QCOMPARE(text(QStringLiteral("卡金额")), QStringLiteral("￥200"));
        // The basket is left as scanned, newest on top, for another try.
        QCOMPARE(basketLines(), (QStringList{"红楼梦x1", "钢笔x1"}));
        // No keys are kept for a sale that failed.
        QVERIFY(qobject_cast<InStoreSalesWindow*>(m_window.data())->lastSaleKeys().isEmpty());
    }

    // A card that cannot pay the whole basket pays none of it; the confirmation is not even shown.
    void basketBeyondTheCard()
    {
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              QStringLiteral("50"), QStringLiteral("0.8")));
        addBasketGoods();
        openSales();
        lookUpMember(QStringLiteral("110"));
        lookUpGoods(QStringLiteral("B1"));
        lookUpGoods(QStringLiteral("B2")); // 25 + 30 at 0.8: 44 of 50
        lookUpGoods(QStringLiteral("G1")); // and 8 more: 52
        BoxWatcher watcher;
        bool confirmation = false;
        // The handler only notes that the confirmation opened; the test expects it never to run.
        checkout(watcher, [&confirmation](QWidget* w) {
            confirmation = true;
            w->close();
        });
        // The card check runs before the confirmation window, which therefore never opens.
        QCOMPARE(watcher.texts(), QStringList{"卡金额不足：实收金额￥52，卡金额只有￥50"});
        QVERIFY(!confirmation);
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 0);
        QCOMPARE(m_shop->records(QStringLiteral("people")).at(0)[6], QStringLiteral("50"));
        // Every stock keeps its starting value.
        QCOMPARE(stocks(), (QStringList{"10", "5", "20"}));
        QCOMPARE(basket()->count(), 3);
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
    }

    // Selling more than the stock asks first, for a ticked row and for each short line of a basket;
    // No sells nothing.
    void oversellAsksFirst_data()
    {
        QTest::addColumn<bool>("byBasket");
        QTest::addColumn<bool>("yes");
        QTest::newRow("ticked row, Yes") << false << true;
        QTest::newRow("ticked row, No") << false << false;
        QTest::newRow("basket, Yes") << true << true;
        QTest::newRow("basket, No") << true << false;
    }
    void oversellAsksFirst()
    {
        QFETCH(bool, byBasket);
        QFETCH(bool, yes);
        addRedMansions(QStringLiteral("1"));
        m_shop->append(QStringLiteral("fwjg"), {QStringLiteral("G1"), QStringLiteral("钢笔"),
                                                QStringLiteral("10"), QStringLiteral("2")});
        openSales();
        BoxWatcher watcher;
        // 5 wanted with 1 in stock.
        const QString question = QStringLiteral("《红楼梦》库存只有1本，仍要卖出5本吗？");
        if (byBasket) {
            lookUpGoods(QStringLiteral("B1"));
            lookUpGoods(QStringLiteral("G1"));
            lookUpGoods(QStringLiteral("G1")); // two of two: enough
            auto* basketView = child<ListView>(m_window, QStringLiteral("购物篮"));
            // Row 1 is the 红楼梦 line, since G1, scanned last, is on top.
            basketView->setCurrentIndex(basket()->index(1, 0));
            answerQuantity(watcher, {QStringLiteral("5")});
            pressEnter(basketView);
            QTRY_VERIFY(!findWindow(quantityWindow));
            QCOMPARE(basketLines(), (QStringList{"钢笔x2", "红楼梦x5"}));
            watcher.queueAnswers({yes ? QMessageBox::Yes : QMessageBox::No});
            bool confirmation = false;
            checkout(watcher, [&confirmation](QWidget* w) {
                confirmation = true;
                pressEnter(w);
            });
            QTRY_VERIFY(!findWindow(checkoutWindow));
            // The stock question comes before the confirmation; No ends the checkout before it
            // opens.
            QCOMPARE(confirmation, yes);
            QCOMPARE(watcher.texts(), QStringList{question});
            QCOMPARE(basket()->count(), yes ? 0 : 2);
        } else {
            lookUpGoods(QStringLiteral("B1"));
            answerQuantity(watcher, {QStringLiteral("5")});
            // Yes to the purchase question, then the chosen answer to the stock question.
            watcher.queueAnswers({QMessageBox::Yes, yes ? QMessageBox::Yes : QMessageBox::No});
            tick(0);
            QTRY_VERIFY(!findWindow(quantityWindow));
            QCOMPARE(goods()->count(), yes ? 0 : 1);
        }
        // The stock question is box 0 for a basket and box 1, after the purchase question, for a
        // ticked row.
        QCOMPARE(watcher.boxes.value(byBasket ? 0 : 1).text, question);
        QCOMPARE(watcher.boxes.value(byBasket ? 0 : 1).icon, QMessageBox::Question);
        const QString bookStock = m_shop->records(QStringLiteral("book")).at(0).at(3);
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), yes ? (byBasket ? 2 : 1) : 0);
        // 1 − 5 = −4 on Yes; G1 goes 2 − 2 = 0 only when the basket sells.
        QCOMPARE(bookStock, yes ? QStringLiteral("-4") : QStringLiteral("1"));
        QCOMPARE(m_shop->records(QStringLiteral("fwjg")).at(0).at(3),
                 yes && byBasket ? QStringLiteral("0") : QStringLiteral("2"));
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
    }

    // Every scan is answered. One that finds nothing beeps and says so in red under the boxes, with
    // no box to close; the line stays until the next scan, and the box is ready for it.
    void unknownScanBeeps_data()
    {
        QTest::addColumn<QString>("searchBox");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<QString>("said");
        QTest::newRow("barcode") << "图书查找" << 0 << "9789999999999"
                                 << "没有找到条形码 9789999999999";
        QTest::newRow("code") << "图书查找" << 1 << "XYZ"
                              << "没有找到简写代码 XYZ";
        // The member box also takes goods barcodes, so its message names both.
        QTest::newRow("member by ID number") << "会员查找" << 0 << "999"
                                             << "没有找到会员或条形码 999";
        QTest::newRow("member by name") << "会员查找" << 1 << "王五"
                                        << "没有找到会员或条形码 王五";
    }
    void unknownScanBeeps()
    {
        QFETCH(QString, searchBox);
        QFETCH(int, mode);
        QFETCH(QString, scanned);
        QFETCH(QString, said);
        addRedMansions();
        m_shop->append(QStringLiteral("people"), memberRecord(QStringLiteral("张三"), QStringLiteral("110"),
                                                              QStringLiteral("100"), QStringLiteral("0.8")));
        openSales();
        BoxWatcher watcher;
        const bool goodsBox = searchBox == QStringLiteral("图书查找");
        if (goodsBox)
            lookUpGoods(scanned, mode);
        else
            lookUpMember(scanned, mode);
        QCOMPARE(m_beeps, 1);
        QCOMPARE(saying(), said);
        // Red is checked by channel bounds instead of an exact colour.
        QVERIFY2(sayingColour().red() > 150 && sayingColour().green() < 60, qPrintable(sayingColour().name()));
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(focused(), box(searchBox));
        auto* edit = child<QLineEdit>(m_window, searchBox);
        // the next scan replaces what is left in the box
        QVERIFY(edit->text().isEmpty() || edit->selectedText() == edit->text());
        QCOMPARE(basket()->count(), 0);
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 0);

        // The line stays while nothing is scanned, and goes at the next scan, which finds.
        QCoreApplication::processEvents();
        // Processing pending events does not clear the line.
        QCOMPARE(saying(), said);
        if (goodsBox)
            lookUpGoods(QStringLiteral("B1"), 0);
        else
            lookUpMember(QStringLiteral("110"), 0);
        // The scan that finds something does not beep.
        QCOMPARE(m_beeps, 1);
        QVERIFY(!saying().contains(QStringLiteral("没有找到")));
        // Either way the focus ends in the goods box, ready for goods.
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
    }

    // A scan that finds several goods puts none of them into the basket; the list gets the focus, and
    // Enter on a row puts that one in.
    void scanFindingSeveral()
    {
        m_shop->append(QStringLiteral("book"),
                       bookRecord(QStringLiteral("978"), QStringLiteral("书一"), QStringLiteral("SY"),
                                  QStringLiteral("3"), QStringLiteral("20")));
        m_shop->append(QStringLiteral("book"),
                       bookRecord(QStringLiteral("978"), QStringLiteral("书二"), QStringLiteral("SE"),
                                  QStringLiteral("3"), QStringLiteral("30")));
        openSales();
        lookUpGoods(QStringLiteral("978"));
        // Two matches put nothing into the basket and do not beep, since something was found.
        QCOMPARE(basket()->count(), 0);
        QCOMPARE(m_beeps, 0);
        QCOMPARE(saying(), QStringLiteral("条形码 978找到2件商品：在列表中选中一件，按回车放入购物篮"));
        auto* list = child<ListView>(m_window, QStringLiteral("超级列表框1"));
        QCOMPARE(focused(), list);
        // Row 1 is 书一, the older of the two, since new rows go on top.
        list->setCurrentIndex(goods()->index(1, 0));
        pressEnter(list);
        QCOMPARE(basketLines(), QStringList{"书一x1"});
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
        // Delete in the basket takes the line out.
        auto* basketView = child<ListView>(m_window, QStringLiteral("购物篮"));
        basketView->setCurrentIndex(basket()->index(0, 0));
        // Delete takes the line out and gives the focus back to the goods box.
        pressKey(basketView, Qt::Key_Delete);
        QCOMPARE(basket()->count(), 0);
        QCOMPARE(focused(), box(QStringLiteral("图书查找")));
    }
};

QTEST_MAIN(TestInStoreSales)
#include "test_instore_sales.moc"
