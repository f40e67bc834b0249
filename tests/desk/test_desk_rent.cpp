/*
 * Drives the rent-books window through its named widgets and checks how member lookup, book search
 * and renting behave against the shop's record tables. Each test builds a fresh Shop in init and
 * appends member, book and rental records. It then opens the window, types into the lookup and
 * search boxes and ticks list rows, while BoxWatcher collects every message box so its text, icon
 * and answer can be checked. Results are read back from the window's fields and from
 * shop().records, whose rows are string lists indexed by field. A MemberCardWindow factory
 * registered in init records what the rent window hands over when it refuses an expired member.
 */
#include "DeskFixture.h"

#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QToolTip>

using namespace tw;
using namespace tw::test;

class TestDeskRent : public QObject
{
    Q_OBJECT

private:
    // Recreated in init and destroyed in cleanup, so no records, alarms or login carry over from
    // one test row to the next.
    std::unique_ptr<Shop> m_shop;
    // What the member card window saw when the rent window handed an expired member over.
    QString m_cardMode;
    QString m_cardMember;
    // Counts calls to the MemberCardWindow factory; tests expect 0 both when the member is valid
    // and when the operator lacks the right to open the card.
    int m_cardWindows = 0;

    Shop& shop() { return *m_shop; }
    // Opens RentBooksWindow against the current shop's context; qFatal aborts the whole run rather
    // than one test, since no test can go on without the window.
    QWidget* openRent()
    {
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("RentBooksWindow"), false);
        if (!w)
            qFatal("RentBooksWindow is not registered");
        return w;
    }
    // The model behind the window's list view; its rows are the books found by searching, and
    // column 0 carries each row's check state.
    static ListModel* list(QWidget* w)
    {
        return need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
    }
    // Sets the lookup field on 组合框2 before typing, so the mode is in place when the text is acted
    // on; lookupShowsTheCard uses 0 for the ID number and 1 for the name.
    static void lookUp(QWidget* w, const QString& text, int mode = 0)
    {
        need<QComboBox>(w, QStringLiteral("组合框2"))->setCurrentIndex(mode);
        typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), text, true);
    }
    // Same pattern for books: 组合框1 mode 0 matches a barcode and mode 1 a short code, as
    // bookSearchAddsRows uses them.
    static void search(QWidget* w, const QString& text, int mode = 0)
    {
        need<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(mode);
        typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), text, true);
    }
    // Setting the check state through the model, not a mouse click, is what starts a rental in
    // these tests: the window answers with its 是否租借 question box.
    static void tick(QWidget* w, int row)
    {
        ListModel* m = list(w);
        m->setData(m->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    // child returns null when no QLineEdit has that name, so the field is then read as a label
    // through need.
    static QString text(QWidget* w, const QString& name)
    {
        if (auto* edit = child<QLineEdit>(w, name))
            return edit->text();
        return need<QLabel>(w, name)->text();
    }
    // Index 3 of a book record is its stock; the list keeps file order, one entry per book.
    QStringList bookStocks()
    {
        QStringList out;
        for (const QStringList& r : shop().records(QStringLiteral("book")))
            out << r.at(3);
        return out;
    }
    static QString yen(const QString& s) { return QStringLiteral("￥") + s; }

private Q_SLOTS:
    // The setAlarms arguments are, in order, the balance floor, the overdue days and the stock
    // floor; balanceCheck, overdueWarning and stockAlarm each override one of them. The
    // card-window recording is cleared so a card opened in an earlier row cannot pass for this
    // row's.
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerDeskWindows(shop().registry());
        m_cardMode.clear();
        m_cardMember.clear();
        m_cardWindows = 0;
        // Records the context's memberCardMode and field 2 of the people record the store is
        // positioned on when the rent window asks for the card. The dialog it returns is titled
        // 会员信息, so any other title seen later was set by the rent window.
        shop().registry().add(QStringLiteral("MemberCardWindow"),
                              [this](AppContext& ctx, QWidget*) -> QWidget* {
                                  // The edit window takes the positioned `people` record over without
                                  // searching.
                                  ctx.store().selectTable(QStringLiteral("people"));
                                  ctx.store().openTable(QStringLiteral("people.bbr"));
                                  m_cardMember = ctx.store().readField(2);
                                  m_cardMode = ctx.memberCardMode;
                                  ++m_cardWindows;
                                  auto* w = new QDialog;
                                  w->setObjectName(QStringLiteral("MemberCardWindow"));
                                  w->setWindowTitle(QStringLiteral("会员信息"));
                                  return w;
                              });
        shop().loginAs(QStringLiteral("老板"));
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("2"));
    }
    // Windows are closed before the shop is reset, so no window is left holding the context of a
    // destroyed shop.
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
    }

    // Both modes must reach the same member: 110101 is the default Member's ID number and 张三 its
    // name.
    void lookupShowsTheCard_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::newRow("by ID number") << 0 << QStringLiteral("110101");
        QTest::newRow("by name") << 1 << QStringLiteral("张三");
    }
    // 李四 is appended first, so a lookup that took the first people record would show the wrong
    // card. Before any lookup the count reads 0/50; after it, the count is the member's open
    // rentals over the card's limit (0/5 for the default Member). 选择框2 reflects byDailyRent, and a
    // found member clears 会员查找.
    void lookupShowsTheCard()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        Member other;
        other.name = QStringLiteral("李四");
        other.id = QStringLiteral("220");
        shop().append(QStringLiteral("people"), other.record());
        Member m;
        m.byDailyRent = true;
        shop().append(QStringLiteral("people"), m.record());
        QWidget* w = openRent();
        QCOMPARE(w->windowTitle(), QStringLiteral("租借图书"));
        QCOMPARE(need<QComboBox>(w, QStringLiteral("组合框2"))->currentIndex(), 0);
        QCOMPARE(need<QComboBox>(w, QStringLiteral("组合框1"))->currentIndex(), 0);
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("0/50"));
        QCOMPARE(w->focusWidget(), need<QLineEdit>(w, QStringLiteral("会员查找")));
        BoxWatcher boxes;
        lookUp(w, typed, mode);
        // A successful lookup raises no message box at all.
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));
        QCOMPARE(text(w, QStringLiteral("性别")), QStringLiteral("男"));
        QCOMPARE(text(w, QStringLiteral("证件号码")), QStringLiteral("110101"));
        QCOMPARE(text(w, QStringLiteral("手机")), QStringLiteral("13800000000"));
        QCOMPARE(text(w, QStringLiteral("卡名称")), QStringLiteral("金卡"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("￥100"));
        QCOMPARE(text(w, QStringLiteral("押金")), QStringLiteral("￥50"));
        QCOMPARE(text(w, QStringLiteral("可租借天数")), QStringLiteral("30天"));
        QCOMPARE(text(w, QStringLiteral("外借总价")), QStringLiteral("￥500"));
        QCOMPARE(text(w, QStringLiteral("到期日")), QStringLiteral("到期日:2014年10月31日"));
        QVERIFY(need<QCheckBox>(w, QStringLiteral("选择框2"))->isChecked());
        QCOMPARE(text(w, QStringLiteral("已租借总价")), QStringLiteral("0"));
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("0/5"));
        QCOMPARE(text(w, QStringLiteral("会员查找")), QString());
        // The scanner goes on in the book search box.
        QCOMPARE(w->focusWidget(), need<QLineEdit>(w, QStringLiteral("图书查找")));
    }

    // An unmatched lookup raises no box, keeps the window open with no member shown and leaves the
    // typed text in 会员查找, whereas a match clears it.
    void unknownMemberChangesNothing()
    {
        shop().append(QStringLiteral("people"), Member().record());
        QWidget* w = openRent();
        BoxWatcher boxes;
        lookUp(w, QStringLiteral("110101 ")); // exact match only
        lookUp(w, QStringLiteral("无此人"), 1);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(text(w, QStringLiteral("姓名")), QString());
        QCOMPARE(text(w, QStringLiteral("会员查找")), QStringLiteral("无此人"));
        QVERIFY(w->isVisible());
    }

    // Only this member's open rentals count. The rental with field 14 set to 已还 and 李四's rental
    // are skipped, leaving two. The total sums their prices: 37.5 less b's 7.5 shows the default
    // book contributing 30.
    void openRentalsAreCountedAndSummed()
    {
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        Book a, b;
        b.name = QStringLiteral("水浒传");
        b.salePrice = QStringLiteral("7.5");
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 8)));
        QStringList returned = openRental(m, a, QDate(2014, 10, 7));
        // Field 14 of a rental is its returned state.
        returned[14] = QStringLiteral("已还");
        shop().append(QStringLiteral("borrow"), returned);
        shop().append(QStringLiteral("borrow"), openRental(m, b, QDate(2014, 10, 8)));
        Member other;
        other.name = QStringLiteral("李四");
        shop().append(QStringLiteral("borrow"), openRental(other, a, QDate(2014, 10, 8)));
        QWidget* w = openRent();
        lookUp(w, m.id);
        QCOMPARE(text(w, QStringLiteral("已租借总价")), QStringLiteral("37.5"));
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("2/5"));
    }

    // Ages are days back from the same reference day the expiry test counts from. Only the first
    // open rental in file order is compared, and strictly: age 5 against an alarm of 5 passes,
    // while age 6 warns. The alarm is quoted as stored, so 05 stays 05, and with no value a
    // one-day-old rental is already overdue.
    void overdueWarning_data()
    {
        QTest::addColumn<QList<int>>("ages"); // open rentals in file order, days old
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<QString>("warning");
        QTest::newRow("exactly the alarm") << QList<int>{5} << QStringLiteral("5") << QString();
        QTest::newRow("one day more") << QList<int>{6} << QStringLiteral("5")
                                      << QStringLiteral("该会员《红楼梦》已超过5天未还，请注意！");
        QTest::newRow("stored text quoted unchanged")
            << QList<int>{6} << QStringLiteral("05")
            << QStringLiteral("该会员《红楼梦》已超过05天未还，请注意！");
        QTest::newRow("only the first open rental counts")
            << QList<int>{1, 30} << QStringLiteral("5") << QString();
        QTest::newRow("no set.ini value: yesterday is overdue")
            << QList<int>{1} << QString() << QStringLiteral("该会员《红楼梦》已超过天未还，请注意！");
    }
    void overdueWarning()
    {
        QFETCH(QList<int>, ages);
        QFETCH(QString, alarm);
        QFETCH(QString, warning);
        // Set before the window opens, replacing init's overdue alarm of 5 with this row's value.
        setAlarms(shop(), QStringLiteral("10"), alarm, QStringLiteral("2"));
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        // Appends keep the order of ages, which is the file order the warning reads its first
        // rental from.
        for (int age : ages)
            shop().append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 9).addDays(-age)));
        QWidget* w = openRent();
        BoxWatcher boxes;
        lookUp(w, m.id);
        // The count check that follows expects ages.size(), e.g. 2/5 for the two-rental row, so
        // every open rental is still counted after a warning.
        QCOMPARE(boxes.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        if (!warning.isEmpty())
            QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Warning);
        // The lookup goes on after the warning.
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("%1/5").arg(ages.size()));
    }

    // The balance must reach the alarm: 10 against 10 passes, while 9.99 is refused. The
    // comparison is numeric, but the message quotes the stored alarm text, so 10.0 appears as
    // ￥10.0. With no alarm set, a balance of -1 is still refused and the amount is left blank.
    void balanceCheck_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("equal to the alarm") << QStringLiteral("10") << QStringLiteral("10") << QString();
        QTest::newRow("a cent below") << QStringLiteral("9.99") << QStringLiteral("10")
                                      << QStringLiteral("该会员卡金额少于￥10，无法继续租借");
        QTest::newRow("stored text quoted unchanged")
            << QStringLiteral("5") << QStringLiteral("10.0")
            << QStringLiteral("该会员卡金额少于￥10.0，无法继续租借");
        QTest::newRow("negative balance, no alarm set")
            << QStringLiteral("-1") << QString() << QStringLiteral("该会员卡金额少于￥，无法继续租借");
    }
    // A refusal raises a warning and closes the window, while a pass leaves it open at 0/5.
    // QTRY_VERIFY polls until the window is gone.
    void balanceCheck()
    {
        QFETCH(QString, balance);
        QFETCH(QString, alarm);
        QFETCH(QString, refusal);
        Member m;
        m.balance = balance;
        shop().append(QStringLiteral("people"), m.record());
        QWidget* w = openRent();
        // The threshold is read when it is used, not when the window opened.
        setAlarms(shop(), alarm, QStringLiteral("5"), QStringLiteral("2"));
        BoxWatcher boxes;
        lookUp(w, m.id);
        QCOMPARE(boxes.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        if (refusal.isEmpty()) {
            QVERIFY(w->isVisible());
            QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("0/5"));
        } else {
            QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Warning);
            QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
        }
    }

    // A card runs 30 days from issue: 29 days on it is still valid, on day 30 it has already
    // expired, and any later day is expired too.
    void expiry_data()
    {
        QTest::addColumn<int>("daysSinceIssue");
        QTest::addColumn<bool>("valid");
        QTest::newRow("day before expiry") << 29 << true;
        QTest::newRow("expiry day") << 30 << false;
        QTest::newRow("long expired") << 400 << false;
    }
    // 李四 comes first in the people table, so m_cardMember reading 张三 shows the store was left on
    // the looked-up member, not on the first record. An expired card raises a critical box, closes
    // the rent window and opens MemberCardWindow in 修改 mode, with its title replaced by 该会员已到期.
    void expiry()
    {
        QFETCH(int, daysSinceIssue);
        QFETCH(bool, valid);
        Member first;
        first.name = QStringLiteral("李四");
        first.id = QStringLiteral("220");
        shop().append(QStringLiteral("people"), first.record());
        Member m;
        // Issue date set daysSinceIssue days before the reference day; the valid branch returns
        // early with no box and no card window.
        m.issued = QDate(2014, 10, 9).addDays(-daysSinceIssue);
        shop().append(QStringLiteral("people"), m.record());
        QWidget* w = openRent();
        BoxWatcher boxes;
        lookUp(w, m.id);
        if (valid) {
            QCOMPARE(boxes.texts(), QStringList());
            QVERIFY(w->isVisible());
            QCOMPARE(m_cardWindows, 0);
            return;
        }
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("该会员已经到期，无法继续租借图书，请续费")});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
        QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
        QWidget* card = findWindow(QStringLiteral("MemberCardWindow"));
        QVERIFY(card);
        QCOMPARE(card->windowTitle(), QStringLiteral("该会员已到期"));
        QCOMPARE(m_cardMode, QStringLiteral("修改"));
        QCOMPARE(m_cardMember, QStringLiteral("张三"));
    }

    // A card whose issue date cannot be read is refused as an expired one is (the member list
    // shows it as expired too).
    void unreadableIssueDateIsExpired_data()
    {
        QTest::addColumn<QString>("issued");
        QTest::newRow("empty") << QString();
        QTest::newRow("garbage") << QStringLiteral("不是日期");
        QTest::newRow("no such day") << QStringLiteral("2014年2月30日");
        QTest::newRow("month only") << QStringLiteral("2014年10月");
    }
    // Besides the refusal, nothing is written: borrow stays empty and the people record matches
    // exactly what was appended, unreadable date included.
    void unreadableIssueDateIsExpired()
    {
        QFETCH(QString, issued);
        Member m;
        QStringList record = m.record();
        // Field 11 of a people record is the issue date; overwriting it after record() puts this
        // row's raw text into the file instead of a formatted date.
        record[11] = issued;
        shop().append(QStringLiteral("people"), record);
        shop().append(QStringLiteral("book"), Book().record());
        QWidget* w = openRent();
        BoxWatcher boxes;
        lookUp(w, m.id);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("该会员已经到期，无法继续租借图书，请续费")});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
        QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
        QWidget* card = findWindow(QStringLiteral("MemberCardWindow"));
        QVERIFY(card);
        QCOMPARE(card->windowTitle(), QStringLiteral("该会员已到期"));
        QCOMPARE(m_cardMember, m.name);
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 0);
        QCOMPARE(shop().records(QStringLiteral("people")), QList<QStringList>{record});
    }

    // An operator holding only the 会员办卡 right still gets the expiry box, then a permission refusal
    // instead of the card window. The rent window closes either way, and the factory is never
    // called.
    void expiredMemberWithoutTheRight()
    {
        shop().addOperator(QStringLiteral("小王"), QStringLiteral("pw"), {QStringLiteral("会员办卡")});
        shop().loginAs(QStringLiteral("小王"));
        Member m;
        m.issued = QDate(2014, 9, 1);
        shop().append(QStringLiteral("people"), m.record());
        QWidget* w = openRent();
        BoxWatcher boxes;
        lookUp(w, m.id);
        QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("该会员已经到期，无法继续租借图书，请续费"),
                                             QStringLiteral("对不起，你没有操作权限，请联系老板！")}));
        QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
        QCOMPARE(m_cardWindows, 0);
        QVERIFY(!findWindow(QStringLiteral("MemberCardWindow")));
    }

    // Column titles are fixed, including the leading space on the barcode one. Each match adds a
    // row even when the book is already listed, a miss adds none, and the newest row goes on top.
    // So b, found twice last, fills rows 0 and 1, and a sits at row 2. Stock and type show as
    // stored, prices get ￥, and new rows start unchecked.
    void bookSearchAddsRows()
    {
        shop().append(QStringLiteral("people"), Member().record());
        Book a;
        Book b;
        b.barcode = QStringLiteral("9787000000002");
        b.name = QStringLiteral("水浒传");
        b.code = QStringLiteral("SHZ");
        b.salePrice = QStringLiteral("25.5");
        b.dailyRent = QStringLiteral("1.5");
        shop().append(QStringLiteral("book"), a.record());
        shop().append(QStringLiteral("book"), b.record());
        QWidget* w = openRent();
        ListModel* model = list(w);
        // The tester checks the list model's structural consistency on every change for as long as
        // it lives, reporting failures as QtTest failures.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->titles(),
                 (QStringList{QStringLiteral(" 条形码"), QStringLiteral("图书名称"),
                              QStringLiteral("简写代码"), QStringLiteral("库存数"),
                              QStringLiteral("售出价格"), QStringLiteral("类型"), QStringLiteral("日租金")}));
        lookUp(w, Member().id);
        search(w, a.barcode);
        // After the barcode match the search box is emptied for the next scan.
        QCOMPARE(text(w, QStringLiteral("图书查找")), QString());
        search(w, QStringLiteral("SHZ"), 1);
        search(w, QStringLiteral("SHZ"), 1); // listed twice
        search(w, QStringLiteral("没有"), 1);
        QCOMPARE(model->count(), 3);
        const QStringList expectedB{b.barcode,
                                    b.name,
                                    b.code,
                                    QStringLiteral("5"),
                                    QStringLiteral("￥25.5"),
                                    QStringLiteral("小说"),
                                    QStringLiteral("￥1.5")};
        QCOMPARE(model->row(0).cells, expectedB);
        QCOMPARE(model->row(1).cells, expectedB);
        QCOMPARE(model->cell(2, 1), a.name);
        QCOMPARE(model->data(model->index(2, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }

    // Stock equal to the stock alarm of 2 is listed; stock below it, and empty stock, make the
    // window warn and close.
    void stockAlarm_data()
    {
        QTest::addColumn<QString>("secondStock");
        QTest::addColumn<bool>("closes");
        QTest::newRow("equal to the alarm") << QStringLiteral("2") << false;
        QTest::newRow("below the alarm") << QStringLiteral("1") << true;
        QTest::newRow("empty stock") << QString() << true;
    }
    // With a already listed, a passing b makes two rows. A failing one closes the window without
    // changing either stock, empty text included.
    void stockAlarm()
    {
        QFETCH(QString, secondStock);
        QFETCH(bool, closes);
        shop().append(QStringLiteral("people"), Member().record());
        Book a;
        Book b;
        b.barcode = QStringLiteral("9787000000002");
        b.name = QStringLiteral("水浒传");
        b.stock = secondStock;
        shop().append(QStringLiteral("book"), a.record());
        shop().append(QStringLiteral("book"), b.record());
        QWidget* w = openRent();
        lookUp(w, Member().id);
        search(w, a.barcode);
        BoxWatcher boxes;
        search(w, b.barcode);
        if (!closes) {
            QCOMPARE(boxes.texts(), QStringList());
            QCOMPARE(list(w)->count(), 2);
            return;
        }
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("《水浒传》库存数少于2本，无法继续租借")});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Warning);
        QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
        // Both stocks are as appended: the stock alarm writes nothing.
        QCOMPARE(bookStocks(), (QStringList{QStringLiteral("5"), secondStock}));
    }

    // Three books share the code SAME, and the middle one has stock 0. The low book itself is
    // still added, on top of a, before the refusal box appears.
    void stockAlarmStopsTheSearchAtTheLowBook()
    {
        shop().append(QStringLiteral("people"), Member().record());
        Book a, b, c;
        for (Book* x : {&a, &b, &c})
            x->code = QStringLiteral("SAME");
        b.name = QStringLiteral("水浒传");
        b.stock = QStringLiteral("0");
        c.name = QStringLiteral("西游记");
        for (const Book& x : {a, b, c})
            shop().append(QStringLiteral("book"), x.record());
        QWidget* w = openRent();
        // The window may already be destroyed when pressEnter returns, so the row checks run only
        // while the QPointer still holds it.
        QPointer<QWidget> guard(w);
        ListModel* model = list(w);
        lookUp(w, Member().id);
        BoxWatcher boxes;
        need<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(1);
        QLineEdit* box = need<QLineEdit>(w, QStringLiteral("图书查找"));
        box->setText(QStringLiteral("SAME"));
        pressEnter(box);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("《水浒传》库存数少于2本，无法继续租借")});
        // The book after the low one is not listed; the earlier one stays.
        if (guard) {
            QCOMPARE(model->count(), 2);
            QCOMPARE(model->cell(0, 1), QStringLiteral("水浒传"));
            QCOMPARE(model->cell(1, 1), QStringLiteral("红楼梦"));
        }
        QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
    }

    // At the moment of renting only a title with no copy left is refused: a copy that another
    // counter's rental took below the stock alarm since the search still rents; the last copy gone
    // meanwhile is refused and nothing is written.
    void rentalRefusedOnlyWithoutACopy_data()
    {
        QTest::addColumn<QString>("stockAtRent");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("below the alarm") << "1" << QString();
        QTest::newRow("no copy left") << "0" << QStringLiteral("《红楼梦》已经没有库存，无法租借");
    }
    // The book is listed at stock 2, equal to the alarm, and its stock is then changed through the
    // shared store without the window's knowledge. At 1 the rental goes through and leaves 0. At 0
    // the question is still asked, then a critical refusal writes nothing and leaves the row
    // listed and unticked.
    void rentalRefusedOnlyWithoutACopy()
    {
        QFETCH(QString, stockAtRent);
        QFETCH(QString, refusal);
        shop().append(QStringLiteral("people"), Member().record());
        Book a;
        a.stock = QStringLiteral("2"); // the alarm: listed
        shop().append(QStringLiteral("book"), a.record());
        QWidget* w = openRent();
        lookUp(w, Member().id);
        search(w, a.barcode);
        QCOMPARE(list(w)->count(), 1);
        QCOMPARE(text(w, QStringLiteral("租借按键提示")), QStringLiteral("空格或回车：租借选中的图书"));
        RecordStore& s = shop().store();
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        s.goFirst();
        // Field 4 as the store numbers it is the stock that bookStocks reads at index 3; the
        // refused branch expects bookStocks to equal stockAtRent.
        s.modifyRecord({{4, stockAtRent}});
        BoxWatcher boxes;
        tick(w, 0);
        // The question always comes first, so one box means rented and two mean refused.
        QTRY_VERIFY(boxes.boxes.size() >= (refusal.isEmpty() ? 1 : 2));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("是否租借《红楼梦》这本书？"));
        if (refusal.isEmpty()) {
            QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 1);
            QCOMPARE(bookStocks(), QStringList{QString::number(stockAtRent.toInt() - 1)});
            QCOMPARE(list(w)->count(), 0);
        } else {
            QCOMPARE(boxes.boxes.at(1).text, refusal);
            QCOMPARE(boxes.boxes.at(1).icon, QMessageBox::Critical);
            QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 0);
            QCOMPARE(bookStocks(), QStringList{stockAtRent});
            QCOMPARE(list(w)->count(), 1);
            QCOMPARE(list(w)->isChecked(0), false);
            QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("0/5"));
        }
    }

    // The clock is set so the rental's date and time are known. The issue date lies eight days
    // before it, so the card is still valid against that clock.
    void rentingWritesTheRental()
    {
        shop().clock().set(QDateTime(QDate(2015, 3, 9), QTime(9, 5)));
        Member m;
        m.issued = QDate(2015, 3, 1);
        shop().append(QStringLiteral("people"), m.record());
        Book a;
        a.salePrice = QStringLiteral("37.5");
        a.dailyRent = QStringLiteral("1.5");
        shop().append(QStringLiteral("book"), a.record());
        QWidget* w = openRent();
        lookUp(w, m.id);
        search(w, a.barcode);
        BoxWatcher boxes;
        tick(w, 0);
        // A successful rental raises exactly one box, the question titled 警告 with a Question icon,
        // answered yes by default.
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("是否租借《红楼梦》这本书？"));
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("警告"));
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Question);
        // Book name, barcode, code, stock after the rental (5 less one), price, card type, member
        // name, date without zero padding, daily rent with ￥, member ID, time 9:05 written as 9:5,
        // then status fields 待归还, 0, 0 and 未还.
        const QStringList expected{a.name,
                                   a.barcode,
                                   a.code,
                                   QStringLiteral("4"),
                                   QStringLiteral("37.5"),
                                   m.cardType,
                                   m.name,
                                   QStringLiteral("2015-3-9"),
                                   QStringLiteral("￥1.5"),
                                   m.id,
                                   QStringLiteral("9:5"),
                                   QStringLiteral("待归还"),
                                   QStringLiteral("0"),
                                   QStringLiteral("0"),
                                   QStringLiteral("未还")};
        QCOMPARE(shop().records(QStringLiteral("borrow")), QList<QStringList>{expected});
        QCOMPARE(bookStocks(), QStringList{QStringLiteral("4")});
        // The rented row leaves the list, and count and total already include the new rental.
        QCOMPARE(list(w)->count(), 0);
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("1/5"));
        QCOMPARE(text(w, QStringLiteral("已租借总价")), QStringLiteral("37.5"));
        // The member is out with a book from the rental on, not only once the window closes.
        QStringList member = m.record();
        // Field 0 of a people record is the borrowing state.
        member[0] = QStringLiteral("借书中");
        QCOMPARE(shop().records(QStringLiteral("people")), QList<QStringList>{member});
    }

    // Each rental marks its own member: a member looked up earlier in the same window keeps the
    // state of the books rented to them.
    void everyRenterIsMarkedInOneWindow()
    {
        Member zhang;
        Member li;
        li.name = QStringLiteral("李四");
        li.id = QStringLiteral("220");
        Member idle; // looked up, rents nothing
        idle.name = QStringLiteral("王五");
        idle.id = QStringLiteral("330");
        shop().append(QStringLiteral("people"), zhang.record());
        shop().append(QStringLiteral("people"), li.record());
        shop().append(QStringLiteral("people"), idle.record());
        Book a;
        Book b;
        b.barcode = QStringLiteral("9787000000002");
        b.name = QStringLiteral("水浒传");
        shop().append(QStringLiteral("book"), a.record());
        shop().append(QStringLiteral("book"), b.record());
        // Field 0 of every people record, in file order.
        auto states = [this] {
            QStringList out;
            for (const QStringList& r : shop().records(QStringLiteral("people")))
                out << r.at(0);
            return out;
        };
        const QString out = QStringLiteral("借书中");
        const QString idleState = QStringLiteral("未借书");

        // 王五 is looked up last and rents nothing; closing the window afterwards must leave that
        // member 未借书 while both renters stay 借书中.
        QWidget* w = openRent();
        BoxWatcher boxes;
        lookUp(w, zhang.id);
        search(w, a.barcode);
        tick(w, 0);
        QCOMPARE(states(), (QStringList{out, idleState, idleState}));
        lookUp(w, li.id);
        QCOMPARE(text(w, QStringLiteral("姓名")), li.name);
        search(w, b.barcode);
        tick(w, 0);
        QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("是否租借《红楼梦》这本书？"),
                                             QStringLiteral("是否租借《水浒传》这本书？")}));
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 2);
        QCOMPARE(states(), (QStringList{out, out, idleState}));
        lookUp(w, idle.id);
        w->close();
        QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
        QCOMPARE(states(), (QStringList{out, out, idleState}));
    }

    // booksOut rentals of a book priced 10 are already open. The book limit refuses once the count
    // has reached maxBooks (3 of 3, 6 of 5). The price limit refuses when the total plus the price
    // exceeds maxTotal: 60 + 40 = 100 rents at a limit of 100, while 60 + 40.5 is refused.
    // Messages quote the stored limit text.
    void limits_data()
    {
        QTest::addColumn<QString>("maxBooks");
        QTest::addColumn<QString>("maxTotal");
        QTest::addColumn<int>("booksOut");    // each priced 10
        QTest::addColumn<QString>("price");   // of the book rented now
        QTest::addColumn<QString>("refusal"); // empty: rented
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("total");
        QTest::newRow("third of three")
            << QStringLiteral("3") << QStringLiteral("500") << 2 << QStringLiteral("10") << QString()
            << QStringLiteral("3/3") << QStringLiteral("30");
        QTest::newRow("fourth of three")
            << QStringLiteral("3") << QStringLiteral("500") << 3 << QStringLiteral("10")
            << QStringLiteral("对不起，该卡最多可以租借图书3本") << QStringLiteral("3/3")
            << QStringLiteral("30");
        QTest::newRow("already over the book limit")
            << QStringLiteral("5") << QStringLiteral("100") << 6 << QStringLiteral("40")
            << QStringLiteral("对不起，该卡最多可以租借图书5本") << QStringLiteral("6/5")
            << QStringLiteral("60");
        QTest::newRow("price brings total to the limit")
            << QStringLiteral("9") << QStringLiteral("100") << 6 << QStringLiteral("40") << QString()
            << QStringLiteral("7/9") << QStringLiteral("100");
        QTest::newRow("price above the limit")
            << QStringLiteral("9") << QStringLiteral("100") << 6 << QStringLiteral("40.5")
            << QStringLiteral("对不起，外借图书总价不能超过￥100") << QStringLiteral("6/9")
            << QStringLiteral("60");
        QTest::newRow("empty limit counts as 0")
            << QStringLiteral("9") << QString() << 0 << QStringLiteral("1")
            << QStringLiteral("对不起，外借图书总价不能超过￥") << QStringLiteral("0/9")
            << QStringLiteral("0");
    }
    // A refusal follows the question as a critical box and writes no rental, leaving the stock at
    // 5 and the row unticked. A rental adds one record and removes the row; count and total are
    // checked after either outcome.
    void limits()
    {
        QFETCH(QString, maxBooks);
        QFETCH(QString, maxTotal);
        QFETCH(int, booksOut);
        QFETCH(QString, price);
        QFETCH(QString, refusal);
        QFETCH(QString, count);
        QFETCH(QString, total);
        Member m;
        m.maxBooks = maxBooks;
        m.maxTotal = maxTotal;
        shop().append(QStringLiteral("people"), m.record());
        Book out;
        out.name = QStringLiteral("旧书");
        out.salePrice = QStringLiteral("10");
        // Each open rental is dated one day before the reference day, which keeps the overdue
        // alarm of 5 from warning.
        for (int i = 0; i < booksOut; ++i)
            shop().append(QStringLiteral("borrow"), openRental(m, out, QDate(2014, 10, 8)));
        Book a;
        a.salePrice = price;
        shop().append(QStringLiteral("book"), a.record());
        QWidget* w = openRent();
        lookUp(w, m.id);
        search(w, a.barcode);
        BoxWatcher boxes;
        tick(w, 0);
        const int rentals = int(shop().records(QStringLiteral("borrow")).size());
        if (refusal.isEmpty()) {
            QCOMPARE(boxes.texts().size(), 1); // the question only
            QCOMPARE(rentals, booksOut + 1);
            QCOMPARE(list(w)->count(), 0);
        } else {
            QCOMPARE(boxes.texts().size(), 2);
            QCOMPARE(boxes.boxes.at(1).text, refusal);
            QCOMPARE(boxes.boxes.at(1).icon, QMessageBox::Critical);
            QCOMPARE(rentals, booksOut);
            QCOMPARE(bookStocks(), QStringList{QStringLiteral("5")});
            QCOMPARE(list(w)->count(), 1);
            QVERIFY(!list(w)->isChecked(0));
        }
        QCOMPARE(text(w, QStringLiteral("可租借本数")), count);
        QCOMPARE(text(w, QStringLiteral("已租借总价")), total);
    }

    // Answering No leaves every table as it was; the row stays listed and is unticked again.
    void answeringNoChangesNothing()
    {
        shop().append(QStringLiteral("people"), Member().record());
        shop().append(QStringLiteral("book"), Book().record());
        QWidget* w = openRent();
        lookUp(w, Member().id);
        search(w, Book().barcode);
        const QList<QStringList> before = shop().records(QStringLiteral("book"));
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::No});
        tick(w, 0);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).answer, QStringLiteral("No"));
        QCOMPARE(list(w)->count(), 1);
        QVERIFY(!list(w)->isChecked(0));
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("0/5"));
        QCOMPARE(text(w, QStringLiteral("已租借总价")), QStringLiteral("0"));
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 0);
        QCOMPARE(shop().records(QStringLiteral("book")), before);
        QCOMPARE(shop().records(QStringLiteral("people")), QList<QStringList>{Member().record()});
    }

    // a and b share the default book's name, at stocks 5 and 7. Renting b lowers the first book
    // record of that name, a, from 5 to 4. The rental still carries b's barcode and b's listed
    // stock less one, 6, in field 3.
    void theFirstTitleOfANameCarriesTheStock()
    {
        shop().append(QStringLiteral("people"), Member().record());
        Book a;
        Book b;
        b.barcode = QStringLiteral("9787000000009");
        b.stock = QStringLiteral("7");
        shop().append(QStringLiteral("book"), a.record());
        shop().append(QStringLiteral("book"), b.record());
        QWidget* w = openRent();
        lookUp(w, Member().id);
        search(w, b.barcode);
        BoxWatcher boxes;
        tick(w, 0);
        QCOMPARE(bookStocks(), (QStringList{QStringLiteral("4"), QStringLiteral("7")}));
        const QStringList rental = shop().records(QStringLiteral("borrow")).value(0);
        QCOMPARE(rental.value(1), b.barcode);
        QCOMPARE(rental.value(3), QStringLiteral("6")); // the listed stock, minus one
    }

    // Ticking a row before any member is found raises a critical 请先查找会员 box and writes nothing.
    // The row is unticked again, and the count keeps its pre-lookup 0/50.
    void rentingBeforeAnyLookupIsRefused()
    {
        shop().append(QStringLiteral("people"), Member().record());
        shop().append(QStringLiteral("book"), Book().record());
        QWidget* w = openRent();
        search(w, Book().barcode);
        BoxWatcher boxes;
        tick(w, 0);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("请先查找会员")});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 0);
        QCOMPARE(bookStocks(), QStringList{QStringLiteral("5")});
        QVERIFY(!list(w)->isChecked(0));
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("0/50"));
    }

    // Index 12 holds the watch flag: 1 ticks 选择框1 and 0 clears it. Empty or any other text leaves
    // the box as the previous lookup left it, so the rows look members up in order.
    void watchBoxFollowsTheMember_data()
    {
        QTest::addColumn<QStringList>("flags"); // field 13 of the members looked up in turn
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("empty keeps the last state")
            << QStringList{QStringLiteral("1"), QString(), QStringLiteral("0"), QString()}
            << QList<bool>{true, true, false, false};
        QTest::newRow("other text keeps the last state")
            << QStringList{QStringLiteral("1"), QStringLiteral("x")} << QList<bool>{true, true};
    }
    void watchBoxFollowsTheMember()
    {
        QFETCH(QStringList, flags);
        QFETCH(QList<bool>, shown);
        for (int i = 0; i < flags.size(); ++i) {
            Member m;
            m.name = QStringLiteral("会员%1").arg(i);
            m.id = QString::number(i);
            m.watch = flags.at(i);
            shop().append(QStringLiteral("people"), m.record());
        }
        QWidget* w = openRent();
        for (int i = 0; i < flags.size(); ++i) {
            lookUp(w, QString::number(i));
            QCOMPARE(need<QCheckBox>(w, QStringLiteral("选择框1"))->isChecked(), shown.at(i));
        }
        // Showing the flag writes nothing.
        for (int i = 0; i < flags.size(); ++i)
            QCOMPARE(shop().records(QStringLiteral("people")).at(i).at(12), flags.at(i));
    }

    // Each click writes 1, then 0, to the watch flag of the looked-up member only. 李四, first in
    // the file, keeps an empty flag, and the click shows a tooltip about the watch list.
    void watchBoxClicksWriteTheFlagOnly()
    {
        Member other;
        other.name = QStringLiteral("李四");
        other.id = QStringLiteral("220");
        shop().append(QStringLiteral("people"), other.record());
        shop().append(QStringLiteral("people"), Member().record());
        QWidget* w = openRent();
        lookUp(w, Member().id);
        QCheckBox* watch = need<QCheckBox>(w, QStringLiteral("选择框1"));
        watch->click();
        QCOMPARE(QToolTip::text(),
                 QStringLiteral("选中后，将出现在我的关注列表中，以便更快的获取该会员的租借信息"));
        QList<QStringList> people = shop().records(QStringLiteral("people"));
        QCOMPARE(people.at(1).at(12), QStringLiteral("1"));
        QCOMPARE(people.at(0).at(12), QString());
        watch->click();
        people = shop().records(QStringLiteral("people"));
        QCOMPARE(people.at(1).at(12), QStringLiteral("0"));
        // Taking a member off the list does not mark a member without books as borrowing.
        QCOMPARE(people.at(1).at(0), QStringLiteral("未借书"));
    }

    // With no member looked up, clicking the watch box changes no people record.
    void watchBoxWithoutMemberWritesNothing()
    {
        shop().append(QStringLiteral("people"), Member().record());
        const QList<QStringList> before = shop().records(QStringLiteral("people"));
        QWidget* w = openRent();
        need<QCheckBox>(w, QStringLiteral("选择框1"))->click();
        QCOMPARE(shop().records(QStringLiteral("people")), before);
    }

    // outBefore adds an open rental without setting the member's state, so only the close can mark
    // that member 借书中.
    void memberStateWhenClosing_data()
    {
        QTest::addColumn<bool>("rent");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("outBefore"); // an open rental from an earlier visit, state not set
        QTest::addColumn<QString>("state");
        QTest::newRow("rented, closed") << true << false << false << QStringLiteral("借书中");
        QTest::newRow("rented, Escape") << true << true << false << QStringLiteral("借书中");
        QTest::newRow("nothing out, closed") << false << false << false << QStringLiteral("未借书");
        QTest::newRow("out before, closed") << false << false << true << QStringLiteral("借书中");
    }
    void memberStateWhenClosing()
    {
        QFETCH(bool, rent);
        QFETCH(bool, escape);
        QFETCH(bool, outBefore);
        QFETCH(QString, state);
        shop().append(QStringLiteral("people"), Member().record());
        shop().append(QStringLiteral("book"), Book().record());
        // The rental is dated one day back, under the overdue alarm, so the lookup raises no
        // warning.
        if (outBefore)
            shop().append(QStringLiteral("borrow"), openRental(Member(), Book(), QDate(2014, 10, 8)));
        QWidget* w = openRent();
        lookUp(w, Member().id);
        if (rent) {
            BoxWatcher boxes;
            search(w, Book().barcode);
            tick(w, 0);
            QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 1);
        }
        // A rental writes the state at once; closing writes it for books already out.
        QCOMPARE(shop().records(QStringLiteral("people")).at(0).at(0),
                 rent ? QStringLiteral("借书中") : QStringLiteral("未借书"));
        // Escape is sent as a key event with the escape character as its text. Both Escape and
        // close() must end with the window gone and the state written.
        if (escape)
            pressKey(w, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        else
            w->close();
        QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
        QCOMPARE(shop().records(QStringLiteral("people")).at(0).at(0), state);
    }
};

// Creates the application object that widget tests need and runs each private slot, with init and
// cleanup around every test function and every data row.
QTEST_MAIN(TestDeskRent)
#include "test_desk_rent.moc"
