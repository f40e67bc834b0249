#include "SalesFixture.h"

#include "platform/ListView.h"
#include "platform/WindowRegistry.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

using namespace tw;
using namespace tw::test;

namespace {
const QString salesWindow = QStringLiteral("InStoreSalesWindow");
const QString quantityWindow = QStringLiteral("PurchaseQuantityWindow");
} // namespace

class TestInStoreSales : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    QPointer<QWidget> m_window;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    void openSales()
    {
        m_window = openWindow(m_shop->ctx(), salesWindow, false);
        QVERIFY(m_window);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            goods(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ListModel* goods() { return child<ListView>(m_window, QStringLiteral("超级列表框1"))->listModel(); }
    QString text(const QString& name)
    {
        if (auto* edit = child<QLineEdit>(m_window, name))
            return edit->text();
        if (auto* label = child<QLabel>(m_window, name))
            return label->text();
        return QStringLiteral("<no control %1>").arg(name);
    }
    void lookUpMember(const QString& search, int by = 0)
    {
        child<QComboBox>(m_window, QStringLiteral("组合框2"))->setCurrentIndex(by);
        typeText(child<QLineEdit>(m_window, QStringLiteral("会员查找")), search, true);
    }
    void lookUpGoods(const QString& search, int by = 0)
    {
        child<QComboBox>(m_window, QStringLiteral("组合框1"))->setCurrentIndex(by);
        typeText(child<QLineEdit>(m_window, QStringLiteral("图书查找")), search, true);
    }
    // Types each quantity into the quantity window and presses Enter; closes it when it is still
    // open afterwards. `openAfter` tells, for each Enter, whether the window was still open.
    void answerQuantity(BoxWatcher& watcher, const QStringList& quantities, QList<bool>* openAfter = nullptr)
    {
        watcher.onWindow(quantityWindow, [quantities, openAfter](QWidget* w) {
            QPointer<QWidget> window(w);
            for (const QString& q : quantities) {
                typeText(child<QComboBox>(window, QStringLiteral("组合框1")), q, true);
                QCoreApplication::processEvents();
                if (openAfter)
                    openAfter->append(window && window->isVisible());
                if (!window || !window->isVisible())
                    return;
            }
            window->close();
        });
    }
    void tick(int row) { goods()->setData(goods()->index(row, 0), Qt::Checked, Qt::CheckStateRole); }
    QStringList rowCells(int row)
    {
        QStringList out;
        for (int c = 0; c < goods()->columnCount(); ++c)
            out << goods()->cell(row, c);
        return out;
    }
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
    }
    void cleanup()
    {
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
        QCOMPARE(child<QComboBox>(m_window, QStringLiteral("组合框2"))->currentIndex(), 0);
        // by ID number: a name typed there finds nobody and nothing changes
        lookUpMember(QStringLiteral("张三"));
        QCOMPARE(text(QStringLiteral("姓名")), QString());
        QCOMPARE(text(QStringLiteral("会员查找")), QStringLiteral("张三"));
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
            QTRY_VERIFY(!findWindow(salesWindow));
        }
    }

    void goodsSearchOrder()
    {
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
        lookUpGoods(QStringLiteral("978"));
        QCOMPARE(goods()->count(), 4);
        QCOMPARE(rowCells(0), (QStringList{"978", "书二", "SE", "2", "￥30", "历史"}));
        QCOMPARE(rowCells(1), (QStringList{"978", "书一", "SY", "3", "￥20", "小说"}));
        QCOMPARE(rowCells(2), (QStringList{"978", "文具套装", "978", "4", "￥15", "其他商品"}));
        QCOMPARE(goods()->cell(3, 1), QStringLiteral("其他书"));
        QCOMPARE(text(QStringLiteral("图书查找")), QString());
        QCOMPARE(text(QStringLiteral("合计总价")), QStringLiteral("0"));
        QCOMPARE(text(QStringLiteral("实收金额")), QStringLiteral("0"));

        // Abbreviation mode: books by their code only, other goods still by their code in field 1.
        goods()->clear();
        lookUpGoods(QStringLiteral("978"), 1);
        QCOMPARE(goods()->count(), 1);
        QCOMPARE(goods()->cell(0, 1), QStringLiteral("文具套装"));
        lookUpGoods(QStringLiteral("SY"), 1);
        QCOMPARE(goods()->count(), 2);
        QCOMPARE(goods()->cell(0, 1), QStringLiteral("书一"));
        lookUpGoods(QStringLiteral("nothing"));
        QCOMPARE(goods()->count(), 2);
    }

    void hint()
    {
        openSales();
        child<QToolButton>(m_window, QStringLiteral("超级按钮7"))->click();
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
        answerQuantity(watcher, {QStringLiteral("3")});
        tick(0);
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
        QCOMPARE(sales[0],
                 (QStringList{"B1", "红楼梦", "3", "￥25", "75", "0.8", "60", "2014-10-9", "张三"}));
        const QStringList member = m_shop->records(QStringLiteral("people")).at(0);
        QCOMPARE(member[6], QStringLiteral("40"));
        QCOMPARE(member[15], QStringLiteral("65"));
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
        QTest::newRow("59.9 received earns 59 points") << "1"
                                                       << "59.9"
                                                       << "1"
                                                       << "1"
                                                       << "59.9"
                                                       << "59"
                                                       << "40.1";
        QTest::newRow("empty discount pays full price") << ""
                                                        << "25"
                                                        << "2"
                                                        << "1"
                                                        << "50"
                                                        << "50"
                                                        << "50";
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
        QCOMPARE(watcher.boxes.size(), 2);
        QVERIFY2(watcher.boxes[1].text.endsWith(QStringLiteral("获得积分:") + points),
                 qPrintable(watcher.boxes[1].text));
        const QStringList sale = m_shop->records(QStringLiteral("sell")).value(0);
        QCOMPARE(sale.value(5), shownDiscount);
        QCOMPARE(sale.value(6), received);
        const QStringList member = m_shop->records(QStringLiteral("people")).at(0);
        QCOMPARE(member[6], balance);
        QCOMPARE(member[15], points);
        QCOMPARE(text(QStringLiteral("卡金额")), QStringLiteral("￥") + balance);
    }

    void walkInPurchase_data()
    {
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
        QCOMPARE(watcher.texts(),
                 (QStringList{QStringLiteral("是否要购买《") + name + QStringLiteral("》？  单价:￥25"),
                              QStringLiteral("购买成功，合计金额:￥75")}));
        QCOMPARE(text(QStringLiteral("实收金额")), QStringLiteral("75"));
        QCOMPARE(text(QStringLiteral("合计总价")), totalAfter);
        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales[0],
                 (QStringList{barcode, name, "3", "￥25", "75", "非会员无折扣", "75", "2014-10-9", ""}));
        QCOMPARE(m_shop->records(QStringLiteral("people")).at(0)[6], QStringLiteral("100"));
        QCOMPARE(m_shop->records(alias).at(0)[3], QStringLiteral("-2"));
        QCOMPARE(goods()->count(), 0);
    }

    // A quantity whose whole part is below 1 is refused in the quantity window; closing it without
    // a valid quantity calls the purchase off.
    void quantityRefused_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("soldQuantity"); // empty: the purchase is called off
        QTest::newRow("text") << QStringList{"abc"} << "";
        QTest::newRow("zero") << QStringList{"0"} << "";
        QTest::newRow("half") << QStringList{"0.5"} << "";
        QTest::newRow("negative") << QStringList{"-3"} << "";
        QTest::newRow("closed without Enter") << QStringList{} << "";
        QTest::newRow("2.7 buys 2") << QStringList{"2.7"} << "2";
        QTest::newRow("corrected after a refusal") << QStringList{"0", "-1", "4"} << "4";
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
        QTRY_VERIFY(!findWindow(quantityWindow));

        const int refusals = soldQuantity.isEmpty() ? int(typed.size()) : int(typed.size()) - 1;
        QCOMPARE(openAfter.size(), int(typed.size()));
        for (int i = 0; i < refusals; ++i) {
            QVERIFY2(openAfter[i], "the quantity window closed on a refused quantity");
            QCOMPARE(watcher.boxes[1 + i].text, QStringLiteral("请输入正确的购买数量"));
            QCOMPARE(watcher.boxes[1 + i].icon, QMessageBox::Critical);
        }
        const QList<QStringList> sales = m_shop->records(QStringLiteral("sell"));
        const QStringList member = m_shop->records(QStringLiteral("people")).at(0);
        const QString stock = m_shop->records(QStringLiteral("book")).at(0)[3];
        if (soldQuantity.isEmpty()) {
            QCOMPARE(watcher.boxes.size(), 1 + refusals);
            QCOMPARE(sales.size(), 0);
            QCOMPARE(member[6], QStringLiteral("100"));
            QCOMPARE(member[15], QString());
            QCOMPARE(stock, QStringLiteral("10"));
            QCOMPARE(goods()->count(), 1);
            QVERIFY(!goods()->isChecked(0));
        } else {
            QCOMPARE(watcher.boxes.size(), 2 + refusals);
            QVERIFY(watcher.boxes.last().text.startsWith(QStringLiteral("购买成功")));
            QCOMPARE(sales.size(), 1);
            QCOMPARE(sales[0][2], soldQuantity);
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
        pressEnter(search, enter);
        QCOMPARE(goods()->count(), 1);

        BoxWatcher watcher;
        QStringList shown; // the quantity box before and after typing
        bool focusedOnOpening = false;
        bool openAfterEnter = true;
        watcher.onWindow(quantityWindow, [&](QWidget* w) {
            QPointer<QWidget> window(w);
            auto* quantity = child<QComboBox>(w, QStringLiteral("组合框1"));
            if (!focusOn(w))
                return;
            focusedOnOpening = QApplication::focusWidget() == quantity;
            shown << quantity->currentText();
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
        QCOMPARE(m_shop->ctx().purchaseQuantity, QStringLiteral("4"));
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
        QCOMPARE(watcher.boxes.size(), 1);
    }

    // The goods vanished from both tables after the lookup: the sale stays recorded and the row
    // stays, unticked.
    void goodsGoneBeforePurchase()
    {
        addRedMansions();
        openSales();
        lookUpGoods(QStringLiteral("B1"));
        RecordStore& s = m_shop->store();
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        s.goFirst();
        s.deleteRecord();
        s.purgeDeleted();
        BoxWatcher watcher;
        answerQuantity(watcher, {QStringLiteral("1")});
        tick(0);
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
        const QList<QStringList> people = m_shop->records(QStringLiteral("people"));
        QVERIFY(QFile::remove(m_shop->dir() + QStringLiteral("/book.bbr")));
        BoxWatcher watcher;
        answerQuantity(watcher, {QStringLiteral("3")});
        tick(0);
        QCOMPARE(watcher.boxes.size(), 2);
        QCOMPARE(watcher.boxes[1].icon, QMessageBox::Critical);
        QVERIFY2(watcher.boxes[1].text.startsWith(QStringLiteral("数据保存失败：")),
                 qPrintable(watcher.boxes[1].text));
        QCOMPARE(m_shop->records(QStringLiteral("sell")).size(), 0);
        QCOMPARE(m_shop->records(QStringLiteral("people")), people);
        QCOMPARE(text(QStringLiteral("卡金额")), QStringLiteral("￥100"));
        QCOMPARE(goods()->count(), 1);
        QVERIFY(!goods()->isChecked(0));
    }
};

QTEST_MAIN(TestInStoreSales)
#include "test_instore_sales.moc"
