#include "main/MainWindow.h"

#include "config/ReceiptSettings.h"
#include "config/ShopOptions.h"
#include "operators/core/AuditLog.h"
#include "operators/core/Operators.h"
#include "platform/ReceiptPrinter.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/StatusLines.h"

#include "main/ListPages.h"
#include "operators/CheckRight.h"
#include "operators/LoginWindow.h"
#include "platform/Window.h"
#include "platform/core/Conversions.h"
#include "shifts/core/Shifts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

namespace tw {

namespace {
const QString toolBar1Name()
{
    return QStringLiteral("工具条1");
}
const QString toolBar2Name()
{
    return QStringLiteral("工具条2");
}
const QString toolBar3Name()
{
    return QStringLiteral("工具条3");
}
const QString toolBar4Name()
{
    return QStringLiteral("工具条4");
}
} // namespace

MainWindow::MainWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_programEnd([](int code) { QCoreApplication::exit(code); })
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tarnwick2015 v4.2 正式版"));
    pressButtonsWithEnter();

    // An empty caption is a separator; separators count in the index a toolbar reports.
    m_toolBar3 = makeToolBar(toolBar3Name(),
                             {QStringLiteral("备份数据库"), QStringLiteral("导入数据库"), QString(),
                              QStringLiteral("操作日志"), QString(), QStringLiteral("撤销上一笔"),
                              QString(), QStringLiteral("预约列表"), QStringLiteral("逾期催还"), QString(),
                              QStringLiteral("重印上一张"), QStringLiteral("开钱箱")},
                             QRect(3, 6, 1137, 28));
    m_toolBar1 = makeToolBar(toolBar1Name(),
                             {QStringLiteral(" 图书入库(F1)"), QStringLiteral(" 会员办卡(F2)"), QString(),
                              QStringLiteral(" 租借图书(F3)"), QStringLiteral(" 归还图书(F4)"), QString(),
                              QStringLiteral(" 店内消费(F5)"), QStringLiteral(" 会员充值(F6)")},
                             QRect(3, 34, 1137, 28));
    m_toolBar2 = makeToolBar(toolBar2Name(),
                             {QStringLiteral(" 租借方案"), QStringLiteral(" 基础资料"),
                              QStringLiteral(" 租金设置"), QString(), QStringLiteral(" 收入明细"),
                              QStringLiteral(" 报警设置"), QString(), QStringLiteral(" 暂时离开")},
                             QRect(6, 60, 1066, 28));
    // The shift's cash-up and the stock-take, on the free end of the row of the second toolbar.
    m_toolBar4 = makeToolBar(toolBar4Name(),
                             {QStringLiteral(" 交班"), QStringLiteral(" 交班记录"), QStringLiteral(" 开始盘点(F9)")},
                             QRect(800, 60, 332, 28));
    const QList<QAction*> shiftActions = m_toolBar4->actions().mid(0, 2);
    shiftActions.value(0)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    shiftActions.value(1)->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
    for (QAction* action : shiftActions) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // Each button with a key names it in its tooltip: "撤销上一笔 (Ctrl+Z)", "图书入库 (F1)".
    const std::pair<const char*, QKeySequence> buttonKeys[] = {
        {"撤销上一笔", QKeySequence(Qt::CTRL | Qt::Key_Z)},  {"重印上一张", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"图书入库(F1)", QKeySequence(Qt::Key_F1)},          {"会员办卡(F2)", QKeySequence(Qt::Key_F2)},
        {"租借图书(F3)", QKeySequence(Qt::Key_F3)},          {"归还图书(F4)", QKeySequence(Qt::Key_F4)},
        {"店内消费(F5)", QKeySequence(Qt::Key_F5)},          {"会员充值(F6)", QKeySequence(Qt::Key_F6)},
        {"交班", QKeySequence(Qt::CTRL | Qt::Key_J)},        {"交班记录", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J)},
        {"开始盘点(F9)", QKeySequence(Qt::Key_F9)}};
    for (const auto& [name, key] : buttonKeys) {
        if (auto* action = findChild<QAction*>(QString::fromUtf8(name))) {
            QString caption = action->iconText().trimmed();
            caption.remove(QRegularExpression(QStringLiteral("\\(F\\d\\)$")));
            action->setToolTip(caption + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
                               QLatin1Char(')'));
        }
    }

    m_hotkeyLabel = new QLabel(this);
    m_hotkeyLabel->setObjectName(QStringLiteral("标签1"));
    m_hotkeyLabel->setGeometry(480, 8, 40, 16);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("高级选择夹1"));
    m_tabs->setGeometry(1, 89, 1131, 536);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("进度条1"));
    m_progress->setGeometry(304, 96, 232, 12);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_loading = new QLabel(this);
    m_loading->setObjectName(QStringLiteral("透明标签1"));
    m_loading->setGeometry(543, 94, 353, 16);
    m_loading->setAttribute(Qt::WA_TranslucentBackground);

    ListPageHost host;
    host.ctx = &m_ctx;
    host.mainWindow = this;
    host.progress = m_progress;
    host.loading = m_loading;
    m_memberPage = createMemberListPage(host, m_tabs);
    m_rentalPage = createRentalListPage(host, m_tabs);
    m_bookPage = createBookListPage(host, m_tabs);
    m_tabs->addTab(m_memberPage, QStringLiteral(" 会员列表"));
    m_tabs->addTab(m_rentalPage, QStringLiteral("查询中心"));
    m_tabs->addTab(m_bookPage, QStringLiteral(" 图书仓库"));
    // The progress bar and the loading text sit on the row of the tabs.
    m_progress->raise();
    m_loading->raise();

    // The operator (panel 0) and today's date (panel 1). The bar sits at the bottom of the window,
    // where a status bar belongs, rather than over the top toolbar.
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("状态条1"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->setAutoFillBackground(true);
    m_operatorPanel = new QLabel(m_statusBar);
    m_datePanel = new QLabel(m_statusBar);
    m_statusBar->addWidget(m_operatorPanel, 1);
    m_statusBar->addWidget(m_datePanel);
    m_statusBar->raise();
    // "未开班" while a shop that counts floats has no shift of this operator open on this counter.
    m_shiftPanel = new QLabel(m_statusBar);
    m_shiftPanel->setObjectName(QStringLiteral("班次"));
    m_statusBar->addPermanentWidget(m_shiftPanel);
    addStatusLines();

    // Stopped (period 0) until a login sets it to one second; it loads the lists once.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("时钟1"));
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &MainWindow::loadLists);
    if (m_ctx.store().shared()) {
        m_changes = new QTimer(this);
        m_changes->setObjectName(QStringLiteral("时钟2"));
        m_changes->setInterval(1000);
        connect(m_changes, &QTimer::timeout, this, &MainWindow::refreshChangedLists);
    }

    // F1 to F7 belong to this window only while it is the active window; any other window gets the
    // keys as usual. A held key does not repeat the action.
    for (int i = 0; i < 7; ++i) {
        auto* key = new QShortcut(QKeySequence(Qt::Key_F1 + i), this);
        key->setContext(Qt::WindowShortcut);
        key->setAutoRepeat(false);
        connect(key, &QShortcut::activated, this, [this, i] { dispatchHotkey(i + 1); });
        m_hotkeys.append(key);
    }

    // F9 starts or takes up a stock-take, as the button does.
    auto* stockTakeKey = new QShortcut(QKeySequence(Qt::Key_F9), this);
    stockTakeKey->setObjectName(QStringLiteral("开始盘点快捷键"));
    stockTakeKey->setContext(Qt::WindowShortcut);
    stockTakeKey->setAutoRepeat(false);
    connect(stockTakeKey, &QShortcut::activated, this,
            [this] { openGuarded(QStringLiteral("图书入库"), nullptr, QStringLiteral("StockTakeWindow"), false); });

    // Ctrl+Z voids the counter's last action, as the button does.
    auto* voidKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    voidKey->setObjectName(QStringLiteral("撤销上一笔快捷键"));
    voidKey->setContext(Qt::WindowShortcut);
    voidKey->setAutoRepeat(false);
    connect(voidKey, &QShortcut::activated, this, &MainWindow::openVoidLastAction);

    // Ctrl+P prints the session's last receipt again, as "重印上一张" does.
    auto* reprintKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    reprintKey->setObjectName(QStringLiteral("重印上一张快捷键"));
    reprintKey->setContext(Qt::WindowShortcut);
    reprintKey->setAutoRepeat(false);
    connect(reprintKey, &QShortcut::activated, this, &MainWindow::reprintReceipt);

    // Small enough for any screen, large enough that a list still shows a few rows with its header and
    // its scroll bar.
    setMinimumSize(640, 400);
    setGeometry(50, 50, 1143, 679);
    placeForClientSize(width(), height());
}

bool MainWindow::maximisedOn(const QSize& available)
{
    // The design place (50,50) and size, the same margin on the far sides, and a title bar.
    constexpr int margin = 50;
    constexpr int titleBar = 30;
    return available.width() < 1143 + 2 * margin || available.height() < 679 + 2 * margin + titleBar;
}

void MainWindow::showOnScreen()
{
    const QScreen* screen = this->screen();
    if (screen && maximisedOn(screen->availableSize()))
        showMaximized();
    else
        show();
}

QToolBar* MainWindow::makeToolBar(const QString& name, const QStringList& captions, const QRect& geometry)
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(name);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setGeometry(geometry);
    for (const QString& caption : captions) {
        if (caption.isEmpty()) {
            bar->addSeparator();
            continue;
        }
        QAction* action = bar->addAction(caption);
        // The button shows the icon text, which would otherwise be the caption trimmed.
        action->setIconText(caption);
        action->setObjectName(caption.trimmed());
    }
    connect(bar, &QToolBar::actionTriggered, this, [this, bar](QAction* action) {
        dispatchToolbar(bar->objectName(), int(bar->actions().indexOf(action)));
    });
    return bar;
}

void MainWindow::dispatchToolbar(const QString& toolbar, int index)
{
    if (toolbar == toolBar3Name()) {
        if (index == 0)
            m_ctx.openWindow(QStringLiteral("BackupWindow"), true, this);
        else if (index == 1)
            m_ctx.openWindow(QStringLiteral("RestoreDatabase"), true, this);
        else if (index == 3)
            openAuditLog();
        else if (index == 5)
            openVoidLastAction();
        else if (index == 7)
            m_ctx.openWindow(QStringLiteral("ReservationListWindow"), false, this);
        else if (index == 8)
            m_ctx.openWindow(QStringLiteral("OverdueCallsWindow"), false, this);
        else if (index == 10)
            reprintReceipt();
        else if (index == 11)
            openCashDrawerByHand();
    } else if (toolbar == toolBar1Name()) {
        if (index == 0)
            openGuarded(QStringLiteral("图书入库"), &m_ctx.bookStockInMode,
                        QStringLiteral("BookStockInWindow"), false);
        else if (index == 1)
            openGuarded(QStringLiteral("会员办卡"), &m_ctx.memberCardMode, QStringLiteral("MemberCardWindow"),
                        false);
        else if (index == 3)
            openGuarded({}, nullptr, QStringLiteral("RentBooksWindow"), false);
        else if (index == 4)
            openGuarded({}, nullptr, QStringLiteral("ReturnBooksWindow"), false);
        else if (index == 6)
            openGuarded({}, nullptr, QStringLiteral("InStoreSalesWindow"), false);
        else if (index == 7)
            openGuarded({}, nullptr, QStringLiteral("TopUpWindow"), false);
    } else if (toolbar == toolBar2Name()) {
        if (index == 0)
            openGuarded(QStringLiteral("租借方案"), nullptr, QStringLiteral("RentalPlansWindow"), false);
        else if (index == 1)
            openGuarded({}, nullptr, QStringLiteral("BasicDataWindow"), true);
        else if (index == 2)
            openGuarded(QStringLiteral("租金设置"), nullptr, QStringLiteral("RentSettingsWindow"), false);
        else if (index == 4)
            openGuarded(QStringLiteral("收入明细"), nullptr, QStringLiteral("IncomeDetailsWindow"), false);
        else if (index == 5)
            openGuarded(QStringLiteral("报警设置"), nullptr, QStringLiteral("AlarmSettingsWindow"), false);
        else if (index == 7)
            stepAway();
    } else if (toolbar == toolBar4Name()) {
        if (index == 0)
            cashUp();
        else if (index == 1)
            openShiftList();
        else if (index == 2)
            openGuarded(QStringLiteral("图书入库"), nullptr, QStringLiteral("StockTakeWindow"), false);
    }
}

void MainWindow::cashUp()
{
    auto openShift = [this](bool* open) {
        return safely(this, [&] { *open = openShiftOn(m_ctx.store(), counterName(m_ctx.dataDir())).has_value(); });
    };
    bool before = false;
    if (!openShift(&before) || !before)
        before = false;
    m_ctx.openWindow(QStringLiteral("CashUpWindow"), true, this);
    // The shift handed over, where the shop counts floats: the next operator logs in (and counts in
    // a float). Otherwise the count was one of the day's, and work goes on.
    bool after = true;
    if (before && shiftCashUpOn(m_ctx.settings()) && openShift(&after) && !after)
        stepAway();
    showShiftState();
}

void MainWindow::showShiftState()
{
    bool started = true;
    if (shiftCashUpOn(m_ctx.settings())) {
        safely(this, [&] {
            const std::optional<Shift> open = openShiftOn(m_ctx.store(), counterName(m_ctx.dataDir()));
            started = open && open->operatorName == m_ctx.operatorName();
        });
    }
    m_shiftPanel->setText(started ? QString() : QStringLiteral("未开班"));
}

void MainWindow::openShiftList()
{
    m_ctx.openWindow(QStringLiteral("ShiftListWindow"), false, this);
}

void MainWindow::openAuditLog()
{
    // The log shows what every operator deleted and changed: the boss's alone.
    if (m_ctx.operatorName() != bossName()) {
        MessageBox::error(this, QStringLiteral("只有老板可以查看操作日志"));
        return;
    }
    m_ctx.openWindow(QStringLiteral("AuditLogWindow"), false, this);
}

void MainWindow::reprintReceipt()
{
    reprintLastReceipt(this, readReceiptOptions(m_ctx.settings()), m_ctx.now());
}

void MainWindow::openCashDrawerByHand()
{
    // Cash out of the drawer without a sale: the boss's alone, and written in the log.
    if (m_ctx.operatorName() != bossName()) {
        MessageBox::error(this, QStringLiteral("只有老板可以打开钱箱"));
        return;
    }
    const ReceiptOptions options = readReceiptOptions(m_ctx.settings());
    if (!options.cashDrawer) {
        MessageBox::information(this, QStringLiteral("没有设置钱箱，请在小票设置中把钱箱设为“接打印机”"));
        return;
    }
    if (!openCashDrawerNow(this, options))
        return;
    safely(this, [this] {
        RecordStore& store = m_ctx.store();
        StoreAction action(store);
        logChange(store, {m_ctx.operatorName(), m_ctx.now()}, auditOpenCashDrawer(),
                  QStringLiteral("无销售打开钱箱"), QString());
        action.commit();
    });
}

void MainWindow::openVoidLastAction()
{
    // Who may void what is decided by the action itself: its own operator, or the boss.
    m_ctx.openWindow(QStringLiteral("VoidLastActionWindow"), true, this);
}

void MainWindow::dispatchHotkey(int number)
{
    switch (number) {
    case 1:
        openGuarded(QStringLiteral("图书入库"), &m_ctx.bookStockInMode, QStringLiteral("BookStockInWindow"),
                    true);
        break;
    case 2:
        openGuarded(QStringLiteral("会员办卡"), &m_ctx.memberCardMode, QStringLiteral("MemberCardWindow"),
                    true);
        break;
    case 3:
        openGuarded({}, nullptr, QStringLiteral("RentBooksWindow"), false);
        break;
    case 4:
        openGuarded({}, nullptr, QStringLiteral("ReturnBooksWindow"), false);
        break;
    case 5:
        openGuarded({}, nullptr, QStringLiteral("InStoreSalesWindow"), false);
        break;
    case 6:
        openGuarded({}, nullptr, QStringLiteral("TopUpWindow"), false);
        break;
    default: // F7 has no action
        break;
    }
}

void MainWindow::openGuarded(const QString& right, QString* mode, const QString& className, bool modal)
{
    if (!right.isEmpty() && !CheckRight(this, m_ctx, right))
        return;
    if (mode)
        *mode = modeAdd();
    m_ctx.openWindow(className, modal, this);
}

void MainWindow::stepAway()
{
    setWindowState(windowState() | Qt::WindowMinimized);
    openLogin();
    if (m_programEnded)
        return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool MainWindow::startUp()
{
    openLogin();
    if (m_programEnded)
        return false;
    if (m_ctx.currentOperator.isEmpty()) {
        endProgram();
        return false;
    }
    m_datePanel->setText(longDateText(m_ctx.today()));
    return true;
}

void MainWindow::openLogin()
{
    auto* login = new LoginWindow(m_ctx);
    connect(login, &LoginWindow::loggedIn, this, &MainWindow::loggedIn);
    connect(login, &LoginWindow::programEndRequested, this, &MainWindow::endProgram);
    login->setWindowModality(Qt::ApplicationModal);
    login->exec(); // deletes the window when it returns
}

void MainWindow::loggedIn()
{
    m_operatorPanel->setText(m_ctx.currentOperator);
    // Another operator's open shift is ended, and the float of this one's is counted.
    m_ctx.openWindow(QStringLiteral("ShiftLoginCheck"), true, this);
    showShiftState();
    m_timer->start(1000);
}

void MainWindow::endProgram()
{
    m_programEnded = true;
    if (m_programEnd)
        m_programEnd(0);
}

void MainWindow::addStatusLines()
{
    // The receipt printer's and the server's trouble, in red until it is over.
    for (const QString& name : {StatusLines::printerLine(), StatusLines::serverLine()}) {
        auto* line = new QLabel(m_statusBar);
        line->setObjectName(name);
        line->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        m_statusBar->insertWidget(0, line);
        showStatusLine(name, StatusLines::instance().text(name));
    }
    connect(&StatusLines::instance(), &StatusLines::changed, this, &MainWindow::showStatusLine);
}

void MainWindow::showStatusLine(const QString& name, const QString& text)
{
    if (auto* line = m_statusBar->findChild<QLabel*>(name)) {
        line->setText(text);
        line->setToolTip(text);
        line->setVisible(!text.isEmpty());
    }
}

void MainWindow::checkTables()
{
    // Every table is checked here, with the lists, rather than by the first action that uses it. The
    // lists' own tables are reported by the lists as they load; the others are named here at once.
    QStringList damaged;
    QStringList missing;
    safely(this, [&] {
        for (const StoreError& e : m_ctx.store().checkTables()) {
            if (e.fileName() == QLatin1String("people.bbr") || e.fileName() == QLatin1String("borrow.bbr") ||
                e.fileName() == QLatin1String("book.bbr"))
                continue;
            (e.kind() == StoreError::Kind::Missing ? missing : damaged) << e.fileName();
        }
    });
    if (!missing.isEmpty())
        MessageBox::error(this, QStringLiteral("数据文件丢失：") + missing.join(QStringLiteral("、")));
    if (!damaged.isEmpty())
        MessageBox::error(this, QStringLiteral("数据文件损坏：") + damaged.join(QStringLiteral("、")));
}

void MainWindow::loadLists()
{
    // Stopped first: a list load that waits for a box must not let the timer fire again.
    m_timer->stop();
    m_timer->setInterval(0);
    if (!m_tablesChecked) {
        m_tablesChecked = true;
        checkTables();
    }
    for (ListPage* page : {m_memberPage, m_rentalPage, m_bookPage})
        safely(this, [page] { page->reload(); });
    if (m_changes)
        m_changes->start();
    Q_EMIT listsLoaded();
}

void MainWindow::refreshChangedLists()
{
    // Only when the main window is the one in use: a list must not change under an open box.
    if (QApplication::activeModalWidget())
        return;
    QStringList changed = m_ctx.store().changedTables();
    // A connection found dead is tried again at once: a server that is still there is no loss.
    if (!m_ctx.store().serverConnected())
        changed += m_ctx.store().changedTables();
    // The server lost while the counter stands idle is told as an action's loss would be; once
    // this look or an action has made the connection again, the red line goes.
    if (!m_ctx.store().serverConnected())
        ServerLoss::lost(this, StoreError(StoreError::Kind::Unreachable, QString(), QString()).userMessage());
    else if (ServerLoss::isLost())
        ServerLoss::back();
    const std::pair<const char*, ListPage*> pages[] = {
        {"people", m_memberPage}, {"borrow", m_rentalPage}, {"book", m_bookPage}};
    for (const auto& [table, page] : pages) {
        if (changed.contains(QLatin1String(table)))
            safely(this, [page = page] { page->refresh(); });
    }
}

void MainWindow::placeForClientSize(int width, int height)
{
    // The status bar takes the bottom of the window and the tab control ends above it, so that no
    // row of a list and no scroll bar lies under the bar at any size. Each page places its list in
    // what the tab control leaves it (ListPage::resizeEvent).
    const int barHeight = qMax(20, m_statusBar->sizeHint().height());
    m_statusBar->setGeometry(0, height - barHeight, width, barHeight);
    m_tabs->setGeometry(1, 89, qMax(0, width - 7), qMax(0, height - barHeight - 89 - 2));
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeForClientSize(event->size().width(), event->size().height());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Offer a backup at every end of the program; the backup window outlives this one.
    if (!m_programEnded)
        m_ctx.openWindow(QStringLiteral("BackupWindow"), false, nullptr);
    event->accept();
}

int runMainWindow(AppContext& ctx)
{
    auto* window = new MainWindow(ctx);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MainWindow> guard(window);
    window->showOnScreen();
    // Before the event loop runs, the end of the program is startUp() answering false; leaving a
    // loop that is not running yet would leave the next one at once.
    window->setProgramEnd([](int) {});
    int code = 0;
    if (window->startUp()) {
        window->setProgramEnd([](int exitCode) { QCoreApplication::exit(exitCode); });
        code = QApplication::exec();
    }
    delete guard.data();
    return code;
}

} // namespace tw
