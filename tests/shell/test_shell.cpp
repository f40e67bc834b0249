// The main window's shell: start-up and login hand-off, toolbars, hotkeys, status bar, timer,
// resizing and closing. The windows it opens are stand-ins registered under the real class names,
// so that the test sees what opens, how, and with which mode.
#include "main/ListPages.h"
#include "main/MainWindow.h"
#include "maintenance/core/ShopTransfer.h"
#include "members/core/MemberCards.h"
#include "operators/core/Rights.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace tw;
using namespace tw::test;

namespace {

struct Opening
{
    QString window;
    // Filled in at the first show rather than in the constructor, because whether the opener uses
    // exec or a plain show is only known once the window is shown.
    bool modal = false;
    QString bookStockInMode; // the mode variables when the window was created
    QString memberCardMode;
};

// Records how it was opened; a modal one closes itself at once so that the opener goes on.
class StandIn : public QDialog
{
public:
    StandIn(const QString& name, const AppContext& ctx, QList<Opening>* log)
        : m_entry{name, false, ctx.bookStockInMode, ctx.memberCardMode}, m_log(log)
    {
        // The tests find windows by this name, as in findWindow("BackupWindow") and
        // onWindow("BackupWindow", ...).
        setObjectName(name);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        // Logs only the first show, so a window hidden and shown again still counts as one opening
        // in the log's size.
        if (m_logged)
            return;
        m_logged = true;
        m_entry.modal = isModal();
        m_log->append(m_entry);
        // The reject is queued with a zero delay so that it runs from inside the dialog's exec
        // loop once that loop has started. The opener's exec then returns, and the dispatch under
        // test carries on without a human closing the window.
        if (isModal())
            QTimer::singleShot(0, this, &QDialog::reject);
    }

private:
    Opening m_entry;
    QList<Opening>* m_log;
    bool m_logged = false;
};

const QStringList openedWindows = {"BookStockInWindow",   "MemberCardWindow",    "RentBooksWindow",
                                   "ReturnBooksWindow",   "InStoreSalesWindow",  "TopUpWindow",
                                   "RentalPlansWindow",   "BasicDataWindow",     "RentSettingsWindow",
                                   "IncomeDetailsWindow", "AlarmSettingsWindow", "BackupWindow",
                                   "RestoreDatabase"};

// Adds one factory per name to the shop's registry. Each factory ignores the parent it is given
// and captures the log pointer, so the log must live until every window created through it is
// gone.
void registerStandIns(Shop& shop, QList<Opening>* log)
{
    for (const QString& name : openedWindows) {
        shop.registry().add(
            name, [name, log](AppContext& ctx, QWidget*) -> QWidget* { return new StandIn(name, ctx, log); });
    }
}

// Joins the entries in the order they were shown. For example, {BackupWindow, modal} followed by
// {RentBooksWindow, not modal} gives "BackupWindow modal, RentBooksWindow". An empty log gives the
// empty string, which is what toolbarDispatch rows that open nothing expect.
QString windowsOf(const QList<Opening>& log)
{
    QStringList out;
    for (const Opening& o : log)
        out << o.window + (o.modal ? " modal" : "");
    return out.join(", ");
}

// Gives each action's text in toolbar order, with a separator written as "|" so the expected lists
// show where the groups break.
QStringList captions(QToolBar* bar)
{
    QStringList out;
    for (QAction* a : bar->actions())
        out << (a->isSeparator() ? QString("|") : a->text());
    return out;
}

// Returns the n-th QLabel that is a direct child of the status bar, so labels nested deeper inside
// other widgets are not counted. QList::value gives nullptr when n is out of range, which
// theWindowAsDesigned checks for before reading any text.
QLabel* panel(MainWindow& w, int n)
{
    auto* bar = w.findChild<QStatusBar*>("状态条1");
    const QList<QLabel*> labels = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    return labels.value(n);
}

// Logs in through the real login window when it appears.
void logInWhenAsked(BoxWatcher& watcher, const QString& name, const QString& password)
{
    // Registers a handler that runs whenever a LoginWindow appears. It picks the operator by its
    // text and then types the password.
    watcher.onWindow("LoginWindow", [name, password](QWidget* login) {
        auto* combo = login->findChild<QComboBox*>("组合框1");
        // findText gives -1 when the name is not in the combo, and setting index -1 leaves the
        // combo with no current item.
        const int i = combo->findText(name);
        combo->setCurrentIndex(i);
        // activated is emitted by hand because setCurrentIndex, unlike a user's pick, does not
        // emit it.
        Q_EMIT combo->activated(i);
        typeText(login->findChild<QLineEdit*>("编辑框1"), password, true);
    });
}

// Requests activation and waits until the window is active. It returns false if that does not
// happen in time, which is why callers wrap it in QVERIFY before pressing keys.
bool activate(QWidget* w)
{
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and after each data row, so windows left open by one row
    // cannot be seen by the next row's watchers.
    void cleanup() { closeAllWindows(); }

    // Checks the layout as built and shown, without any login: the title, the geometry, each
    // toolbar's captions and place, the empty status panels, the three tab pages with their lists,
    // the hidden progress bar, and the idle timer.
    void theWindowAsDesigned()
    {
        Shop shop;
        MainWindow w(shop.ctx());
        w.show();
        QCOMPARE(w.objectName(), QString("MainWindow"));
        QCOMPARE(w.windowTitle(), QString("Tarnwick2015 v4.2 正式版"));
        QCOMPARE(w.geometry(), QRect(50, 50, 1143, 679));

        // The boss's log of deletions follows the two maintenance buttons, after a separator, then the
        // void of the counter's last action, the reservations and the overdue calls, and the
        // receipt printer's reprint and drawer.
        QCOMPARE(captions(w.findChild<QToolBar*>("工具条3")),
                 (QStringList{"备份数据库", "导入数据库", "|", "操作日志", "|", "撤销上一笔", "|", "预约列表",
                              "逾期催还", "|", "重印上一张", "开钱箱"}));
        QCOMPARE(captions(w.findChild<QToolBar*>("工具条1")),
                 (QStringList{" 图书入库(F1)", " 会员办卡(F2)", "|", " 租借图书(F3)", " 归还图书(F4)", "|",
                              " 店内消费(F5)", " 会员充值(F6)"}));
        QCOMPARE(captions(w.findChild<QToolBar*>("工具条2")),
                 (QStringList{" 租借方案", " 基础资料", " 租金设置", "|", " 收入明细", " 报警设置", "|",
                              " 暂时离开"}));
        // The buttons show the captions with their leading blank.
        QToolBar* bar1 = w.findChild<QToolBar*>("工具条1");
        // widgetForAction gives the tool button created for the action, so this checks the text
        // the user sees rather than only the action's own text.
        auto* firstButton = qobject_cast<QToolButton*>(bar1->widgetForAction(bar1->actions().first()));
        QCOMPARE(firstButton->text(), QString(" 图书入库(F1)"));
        QCOMPARE(w.findChild<QToolBar*>("工具条3")->geometry(), QRect(3, 6, 1137, 28));
        QCOMPARE(bar1->geometry(), QRect(3, 34, 1137, 28));
        // Unlike the other two toolbars, this one starts at x 6 with a width of 1066.
        QCOMPARE(w.findChild<QToolBar*>("工具条2")->geometry(), QRect(6, 60, 1066, 28));

        QVERIFY(w.findChild<QStatusBar*>("状态条1"));
        QVERIFY(panel(w, 0) && panel(w, 1));
        // Both panels start empty; startUpAndTheTimerAfterEachLogin shows them filled once a login
        // succeeds.
        QCOMPARE(panel(w, 0)->text(), QString());
        QCOMPARE(panel(w, 1)->text(), QString());

        auto* tabs = w.findChild<QTabWidget*>("高级选择夹1");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QString(" 会员列表"));
        QCOMPARE(tabs->tabText(1), QString("查询中心"));
        QCOMPARE(tabs->tabText(2), QString(" 图书仓库"));
        QCOMPARE(tabs->widget(0), w.memberPage());
        QCOMPARE(tabs->widget(1), w.rentalPage());
        QCOMPARE(tabs->widget(2), w.bookPage());
        for (ListPage* page : {w.memberPage(), w.rentalPage(), w.bookPage()})
            QVERIFY(page->listView() && page->isAncestorOf(page->listView()));

        auto* progress = w.findChild<QProgressBar*>("进度条1");
        QVERIFY(progress && progress->isHidden());
        QCOMPARE(progress->geometry(), QRect(304, 96, 232, 12));
        QCOMPARE(w.findChild<QLabel*>("透明标签1")->geometry(), QRect(543, 94, 353, 16));
        QVERIFY(w.findChild<QLabel*>("标签1"));
        auto* timer = w.findChild<QTimer*>("时钟1");
        // The timer is created idle with interval 0. startUp later starts it at 1000 (see
        // startUpAndTheTimerAfterEachLogin).
        QVERIFY(timer && !timer->isActive());
        QCOMPARE(timer->interval(), 0);
    }

    void resizingPlacesTheTabsAndLists_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::newRow("1000x600") << QSize(1000, 600);
        QTest::newRow("1300x800") << QSize(1300, 800);
        // The size the window already has, so this row checks that a resize back to the original
        // size lays things out the same way.
        QTest::newRow("as created") << QSize(1143, 679);
    }
    void resizingPlacesTheTabsAndLists()
    {
        QFETCH(QSize, client);
        Shop shop;
        MainWindow w(shop.ctx());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Resizing to 800x500 first ensures that the "as created" row also goes through a real
        // size change instead of a resize to the current size.
        w.resize(800, 500);
        w.resize(client);
        auto* tabs = w.findChild<QTabWidget*>("高级选择夹1");
        auto* bar = w.findChild<QStatusBar*>("状态条1");
        // QTRY is used because the window manager may apply the resize after resize() has
        // returned.
        QTRY_COMPARE(w.size(), client);
        // The status bar takes the bottom of the window; the tab control ends above it and each
        // list fills the rest of its page.
        QTRY_COMPARE(bar->geometry(),
                     QRect(0, client.height() - bar->height(), client.width(), bar->height()));
        // For example, at 1000x600 with a 20-pixel status bar, the expected rectangle is QRect(1,
        // 89, 993, 489), since 1000-7 = 993 and 600-89-20-2 = 489.
        QCOMPARE(tabs->geometry(),
                 QRect(1, 89, client.width() - 7, client.height() - 89 - bar->height() - 2));
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            // Each page is made current and events are processed so that the page just shown has
            // its layout done before its list is measured.
            QCoreApplication::processEvents();
            // The page shown: its list lies below the search row, at 56 unless the font makes the row
            // taller.
            auto* page = qobject_cast<ListPage*>(tabs->currentWidget());
            const QRect list = page->listView()->geometry();
            // The lower bound 56 is the list's top with the default font; up to 64 is allowed for
            // a taller search row.
            QVERIFY(list.top() >= 56 && list.top() <= 64);
            // A margin of 4 on the left, right and bottom: for example, a page 986 pixels wide
            // gives a list width of 978.
            QCOMPARE(list, QRect(4, list.top(), page->width() - 8, page->height() - list.top() - 4));
        }
        // The toolbars and the progress bar keep their built geometry whatever the window size is.
        QCOMPARE(w.findChild<QToolBar*>("工具条1")->geometry(), QRect(3, 34, 1137, 28));
        QCOMPARE(w.findChild<QProgressBar*>("进度条1")->geometry(), QRect(304, 96, 232, 12));
    }

    void toolbarDispatch_data()
    {
        QTest::addColumn<QString>("toolbar");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("loggedIn");
        QTest::addColumn<QStringList>("rights"); // of the operator 店员
        QTest::addColumn<QString>("opened");     // "Window" or "Window modal"; empty: nothing
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("mode"); // the mode variable the button sets: "book", "card" or ""

        const QStringList none;
        // Every right except 图书入库, so the refusal in the row below comes from that one missing
        // right rather than from a lack of rights in general.
        QStringList allButStockIn = rightNames();
        allButStockIn.removeAll("图书入库");
        // Returns the row's QTestData so each row can be filled with chained <<.
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        // The two maintenance buttons open their windows modal even for an operator with no
        // rights.
        row("备份数据库") << "工具条3" << 0 << "店员" << none << "BackupWindow modal" << false << "";
        row("导入数据库") << "工具条3" << 1 << "店员" << none << "RestoreDatabase modal" << false << "";
        row("图书入库") << "工具条1" << 0 << "店员" << QStringList{"图书入库"} << "BookStockInWindow" << false
                        << "book";
        row("图书入库 refused") << "工具条1" << 0 << "店员" << allButStockIn << "" << true << "book";
        row("会员办卡") << "工具条1" << 1 << "店员" << QStringList{"会员办卡"} << "MemberCardWindow" << false
                        << "card";
        row("会员办卡 refused") << "工具条1" << 1 << "店员" << none << "" << true << "card";
        // 王五 is never added as an operator. The row expects neither a window nor a refusal box,
        // and the card mode stays 修改 because nothing opened.
        row("会员办卡 by a removed operator") << "工具条1" << 1 << "王五" << none << "" << false << "card";
        // Separator rows are given every right, so the fact that nothing opens cannot be explained
        // by a refusal.
        row("separator 1/2") << "工具条1" << 2 << "店员" << rightNames() << "" << false << "";
        row("租借图书") << "工具条1" << 3 << "店员" << none << "RentBooksWindow" << false << "";
        row("归还图书") << "工具条1" << 4 << "店员" << none << "ReturnBooksWindow" << false << "";
        row("separator 1/5") << "工具条1" << 5 << "店员" << rightNames() << "" << false << "";
        row("店内消费") << "工具条1" << 6 << "店员" << none << "InStoreSalesWindow" << false << "";
        row("会员充值") << "工具条1" << 7 << "店员" << none << "TopUpWindow" << false << "";
        row("租借方案") << "工具条2" << 0 << "店员" << QStringList{"租借方案"} << "RentalPlansWindow" << false
                        << "";
        // The income right alone does not grant the plans button.
        row("租借方案 refused to income only")
            << "工具条2" << 0 << "店员" << QStringList{"收入明细"} << "" << true << "";
        row("基础资料") << "工具条2" << 1 << "店员" << none << "BasicDataWindow modal" << false << "";
        row("租金设置") << "工具条2" << 2 << "店员" << QStringList{"租金设置"} << "RentSettingsWindow"
                        << false << "";
        row("租金设置 refused") << "工具条2" << 2 << "店员" << none << "" << true << "";
        row("separator 2/3") << "工具条2" << 3 << "店员" << rightNames() << "" << false << "";
        row("收入明细 with income only")
            << "工具条2" << 4 << "店员" << QStringList{"收入明细"} << "IncomeDetailsWindow" << false << "";
        row("收入明细 refused") << "工具条2" << 4 << "店员" << QStringList{"报警设置"} << "" << true << "";
        row("报警设置") << "工具条2" << 5 << "店员" << QStringList{"报警设置"} << "AlarmSettingsWindow"
                        << false << "";
        row("报警设置 refused") << "工具条2" << 5 << "店员" << QStringList{"收入明细"} << "" << true << "";
        row("报警设置 by a removed operator") << "工具条2" << 5 << "王五" << none << "" << false << "";
        row("separator 2/6") << "工具条2" << 6 << "店员" << rightNames() << "" << false << "";
        // The toolbar's actions run from 0 to 7, so index 8 gives a null action and goes straight
        // to dispatchToolbar.
        row("past the last button") << "工具条2" << 8 << "店员" << rightNames() << "" << false << "";
    }
    void toolbarDispatch()
    {
        QFETCH(QString, toolbar);
        QFETCH(int, index);
        QFETCH(QString, loggedIn);
        QFETCH(QStringList, rights);
        QFETCH(QString, opened);
        QFETCH(bool, refused);
        QFETCH(QString, mode);

        Shop shop;
        QList<Opening> log;
        registerStandIns(shop, &log);
        // 店员 is given the row's rights, but the row may log in as someone else (王五 is never
        // added).
        shop.addOperator("店员", "pw", rights);
        shop.loginAs(loggedIn);
        // Both modes are preset to 修改 so that a switch to 新增 shows, and rows that open nothing can
        // check that 修改 stayed.
        shop.ctx().bookStockInMode = "修改";
        shop.ctx().memberCardMode = "修改";
        MainWindow w(shop.ctx());
        w.show();
        BoxWatcher watcher;

        // A click on a button goes through the toolbar; a separator cannot be clicked, so its index
        // is handed to the dispatch directly.
        auto* bar = w.findChild<QToolBar*>(toolbar);
        // QList::value gives nullptr past the end, and that case takes the dispatchToolbar path
        // below.
        QAction* action = bar->actions().value(index);
        if (action && !action->isSeparator())
            action->trigger();
        else
            w.dispatchToolbar(toolbar, index);

        QCOMPARE(windowsOf(log), opened);
        QCOMPARE(watcher.texts(),
                 refused ? QStringList{"对不起，你没有操作权限，请联系老板！"} : QStringList());
        if (refused)
            QCOMPARE(watcher.boxes.first().icon, QMessageBox::Critical);
        // For example, in "会员办卡 refused" nothing opens, so memberCardMode must still read 修改. The
        // refusal happens before the mode is touched.
        const QString expectedMode = opened.isEmpty() ? "修改" : "新增";
        if (mode == "book") {
            QCOMPARE(shop.ctx().bookStockInMode, expectedMode);
            if (!log.isEmpty())
                QCOMPARE(log.first().bookStockInMode, QString("新增"));
        }
        if (mode == "card") {
            QCOMPARE(shop.ctx().memberCardMode, expectedMode);
            if (!log.isEmpty())
                QCOMPARE(log.first().memberCardMode, QString("新增"));
        }
    }

    void windowsNotBuiltDoNotOpen()
    {
        Shop shop;
        shop.loginAs("老板");
        MainWindow w(shop.ctx());
        w.show();
        BoxWatcher watcher;
        // Taken after show, so the main window itself counts as already there.
        const QList<QWidget*> before = QApplication::topLevelWidgets();
        for (const QString& bar : {QString("工具条3"), QString("工具条1"), QString("工具条2")}) {
            // Index 7 of 工具条2 would step away and open the login.
            for (int i = 0; i < 7; ++i) // not 工具条2's " 暂时离开"
                w.dispatchToolbar(bar, i);
        }
        for (int key = 1; key <= 7; ++key)
            w.dispatchHotkey(key);
        QCoreApplication::processEvents();
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY2(before.contains(widget) || !widget->isVisible(), qPrintable(widget->objectName()));
        QCOMPARE(watcher.boxes.size(), 0);
    }

    void hotkeysActOnlyWhileTheMainWindowIsActive()
    {
        Shop shop;
        QList<Opening> log;
        registerStandIns(shop, &log);
        shop.addOperator("店员", "pw", {"图书入库"});
        shop.loginAs("店员");
        MainWindow w(shop.ctx());
        w.show();
        QVERIFY(activate(&w));
        BoxWatcher watcher;

        // The toolbar opens RentBooksWindow non-modal, so it stays open and can be activated
        // below.
        pressKey(&w, Qt::Key_F3);
        QCOMPARE(windowsOf(log), QString("RentBooksWindow"));
        // The renting window is active now: F3 is its own key and opens nothing.
        QWidget* rent = findWindow("RentBooksWindow");
        QVERIFY(rent && activate(rent));
        // The press goes to the renting window, and the log must not grow: the main window acts on
        // keys only while it is itself active.
        pressKey(rent, Qt::Key_F3);
        QCOMPARE(log.size(), 1);

        // Activated twice in a row: still one action per key press.
        QVERIFY(activate(&w));
        QVERIFY(activate(&w));
        pressKey(&w, Qt::Key_F3);
        pressKey(&w, Qt::Key_F4);
        QCOMPARE(windowsOf(log), QString("RentBooksWindow, RentBooksWindow, ReturnBooksWindow"));

        // F7 matches no button: nothing opens and no box is shown.
        log.clear();
        QVERIFY(activate(&w));
        pressKey(&w, Qt::Key_F7);
        QCOMPARE(log.size(), 0);
        QCOMPARE(watcher.boxes.size(), 0);

        shop.ctx().bookStockInMode = "修改";
        shop.ctx().memberCardMode = "修改";
        // Unlike the toolbar button in toolbarDispatch, which opens it non-modal, F1 opens
        // BookStockInWindow modal.
        pressKey(&w, Qt::Key_F1);
        QCOMPARE(windowsOf(log), QString("BookStockInWindow modal"));
        QCOMPARE(log.first().bookStockInMode, QString("新增"));

        log.clear();
        QVERIFY(activate(&w));
        pressKey(&w, Qt::Key_F2); // 店员 may not issue cards
        QCOMPARE(log.size(), 0);
        QCOMPARE(watcher.texts(), QStringList{"对不起，你没有操作权限，请联系老板！"});
        // A refused press leaves the card mode as it was.
        QCOMPARE(shop.ctx().memberCardMode, QString("修改"));

        // The operator is switched without building a new main window, so rights are checked when
        // the key is pressed.
        shop.loginAs("老板");
        QVERIFY(activate(&w));
        pressKey(&w, Qt::Key_F2);
        // The keys reach the window whichever of its controls has the focus (F2 is no list edit).
        QVERIFY(activate(&w));
        // The presses are sent to the member list, not to the main window.
        pressKey(w.memberPage()->listView(), Qt::Key_F5);
        QVERIFY(activate(&w));
        pressKey(w.memberPage()->listView(), Qt::Key_F6);
        QVERIFY(activate(&w));
        pressKey(w.memberPage()->listView(), Qt::Key_F2);
        // The log is in press order: the boss's F2, then F5, F6, and F2 again, each card window
        // opened modal.
        QCOMPARE(windowsOf(log),
                 QString("MemberCardWindow modal, InStoreSalesWindow, TopUpWindow, MemberCardWindow modal"));
        QCOMPARE(log.first().memberCardMode, QString("新增"));
    }

    // Every toolbar button that has a key names it in its tooltip.
    void toolbarTooltipsNameTheirKeys()
    {
        // The window is never shown; the tooltips are checked as set up at construction.
        Shop shop;
        MainWindow w(shop.ctx());
        const QStringList expected{"撤销上一笔 (Ctrl+Z)", "重印上一张 (Ctrl+P)", "图书入库 (F1)",     "会员办卡 (F2)",
                                   "租借图书 (F3)",       "归还图书 (F4)",       "店内消费 (F5)",     "会员充值 (F6)",
                                   "交班 (Ctrl+J)",       "交班记录 (Ctrl+Shift+J)", "开始盘点 (F9)"};
        QStringList withKeys;
        // The tooltips are collected bar by bar and action by action, so the expected list is in
        // that order. 工具条4 is included here although theWindowAsDesigned does not check it.
        for (const char* bar : {"工具条3", "工具条1", "工具条2", "工具条4"}) {
            for (QAction* action : w.findChild<QToolBar*>(bar)->actions()) {
                if (action->toolTip().contains(QLatin1Char('(')))
                    withKeys << action->toolTip();
            }
        }
        QCOMPARE(withKeys, expected);
    }

    void startUpAndTheTimerAfterEachLogin()
    {
        Shop shop;
        shop.addOperator("店员", "pw", {});
        MainWindow w(shop.ctx());
        int ended = -1;
        // Ending the program is captured here instead of quitting; -1 means the callback was never
        // called.
        w.setProgramEnd([&](int code) { ended = code; });
        QSignalSpy loaded(&w, &MainWindow::listsLoaded);
        auto* timer = w.findChild<QTimer*>("时钟1");
        w.show();
        // Held in a unique_ptr so it can be destroyed right after startUp. That way its handler
        // cannot answer the later step-away login, which the away watcher handles.
        auto watcher = std::make_unique<BoxWatcher>();
        logInWhenAsked(*watcher, "老板", "boss");

        QElapsedTimer clock;
        clock.start();
        // startUp gives true after a successful login and false when the login is left (see
        // leavingTheLoginEndsTheProgram).
        QVERIFY(w.startUp());
        watcher.reset();
        QCOMPARE(panel(w, 0)->text(), QString("登陆用户:老板"));
        // The current operator holds the whole panel text, prefix included.
        QCOMPARE(shop.ctx().currentOperator, QString("登陆用户:老板"));
        QCOMPARE(panel(w, 1)->text(), QString("2014年10月9日"));
        // The system table is closed again once the login is done.
        QVERIFY(!shop.store().isOpen("system"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QCOMPARE(loaded.count(), 0);
        // The lists load on the first tick, about one second after the login. The 900 ms lower
        // bound allows for timer slack.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 3000);
        QVERIFY(clock.elapsed() >= 900);
        // After that tick the timer is stopped and its interval put back to 0. The wait below
        // confirms that no second load follows.
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->interval(), 0);
        QTest::qWait(1300); // one tick only
        QCOMPARE(loaded.count(), 1);

        // " 暂时离开": minimised while the login is shown; another operator logs in.
        BoxWatcher away;
        bool minimisedDuringLogin = false;
        away.onWindow("LoginWindow", [&](QWidget* login) {
            // Records whether the main window was minimised while the login was up; the two checks
            // after the trigger need this.
            minimisedDuringLogin = w.isMinimized();
            QVERIFY(login->isModal());
            auto* combo = login->findChild<QComboBox*>("组合框1");
            // Index 1 of the combo is chosen, where the first-login handler chose 老板 by name.
            combo->setCurrentIndex(1);
            Q_EMIT combo->activated(1);
            typeText(login->findChild<QLineEdit*>("编辑框1"), "pw", true);
        });
        clock.restart();
        // The eighth action of 工具条2, counting the separators at 3 and 6 in the captions checked in
        // theWindowAsDesigned.
        w.findChild<QToolBar*>("工具条2")->actions().at(7)->trigger();
        QVERIFY(minimisedDuringLogin);
        QVERIFY(!w.isMinimized());
        QCOMPARE(panel(w, 0)->text(), QString("登陆用户:店员"));
        // A new login starts the timer again, and the lists load a second time about a second
        // later.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 3000);
        QVERIFY(clock.elapsed() >= 900);
        // Stepping away and logging in again must not end the program.
        QCOMPARE(ended, -1);
        QVERIFY(!w.programEnded());
    }

    // Every table is checked with the lists after the first login, not when an action first uses
    // it: a zeroed log of changes is named then, not at the close, and once only.
    void damagedTablesAreNamedAtTheStart()
    {
        Shop shop;
        // The tables are closed so the two files can be overwritten. Each is filled with as many
        // zero bytes as it holds.
        QVERIFY(shop.store().closeAllTables());
        for (const char* file : {"audit.bbr", "kalirun.bbr"}) {
            QFile f(shop.store().filePath(file));
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            QVERIFY(size > 0);
            QCOMPARE(f.write(QByteArray(size, '\0')), size);
        }
        MainWindow w(shop.ctx());
        w.setProgramEnd([](int) {});
        QSignalSpy loaded(&w, &MainWindow::listsLoaded);
        w.show();
        BoxWatcher watcher;
        logInWhenAsked(watcher, "老板", "boss");
        QVERIFY(w.startUp());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        // The box names kalirun.bbr before audit.bbr, the opposite of the order in which they were
        // damaged.
        QCOMPARE(watcher.texts(), QStringList{"数据文件损坏：kalirun.bbr、audit.bbr"});
        // The same watcher logs in as the boss again. The second load must add no second box, so
        // the texts still hold one entry.
        w.stepAway();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, 5000);
        QCOMPARE(watcher.texts(), QStringList{"数据文件损坏：kalirun.bbr、audit.bbr"});
    }

    void closingTheLoginAfterSteppingAwayKeepsTheOperator()
    {
        Shop shop;
        shop.loginAs("老板");
        MainWindow w(shop.ctx());
        int ended = -1;
        w.setProgramEnd([&](int code) { ended = code; });
        QSignalSpy loaded(&w, &MainWindow::listsLoaded);
        w.show();
        BoxWatcher watcher;
        watcher.onWindow("LoginWindow", [](QWidget* login) {
            // The wrong password brings up the error box before the login is closed.
            typeText(login->findChild<QLineEdit*>("编辑框1"), "wrong", true);
            login->close();
        });
        // Closing the login here keeps the boss logged in. At start-up, closing it ends the
        // program (see leavingTheLoginEndsTheProgram).
        w.stepAway();
        QCOMPARE(watcher.texts(), QStringList{"密码错误！"});
        QCOMPARE(shop.ctx().currentOperator, QString("登陆用户:老板"));
        QCOMPARE(ended, -1);
        QVERIFY(!w.isMinimized());
        // After this failed return, the timer is not started and no load follows.
        QVERIFY(!w.findChild<QTimer*>("时钟1")->isActive());
        QCOMPARE(loaded.count(), 0);
    }

    void leavingTheLoginEndsTheProgram_data()
    {
        QTest::addColumn<bool>("atStartUp");
        QTest::addColumn<bool>("quitButton");
        QTest::newRow("退出 at start-up") << true << true;
        QTest::newRow("close box at start-up") << true << false;
        // There is no close-box row after stepping away, because that case keeps the operator (see
        // the test above).
        QTest::newRow("退出 after stepping away") << false << true;
    }
    void leavingTheLoginEndsTheProgram()
    {
        QFETCH(bool, atStartUp);
        QFETCH(bool, quitButton);
        Shop shop;
        QList<Opening> log;
        registerStandIns(shop, &log);
        // Only the step-away row needs someone logged in beforehand.
        if (!atStartUp)
            shop.loginAs("老板");
        MainWindow w(shop.ctx());
        int ended = -1;
        w.setProgramEnd([&](int code) { ended = code; });
        w.show();
        BoxWatcher watcher;
        watcher.onWindow("LoginWindow", [quitButton](QWidget* login) {
            if (quitButton)
                login->findChild<QPushButton*>("按钮2")->click();
            else
                login->close();
        });
        if (atStartUp)
            QVERIFY(!w.startUp());
        else
            w.stepAway();
        QCOMPARE(ended, 0);
        QVERIFY(w.programEnded());
        // The system table is closed when the program ends.
        QVERIFY(!shop.store().isOpen("system"));
        QVERIFY(!w.findChild<QTimer*>("时钟1")->isActive());
        if (atStartUp)
            QCOMPARE(panel(w, 1)->text(), QString());
        // The program's end is no close of the main window: no backup is offered.
        w.close();
        QCOMPARE(log.size(), 0);
    }

    // The whole run of the program: start-up login, the event loop and every way it ends.
    void runningTheProgram_data()
    {
        // how lists the steps to take. A step-away run quits at the second login, and any run not
        // quitting or closing logs in with the boss's password.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("expectedWindows");
        QTest::newRow("退出 at start-up") << "quit" << QStringList();
        QTest::newRow("close box at start-up") << "close" << QStringList();
        QTest::newRow("closing the main window") << "login, close main" << QStringList{"BackupWindow"};
        QTest::newRow("退出 after stepping away") << "login, step away, quit" << QStringList();
    }
    void runningTheProgram()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, expectedWindows);
        Shop shop;
        QList<Opening> log;
        registerStandIns(shop, &log);
        BoxWatcher watcher;
        int logins = 0;
        watcher.onWindow("LoginWindow", [&](QWidget* login) {
            ++logins;
            // "quit" quits at the first login; "login, step away, quit" quits at the second.
            if (how == "quit" || (how.endsWith("quit") && logins == 2)) {
                login->findChild<QPushButton*>("按钮2")->click();
                return;
            }
            if (how == "close") {
                login->close();
                return;
            }
            // No operator is picked, so the combo's current one is used with the boss's password.
            typeText(login->findChild<QLineEdit*>("编辑框1"), "boss", true);
            // Queued so the main window is acted on only after the login has returned and the
            // event loop is running.
            QTimer::singleShot(0, [how] {
                auto* main = qobject_cast<MainWindow*>(findWindow("MainWindow"));
                QVERIFY(main);
                if (how.contains("step away"))
                    main->stepAway();
                else
                    main->close();
            });
        });
        watcher.onWindow("BackupWindow", [](QWidget* backup) { backup->close(); });

        // runMainWindow gives 0 for every way of ending listed in the data.
        QCOMPARE(runMainWindow(shop.ctx()), 0);
        QStringList opened;
        for (const Opening& o : log)
            opened << o.window;
        QCOMPARE(opened, expectedWindows);
        // Two logins only when stepping away, one for every other row.
        QCOMPARE(logins, how.contains("step away") ? 2 : 1);
        // When the run is over, no main window is left.
        QVERIFY(!findWindow("MainWindow"));
    }

    // Two counters on one shop on a server: what one writes shows in the other's lists by itself,
    // quietly, and a counter's own writes do not make it load again.
    void anotherCountersWriteRefreshesTheLists()
    {
        // Skipped when no test server is available.
        TW_REQUIRE_TEST_SERVER();
        TestDatabase db;
        QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
        QCOMPARE(createShopOnServer(db.conninfo(), "boss"), QString());
        QTemporaryDir a;
        QTemporaryDir b;
        // Both counters share one fixed clock, so dates match on both sides.
        auto clock = std::make_shared<FixedClock>(QDateTime(QDate(2014, 10, 9), QTime(10, 0)));
        AppContext counterA(a.path(), clock, db.conninfo());
        AppContext counterB(b.path(), clock, db.conninfo());
        counterA.currentOperator = operatorPrefix() + "老板";
        BoxWatcher boxes;
        auto* w = new MainWindow(counterA);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QSignalSpy loaded(w, &MainWindow::listsLoaded);
        // Started at 0 directly, without startUp or a login, so the lists load at once.
        w->findChild<QTimer*>("时钟1")->start(0);
        QTRY_COMPARE(loaded.count(), 1);
        QAbstractItemModel* members = w->memberPage()->listView()->model();
        QCOMPARE(members->rowCount(), 0);

        MemberCard card{"林晓", "女", "110", "139", "金卡", "3", "0", "30", "3", "100", "1", QDate(2014, 10, 9), true};
        // The write goes through counterB's own store. A's list must show it within 15 seconds
        // with no action taken in A.
        issueCard(counterB.store(), card, QDate(2014, 10, 9));
        QTRY_COMPARE_WITH_TIMEOUT(members->rowCount(), 1, 15000);
        bool shown = false;
        // Every column is scanned, since this test does not fix which column holds the name.
        for (int c = 0; c < members->columnCount(); ++c)
            shown = shown || members->index(0, c).data().toString() == "林晓";
        QVERIFY(shown);
        // The refresh reports nothing: the low balance (3) is not warned about again and again.
        QCOMPARE(boxes.boxes.size(), 0);
        QVERIFY(!findWindow("WarningsWindow"));
        w->close();
        // WA_DeleteOnClose deletes the window on close; closeAllWindows then clears anything else
        // left open.
        closeAllWindows();
    }

    void closingTheMainWindowOffersABackup()
    {
        Shop shop;
        QList<Opening> log;
        registerStandIns(shop, &log);
        shop.loginAs("老板");
        auto* w = new MainWindow(shop.ctx());
        w->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<MainWindow> guard(w);
        w->show();
        w->close();
        // The backup window is offered at the close, and it is not modal.
        QCOMPARE(windowsOf(log), QString("BackupWindow"));
        // The main window is deleted while the backup window stays up. The backup window has no
        // parent, so that deletion does not take it along.
        QTRY_VERIFY(!guard);
        QWidget* backup = findWindow("BackupWindow");
        QVERIFY(backup);
        QVERIFY(backup->parentWidget() == nullptr);
    }
};

QTEST_MAIN(TestShell)
#include "test_shell.moc"
