/*
 * Registers factories for four main-side windows under their names, each taking the app context
 * and the widget that asks for the window. The settings windows are built new on every call.
 * WarningsWindow and AdvancedQueryWindow reuse an open window where one can be found, so repeated
 * opens bring that window forward instead of stacking copies.
 */
#include "main/AdvancedQueryWindow.h"
#include "main/AlarmSettingsWindow.h"
#include "main/ReceiptSettingsWindow.h"
#include "main/RentalListPage.h"
#include "main/WarningsWindow.h"
#include "platform/WindowRegistry.h"

#include <QApplication>

namespace tw {

namespace {
// The query page the range listing goes to: the opener's, else the one of any open main window.
RentalListPage* findRentalPage(QWidget* opener)
{
    // The opener's own top-level window is searched first, so a page in the same main window wins
    // over one in another main window.
    if (opener) {
        if (auto* page = opener->window()->findChild<RentalListPage*>())
            return page;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* page = top->findChild<RentalListPage*>())
            return page;
    }
    return nullptr;
}
} // namespace

void registerMainWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("AlarmSettingsWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new AlarmSettingsWindow(ctx); });
    registry.add(QStringLiteral("ReceiptSettingsWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new ReceiptSettingsWindow(ctx); });
    registry.add(QStringLiteral("WarningsWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return WarningsWindow::instance(ctx, opener ? opener->window() : nullptr);
    });
    registry.add(QStringLiteral("AdvancedQueryWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        if (RentalListPage* page = findRentalPage(opener))
            return page->openAdvancedQuery();
        // When no page is found anywhere, each call returns a new parentless window that nothing
        // keeps for reuse.
        return new AdvancedQueryWindow(ctx, nullptr);
    });
}

} // namespace tw
