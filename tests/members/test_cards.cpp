/*
 * Drives the member card window through its controls in its two modes: 新增 issues a card, and 修改
 * edits the member the people table is positioned on. The tests check what the window writes to
 * people and kalirun, which message boxes it shows and where it leaves the focus. init gives each
 * test a fresh Shop, logged in as 老板, with the member windows registered, addCardTypes' 金卡 and 银卡,
 * and a desktop opener that only returns true. cleanup closes every window before destroying that
 * shop. Records are compared as string lists by index: in people, index 6 is the balance, 11 the
 * issue date, 13 the daily-rent box and 14 the discount.
 */
#include "MembersTestSupport.h"

#include "members/MemberCardWindow.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolTip>

using namespace members_test;

class TestMemberCards : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init can build a new Shop for each test and cleanup can destroy it
    // only after the windows are closed.
    std::unique_ptr<Shop> m_shop;

    Shop& shop() { return *m_shop; }
    // The mode goes through the context and is read when the window opens, so it must be set
    // before openWindow. Every ListView model gets a QAbstractItemModelTester parented to the
    // window, so the tester lives as long as the window and any broken model rule fails the
    // running test.
    QWidget* openCard(const QString& mode)
    {
        shop().ctx().memberCardMode = mode;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("MemberCardWindow"), false);
        if (w) {
            for (auto* list : w->findChildren<ListView*>())
                new QAbstractItemModelTester(list->model(),
                                             QAbstractItemModelTester::FailureReportingMode::QtTest, w);
        }
        return w;
    }
    // Returns nullptr when no member of that name is found. Otherwise the card opens in 修改 mode on
    // the record positionPeople left current.
    QWidget* openMember(const QString& name)
    {
        if (!positionPeople(shop(), name))
            return nullptr;
        return openCard(QStringLiteral("修改"));
    }
    // Looks for a line edit, then a combo box, then a label with that name, and returns its text.
    // When none exists, a text like "<no 姓名>" makes the comparison fail with a readable value
    // instead of a crash.
    static QString text(QWidget* w, const QString& name)
    {
        if (auto* edit = child<QLineEdit>(w, name))
            return edit->text();
        if (auto* combo = child<QComboBox>(w, name))
            return combo->currentText();
        if (auto* label = child<QLabel>(w, name))
            return label->text();
        return QStringLiteral("<no %1>").arg(name);
    }
    // A missing button fails the test, but QVERIFY2 returns only from this helper, so the caller
    // carries on.
    static void click(QWidget* w, const QString& name)
    {
        auto* button = child<QAbstractButton>(w, name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Each row's cells are joined with '|' so a whole row compares as one string. A missing list
    // gives an empty list.
    static QStringList rows(QWidget* w, const QString& listName)
    {
        auto* list = child<ListView>(w, listName);
        QStringList out;
        for (int r = 0; list && r < list->listModel()->count(); ++r)
            out << list->listModel()->row(r).cells.join(QLatin1Char('|'));
        return out;
    }
    // Types a new member and chooses a card type; the window is in issue mode.
    void fillNewMember(QWidget* w, const QString& name, const QString& id, const QString& type)
    {
        typeText(child<QLineEdit>(w, QStringLiteral("姓名")), name);
        typeText(child<QLineEdit>(w, QStringLiteral("证件号码")), id);
        typeText(child<QLineEdit>(w, QStringLiteral("手机号码")), QStringLiteral("13912345678"));
        // 性别 index 1 is stored as 女, as issueSavesMemberAndJournalAndClearsTheForm checks.
        child<QComboBox>(w, QStringLiteral("性别"))->setCurrentIndex(1);
        // An empty type leaves 卡名称 unchosen, which the missing-type refusals need.
        if (!type.isEmpty())
            chooseItem(child<QComboBox>(w, QStringLiteral("卡名称")), type);
    }

private Q_SLOTS:
    void init()
    {
        // Runs before every test, so no test sees records, operators or windows left by another.
        m_shop = std::make_unique<Shop>();
        registerMemberWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        addCardTypes(shop());
        // Exports call this opener instead of opening a file. Here it only reports success.
        setDesktopOpener([](const QString&) { return true; });
    }
    void cleanup()
    {
        // Windows are closed before the shop they were opened on is destroyed.
        closeAllWindows();
        m_shop.reset();
    }

    void issueSavesMemberAndJournalAndClearsTheForm()
    {
        QWidget* w = openCard(QStringLiteral("新增"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("会员办卡"));
        // In 新增 mode, 选择框1, the box that cancels a member in 修改 mode, is hidden and 按钮2 is
        // disabled. editModeShowsExpiry checks the opposite state.
        QVERIFY(!child<QCheckBox>(w, QStringLiteral("选择框1"))->isVisible());
        QVERIFY(!child<QPushButton>(w, QStringLiteral("按钮2"))->isEnabled());
        QCOMPARE(text(w, QStringLiteral("到期日")), QString());
        // 日期框5 starts on the shop clock's day and is then moved back one day, so the issue date
        // stored in people differs from the date on the journal record.
        QCOMPARE(child<QDateEdit>(w, QStringLiteral("日期框5"))->date(), QDate(2014, 10, 9));

        child<QDateEdit>(w, QStringLiteral("日期框5"))->setDate(QDate(2014, 10, 8));
        // Choosing 金卡 copies its terms from kaleixing into the boxes and ticks 选择框2 from the
        // type's last field, 1. The expiry is the issue date plus the type's 30 days.
        fillNewMember(w, QStringLiteral("张三"), QStringLiteral("110101"), QStringLiteral("金卡"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("500"));
        QCOMPARE(text(w, QStringLiteral("押金")), QStringLiteral("50"));
        QCOMPARE(text(w, QStringLiteral("可租借天数")), QStringLiteral("30"));
        QCOMPARE(text(w, QStringLiteral("可租借本数")), QStringLiteral("5"));
        QCOMPARE(text(w, QStringLiteral("外借总价")), QStringLiteral("300"));
        QCOMPARE(text(w, QStringLiteral("折扣")), QStringLiteral("0.8"));
        QVERIFY(child<QCheckBox>(w, QStringLiteral("选择框2"))->isChecked());
        QCOMPARE(text(w, QStringLiteral("到期日")), QStringLiteral("到期日:2014年11月7日"));

        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        // QTRY_COMPARE waits until the box has been shown.
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral("张三添加成功，为保证软件运行速度，不会立即显示，请按【刷新按钮】后查看"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);

        // The expected record holds 女 from 性别 index 1, the issue date from 日期框5 written with year,
        // month and day characters, "1" at index 13 for the ticked box, and 金卡's discount at 14.
        // The kalirun record holds amount 500 and the clock's day in y-M-d form, not the issue
        // date.
        const QStringList member{"未借书", "张三", "女",  "110101", "13912345678", "金卡",
                                 "500",    "50",   "30",  "5",      "300",         "2014年10月8日",
                                 "",       "1",    "0.8", ""};
        QCOMPARE(shop().records(QStringLiteral("people")), QList<QStringList>{member});
        QCOMPARE(
            shop().records(QStringLiteral("kalirun")),
            QList<QStringList>{QStringList({"会员办卡", "张三", "女", "500", "13912345678", "2014-10-9"})});

        // Ready for the next card: the person and the card terms are emptied, the focus on the ID
        // number; the discount, the issue date and the daily-rent box keep their values.
        for (const char* name : {"姓名", "性别", "证件号码", "手机号码", "卡名称", "卡金额", "押金",
                                 "可租借天数", "可租借本数", "外借总价", "到期日"})
            QCOMPARE(text(w, QString::fromUtf8(name)), QString());
        QCOMPARE(text(w, QStringLiteral("折扣")), QStringLiteral("0.8"));
        QCOMPARE(child<QDateEdit>(w, QStringLiteral("日期框5"))->date(), QDate(2014, 10, 8));
        QVERIFY(child<QCheckBox>(w, QStringLiteral("选择框2"))->isChecked());
        QVERIFY(w->isVisible());
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("证件号码")));

        // The next card without choosing a type again is refused.
        typeText(child<QLineEdit>(w, QStringLiteral("姓名")), QStringLiteral("李四"));
        typeText(child<QLineEdit>(w, QStringLiteral("证件号码")), QStringLiteral("2"));
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.lastText(), QStringLiteral("该会员卡类型未选择"));
        QTRY_COMPARE(w->focusWidget(), child<QComboBox>(w, QStringLiteral("卡名称")));
        QCOMPARE(shop().records(QStringLiteral("people")).size(), 1);

        // A type that does not charge by daily rent leaves the kept box ticked; the kept issue date
        // is the next card's.
        chooseItem(child<QComboBox>(w, QStringLiteral("卡名称")), QStringLiteral("银卡"));
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 3);
        QCOMPARE(boxes.boxes[2].icon, QMessageBox::Information);
        const QStringList next = shop().records(QStringLiteral("people")).value(1);
        QCOMPARE(next.value(1), QStringLiteral("李四"));
        QCOMPARE(next.value(11), QStringLiteral("2014年10月8日"));
        QCOMPARE(next.value(13), QStringLiteral("1"));
        QCOMPARE(next.value(14), QStringLiteral("1"));
    }

    // Each term a card type gives must be a number of its range when the card is saved, whatever
    // the type table holds: refused naming the box, the focus on it, nothing written. The balance,
    // deposit, count and value may be 0; the discount may be empty (no discount).
    void issueRefusesTermsThatAreNoNumbers_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // field is kaleixing's 1-based field number and box the control that shows it. refusal is
        // the expected message, and allowed lists which of the six tried values must be accepted.
        struct Term
        {
            int field; // `kaleixing` field
            const char* box;
            const char* refusal;
            QList<const char*> allowed;
        };
        const QList<Term> terms = {
            {2, "卡金额", "卡金额必须是不小于0的数字", {"0"}},
            {3, "押金", "押金必须是不小于0的数字", {"0"}},
            {4, "可租借天数", "可租借天数必须是大于0的整数", {}},
            {5, "可租借本数", "最多可租借本数必须是不小于0的整数", {"0"}},
            {6, "外借总价", "外借图书总价必须是不小于0的数字", {"0"}},
            {7, "折扣", "消费折扣必须是大于0且不大于1的数字", {""}},
        };
        // Each term is tried with six values, and every value not in its allowed list must be
        // refused. For 折扣 the empty value is accepted and "0" is refused, because the discount
        // must be above 0. "-20", "abc", "1e3" and " 5" are refused for every term.
        for (const Term& t : terms)
            for (const char* value : {"", "abc", "-20", "0", "1e3", " 5"}) {
                // The comparison is by text, so a value counts as allowed only when it is listed
                // for that term.
                const bool allowed = t.allowed.contains(QByteArray(value));
                // The row name is the box name followed by the value, or "empty" for "", whose
                // first character is 0.
                QTest::newRow(qPrintable(QString::fromUtf8(t.box) + QLatin1Char(' ') +
                                         (value[0] ? QString::fromUtf8(value) : QStringLiteral("empty"))))
                    << t.field << QString::fromUtf8(value)
                    << (allowed ? QString() : QString::fromUtf8(t.refusal));
            }
        // Fractional days or books, and a discount above 1, are refused even though they are
        // numbers.
        QTest::newRow("可租借天数 2.5") << 4 << "2.5"
                                        << "可租借天数必须是大于0的整数";
        QTest::newRow("可租借本数 1.5") << 5 << "1.5"
                                        << "最多可租借本数必须是不小于0的整数";
        QTest::newRow("折扣 1.2") << 7 << "1.2"
                                  << "消费折扣必须是大于0且不大于1的数字";
    }
    void issueRefusesTermsThatAreNoNumbers()
    {
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        // A valid type 铜卡 with daily-rent flag 0, in which one field is replaced. Field 2, for
        // example, writes index 1, the card amount.
        QStringList type{"铜卡", "100", "10", "30", "2", "80", "0.9", "0"};
        type[field - 1] = value;
        shop().append(QStringLiteral("kaleixing"), type);
        // Indexed by field number. Entries 0 and 1 stay empty because those fields are never
        // varied.
        static const QStringList boxNames{{},           {},           "卡金额",   "押金",
                                          "可租借天数", "可租借本数", "外借总价", "折扣"};
        QWidget* w = openCard(QStringLiteral("新增"));
        fillNewMember(w, QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("铜卡"));
        // The box shows the type's text unchanged, so the check happens on saving, not on choosing
        // the type.
        QCOMPARE(text(w, boxNames.at(field)), value);
        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        // An empty message means the value is accepted: one member is stored with the value in its
        // people field.
        if (message.isEmpty()) {
            QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
            QCOMPARE(shop().records(QStringLiteral("people")).size(), 1);
            // `people` fields 7 to 11 and 15 (indexes 6 to 10 and 14).
            static const QList<int> stored{0, 0, 6, 7, 8, 9, 10, 14};
            QCOMPARE(shop().records(QStringLiteral("people")).at(0).at(stored.at(field)), value);
            return;
        }
        // A refused value gives a Critical box with the message, puts the focus on the box, writes
        // nothing to people or kalirun and keeps what was typed.
        QCOMPARE(boxes.boxes[0].text, message);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, boxNames.at(field)));
        QVERIFY(shop().records(QStringLiteral("people")).isEmpty());
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));
    }

    // An edit checks the terms of a card type chosen in it; what the member's record already held
    // is stored as it was, so that an older record can still get a new phone number.
    void editChecksTheTermsOfANewTypeOnly()
    {
        // The stored record has empty max books (index 9) and discount "abc" (index 14), both
        // values that issuing would refuse. 坏卡 has a deposit of -1.
        QStringList record = memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77"));
        record[9] = QString(); // max books
        record[14] = QStringLiteral("abc");
        shop().append(QStringLiteral("people"), record);
        shop().append(QStringLiteral("kaleixing"),
                      {QStringLiteral("坏卡"), QStringLiteral("100"), QStringLiteral("-1"),
                       QStringLiteral("30"), QStringLiteral("2"), QStringLiteral("80"), QStringLiteral("0.9"),
                       QStringLiteral("0")});
        QWidget* w = openMember(QStringLiteral("张三"));
        typeText(child<QLineEdit>(w, QStringLiteral("手机号码")), QStringLiteral("888"));
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::Yes});
        // Pressing the link, answered Yes, unlocks 卡名称. Choosing 坏卡 is then refused on its
        // deposit, with the focus on 押金 and the record unchanged.
        QTest::mousePress(child<QLabel>(w, QStringLiteral("超级链接框2")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        chooseItem(child<QComboBox>(w, QStringLiteral("卡名称")), QStringLiteral("坏卡"));
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.lastText(), QStringLiteral("押金必须是不小于0的数字"));
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("押金")));
        QCOMPARE(shop().records(QStringLiteral("people")).at(0), record);
        w->close();

        // Checks that the member is still found after the refused save. In the second window only
        // the phone changes, so the save is accepted and only index 4 differs, with the odd values
        // kept.
        QVERIFY(positionPeople(shop(), QStringLiteral("张三")));
        w = openMember(QStringLiteral("张三"));
        typeText(child<QLineEdit>(w, QStringLiteral("手机号码")), QStringLiteral("888"));
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 3);
        QCOMPARE(boxes.lastText(), QStringLiteral("修改成功！"));
        record[4] = QStringLiteral("888");
        QCOMPARE(shop().records(QStringLiteral("people")).at(0), record);
    }

    // The proposal is the name with the clock's hour and minute appended unpadded, so 14:07 gives
    // 张三147. In the second row the stored member's name is empty, so an empty name matches it and
    // the duplicate refusal comes before the empty-name one, proposing "147".
    void duplicateNameIsCheckedFirstAndProposesHourAndMinute_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("proposal");
        QTest::newRow("张三 at 14:07") << "张三"
                                       << "张三147";
        QTest::newRow("empty name before the empty checks") << ""
                                                            << "147";
    }
    void duplicateNameIsCheckedFirstAndProposesHourAndMinute()
    {
        QFETCH(QString, existing);
        QFETCH(QString, proposal);
        // The clock is set so that the proposed name is known in advance.
        shop().clock().set(QDateTime(QDate(2014, 10, 9), QTime(14, 7)));
        shop().append(QStringLiteral("people"),
                      memberRecord(existing, QStringLiteral("1"), QStringLiteral("10")));
        QWidget* w = openCard(QStringLiteral("新增"));
        // No type and no ID number: the duplicate is reported before either is missed.
        typeText(child<QLineEdit>(w, QStringLiteral("姓名")), existing);

        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("对不起,用户已经存在，软件将为您自动推荐一个姓名"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        // The refusal replaces the typed name with the proposal and adds no member.
        QCOMPARE(text(w, QStringLiteral("姓名")), proposal);
        QCOMPARE(shop().records(QStringLiteral("people")).size(), 1);

        // Saving again stores the proposed name.
        typeText(child<QLineEdit>(w, QStringLiteral("证件号码")), QStringLiteral("2"));
        chooseItem(child<QComboBox>(w, QStringLiteral("卡名称")), QStringLiteral("银卡"));
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].icon, QMessageBox::Information);
        QCOMPARE(shop().records(QStringLiteral("people")).last().at(1), proposal);
    }

    // The checks run in this order: type, then name, then ID number. Without both type and name,
    // the type message comes first. With a type, a missing name is reported before a missing ID.
    // focus names the control that must receive the focus.
    void missingInputIsRefusedInOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no type") << "张三"
                                 << "1"
                                 << ""
                                 << "该会员卡类型未选择"
                                 << "卡名称";
        QTest::newRow("no type nor name") << ""
                                          << ""
                                          << ""
                                          << "该会员卡类型未选择"
                                          << "卡名称";
        QTest::newRow("no name") << ""
                                 << "1"
                                 << "金卡"
                                 << "请输入会员姓名"
                                 << "姓名";
        QTest::newRow("no ID number") << "张三"
                                      << ""
                                      << "金卡"
                                      << "请输入证件号码"
                                      << "证件号码";
    }
    void missingInputIsRefusedInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, type);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QWidget* w = openCard(QStringLiteral("新增"));
        // An empty type skips choosing it, and name and ID are typed even when empty.
        fillNewMember(w, name, id, type);
        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, message);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(shop().records(QStringLiteral("people")).isEmpty());
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());
        // The typed name stays in its box after the refusal.
        QCOMPARE(text(w, QStringLiteral("姓名")), name);
        QTRY_COMPARE(w->focusWidget(), child<QWidget>(w, focus));
    }

    void failedWriteReportsNoSuccessAndStoresNothing()
    {
        // A trigger aborts every insert into kalirun. The failure must be reported as a failed
        // save, and people must stay empty too, so no member is kept without the journal record of
        // the card.
        refuseInserts(shop().dir(), QStringLiteral("kalirun"));
        QWidget* w = openCard(QStringLiteral("新增"));
        fillNewMember(w, QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("金卡"));
        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("数据保存失败：")),
                 qPrintable(boxes.boxes[0].text));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(shop().records(QStringLiteral("people")).isEmpty());
        // The operator's typing is still there to try again.
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));
    }

    // 银单 on a fresh form leaves 选择框2 unticked and sets the expiry to the issue date plus 60 days.
    // 金卡 ticks the box, and switching back to 银卡 keeps it ticked while 银卡's terms, amount 200 and
    // discount 1, replace 金卡's.
    void typeSwitchLeavesDailyRentTicked()
    {
        QWidget* w = openCard(QStringLiteral("新增"));
        auto* combo = child<QComboBox>(w, QStringLiteral("卡名称"));
        auto* dailyRent = child<QCheckBox>(w, QStringLiteral("选择框2"));
        chooseItem(combo, QStringLiteral("银卡"));
        QVERIFY(!dailyRent->isChecked());
        QCOMPARE(text(w, QStringLiteral("到期日")), QStringLiteral("到期日:2014年12月8日"));
        chooseItem(combo, QStringLiteral("金卡"));
        QVERIFY(dailyRent->isChecked());
        chooseItem(combo, QStringLiteral("银卡"));
        QVERIFY(dailyRent->isChecked());
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("200"));
        QCOMPARE(text(w, QStringLiteral("折扣")), QStringLiteral("1"));

        // A type removed since the list dropped down changes nothing.
        combo->showPopup();
        combo->hidePopup();
        RecordStore& s = shop().store();
        s.selectTable(QStringLiteral("kaleixing"));
        s.openTable(QStringLiteral("kaleixing.bbr"));
        s.goFirst();
        QVERIFY(s.findNext(1, QStringLiteral("金卡")));
        s.deleteRecord();
        s.purgeDeleted();
        combo->setCurrentIndex(combo->findText(QStringLiteral("金卡")));
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // test emits it. With 金卡 gone from the table, the terms stay 银卡's 200 and 60.
        Q_EMIT combo->activated(combo->currentIndex());
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("200"));
        QCOMPARE(text(w, QStringLiteral("可租借天数")), QStringLiteral("60"));
    }

    // The clerk tabs into the card type and steps through the types with Down, never opening the
    // list: the types are read first, and each step fills the card's terms as a click would.
    void cardTypeChosenWithTheDownKey()
    {
        QWidget* w = openCard(QStringLiteral("新增"));
        auto* combo = child<QComboBox>(w, QStringLiteral("卡名称"));
        // The combo holds no items until the first Down reads the types and picks the first one,
        // filling in its terms. Down and Up then step through the types.
        QCOMPARE(combo->count(), 0);
        pressKey(combo, Qt::Key_Down);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentText(), QStringLiteral("金卡"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("500"));
        QCOMPARE(text(w, QStringLiteral("可租借天数")), QStringLiteral("30"));
        pressKey(combo, Qt::Key_Down);
        QCOMPARE(combo->currentText(), QStringLiteral("银卡"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("200"));
        QCOMPARE(text(w, QStringLiteral("可租借天数")), QStringLiteral("60"));
        pressKey(combo, Qt::Key_Up);
        QCOMPARE(combo->currentText(), QStringLiteral("金卡"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("500"));
    }

    void editModeShowsExpiry_data()
    {
        // memberRecord's default issue date plus its 30 days gives the expiry. On the day before
        // the expiry the caption is 会员信息, and on the expiry day itself it is 该会员已到期.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("caption");
        QTest::newRow("2014-11-17") << QDate(2014, 11, 17) << "会员信息";
        QTest::newRow("2014-11-18") << QDate(2014, 11, 18) << "该会员已到期";
    }
    void editModeShowsExpiry()
    {
        QFETCH(QDate, today);
        QFETCH(QString, caption);
        shop().clock().set(QDateTime(today, QTime(10, 0)));
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77")));
        QWidget* w = openMember(QStringLiteral("张三"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(text(w, QStringLiteral("到期日")), QStringLiteral("到期日:2014年11月18日"));
        // 日期框5 shows the record's issue date. The name is read-only, the type stays disabled until
        // the link is used, and the amount shows the record's 77 rather than 金卡's 500.
        QCOMPARE(child<QDateEdit>(w, QStringLiteral("日期框5"))->date(), QDate(2014, 10, 19));
        QVERIFY(child<QLineEdit>(w, QStringLiteral("姓名"))->isReadOnly());
        QVERIFY(!child<QComboBox>(w, QStringLiteral("卡名称"))->isEnabled());
        QCOMPARE(text(w, QStringLiteral("卡名称")), QStringLiteral("金卡"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("77"));
        QCOMPARE(text(w, QStringLiteral("性别")), QStringLiteral("男"));
        QVERIFY(child<QCheckBox>(w, QStringLiteral("选择框2"))->isChecked());
        QVERIFY(child<QPushButton>(w, QStringLiteral("按钮2"))->isEnabled());
        QVERIFY(child<QCheckBox>(w, QStringLiteral("选择框1"))->isVisible());
    }

    void editSaveWritesOnlyTheEditableFields()
    {
        // Two members are stored, and the edited one comes second with state 借书中 and "1" at index
        // 12. Phone, sex, daily-rent box and issue date are changed. Only indexes 2, 4, 11 and 13
        // may differ afterwards, and the first member must be untouched.
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("李四"), QStringLiteral("9"), QStringLiteral("5")));
        QStringList record = memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77"));
        record[0] = QStringLiteral("借书中");
        record[12] = QStringLiteral("1");
        shop().append(QStringLiteral("people"), record);
        QWidget* w = openMember(QStringLiteral("张三"));
        typeText(child<QLineEdit>(w, QStringLiteral("手机号码")), QStringLiteral("888"));
        child<QComboBox>(w, QStringLiteral("性别"))->setCurrentIndex(1);
        child<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(false);
        child<QDateEdit>(w, QStringLiteral("日期框5"))->setDate(QDate(2014, 10, 1));

        // The QPointer becomes null if the window is deleted, so the check holds whether saving
        // hides the window or deletes it.
        QPointer<QWidget> guard(w);
        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("修改成功！"));
        QTRY_VERIFY(!guard || !guard->isVisible());

        QStringList expected = record;
        expected[2] = QStringLiteral("女");
        expected[4] = QStringLiteral("888");
        expected[11] = QStringLiteral("2014年10月1日");
        expected[13] = QStringLiteral("0");
        const QList<QStringList> people = shop().records(QStringLiteral("people"));
        QCOMPARE(people.at(1), expected);
        QCOMPARE(people.at(0),
                 memberRecord(QStringLiteral("李四"), QStringLiteral("9"), QStringLiteral("5")));
    }

    void editTypeSwitchReplacesTheTerms()
    {
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77")));
        QWidget* w = openMember(QStringLiteral("张三"));
        auto* combo = child<QComboBox>(w, QStringLiteral("卡名称"));
        QLabel* link = child<QLabel>(w, QStringLiteral("超级链接框2"));
        BoxWatcher boxes;

        // The first press, answered No, keeps 卡名称 disabled. The second press has no queued answer
        // and counts as Yes, enabling a non-editable combo on the record's type.
        boxes.queueAnswers({QMessageBox::No});
        QTest::mousePress(link, Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("重新选择卡类型后，租借天数将重新计算，是否继续？"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Question);
        QVERIFY(!combo->isEnabled());

        QTest::mousePress(link, Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QVERIFY(combo->isEnabled());
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->currentText(), QStringLiteral("金卡"));
        chooseItem(combo, QStringLiteral("银卡"));
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 3);
        QCOMPARE(boxes.lastText(), QStringLiteral("修改成功！"));

        const QStringList saved = shop().records(QStringLiteral("people")).at(0);
        // Indexes 5 to 10 take all of 银卡's terms, so the balance 77 is replaced by its amount 200.
        // Index 14 takes its discount 1.
        QCOMPARE(saved.mid(5, 6), QStringList({"银卡", "200", "20", "60", "3", "100"}));
        QCOMPARE(saved.at(14), QStringLiteral("1"));
        QCOMPARE(saved.at(13), QStringLiteral("1")); // ticked before, 银卡 does not untick it
    }

    void editSaveKeepsMoneyBookedMeanwhile()
    {
        // After the card opens, another writer sets the balance to 177 (modifyRecord field 7,
        // people index 6) and moves the cursor off the record. Saving a changed ID must find the
        // member again and keep 177, not the 77 the window loaded.
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77")));
        QWidget* w = openMember(QStringLiteral("张三"));
        // Another window tops the card up while this one is open, and moves the cursor.
        QVERIFY(positionPeople(shop(), QStringLiteral("张三")));
        shop().store().modifyRecord({{7, QStringLiteral("177")}});
        shop().store().goFirst();
        shop().store().skip();
        typeText(child<QLineEdit>(w, QStringLiteral("证件号码")), QStringLiteral("2"));
        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        const QStringList saved = shop().records(QStringLiteral("people")).at(0);
        QCOMPARE(saved.at(3), QStringLiteral("2"));
        QCOMPARE(saved.at(6), QStringLiteral("177"));
    }

    void editModeIgnoresALaterIssueMode()
    {
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77")));
        QWidget* w = openMember(QStringLiteral("张三"));
        // The context's mode changes after the window has opened. The save must still modify the
        // opened record: one record, with its ID changed.
        shop().ctx().memberCardMode = QStringLiteral("新增"); // another opener issues a card meanwhile
        typeText(child<QLineEdit>(w, QStringLiteral("证件号码")), QStringLiteral("2"));
        BoxWatcher boxes;
        click(w, QStringLiteral("按钮1"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.lastText(), QStringLiteral("修改成功！"));
        QCOMPARE(shop().records(QStringLiteral("people")).size(), 1);
        QCOMPARE(shop().records(QStringLiteral("people")).at(0).at(3), QStringLiteral("2"));
    }

    void cancelNeedsTheRightAndAQuestion()
    {
        // 小王 holds only 修改会员, so clicking the cancel box is refused and leaves it unticked. When
        // 老板 answers No, both members remain. The third click has no queued answer and counts as
        // Yes: it gives the question and the success message (boxes 3 and 4), closes the window
        // and deletes only 张三, while the journal record stays.
        shop().addOperator(QStringLiteral("小王"), QStringLiteral("pw"), {QStringLiteral("修改会员")});
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("李四"), QStringLiteral("9"), QStringLiteral("5")));
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77")));
        shop().append(QStringLiteral("kalirun"), {QStringLiteral("会员办卡"),
                                                  QStringLiteral("张三"),
                                                  {},
                                                  QStringLiteral("500"),
                                                  {},
                                                  QStringLiteral("2014-10-1")});
        QWidget* w = openMember(QStringLiteral("张三"));
        auto* cancel = child<QCheckBox>(w, QStringLiteral("选择框1"));
        BoxWatcher boxes;

        shop().loginAs(QStringLiteral("小王"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("对不起，你没有操作权限，请联系老板！"));
        QVERIFY(!cancel->isChecked());

        shop().loginAs(QStringLiteral("老板"));
        boxes.queueAnswers({QMessageBox::No});
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("是否注销张三？ 注销后会员信息将全部删除"));
        QVERIFY(!cancel->isChecked());
        QCOMPARE(shop().records(QStringLiteral("people")).size(), 2);

        QPointer<QWidget> guard(w);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 4);
        QCOMPARE(boxes.boxes[3].text, QStringLiteral("张三成功注销"));
        QTRY_VERIFY(!guard || !guard->isVisible());
        const QList<QStringList> people = shop().records(QStringLiteral("people"));
        QCOMPARE(people.size(), 1);
        QCOMPARE(people.at(0).at(1), QStringLiteral("李四"));
        QCOMPARE(shop().records(QStringLiteral("kalirun")).size(), 1);
    }

    void borrowedBooksAndTodayFilter()
    {
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77")));
        // Builds a 15-field borrow record that sets only the book (0), member (6), day (7), time
        // (10) and state (14).
        auto rental = [&](const QString& book, const QString& member, const QString& day, const QString& time,
                          const QString& state) {
            QStringList r(15);
            r[0] = book;
            r[6] = member;
            r[7] = day;
            r[10] = time;
            r[14] = state;
            shop().append(QStringLiteral("borrow"), r);
        };
        rental(QStringLiteral("红楼梦"), QStringLiteral("张三"), QStringLiteral("2014-10-1"),
               QStringLiteral("9:5"), QStringLiteral("未还"));
        rental(QStringLiteral("水浒传"), QStringLiteral("张三"), QStringLiteral("2014-10-2"),
               QStringLiteral("9:6"), QStringLiteral("已还"));
        rental(QStringLiteral("西游记"), QStringLiteral("李四"), QStringLiteral("2014-10-9"),
               QStringLiteral("8:0"), QStringLiteral("未还"));
        rental(QStringLiteral("三国"), QStringLiteral("张三"), QStringLiteral("2014-10-9"),
               QStringLiteral("9:30"), QStringLiteral("未还"));
        QWidget* w = openMember(QStringLiteral("张三"));
        // Only 张三's unreturned rentals are listed, newest first, each as day and time, book, and
        // age. Today's shows 今天 and one eight days old shows 8天. The returned book and 李四's rental
        // are left out.
        const QStringList all{"2014-10-9 9:30|三国|今天", "2014-10-1 9:5|红楼梦|8天"};
        QCOMPARE(rows(w, QStringLiteral("超级列表框1")), all);
        // 选择框3 keeps only today's rentals, shown with the day alone. A second click brings the
        // full list back.
        click(w, QStringLiteral("选择框3"));
        QCOMPARE(rows(w, QStringLiteral("超级列表框1")), QStringList({"2014-10-9|三国|今天"}));
        click(w, QStringLiteral("选择框3"));
        QCOMPARE(rows(w, QStringLiteral("超级列表框1")), all);
    }

    void consumptionPageListsJournalAboveSales()
    {
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("77")));
        // Builds a sell record with goods at 1, quantity at 2, amount received at 6, day at 7 and
        // buyer at 8.
        auto sale = [&](const QString& goods, const QString& qty, const QString& received, const QString& day,
                        const QString& buyer) {
            shop().append(QStringLiteral("sell"), {{}, goods, qty, {}, {}, {}, received, day, buyer});
        };
        sale(QStringLiteral("笔"), QStringLiteral("2"), QStringLiteral("3.2"), QStringLiteral("2014-10-2"),
             QStringLiteral("张三"));
        sale(QStringLiteral("书"), QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("2014-10-3"),
             QString());
        sale(QStringLiteral("本"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("2014-10-4"),
             QStringLiteral("张三"));
        shop().append(QStringLiteral("kalirun"), {QStringLiteral("会员办卡"),
                                                  QStringLiteral("张三"),
                                                  {},
                                                  QStringLiteral("500"),
                                                  {},
                                                  QStringLiteral("2014-10-1")});
        shop().append(QStringLiteral("kalirun"), {QStringLiteral("会员办卡"),
                                                  QStringLiteral("李四"),
                                                  {},
                                                  QStringLiteral("200"),
                                                  {},
                                                  QStringLiteral("2014-10-1")});
        shop().append(QStringLiteral("kalirun"), {QStringLiteral("日租金收入"),
                                                  QStringLiteral("张三"),
                                                  {},
                                                  QStringLiteral("1.5"),
                                                  {},
                                                  QStringLiteral("2014-10-5")});
        QWidget* w = openMember(QStringLiteral("张三"));
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
        // 张三's journal records come first, then his sales, each group newest first. Journal rows
        // show "-" as the quantity, and sales show 购买图书 with their quantity; amounts follow ￥. The
        // walk-in sale with no buyer and 李四's card are left out.
        QCOMPARE(rows(w, QStringLiteral("超级列表框2")),
                 QStringList({"2014-10-5|日租金收入|-|￥1.5", "2014-10-1|会员办卡|-|￥500",
                              "2014-10-4|购买图书|1|￥5", "2014-10-2|购买图书|2|￥3.2"}));

        // While issuing, nobody's walk-in sales are listed.
        QWidget* issue = openCard(QStringLiteral("新增"));
        child<QTabWidget>(issue, QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
        QVERIFY(rows(issue, QStringLiteral("超级列表框2")).isEmpty());
    }

    void rangeQueryAddsTheTotalRow()
    {
        shop().append(QStringLiteral("kalirun"), {QStringLiteral("会员办卡"),
                                                  QStringLiteral("张三"),
                                                  {},
                                                  QStringLiteral("500"),
                                                  {},
                                                  QStringLiteral("2014-10-1")});
        shop().append(QStringLiteral("kalirun"), {QStringLiteral("会员续费"),
                                                  QStringLiteral("李四"),
                                                  {},
                                                  QStringLiteral("100.5"),
                                                  {},
                                                  QStringLiteral("2014-10-9")});
        shop().append(QStringLiteral("kalirun"), {QStringLiteral("会员充值收入"),
                                                  QStringLiteral("王五"),
                                                  {},
                                                  QStringLiteral("50"),
                                                  {},
                                                  QStringLiteral("2014-10-10")});
        // 超级按钮7 lists journal records of every member from 日期框1 to 日期框2, both ends included,
        // newest first. It adds a total row: 500 + 100.5 = 600.5. The record after the end day is
        // left out. A range with no records gives the total row alone, ￥0.
        QWidget* w = openCard(QStringLiteral("新增"));
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
        child<QDateEdit>(w, QStringLiteral("日期框1"))->setDate(QDate(2014, 10, 1));
        child<QDateEdit>(w, QStringLiteral("日期框2"))->setDate(QDate(2014, 10, 9));
        click(w, QStringLiteral("超级按钮7"));
        QCOMPARE(
            rows(w, QStringLiteral("超级列表框2")),
            QStringList({"2014-10-9|会员续费|-|￥100.5", "2014-10-1|会员办卡|-|￥500", "|||合计:￥600.5"}));

        child<QDateEdit>(w, QStringLiteral("日期框1"))->setDate(QDate(2014, 9, 1));
        child<QDateEdit>(w, QStringLiteral("日期框2"))->setDate(QDate(2014, 9, 30));
        click(w, QStringLiteral("超级按钮7"));
        QCOMPARE(rows(w, QStringLiteral("超级列表框2")), QStringList({"|||合计:￥0"}));
    }

    void exportOfTheConsumptionList()
    {
        QStringList opened;
        setDesktopOpener([&](const QString& path) {
            opened << path;
            return true;
        });
        QWidget* w = openCard(QStringLiteral("新增"));
        BoxWatcher boxes;
        // Exporting an empty list is refused with a Critical box and never calls the opener.
        click(w, QStringLiteral("超级按钮2"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("列表无任何数据，不用导出"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(opened.isEmpty());

        // Once the query has added its total row, the export writes a non-empty file and opens it
        // exactly once, with no further box. The opener captured `opened` by reference, so it is
        // replaced before the test returns.
        click(w, QStringLiteral("超级按钮7")); // the total row alone is something to export
        click(w, QStringLiteral("超级按钮2"));
        QCOMPARE(opened.size(), 1);
        QVERIFY(QFileInfo(opened.at(0)).size() > 0);
        QCOMPARE(boxes.boxes.size(), 1);
        setDesktopOpener([](const QString&) { return true; });
    }

    void cardTypeLinkOpensRentalPlansWithTheRight()
    {
        // Registers a RentalPlansWindow that is an empty widget with that object name, so
        // findWindow can tell whether the link opened it.
        shop().registry().add(QStringLiteral("RentalPlansWindow"), [](AppContext&, QWidget*) -> QWidget* {
            auto* fake = new QWidget;
            fake->setObjectName(QStringLiteral("RentalPlansWindow"));
            return fake;
        });
        shop().addOperator(QStringLiteral("小王"), QStringLiteral("pw"), {QStringLiteral("会员办卡")});
        QWidget* w = openCard(QStringLiteral("新增"));
        QLabel* link = child<QLabel>(w, QStringLiteral("超级链接框2"));
        BoxWatcher boxes;

        // 小王 holds only 会员办卡, so the link is refused and nothing opens. 老板 opens the window with
        // no box.
        shop().loginAs(QStringLiteral("小王"));
        QTest::mousePress(link, Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("对不起，你没有操作权限，请联系老板！"));
        QVERIFY(!findWindow(QStringLiteral("RentalPlansWindow")));

        shop().loginAs(QStringLiteral("老板"));
        QTest::mousePress(link, Qt::LeftButton);
        QTRY_VERIFY(findWindow(QStringLiteral("RentalPlansWindow")));
        QCOMPARE(boxes.boxes.size(), 1);
    }

    void balloonHints_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("hint");
        QTest::newRow("卡金额") << "卡金额"
                                << "卡金额不足后，请到会员充值处";
        QTest::newRow("押金") << "押金"
                              << "选择卡类型后，软件会自动读取";
        QTest::newRow("可租借天数") << "可租借天数"
                                    << "选择卡类型后，软件会自动读取";
        QTest::newRow("可租借本数") << "可租借本数"
                                    << "选择卡类型后，软件会自动读取";
        QTest::newRow("外借总价") << "外借总价"
                                  << "选择卡类型后，软件会自动读取";
        QTest::newRow("到期日") << "到期日"
                                << "到期后，无法租借图书";
    }
    void balloonHints()
    {
        QFETCH(QString, control);
        QFETCH(QString, hint);
        QWidget* w = openCard(QStringLiteral("新增"));
        QWidget* target = child<QWidget>(w, control);
        QVERIFY(target);
        // Any tip left from an earlier row is hidden first, so it cannot satisfy the comparison.
        // QTRY_COMPARE waits for the pressed control's hint to appear.
        QToolTip::hideText();
        QTest::mousePress(target, Qt::LeftButton);
        QTRY_COMPARE(QToolTip::text(), hint);
        QToolTip::hideText();
    }
};

// QTEST_MAIN creates the application and runs every slot, with init before and cleanup after each
// one.
QTEST_MAIN(TestMemberCards)
#include "test_cards.moc"
