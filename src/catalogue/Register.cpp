/*
 * Registers a factory for each catalogue window under its class name, so other code can open these
 * windows by name through the registry. Every factory parents the new window to whatever ownerFor
 * returns for the opener. The two editing windows are also connected back to the list window they
 * were opened from, so a save refills that list without the caller connecting anything.
 */
#include "catalogue/BasicDataWindow.h"
#include "catalogue/BookStockInWindow.h"
#include "catalogue/CatalogueCommon.h"
#include "catalogue/NewRentSettingWindow.h"
#include "catalogue/NewRentalPlanWindow.h"
#include "catalogue/RentSettingsWindow.h"
#include "catalogue/RentalPlansWindow.h"
#include "platform/WindowRegistry.h"

namespace tw {

void registerCatalogueWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("BookStockInWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new BookStockInWindow(ctx, ownerFor(opener));
    });
    registry.add(QStringLiteral("BasicDataWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new BasicDataWindow(ctx, ownerFor(opener));
    });
    registry.add(QStringLiteral("RentalPlansWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new RentalPlansWindow(ctx, ownerFor(opener));
    });
    registry.add(QStringLiteral("NewRentalPlanWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        auto* window = new NewRentalPlanWindow(ctx, ownerFor(opener));
        // opener->window() is the top-level window that holds the opener, so a button inside the
        // plans list still counts. A null opener, or an opener in any other window, means no
        // connection is made, and the new window saves without refreshing a list.
        if (auto* plans = qobject_cast<RentalPlansWindow*>(opener ? opener->window() : nullptr))
            QObject::connect(window, &NewRentalPlanWindow::saved, plans, &RentalPlansWindow::fillList);
        return window;
    });
    registry.add(QStringLiteral("RentSettingsWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new RentSettingsWindow(ctx, ownerFor(opener));
    });
    registry.add(QStringLiteral("NewRentSettingWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        auto* window = new NewRentSettingWindow(ctx, ownerFor(opener));
        if (auto* rents = qobject_cast<RentSettingsWindow*>(opener ? opener->window() : nullptr))
            QObject::connect(window, &NewRentSettingWindow::saved, rents, &RentSettingsWindow::fillList);
        return window;
    });
}

} // namespace tw
