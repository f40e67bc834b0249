#pragma once

#include "platform/ListView.h"
#include "platform/Window.h"

namespace tw {

// "警告提醒": low balances, overdue rentals and low stock found by the main window's full reloads.
// One window at a time, owned by the main window; its rows accumulate while it stays open and a
// closed window starts empty the next time.
class WarningsWindow : public Window
{
    Q_OBJECT
public:
    WarningsWindow(AppContext& ctx, QWidget* mainWindow);

    // The open warnings window of this main window, created (and shown) when there is none.
    static WarningsWindow* instance(AppContext& ctx, QWidget* mainWindow);
    // Adds warning rows at the top, the last of the batch on top, and shows the window in front,
    // as the active window. Nothing happens for an empty batch.
    static void report(AppContext& ctx, QWidget* mainWindow, const QList<QStringList>& rowsInFoundOrder);

    ListView* listView() const { return m_list; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openMemberOrBook();

    ListView* m_list;
    bool m_closing = false;
};

} // namespace tw
