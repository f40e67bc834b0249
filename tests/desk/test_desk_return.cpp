/*
 * Drives the book-return desk window end to end against a fresh in-memory Shop. Each test seeds
 * people, book and borrow records, opens the window through the registry, and looks a member up.
 * It then ticks a list row to start a return and answers the message boxes and damage dialog
 * through a BoxWatcher. Results are checked by reading stored records back by field index and by
 * reading the window's fields and list model. The fixed return day is 2014-10-9, which the journal
 * dates and the return timestamps show.
 */
#include "DeskFixture.h"

#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QTest>
#include <QToolTip>

using namespace tw;
using namespace tw::test;

using Journal = QList<QStringList>;

// Each private slot is one Qt Test case; the `_data` slots feed rows to the slot of the same name,
// and init/cleanup wrap every row.
class TestDeskReturn : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in init for every test row, so records and windows never carry over from one row to
    // the next.
    std::unique_ptr<Shop> m_shop;
    Shop& shop() { return *m_shop; }

    // The `false` argument is passed through to openWindow unchanged. qFatal stops the whole run,
    // so a null window never reaches the need<> lookups below.
    QWidget* openReturn()
    {
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("ReturnBooksWindow"), false);
        if (!w)
            qFatal("ReturnBooksWindow is not registered");
        return w;
    }
    static ListModel* list(QWidget* w)
    {
        return need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
    }
    // `mode` picks the search kind in the combo box before typing. The tests use 0 with a member
    // id and 1 with a member name. The trailing `true` submits the text, as in answerDamage.
    static void lookUp(QWidget* w, const QString& text, int mode = 0)
    {
        need<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(mode);
        typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), text, true);
    }
    // Checking column 0 is what starts a return, and the question box, damage dialog and result
    // box all appear during this call. A BoxWatcher must therefore already exist, and any onWindow
    // handlers must already be registered.
    static void tick(QWidget* w, int row)
    {
        ListModel* m = list(w);
        m->setData(m->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    // Answers the damage dialog: types the amount and presses Enter; a null amount closes it by its
    // title bar instead.
    static void answerDamage(BoxWatcher& boxes, const QString& amount)
    {
        boxes.onWindow(QStringLiteral("DamageCompensationWindow"), [amount](QWidget* dialog) {
            if (amount.isNull())
                dialog->close();
            else
                typeText(need<QLineEdit>(dialog, QStringLiteral("编辑框1")), amount, true);
        });
    }
    // value(i) yields an empty list when the people table has fewer rows, instead of asserting.
    QStringList peopleRecord(int i = 0) { return shop().records(QStringLiteral("people")).value(i); }
    Journal journal() { return shop().records(QStringLiteral("kalirun")); }
    // Everything a return may write.
    QList<QList<QStringList>> allTables()
    {
        // Tests snapshot this before a return and compare afterwards to prove that nothing was
        // written.
        return {shop().records(QStringLiteral("people")), shop().records(QStringLiteral("kalirun")),
                shop().records(QStringLiteral("book")), shop().records(QStringLiteral("borrow"))};
    }

private Q_SLOTS:
    // The first alarm value is the balance limit: balanceBelowTheAlarmClosesTheWindow shows that a
    // card of 10 passes and one of 9.5 is refused with ￥10 in the text.
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerDeskWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("2"));
    }
    // Windows opened with shop().ctx() are closed before the Shop they were opened against is
    // released.
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
    }

    void lookupListsTheOpenRentals_data()
    {
        QTest::addColumn<bool>("byDailyRent");
        QTest::newRow("card with daily rent") << true;
        QTest::newRow("card without daily rent") << false;
    }
    // The member owns three rentals, one of them already returned, and another member owns one
    // more. Only the member's two open rentals may be listed.
    void lookupListsTheOpenRentals()
    {
        QFETCH(bool, byDailyRent);
        Member m;
        m.byDailyRent = byDailyRent;
        Member other;
        other.name = QStringLiteral("李四");
        other.id = QStringLiteral("220");
        shop().append(QStringLiteral("people"), other.record());
        shop().append(QStringLiteral("people"), m.record());
        Book a;
        Book b;
        b.name = QStringLiteral("水浒传");
        b.barcode = QStringLiteral("978-2");
        b.code = QStringLiteral("SHZ");
        b.salePrice = QStringLiteral("25.5");
        b.dailyRent = QStringLiteral("1.5");
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 1)));
        shop().append(QStringLiteral("borrow"), openRental(other, a, QDate(2014, 10, 2)));
        QStringList returned = openRental(m, a, QDate(2014, 10, 3));
        // Field 14 is the rental's status; with it set to returned, this record must not appear in
        // the list.
        returned[14] = QStringLiteral("已还");
        shop().append(QStringLiteral("borrow"), returned);
        shop().append(QStringLiteral("borrow"), openRental(m, b, QDate(2014, 10, 4)));

        QWidget* w = openReturn();
        QCOMPARE(w->windowTitle(), QStringLiteral("归还图书"));
        ListModel* model = list(w);
        // Attached before the lookup, so the model's reset and row insertions during lookUp are
        // checked by the tester.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->titles(),
                 (QStringList{QStringLiteral("   出借日"), QStringLiteral("图书名称"),
                              QStringLiteral("条形码"), QStringLiteral("简写代码"), QStringLiteral("库存数"),
                              QStringLiteral("售出价格"), QStringLiteral("类型"), QStringLiteral("日租金")}));
        // The checkbox is set to the opposite value so the later check proves that the lookup sets
        // it from the member's card.
        need<QCheckBox>(w, QStringLiteral("选择框1"))->setChecked(!byDailyRent);
        BoxWatcher boxes;
        lookUp(w, m.name, 1);
        // A name lookup that finds the member raises no box and clears the search field.
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("会员查找"))->text(), QString());
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("姓名"))->text(), m.name);
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("卡金额"))->text(), QStringLiteral("￥100"));
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("可租借天数"))->text(), QStringLiteral("30天"));
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("外借总价"))->text(), QStringLiteral("￥500"));
        QCOMPARE(need<QLabel>(w, QStringLiteral("到期日"))->text(), QStringLiteral("到期日:2014年10月31日"));
        QCOMPARE(need<QCheckBox>(w, QStringLiteral("选择框1"))->isChecked(), byDailyRent);
        // Two rows: the other member's rental and the returned one are both left out.
        QCOMPARE(model->count(), 2);
        // Newest on top.
        QCOMPARE(model->row(0).cells,
                 (QStringList{QStringLiteral("2014-10-4"), b.name, b.barcode, b.code, QStringLiteral("4"),
                              QStringLiteral("￥25.5"), m.cardType, QStringLiteral("￥1.5")}));
        // Dates are shown without zero padding, e.g. 2014-10-1.
        QCOMPARE(model->cell(1, 0), QStringLiteral("2014-10-1"));
        QCOMPARE(model->cell(1, 1), a.name);
    }

    void balanceBelowTheAlarmClosesTheWindow_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("equal") << QStringLiteral("10") << QString();
        QTest::newRow("below") << QStringLiteral("9.5")
                               << QStringLiteral("该会员卡金额少于￥10，无法继续归还");
    }
    // An empty `refusal` marks the accepted row, where the balance equals the limit exactly and
    // the rental is listed.
    void balanceBelowTheAlarmClosesTheWindow()
    {
        QFETCH(QString, balance);
        QFETCH(QString, refusal);
        Member m;
        m.balance = balance;
        shop().append(QStringLiteral("people"), m.record());
        shop().append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 1)));
        QWidget* w = openReturn();
        BoxWatcher boxes;
        lookUp(w, m.id);
        if (refusal.isEmpty()) {
            QCOMPARE(boxes.texts(), QStringList());
            QCOMPARE(list(w)->count(), 1);
            return;
        }
        QCOMPARE(boxes.texts(), QStringList{refusal});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Warning);
        // QTRY polls because the window finishes closing only after the event loop runs.
        QTRY_VERIFY(!findWindow(QStringLiteral("ReturnBooksWindow")));
    }

    // The expected values follow from a card of 100 with 7 points. The balance is 100 − rent×days
    // − damage. Points grow by the rent total rounded down, with damage not counted: rent 4.5
    // gives 7+4=11, and rent 6 with damage 10 still gives 13.
    void returns_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("dailyRent");
        QTest::addColumn<bool>("byRent");
        QTest::addColumn<bool>("damageBox");
        QTest::addColumn<QString>("typed"); // null: the damage dialog is closed by its title bar
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("points");
        QTest::addColumn<Journal>("entries"); // kind, amount
        QTest::addColumn<QString>("damage");  // borrow field 13
        QTest::addColumn<QString>("charge");  // borrow field 14
        const QString rent = QStringLiteral("日租金收入");
        const QString damage = QStringLiteral("损坏赔偿金");
        // Returning on the rental day and the day after are both billed as one day; from two days
        // on, days equals daysAgo.
        QTest::newRow("on the rental day")
            << 0 << QStringLiteral("2") << true << false << QString() << 1
            << QStringLiteral("归还成功，共租借1天，日租金:￥2，合计:￥2\n\n损坏赔偿金:￥0，总计:￥2")
            << QStringLiteral("98") << QStringLiteral("9") << Journal{{rent, QStringLiteral("2")}}
            << QStringLiteral("0") << QStringLiteral("2");
        QTest::newRow("the next day")
            << 1 << QStringLiteral("2") << true << false << QString() << 1
            << QStringLiteral("归还成功，共租借1天，日租金:￥2，合计:￥2\n\n损坏赔偿金:￥0，总计:￥2")
            << QStringLiteral("98") << QStringLiteral("9") << Journal{{rent, QStringLiteral("2")}}
            << QStringLiteral("0") << QStringLiteral("2");
        QTest::newRow("two days after")
            << 2 << QStringLiteral("2") << true << false << QString() << 2
            << QStringLiteral("归还成功，共租借2天，日租金:￥2，合计:￥4\n\n损坏赔偿金:￥0，总计:￥4")
            << QStringLiteral("96") << QStringLiteral("11") << Journal{{rent, QStringLiteral("4")}}
            << QStringLiteral("0") << QStringLiteral("4");
        QTest::newRow("rent 2 x 3 days")
            << 3 << QStringLiteral("2") << true << false << QString() << 3
            << QStringLiteral("归还成功，共租借3天，日租金:￥2，合计:￥6\n\n损坏赔偿金:￥0，总计:￥6")
            << QStringLiteral("94") << QStringLiteral("13") << Journal{{rent, QStringLiteral("6")}}
            << QStringLiteral("0") << QStringLiteral("6");
        // Rent 2 for 3 days gives 6, and damage 10 brings the total to 16, so the balance is
        // 100−16=84. The damage journal entry is written before the rent entry.
        QTest::newRow("rent 2 x 3 days, damage 10")
            << 3 << QStringLiteral("2") << true << true << QStringLiteral("10") << 3
            << QStringLiteral("归还成功，共租借3天，日租金:￥2，合计:￥6\n\n损坏赔偿金:￥10，总计:￥16")
            << QStringLiteral("84") << QStringLiteral("13")
            << Journal{{damage, QStringLiteral("10")}, {rent, QStringLiteral("6")}} << QStringLiteral("10")
            << QStringLiteral("16");
        QTest::newRow("rent 1.5 x 3 days: points rounded down")
            << 3 << QStringLiteral("1.5") << true << false << QString() << 3
            << QStringLiteral("归还成功，共租借3天，日租金:￥1.5，合计:￥4.5\n\n损坏赔偿金:￥0，总计:￥4.5")
            << QStringLiteral("95.5") << QStringLiteral("11") << Journal{{rent, QStringLiteral("4.5")}}
            << QStringLiteral("0") << QStringLiteral("4.5");
        // Closing the damage dialog counts as no damage, so the charge is rent only.
        QTest::newRow("rent, damage dialog closed")
            << 3 << QStringLiteral("2") << true << true << QString() << 3
            << QStringLiteral("归还成功，共租借3天，日租金:￥2，合计:￥6\n\n损坏赔偿金:￥0，总计:￥6")
            << QStringLiteral("94") << QStringLiteral("13") << Journal{{rent, QStringLiteral("6")}}
            << QStringLiteral("0") << QStringLiteral("6");
        QTest::newRow("neither box") << 3 << QStringLiteral("2") << false << false << QString() << 3
                                     << QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥ 0")
                                     << QStringLiteral("100") << QStringLiteral("7") << Journal{}
                                     << QStringLiteral(" 0") << QStringLiteral(" 0");
        QTest::newRow("damage 8 without rent")
            << 3 << QStringLiteral("2") << false << true << QStringLiteral("8") << 3
            << QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥8") << QStringLiteral("92")
            << QStringLiteral("7") << Journal{{damage, QStringLiteral("8")}} << QStringLiteral("8")
            << QStringLiteral("8");
        // The typed 5.50 is stored and shown as 5.5, and the balance drops to 94.5.
        QTest::newRow("damage typed 5.50")
            << 3 << QStringLiteral("2") << false << true << QStringLiteral("5.50") << 3
            << QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥5.5") << QStringLiteral("94.5")
            << QStringLiteral("7") << Journal{{damage, QStringLiteral("5.5")}} << QStringLiteral("5.5")
            << QStringLiteral("5.5");
        QTest::newRow("no rent, damage dialog closed")
            << 3 << QStringLiteral("2") << false << true << QString() << 3
            << QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥0") << QStringLiteral("100")
            << QStringLiteral("7") << Journal{{damage, QStringLiteral("0")}} << QStringLiteral("0")
            << QStringLiteral("0");
    }
    // The member starts with 7 points and a borrowing state, and the book with stock 4. A
    // completed return must restock the book to 5, reset the member state and empty the list.
    void returns()
    {
        QFETCH(int, daysAgo);
        QFETCH(QString, dailyRent);
        QFETCH(bool, byRent);
        QFETCH(bool, damageBox);
        QFETCH(QString, typed);
        QFETCH(int, days);
        QFETCH(QString, message);
        QFETCH(QString, balance);
        QFETCH(QString, points);
        QFETCH(Journal, entries);
        QFETCH(QString, damage);
        QFETCH(QString, charge);

        Member m;
        m.points = QStringLiteral("7");
        m.state = QStringLiteral("借书中");
        shop().append(QStringLiteral("people"), m.record());
        Book a;
        a.dailyRent = dailyRent;
        a.stock = QStringLiteral("4");
        shop().append(QStringLiteral("book"), a.record());
        // The rental date counts back from the fixed return day, so daysAgo maps directly to
        // elapsed days.
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 9).addDays(-daysAgo)));

        QWidget* w = openReturn();
        lookUp(w, m.id);
        // Set after lookUp because the lookup overwrites the first checkbox from the member's
        // card.
        need<QCheckBox>(w, QStringLiteral("选择框1"))->setChecked(byRent);
        need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(damageBox);
        BoxWatcher boxes;
        // Registered before tick because the dialog opens inside the tick call.
        answerDamage(boxes, typed);
        tick(w, 0);

        // The first box is the question with the day count; the second is the result.
        QCOMPARE(boxes.texts(),
                 (QStringList{QStringLiteral("是否归还《红楼梦》这本书？您已出借%1天").arg(days), message}));
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("警告"));
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Question);
        QCOMPARE(boxes.boxes.at(1).icon, QMessageBox::Information);

        const QStringList member = peopleRecord();
        // Member field 6 holds the balance, field 15 the points and field 0 the borrowing state.
        QCOMPARE(member.at(6), balance);
        QCOMPARE(member.at(15), points);
        QCOMPARE(member.at(0), QStringLiteral("未借书"));
        Journal expected;
        // Each journal row is kind, name, sex, amount, mobile and the return day.
        for (const QStringList& e : entries)
            expected << QStringList{e.at(0), m.name, m.sex, e.at(1), m.mobile, QStringLiteral("2014-10-9")};
        QCOMPARE(journal(), expected);
        QCOMPARE(shop().records(QStringLiteral("book")).at(0).at(3), QStringLiteral("5"));
        const QStringList rental = shop().records(QStringLiteral("borrow")).at(0);
        // Borrow fields 11 to 14 hold the return timestamp, damage, total charge and status.
        QCOMPARE(rental.mid(11),
                 (QStringList{QStringLiteral("2014-10-9 10:0"), damage, charge, QStringLiteral("已还")}));
        QCOMPARE(list(w)->count(), 0);
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("卡金额"))->text(), QStringLiteral("￥") + balance);
    }

    // Answering No to the question must stop the return before the damage dialog opens, even with
    // the damage box ticked.
    void answeringNoChangesNothing()
    {
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        shop().append(QStringLiteral("book"), Book().record());
        shop().append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 6)));
        QWidget* w = openReturn();
        lookUp(w, m.id);
        need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(true);
        const auto before = allTables();
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::No});
        int dialogs = 0;
        boxes.onWindow(QStringLiteral("DamageCompensationWindow"), [&dialogs](QWidget* d) {
            ++dialogs;
            d->close();
        });
        tick(w, 0);
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(dialogs, 0);
        // No table changes, the row stays listed, and its tick is taken back.
        QCOMPARE(allTables(), before);
        QCOMPARE(list(w)->count(), 1);
        QVERIFY(!list(w)->isChecked(0));
    }

    // Two open rentals: the member state stays borrowing after the first return and changes only
    // when the last one is closed. Row 0 is ticked twice because each return removes its row.
    void memberStateFollowsTheLastReturn()
    {
        Member m;
        m.state = QStringLiteral("借书中");
        shop().append(QStringLiteral("people"), m.record());
        Book a;
        Book b;
        b.name = QStringLiteral("水浒传");
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 6)));
        shop().append(QStringLiteral("borrow"), openRental(m, b, QDate(2014, 10, 7)));
        QWidget* w = openReturn();
        lookUp(w, m.id);
        BoxWatcher boxes;
        tick(w, 0);
        QCOMPARE(peopleRecord().at(0), QStringLiteral("借书中"));
        QCOMPARE(list(w)->count(), 1);
        tick(w, 0);
        QCOMPARE(peopleRecord().at(0), QStringLiteral("未借书"));
        QCOMPARE(list(w)->count(), 0);
    }

    // Two open rentals of the same book. The ticked top row is the newer one (10-5), so only that
    // record, index 1, may be closed. Four days to 10-9 give a charge of 8, while the 10-1 rental
    // stays open and listed.
    void theSameBookTwiceClosesTheRowsOwnRental()
    {
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        Book a;
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 1)));
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 5)));
        QWidget* w = openReturn();
        lookUp(w, m.id);
        QCOMPARE(list(w)->cell(0, 0), QStringLiteral("2014-10-5"));
        BoxWatcher boxes;
        tick(w, 0);
        QCOMPARE(boxes.boxes.value(0).text, QStringLiteral("是否归还《红楼梦》这本书？您已出借4天"));
        const QList<QStringList> rentals = shop().records(QStringLiteral("borrow"));
        QCOMPARE(rentals.at(0).at(14), QStringLiteral("未还"));
        QCOMPARE(rentals.at(1).at(14), QStringLiteral("已还"));
        QCOMPARE(rentals.at(1).at(13), QStringLiteral("8"));
        QCOMPARE(list(w)->count(), 1);
        QCOMPARE(list(w)->cell(0, 0), QStringLiteral("2014-10-1"));
    }

    // After the rental is made, the book record's field 11 is changed to 9. Three days, 10-6 to
    // 10-9, charged at the rent kept on the rental give 6 and a balance of 94; the book's new
    // value would have given 27.
    void theRentAgreedAtRentalIsCharged()
    {
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        Book a;
        shop().append(QStringLiteral("book"), a.record());
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 6)));
        RecordStore& s = shop().store();
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        // Puts the cursor on the first and only book record, so modifyRecord edits that record.
        s.goFirst();
        s.modifyRecord({{11, QStringLiteral("9")}});
        QWidget* w = openReturn();
        lookUp(w, m.id);
        BoxWatcher boxes;
        tick(w, 0);
        QCOMPARE(peopleRecord().at(6), QStringLiteral("94"));
        QCOMPARE(shop().records(QStringLiteral("borrow")).at(0).at(13), QStringLiteral("6"));
    }

    // The rental was closed elsewhere after the list was filled: the card must not pay for it again.
    void aRentalThatIsGoneWritesNothing_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("alias");
        QTest::newRow("rental returned meanwhile") << 15 << QStringLiteral("borrow");
        QTest::newRow("member renamed meanwhile") << 2 << QStringLiteral("people");
    }
    // The record is altered after the lookup, so the list still shows the row, and the snapshot is
    // taken after the alteration. Only writes made by the return itself could then differ. Even
    // with damage 10 answered, the card and tables must stay untouched.
    void aRentalThatIsGoneWritesNothing()
    {
        QFETCH(int, field);
        QFETCH(QString, alias);
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        shop().append(QStringLiteral("book"), Book().record());
        shop().append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 6)));
        QWidget* w = openReturn();
        lookUp(w, m.id);
        need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(true);
        RecordStore& s = shop().store();
        s.selectTable(alias);
        s.openTable(alias + QStringLiteral(".bbr"));
        s.goFirst();
        s.modifyRecord({{field, QStringLiteral("已还")}});
        const auto before = allTables();
        BoxWatcher boxes;
        answerDamage(boxes, QStringLiteral("10"));
        tick(w, 0);
        QCOMPARE(boxes.texts().size(), 1); // the question; no success
        QCOMPARE(allTables(), before);
        QCOMPARE(list(w)->count(), 1);
        QVERIFY(!list(w)->isChecked(0));
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("卡金额"))->text(), QStringLiteral("￥100"));
    }

    // Confirming an empty amount raises an error box and leaves the dialog open. A second confirm
    // after typing 3 completes the return, so the boxes are: question, error, success. The balance
    // becomes 100−3=97.
    void damageDialogNeedsAnAmount()
    {
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        shop().append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 6)));
        QWidget* w = openReturn();
        lookUp(w, m.id);
        need<QCheckBox>(w, QStringLiteral("选择框1"))->setChecked(false);
        need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(true);
        BoxWatcher boxes;
        QString title;
        bool stayedOpen = false;
        boxes.onWindow(QStringLiteral("DamageCompensationWindow"), [&](QWidget* d) {
            title = d->windowTitle();
            // Clicked while the box is still empty; `stayedOpen` is read right after to see
            // whether the refusal kept the dialog up.
            need<QAbstractButton>(d, QStringLiteral("按钮1"))->click();
            stayedOpen = d->isVisible();
            typeText(need<QLineEdit>(d, QStringLiteral("编辑框1")), QStringLiteral("3"));
            need<QAbstractButton>(d, QStringLiteral("按钮1"))->click();
        });
        tick(w, 0);
        QCOMPARE(title, QStringLiteral("损坏赔偿"));
        QVERIFY(stayedOpen);
        QCOMPARE(boxes.texts().value(1), QStringLiteral("请输入损坏赔偿金！"));
        QCOMPARE(boxes.boxes.value(1).icon, QMessageBox::Critical);
        QCOMPARE(boxes.texts().value(2), QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥3"));
        QCOMPARE(peopleRecord().at(6), QStringLiteral("97"));
    }

    // An amount that is no number of at least 0 is refused naming the field, the dialog stays with
    // the focus in the box, and nothing is written until a good amount is typed.
    void damageAmountMustBeANumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters") << QStringLiteral("abc");
        QTest::newRow("negative") << QStringLiteral("-1");
        QTest::newRow("comma") << QStringLiteral("5,5");
        QTest::newRow("exponent") << QStringLiteral("1e3");
    }
    // The handler inspects the dialog state straight after the refused submission, then types 3 so
    // that the same dialog finishes the return.
    void damageAmountMustBeANumber()
    {
        QFETCH(QString, typed);
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        shop().append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 6)));
        QWidget* w = openReturn();
        lookUp(w, m.id);
        need<QCheckBox>(w, QStringLiteral("选择框1"))->setChecked(false);
        need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(true);
        const auto before = allTables();
        BoxWatcher boxes;
        bool stayedOpen = false;
        bool focusKept = false;
        bool unchanged = false;
        boxes.onWindow(QStringLiteral("DamageCompensationWindow"), [&](QWidget* d) {
            auto* amount = need<QLineEdit>(d, QStringLiteral("编辑框1"));
            typeText(amount, typed, true);
            stayedOpen = d->isVisible();
            // Focus stays in the amount box with the whole bad text selected, so the next
            // keystrokes replace it.
            focusKept = d->focusWidget() == amount && amount->selectedText() == typed;
            // Compared inside the dialog, before the good amount, to show that a refused amount
            // writes nothing.
            unchanged = allTables() == before;
            typeText(amount, QStringLiteral("3"), true);
        });
        tick(w, 0);
        QVERIFY(stayedOpen);
        QVERIFY(focusKept);
        QVERIFY(unchanged);
        QCOMPARE(boxes.texts().value(1), QStringLiteral("需赔偿金额必须是不小于0的数字"));
        QCOMPARE(boxes.boxes.value(1).icon, QMessageBox::Critical);
        QCOMPARE(boxes.texts().value(2), QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥3"));
        QCOMPARE(peopleRecord().at(6), QStringLiteral("97"));
    }

    void closingSetsTheMemberState_data()
    {
        QTest::addColumn<bool>("openLeft");
        QTest::addColumn<QString>("state");
        QTest::newRow("nothing out") << false << QStringLiteral("未借书");
        QTest::newRow("a rental open") << true << QStringLiteral("借书中");
    }
    // The lookup alone leaves the state as borrowing. Closing the window sets it from whether an
    // open rental remains for the member.
    void closingSetsTheMemberState()
    {
        QFETCH(bool, openLeft);
        QFETCH(QString, state);
        Member m;
        m.state = QStringLiteral("借书中");
        shop().append(QStringLiteral("people"), m.record());
        if (openLeft)
            shop().append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 6)));
        QWidget* w = openReturn();
        lookUp(w, m.id);
        QCOMPARE(peopleRecord().at(0), QStringLiteral("借书中"));
        w->close();
        QTRY_VERIFY(!findWindow(QStringLiteral("ReturnBooksWindow")));
        QCOMPARE(peopleRecord().at(0), state);
    }

    // Clicking the hint button shows the damage explanation as a tooltip.
    void damageHint()
    {
        QWidget* w = openReturn();
        need<QAbstractButton>(w, QStringLiteral("超级按钮7"))->click();
        QCOMPARE(QToolTip::text(),
                 QStringLiteral("图书如有损坏，归还图书时将按照一定金额赔偿，金额可由店主自由填写，"
                                "赔偿金将在会员卡金额里直接扣除"));
    }
};

// Expands to a main() that creates the application object and runs every test slot in this class.
QTEST_MAIN(TestDeskReturn)
#include "test_desk_return.moc"
