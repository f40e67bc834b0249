#include "stock/StockTakeWindow.h"
#include "stock/StockWindows.h"
#include "stock/SupplierImportWindow.h"

namespace tw {

namespace {
// A window opened from a modal window belongs to it, else it would be blocked by it.
QWidget* ownerFor(QWidget* opener)
{
    QWidget* window = opener ? opener->window() : nullptr;
    return window && window->isModal() ? window : nullptr;
}
} // namespace

void registerStockWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("StockTakeWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new StockTakeWindow(ctx, ownerFor(opener));
    });
    registry.add(QStringLiteral("SupplierImportWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new SupplierImportWindow(ctx, ownerFor(opener));
    });
}

} // namespace tw
