#pragma once

#include "config/AppContext.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QShortcut;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;

namespace tw {

class ListPage;

// The first window of the program: three toolbars that open every other window, the status bar
// with the logged-in operator and the date, the three working lists, the hotkeys F1 to F7 while it
// is the active window, and the one-shot list load after each login.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);

    // Asks for the login at start-up, then writes today's date. False when the login was left
    // without logging in: the program ends.
    bool startUp();

    // A click on the button at `index` (separators count) of the toolbar named `toolbar`.
    void dispatchToolbar(const QString& toolbar, int index);
    // The hotkeys F1 (1) to F7 (7).
    void dispatchHotkey(int number);
    // " 暂时离开": minimise and ask for a login.
    void stepAway();

    // Shows the window: at its design place and size where the screen leaves a margin round it,
    // maximised on a smaller screen (a 1366x768 laptop), so that no part of it lies off the screen.
    void showOnScreen();
    // True when a screen with that much room for windows gets the window maximised.
    static bool maximisedOn(const QSize& available);

    // How the program ends (exit code); by default it leaves the event loop.
    void setProgramEnd(std::function<void(int)> end) { m_programEnd = std::move(end); }
    bool programEnded() const { return m_programEnded; }

    ListPage* memberPage() const { return m_memberPage; }
    ListPage* rentalPage() const { return m_rentalPage; }
    ListPage* bookPage() const { return m_bookPage; }

Q_SIGNALS:
    // The timer's one load of the three lists after a login has run.
    void listsLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QToolBar* makeToolBar(const QString& name, const QStringList& captions, const QRect& geometry);
    void placeForClientSize(int width, int height);
    void openLogin();
    void loggedIn();
    void endProgram();
    void loadLists();
    void checkTables();
    void refreshChangedLists();
    // The red lines of the receipt printer ("打印机状态") and the server ("服务器状态") in the status
    // bar, shown while their trouble lasts.
    void addStatusLines();
    void showStatusLine(const QString& name, const QString& text);
    void openAuditLog();
    void openVoidLastAction();
    // "交班" (Ctrl+J): the cash-up of this counter's open shift; once it is ended, the next operator
    // logs in. "交班记录" (Ctrl+Shift+J): the boss's list of shifts.
    void cashUp();
    void openShiftList();
    // The status bar's "未开班", from the shop's setting and this counter's open shift.
    void showShiftState();
    void reprintReceipt();
    // "开钱箱": the boss opens the cash drawer without a sale; the log keeps who and when.
    void openCashDrawerByHand();
    // CheckRight (when a right is named), then the mode variable, then the window.
    void openGuarded(const QString& right, QString* mode, const QString& className, bool modal);

    AppContext& m_ctx;
    QToolBar* m_toolBar3;
    QToolBar* m_toolBar1;
    QToolBar* m_toolBar2;
    QToolBar* m_toolBar4;
    QStatusBar* m_statusBar;
    QLabel* m_operatorPanel;
    QLabel* m_datePanel;
    QLabel* m_shiftPanel;
    QTabWidget* m_tabs;
    QProgressBar* m_progress;
    QLabel* m_loading;
    QLabel* m_hotkeyLabel;
    QTimer* m_timer;
    QTimer* m_changes = nullptr; // several counters on one shop: looks for their changes
    ListPage* m_memberPage;
    ListPage* m_rentalPage;
    ListPage* m_bookPage;
    QList<QShortcut*> m_hotkeys;
    std::function<void(int)> m_programEnd;
    bool m_programEnded = false;
    bool m_tablesChecked = false; // every table made ready once, after the first login
};

// Shows the main window (which asks for the login) and runs the program until its last window
// closes. Returns the exit code.
int runMainWindow(AppContext& ctx);

} // namespace tw
