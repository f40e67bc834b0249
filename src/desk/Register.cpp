/*
 * Registers the three desk windows under their class names. The renting and returning windows are
 * created without a parent and ignore the opener; the damage window takes the opener as its
 * parent.
 */
#include "desk/DamageCompensationWindow.h"
#include "desk/RentBooksWindow.h"
#include "desk/ReturnBooksWindow.h"
#include "platform/WindowRegistry.h"

namespace tw {

void registerDeskWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("RentBooksWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new RentBooksWindow(ctx); });
    registry.add(QStringLiteral("ReturnBooksWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new ReturnBooksWindow(ctx); });
    registry.add(QStringLiteral("DamageCompensationWindow"),
                 [](AppContext& ctx, QWidget* opener) -> QWidget* {
                     return new DamageCompensationWindow(ctx, opener);
                 });
}

} // namespace tw
