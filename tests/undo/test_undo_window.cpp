/*
 * Qt Test suite for the main window's "撤销上一笔" toolbar action, which voids a top-up made through
 * the real top-up window. Before each test, init builds a fresh Shop with two operators, 小王 logged
 * in, and member 张三 holding 50. A test tops up with topUp, then calls pressVoid, which opens the
 * main window and triggers the action. A BoxWatcher callback copies what the void window shows
 * into a Seen and then runs the test's clicks, while queued answers reply to the confirmation box.
 * The checks then cover the recorded message boxes, the balance, and the "kalirun" and "audit"
 * record counts.
 */
#include "main/MainWindow.h"
#include "support/TestSupport.h"
#include "undo/core/CounterVoid.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>

using namespace tw;
using namespace tw::test;

namespace {

const QString kVoidWindow = QStringLiteral("VoidLastActionWindow");

// Builds a 16-field people row. Index 3 carries the id, which matches the "110" that topUp types
// into the lookup field, and index 6 carries the balance that balance() reads back.
QStringList memberRecord(const QString& name, const QString& id, const QString& balance)
{
    return {QStringLiteral("未借书"),
            name,
            QStringLiteral("男"),
            id,
            QStringLiteral("13900000000"),
            QStringLiteral("金卡"),
            balance,
            QStringLiteral("50"),
            QStringLiteral("365"),
            QStringLiteral("5"),
            QStringLiteral("300"),
            QStringLiteral("2014年10月1日"),
            QString(),
            QStringLiteral("1"),
            QStringLiteral("0.8"),
            QStringLiteral("12")};
}

// What the void window showed when it opened.
struct Seen
{
    QString description;
    QString refusal;
    bool voidEnabled = false;
};

} // namespace

// "撤销上一笔" from the main window, over a top-up made in the real top-up window.
class TestUndoWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    Shop& shop() { return *m_shop; }

    // QList::value returns an empty list or string for a missing index, so an absent member row
    // yields "" rather than an out-of-range access.
    QString balance() { return shop().records(QStringLiteral("people")).value(0).value(6); }
    // Returns once the first message box appears and its text confirms "充值了￥" plus the amount. The
    // watcher is local, so it stops observing when topUp ends.
    void topUp(const QString& amount)
    {
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("TopUpWindow"), false);
        QVERIFY(w);
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        typeText(child<QLineEdit>(w, QStringLiteral("充值金额")), amount, true);
        QTRY_VERIFY(!watcher.boxes.isEmpty());
        QVERIFY(watcher.boxes.first().text.contains(QStringLiteral("充值了￥") + amount));
        w->close();
    }
    // Presses the main window's "撤销上一笔"; `act` runs on the void window once it is open.
    Seen pressVoid(BoxWatcher& watcher, const std::function<void(QWidget*)>& act)
    {
        Seen seen;
        // seen is captured by reference. Its fields reach the caller only if the void window opens
        // and this callback runs while trigger() executes, before the return below.
        watcher.onWindow(kVoidWindow, [&seen, act](QWidget* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("撤销上一笔"));
            seen.description = child<QLabel>(w, QStringLiteral("业务说明"))->text();
            seen.refusal = child<QLabel>(w, QStringLiteral("不能撤销"))->text();
            seen.voidEnabled = child<QPushButton>(w, QStringLiteral("按钮1"))->isEnabled();
            act(w);
        });
        // The main window is local, so it is destroyed as pressVoid returns.
        MainWindow main(shop().ctx());
        main.show();
        QToolBar* bar = main.findChild<QToolBar*>(QStringLiteral("工具条3"));
        QAction* action = bar ? bar->findChild<QAction*>(QStringLiteral("撤销上一笔")) : nullptr;
        // A missing toolbar or action only logs a warning. The Seen then keeps its defaults, and
        // the caller's comparisons fail instead.
        if (!action)
            qWarning("no action 撤销上一笔");
        else
            action->trigger();
        return seen;
    }
    static void click(QWidget* w, const QString& button)
    {
        QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
    }

private Q_SLOTS:
    // Qt Test calls init before every test function, so each test starts from a new shop with the
    // same operators and member.
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerMemberWindows(shop().registry());
        registerUndoWindows(shop().registry());
        shop().addOperator(QStringLiteral("小王"), QStringLiteral("1"), {});
        shop().addOperator(QStringLiteral("小李"), QStringLiteral("1"), {});
        shop().loginAs(QStringLiteral("小王"));
        shop().append(QStringLiteral("people"),
                      memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("50")));
    }
    // Windows are closed before the shop they were opened against is destroyed.
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
    }

    // The balance goes 50 + 100 = 150, and voiding brings it back to 50. The journal gains a
    // second row with amount "-100", and one audit record is written. The clock moves 120 seconds,
    // well inside the 601-second case below.
    void voidsATopUpAfterConfirming()
    {
        topUp(QStringLiteral("100"));
        QCOMPARE(balance(), QStringLiteral("150"));
        shop().clock().advanceSeconds(120);
        BoxWatcher watcher;
        // Yes answers the "请确认" question box, so a second, information box reports the result.
        watcher.queueAnswers({QMessageBox::Yes});
        const Seen seen = pressVoid(watcher, [](QWidget* w) { click(w, QStringLiteral("按钮1")); });
        QCOMPARE(seen.description,
                 QStringLiteral("会员充值：￥100\n会员：张三\n办理：小王  2014-10-9 10:00"));
        QCOMPARE(seen.refusal, QString());
        QVERIFY(seen.voidEnabled);
        QCOMPARE(watcher.boxes.size(), 2);
        QCOMPARE(watcher.boxes.at(0).title, QStringLiteral("请确认"));
        QCOMPARE(watcher.boxes.at(0).icon, QMessageBox::Question);
        QCOMPARE(watcher.boxes.at(0).text, QStringLiteral("是否撤销这笔业务？\n\n") + seen.description);
        QCOMPARE(watcher.boxes.at(1).text, QStringLiteral("已撤销会员张三的充值￥100，卡内余额￥50"));
        QCOMPARE(watcher.boxes.at(1).icon, QMessageBox::Information);
        QCOMPARE(balance(), QStringLiteral("50"));
        const QList<QStringList> journal = shop().records(QStringLiteral("kalirun"));
        QCOMPARE(journal.size(), 2);
        QCOMPARE(journal.at(1).at(3), QStringLiteral("-100"));
        QCOMPARE(shop().records(QStringLiteral("audit")).size(), 1);
        QVERIFY(!findWindow(kVoidWindow));
        // Voided once, nothing is left to void.
        QVERIFY(!shop().ctx().lastCounterAction);
    }

    void answeringNoWritesNothing()
    {
        topUp(QStringLiteral("100"));
        BoxWatcher watcher;
        // No is the only queued answer, so exactly one box is expected. The balance stays 150, the
        // journal keeps one row, and the last action remains available.
        watcher.queueAnswers({QMessageBox::No});
        pressVoid(watcher, [](QWidget* w) {
            click(w, QStringLiteral("按钮1"));
            // The window stays for another try or to be closed.
            QVERIFY(w->isVisible());
            click(w, QStringLiteral("按钮2"));
        });
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(balance(), QStringLiteral("150"));
        QCOMPARE(shop().records(QStringLiteral("kalirun")).size(), 1);
        QVERIFY(shop().ctx().lastCounterAction);
    }

    // 小李 is refused because 小王 made the top-up. The boss is then refused only because 601 seconds
    // is one past ten minutes.
    void anotherOperatorIsToldWhy()
    {
        topUp(QStringLiteral("100"));
        shop().loginAs(QStringLiteral("小李"));
        {
            // Its own scope: a watcher left alive would handle the next void window too.
            BoxWatcher watcher;
            const Seen seen = pressVoid(watcher, [](QWidget* w) { click(w, QStringLiteral("按钮2")); });
            QCOMPARE(seen.refusal, QStringLiteral("这笔业务由小王办理，只有小王本人或老板可以撤销"));
            QVERIFY(!seen.voidEnabled);
            QCOMPARE(watcher.boxes.size(), 0);
            QCOMPARE(balance(), QStringLiteral("150"));
        }

        // Past ten minutes even the boss is refused.
        shop().loginAs(QStringLiteral("老板"));
        shop().clock().advanceSeconds(601);
        BoxWatcher lateWatcher;
        const Seen late = pressVoid(lateWatcher, [](QWidget* w) { click(w, QStringLiteral("按钮2")); });
        QCOMPARE(late.refusal, QStringLiteral("这笔业务已超过10分钟，不能撤销"));
        QVERIFY(!late.voidEnabled);
    }

    // No top-up was made in this test, so the window reports nothing to void and its void button
    // is disabled.
    void nothingToVoid()
    {
        BoxWatcher watcher;
        const Seen seen = pressVoid(watcher, [](QWidget* w) { click(w, QStringLiteral("按钮2")); });
        QCOMPARE(seen.description, QStringLiteral("本机没有可以撤销的业务"));
        QVERIFY(!seen.voidEnabled);
        QCOMPARE(watcher.boxes.size(), 0);
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestUndoWindow)
#include "test_undo_window.moc"
