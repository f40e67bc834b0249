/*
 * Drives the top-up window, the member card window and the renewal window the way a clerk would,
 * with typed text, Enter keys and clicks. It then checks the message boxes caught by BoxWatcher,
 * the focus, and the people, kalirun and audit records read back from the Shop. init builds a new
 * Shop for every test and data row, registers the member windows, logs in and adds three members;
 * the first two share id 110. Answers to question boxes are queued on the watcher before the
 * action that asks them. Widgets are found by object name.
 */
#include "MembersTestSupport.h"

#include "members/MemberCardWindow.h"
#include "platform/ScanLine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace members_test;

class TestTopUpAndRenewal : public QObject
{
    Q_OBJECT

private:
    // A new shop for every test. cleanup resets it only after all windows are closed, so no window
    // outlives the context it was opened on.
    std::unique_ptr<Shop> m_shop;

    Shop& shop() { return *m_shop; }
    // Tries a line edit, then a combo box, then a label. A missing widget yields a marker text
    // that names it, so a comparison fails readably instead of crashing.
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
    QWidget* openTopUp() { return openWindow(shop().ctx(), QStringLiteral("TopUpWindow"), false); }
    // Puts the people cursor on the member and sets the edit mode before opening the card window.
    // Returns nullptr when the name is not found.
    QWidget* openMemberCard(const QString& name)
    {
        if (!positionPeople(shop(), name))
            return nullptr;
        shop().ctx().memberCardMode = QStringLiteral("修改");
        return openWindow(shop().ctx(), QStringLiteral("MemberCardWindow"), false);
    }
    // Clicks the card window's button 2 and looks up the window that opens by its class name.
    QWidget* openRenewal(QWidget* card)
    {
        QTest::mouseClick(child<QPushButton>(card, QStringLiteral("按钮2")), Qt::LeftButton);
        return findWindow(QStringLiteral("RenewalDaysWindow"));
    }
    // Reads the first people record with that name (index 1) and returns its balance (index 6) and
    // days (index 8). It returns an empty list when there is none, and then .at(0) fails.
    QStringList balanceAndDays(const QString& name)
    {
        for (const QStringList& r : shop().records(QStringLiteral("people")))
            if (r.at(1) == name)
                return {r.at(6), r.at(8)};
        return {};
    }

private Q_SLOTS:
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerMemberWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        // Two members share id 110, so a lookup by id must pick the first record; the third member
        // has id 330 and balance 9.
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("50")));
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("李四"), QStringLiteral("110"), QStringLiteral("20")));
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("王五"), QStringLiteral("330"), QStringLiteral("9")));
    }
    void cleanup()
    {
        // Windows go before the shop they were opened on.
        closeAllWindows();
        m_shop.reset();
    }

    void lookupByIdFindsTheFirstAndByName()
    {
        QWidget* w = openTopUp();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("会员充值"));
        QCOMPARE(child<QComboBox>(w, QStringLiteral("组合框1"))->currentIndex(), 0);
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));
        QCOMPARE(text(w, QStringLiteral("性别")), QStringLiteral("男"));
        QCOMPARE(text(w, QStringLiteral("证件号码")), QStringLiteral("110"));
        QCOMPARE(text(w, QStringLiteral("手机")), QStringLiteral("13900000000"));
        QCOMPARE(text(w, QStringLiteral("卡类型")), QStringLiteral("金卡"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("￥50"));
        QCOMPARE(text(w, QStringLiteral("押金")), QStringLiteral("￥50"));
        // Finding a member moves the focus to the amount, ready for Enter.
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("充值金额")));

        // A search that finds nobody leaves the member shown, beeps and says so in a red line, with
        // no box: the card reader can go on. The next search that finds a member clears the line.
        int beeps = 0;
        setScanBeeper([&beeps] { ++beeps; });
        BoxWatcher boxes;
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("999"), true);
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("会员查找")));
        // The failed search text is left selected, so the next scan overwrites it.
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("会员查找"))->selectedText(), QStringLiteral("999"));
        QCOMPARE(beeps, 1);
        QCOMPARE(text(w, QStringLiteral("扫描提示")), QStringLiteral("没有找到会员 999"));
        // A red channel above 150 means the line is shown in red.
        QVERIFY(child<QLabel>(w, QStringLiteral("扫描提示"))->palette().color(QPalette::WindowText).red() > 150);

        child<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(1);
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("王五"), true);
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("王五"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("￥9"));
        QCOMPARE(text(w, QStringLiteral("扫描提示")), QString());
        QCOMPARE(beeps, 1);
        // No message box at all came up during these searches.
        QCOMPARE(boxes.texts(), QStringList());
        setScanBeeper({});
    }

    void topUpBooksAndEmptiesTheWindow_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("balance");
        QTest::newRow("100 on 50") << "100"
                                   << "100"
                                   << "150";
        QTest::newRow("decimals") << "0.35"
                                  << "0.35"
                                  << "50.35";
        // A leading zero is dropped both in the box text and in the journal: 50 + 10 = 60.
        QTest::newRow("leading zero") << "010"
                                      << "10"
                                      << "60";
    }
    void topUpBooksAndEmptiesTheWindow()
    {
        QFETCH(QString, typed);
        QFETCH(QString, amount);
        QFETCH(QString, balance);
        QWidget* w = openTopUp();
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        // Another window moves the `people` cursor in between; the money still goes to 张三.
        positionPeople(shop(), QStringLiteral("王五"));
        BoxWatcher boxes;
        // The cursor is on another member, yet the message and the balance are the first member's:
        // the window keeps the member it looked up.
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), typed, true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral("张三充值了￥") + amount + QStringLiteral("，卡内余额￥") + balance);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
        QCOMPARE(balanceAndDays(QStringLiteral("张三")).at(0), balance);
        QCOMPARE(balanceAndDays(QStringLiteral("李四")).at(0), QStringLiteral("20"));
        QCOMPARE(balanceAndDays(QStringLiteral("王五")).at(0), QStringLiteral("9"));
        QCOMPARE(shop().records(QStringLiteral("kalirun")),
                 QList<QStringList>{
                     QStringList({"会员充值收入", "张三", "男", amount, "13900000000", "2014-10-9"})});
        // After a booking every field is emptied, including the search box.
        for (const char* name :
             {"会员查找", "充值金额", "姓名", "性别", "证件号码", "手机", "卡类型", "卡金额", "押金"})
            QCOMPARE(text(w, QString::fromUtf8(name)), QString());
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("会员查找")));
    }

    void enterWithNoMemberShownDoesNothing()
    {
        QWidget* w = openTopUp();
        BoxWatcher boxes;
        // No member is shown, so Enter books nothing and shows no box.
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("100"), true);
        // Just after a top-up the window is empty again: a second Enter books nothing more.
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("330"), true);
        // The member with balance 9 gets 1, giving 10; this is the only box.
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("1"), true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("100"), true);
        // Gives any late box time to appear before counting: still one box and one journal row,
        // because the emptied window has no member to book to.
        QTest::qWait(50);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(shop().records(QStringLiteral("kalirun")).size(), 1);
        QCOMPARE(balanceAndDays(QStringLiteral("王五")).at(0), QStringLiteral("10"));
        QCOMPARE(balanceAndDays(QStringLiteral("张三")).at(0), QStringLiteral("50"));
    }

    void failedTopUpKeepsTheBalance()
    {
        // The journal insert fails, so the top-up fails as well.
        refuseInserts(shop().dir(), QStringLiteral("kalirun"));
        QWidget* w = openTopUp();
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("330"), true);
        BoxWatcher boxes;
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("100"), true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("数据保存失败：")));
        QCOMPARE(balanceAndDays(QStringLiteral("王五")).at(0), QStringLiteral("9"));
        // On failure the member stays shown, unlike after a success.
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("王五"));
    }

    // An amount that is no number, or zero, is refused naming the box; the member stays shown, the
    // focus stays in the amount, and nothing is written.
    void topUpRefusesWhatIsNoAmount_data()
    {
        QTest::addColumn<QString>("amount");
        // Only a plain nonzero decimal is taken: exponents, spaces on either side, commas, a
        // currency sign and "-0" are all refused. QTest needs a nonempty row name, so the empty
        // input is named "empty".
        for (const char* bad : {"", "abc", "0", "-0", "1e3", " 5", "5 ", "-", "--5", "1,5", "￥5"})
            QTest::newRow(bad[0] ? bad : "empty") << QString::fromUtf8(bad);
    }
    void topUpRefusesWhatIsNoAmount()
    {
        QFETCH(QString, amount);
        QWidget* w = openTopUp();
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        auto* box = child<QLineEdit>(w, QStringLiteral("充值金额"));
        BoxWatcher boxes;
        typeText(box, amount, true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("充值金额必须是不为0的数字"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QTRY_COMPARE(w->focusWidget(), box);
        QCOMPARE(box->text(), amount);
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));
        QCOMPARE(balanceAndDays(QStringLiteral("张三")).at(0), QStringLiteral("50"));
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());

        // Corrected in the same box, Enter books it.
        typeText(box, QStringLiteral("5"), true);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("张三充值了￥5，卡内余额￥55"));
    }

    // A negative amount takes money off the card: asked first, logged with the journal entry.
    void deductionIsAskedAndLogged()
    {
        QWidget* w = openTopUp();
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        auto* box = child<QLineEdit>(w, QStringLiteral("充值金额"));
        BoxWatcher boxes;
        // The first question is answered No. Nothing is written, the member stays, and the focus
        // stays in the amount.
        boxes.queueAnswers({QMessageBox::No});
        typeText(box, QStringLiteral("-20"), true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("这是从卡上扣款￥20，确定吗？"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Question);
        QTRY_COMPARE(w->focusWidget(), box);
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));
        QCOMPARE(balanceAndDays(QStringLiteral("张三")).at(0), QStringLiteral("50"));
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());
        QVERIFY(shop().records(QStringLiteral("audit")).isEmpty());

        boxes.queueAnswers({QMessageBox::Yes});
        typeText(box, QStringLiteral("-20"), true);
        // Box 1 asks again and box 2 reports the result: 50 - 20 = 30. The journal carries -20,
        // and the audit row names the logged-in user.
        QTRY_COMPARE(boxes.boxes.size(), 3);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("这是从卡上扣款￥20，确定吗？"));
        QCOMPARE(boxes.boxes[2].text, QStringLiteral("张三卡上扣款￥20，卡内余额￥30"));
        QCOMPARE(boxes.boxes[2].icon, QMessageBox::Information);
        QCOMPARE(balanceAndDays(QStringLiteral("张三")).at(0), QStringLiteral("30"));
        QCOMPARE(shop().records(QStringLiteral("kalirun")),
                 QList<QStringList>{
                     QStringList({"会员充值收入", "张三", "男", "-20", "13900000000", "2014-10-9"})});
        const QList<QStringList> audit = shop().records(QStringLiteral("audit"));
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.at(0).mid(1, 3), QStringList({"老板", "会员卡扣款", "张三"}));
        QCOMPARE(text(w, QStringLiteral("姓名")), QString());
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("会员查找")));
    }

    // A card gives back no more than it holds: the whole balance may go, more is refused unasked.
    void deductionAboveTheBalanceIsRefused()
    {
        QWidget* w = openTopUp();
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("330"), true);
        auto* box = child<QLineEdit>(w, QStringLiteral("充值金额"));
        BoxWatcher boxes;
        typeText(box, QStringLiteral("-9.5"), true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        // -9.5 against a balance of 9 is refused with a single box, before any question, so no
        // answer is queued for it.
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("卡内余额不足，不能扣款￥9.5（余额￥9）"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QTRY_COMPARE(w->focusWidget(), box);
        QCOMPARE(balanceAndDays(QStringLiteral("王五")).at(0), QStringLiteral("9"));
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());
        QVERIFY(shop().records(QStringLiteral("audit")).isEmpty());

        // The whole balance may go: 9 - 9 = 0, after box 1's refusal, box 2's question and box 3's
        // result.
        boxes.queueAnswers({QMessageBox::Yes});
        typeText(box, QStringLiteral("-9"), true);
        QTRY_COMPARE(boxes.boxes.size(), 3);
        QCOMPARE(boxes.boxes[2].text, QStringLiteral("王五卡上扣款￥9，卡内余额￥0"));
        QCOMPARE(balanceAndDays(QStringLiteral("王五")).at(0), QStringLiteral("0"));
    }

    void renewalAsksAndUpdatesTheCard()
    {
        // 张三: issued 2014-10-19 with 30 days, balance 50; renewed later, after expiry.
        shop().clock().set(QDateTime(QDate(2014, 12, 1), QTime(10, 0)));
        QWidget* card = openMemberCard(QStringLiteral("张三"));
        QVERIFY(card);
        QCOMPARE(card->windowTitle(), QStringLiteral("该会员已到期"));
        QWidget* w = openRenewal(card);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("续费天数"));
        auto* days = child<QComboBox>(w, QStringLiteral("续费天数"));
        QVERIFY(days->isEditable());
        QCOMPARE(days->currentText(), QStringLiteral("30"));
        BoxWatcher boxes;

        // Confirming with no amount gives an error box and writes nothing.
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("请填写续费的金额！"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);

        days->setCurrentIndex(days->findText(QStringLiteral("60")));
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("100"));
        // Answering No to the 60-day question leaves the record at 50 and 30, the window open and
        // the focus in the amount.
        boxes.queueAnswers({QMessageBox::No});
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("是否真的续费60天？ 缴纳金额:￥100"));
        QCOMPARE(boxes.boxes[1].icon, QMessageBox::Question);
        QCOMPARE(balanceAndDays(QStringLiteral("张三")), QStringList({"50", "30"}));
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());
        QVERIFY(w->isVisible());
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("编辑框1")));

        // Meanwhile another window moved the cursor: the renewal still goes to the member shown.
        positionPeople(shop(), QStringLiteral("王五"));
        QPointer<QWidget> guard(w);
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 4);
        QCOMPARE(boxes.boxes[3].text, QStringLiteral("张三续费成功！"));
        // The renewal window deletes itself after success, which the guard sees as null.
        QTRY_VERIFY(!guard);
        // 50 - 100 = -50 and 30 + 60 = 90 days, so the card now expires 2015-1-17, after today,
        // and the title changes back to the normal one.
        QCOMPARE(balanceAndDays(QStringLiteral("张三")), QStringList({"-50", "90"}));
        QCOMPARE(balanceAndDays(QStringLiteral("王五")), QStringList({"9", "30"}));
        QCOMPARE(text(card, QStringLiteral("可租借天数")), QStringLiteral("90"));
        QCOMPARE(text(card, QStringLiteral("卡金额")), QStringLiteral("-50"));
        QCOMPARE(text(card, QStringLiteral("到期日")), QStringLiteral("到期日:2015年1月17日"));
        QCOMPARE(card->windowTitle(), QStringLiteral("会员信息"));
        QCOMPARE(
            shop().records(QStringLiteral("kalirun")),
            QList<QStringList>{QStringList({"会员续费", "张三", "男", "100", "13900000000", "2014-12-1"})});

        // Saving the card afterwards keeps the renewal.
        QTest::mouseClick(child<QPushButton>(card, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 5);
        QCOMPARE(balanceAndDays(QStringLiteral("张三")), QStringList({"-50", "90"}));
    }

    // Days and amount must be numbers of their range: refused naming the box, the focus in it, the
    // window open and nothing written. The custom item left as it is adds no day and is refused too.
    void renewalRefusesWhatIsNoNumber_data()
    {
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("message");
        const QString daysRefused = QStringLiteral("续费天数必须是大于0的整数");
        const QString amountRefused = QStringLiteral("续费金额必须是不小于0的数字");
        // Days must be a whole number above 0: decimals, exponents, leading spaces, negatives and
        // the free-text item are refused.
        for (const char* bad : {"", "abc", "-20", "0", "1e3", " 5", "2.5", "可自定义随意填写"})
            QTest::newRow(qPrintable(QStringLiteral("days ") + QString::fromUtf8(bad)))
                << QString::fromUtf8(bad) << "100"
                << "续费天数" << daysRefused;
        for (const char* bad : {"abc", "-20", "1e3", " 5", "5 "})
            QTest::newRow(qPrintable(QStringLiteral("amount ") + QString::fromUtf8(bad)))
                << "30" << QString::fromUtf8(bad) << "编辑框1" << amountRefused;
        QTest::newRow("amount empty") << "30"
                                      << ""
                                      << "编辑框1"
                                      << "请填写续费的金额！";
    }
    void renewalRefusesWhatIsNoNumber()
    {
        QFETCH(QString, days);
        QFETCH(QString, amount);
        QFETCH(QString, box);
        QFETCH(QString, message);
        QWidget* card = openMemberCard(QStringLiteral("李四"));
        QWidget* w = openRenewal(card);
        auto* daysBox = child<QComboBox>(w, QStringLiteral("续费天数"));
        typeText(daysBox, days);
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), amount);
        BoxWatcher boxes;
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, message);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        // An editable combo box may hand its focus to its inner line edit, so either widget
        // counts.
        if (box == QStringLiteral("续费天数"))
            QTRY_VERIFY(w->focusWidget() == daysBox || w->focusWidget() == daysBox->lineEdit());
        else
            QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, box));
        QVERIFY(w->isVisible());
        QCOMPARE(balanceAndDays(QStringLiteral("李四")), QStringList({"20", "30"}));
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());
        // The card window still shows the old 30 days.
        QCOMPARE(text(card, QStringLiteral("可租借天数")), QStringLiteral("30"));
    }

    // Keys alone: Enter in the days moves on to the amount, Enter in the amount confirms; a free
    // renewal (amount 0) is allowed.
    void renewalByEnterKeys()
    {
        QWidget* card = openMemberCard(QStringLiteral("李四"));
        QWidget* w = openRenewal(card);
        auto* amount = child<QLineEdit>(w, QStringLiteral("编辑框1"));
        // The renewal window opens with the focus in the amount.
        QTRY_COMPARE(w->focusWidget(), amount);
        // Enter in the days moves on to the amount instead of confirming.
        typeText(child<QComboBox>(w, QStringLiteral("续费天数")), QStringLiteral("7"), true);
        QTRY_COMPARE(w->focusWidget(), amount);
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::Yes});
        QPointer<QWidget> guard(w);
        typeText(amount, QStringLiteral("0"), true);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("是否真的续费7天？ 缴纳金额:￥0"));
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("李四续费成功！"));
        QTRY_VERIFY(!guard);
        // 30 + 7 = 37 days; with amount 0 the balance stays 20.
        QCOMPARE(balanceAndDays(QStringLiteral("李四")), QStringList({"20", "37"}));
    }

    // The card window's caption tells whether the renewed card is still expired today.
    void renewalTitleFollowsTheExpiry_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Issued 2014-10-19 with 30 days: expires 2014-11-18.
        QTest::newRow("expired, renewed past today") << QDate(2014, 12, 1) << "60"
                                                     << "该会员已到期"
                                                     << "会员信息";
        // 30 more days give 60, which expire 2014-12-18, today, and a card counts as expired on
        // its expiry day.
        QTest::newRow("expired, renewed up to today") << QDate(2014, 12, 18) << "30"
                                                      << "该会员已到期"
                                                      << "该会员已到期";
        QTest::newRow("valid, renewed") << QDate(2014, 11, 1) << "30"
                                        << "会员信息"
                                        << "会员信息";
    }
    void renewalTitleFollowsTheExpiry()
    {
        QFETCH(QDate, today);
        QFETCH(QString, days);
        QFETCH(QString, before);
        QFETCH(QString, after);
        shop().clock().set(QDateTime(today, QTime(10, 0)));
        QWidget* card = openMemberCard(QStringLiteral("张三"));
        QCOMPARE(card->windowTitle(), before);
        QWidget* w = openRenewal(card);
        typeText(child<QComboBox>(w, QStringLiteral("续费天数")), days);
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::Yes});
        // Enter in the amount confirms, and the queued Yes answers the question; the second box is
        // the success message.
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("10"), true);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QTRY_COMPARE(card->windowTitle(), after);
    }

    void renewalWindowGoesWithItsCard()
    {
        QWidget* card = openMemberCard(QStringLiteral("张三"));
        QPointer<QWidget> renewal = openRenewal(card);
        QVERIFY(renewal);
        card->close();
        // Closing the card window also removes its renewal window.
        QTRY_VERIFY(!renewal);
    }
};

// Needs a full application object, because these tests create widgets.
QTEST_MAIN(TestTopUpAndRenewal)
#include "test_topup.moc"
