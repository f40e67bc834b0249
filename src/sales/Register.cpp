/*
 * Registers the three sales windows under their class names, each with a factory that builds it.
 */
#include "platform/WindowRegistry.h"
#include "sales/InStoreSalesWindow.h"
#include "sales/IncomeDetailsWindow.h"
#include "sales/PurchaseQuantityWindow.h"

namespace tw {

void registerSalesWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("InStoreSalesWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new InStoreSalesWindow(ctx); });
    registry.add(QStringLiteral("PurchaseQuantityWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new PurchaseQuantityWindow(ctx, opener);
    });
    registry.add(QStringLiteral("IncomeDetailsWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new IncomeDetailsWindow(ctx); });
}

} // namespace tw
