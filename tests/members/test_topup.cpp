#include "MembersTestSupport.h"

#include "members/MemberCardWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace members_test;

class TestTopUpAndRenewal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;

    Shop& shop() { return *m_shop; }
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
    QWidget* openMemberCard(const QString& name)
    {
        if (!positionPeople(shop(), name))
            return nullptr;
        shop().ctx().memberCardMode = QStringLiteral("修改");
        return openWindow(shop().ctx(), QStringLiteral("MemberCardWindow"), false);
    }
    QWidget* openRenewal(QWidget* card)
    {
        QTest::mouseClick(child<QPushButton>(card, QStringLiteral("按钮2")), Qt::LeftButton);
        return findWindow(QStringLiteral("RenewalDaysWindow"));
    }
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
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("50")));
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("李四"), QStringLiteral("110"), QStringLiteral("20")));
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("王五"), QStringLiteral("330"), QStringLiteral("9")));
    }
    void cleanup()
    {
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
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("充值金额")));

        // A search that finds nobody leaves the member shown.
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("999"), true);
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("张三"));

        child<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(1);
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("王五"), true);
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("王五"));
        QCOMPARE(text(w, QStringLiteral("卡金额")), QStringLiteral("￥9"));
    }

    void topUpBooksAndEmptiesTheWindow_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("balance");
        QTest::newRow("100 on 50") << "100"
                                   << "150";
        QTest::newRow("empty adds nothing") << ""
                                            << "50";
        QTest::newRow("negative lowers") << "-70"
                                         << "-20";
        QTest::newRow("no number counts as 0") << "abc"
                                               << "50";
        QTest::newRow("decimals") << "0.35"
                                  << "50.35";
    }
    void topUpBooksAndEmptiesTheWindow()
    {
        QFETCH(QString, amount);
        QFETCH(QString, balance);
        QWidget* w = openTopUp();
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        // Another window moves the `people` cursor in between; the money still goes to 张三.
        positionPeople(shop(), QStringLiteral("王五"));
        BoxWatcher boxes;
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), amount, true);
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
        for (const char* name :
             {"会员查找", "充值金额", "姓名", "性别", "证件号码", "手机", "卡类型", "卡金额", "押金"})
            QCOMPARE(text(w, QString::fromUtf8(name)), QString());
        QTRY_COMPARE(w->focusWidget(), child<QLineEdit>(w, QStringLiteral("会员查找")));
    }

    void enterWithNoMemberShownDoesNothing()
    {
        QWidget* w = openTopUp();
        BoxWatcher boxes;
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("100"), true);
        // Just after a top-up the window is empty again: a second Enter books nothing more.
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("330"), true);
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("1"), true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("100"), true);
        QTest::qWait(50);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(shop().records(QStringLiteral("kalirun")).size(), 1);
        QCOMPARE(balanceAndDays(QStringLiteral("王五")).at(0), QStringLiteral("10"));
        QCOMPARE(balanceAndDays(QStringLiteral("张三")).at(0), QStringLiteral("50"));
    }

    void failedTopUpKeepsTheBalance()
    {
        refuseInserts(shop().dir(), QStringLiteral("kalirun"));
        QWidget* w = openTopUp();
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("330"), true);
        BoxWatcher boxes;
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("100"), true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.startsWith(QStringLiteral("数据保存失败：")));
        QCOMPARE(balanceAndDays(QStringLiteral("王五")).at(0), QStringLiteral("9"));
        QCOMPARE(text(w, QStringLiteral("姓名")), QStringLiteral("王五"));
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

        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("请填写续费的金额！"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);

        days->setCurrentIndex(days->findText(QStringLiteral("60")));
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("100"));
        boxes.queueAnswers({QMessageBox::No});
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("是否真的续费60天？ 缴纳金额:￥100"));
        QCOMPARE(boxes.boxes[1].icon, QMessageBox::Question);
        QCOMPARE(balanceAndDays(QStringLiteral("张三")), QStringList({"50", "30"}));
        QVERIFY(shop().records(QStringLiteral("kalirun")).isEmpty());
        QVERIFY(w->isVisible());

        // Meanwhile another window moved the cursor: the renewal still goes to the member shown.
        positionPeople(shop(), QStringLiteral("王五"));
        QPointer<QWidget> guard(w);
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 4);
        QCOMPARE(boxes.boxes[3].text, QStringLiteral("张三续费成功！"));
        QTRY_VERIFY(!guard);
        QCOMPARE(balanceAndDays(QStringLiteral("张三")), QStringList({"-50", "90"}));
        QCOMPARE(balanceAndDays(QStringLiteral("王五")), QStringList({"9", "30"}));
        QCOMPARE(text(card, QStringLiteral("可租借天数")), QStringLiteral("90"));
        QCOMPARE(text(card, QStringLiteral("卡金额")), QStringLiteral("-50"));
        QCOMPARE(text(card, QStringLiteral("到期日")), QStringLiteral("到期日:2015年1月17日"));
        QCOMPARE(card->windowTitle(), QStringLiteral("该会员已到期"));
        QCOMPARE(
            shop().records(QStringLiteral("kalirun")),
            QList<QStringList>{QStringList({"会员续费", "张三", "男", "100", "13900000000", "2014-12-1"})});

        // Saving the card afterwards keeps the renewal.
        QTest::mouseClick(child<QPushButton>(card, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 5);
        QCOMPARE(balanceAndDays(QStringLiteral("张三")), QStringList({"-50", "90"}));
    }

    void renewalByTheCustomItemAddsNoDays()
    {
        QWidget* card = openMemberCard(QStringLiteral("李四"));
        QWidget* w = openRenewal(card);
        auto* days = child<QComboBox>(w, QStringLiteral("续费天数"));
        days->setCurrentIndex(days->findText(QStringLiteral("可自定义随意填写")));
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("50"));
        BoxWatcher boxes;
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("是否真的续费可自定义随意填写天？ 缴纳金额:￥50"));
        QCOMPARE(balanceAndDays(QStringLiteral("李四")), QStringList({"-30", "30"}));

        // A typed number of days works as well.
        w = openRenewal(card);
        typeText(child<QComboBox>(w, QStringLiteral("续费天数")), QStringLiteral("7"));
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("5"));
        QTest::mouseClick(child<QPushButton>(w, QStringLiteral("按钮1")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 4);
        QCOMPARE(balanceAndDays(QStringLiteral("李四")), QStringList({"-35", "37"}));
    }

    void renewalWindowGoesWithItsCard()
    {
        QWidget* card = openMemberCard(QStringLiteral("张三"));
        QPointer<QWidget> renewal = openRenewal(card);
        QVERIFY(renewal);
        card->close();
        QTRY_VERIFY(!renewal);
    }
};

QTEST_MAIN(TestTopUpAndRenewal)
#include "test_topup.moc"
