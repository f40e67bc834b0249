/*
 * Registers the two reservation windows by name; each factory makes a new window and ignores the
 * parent widget it is given.
 */
#include "reservations/OverdueCallsWindow.h"
#include "reservations/ReservationListWindow.h"
#include "platform/WindowRegistry.h"

namespace tw {

void registerReservationWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("ReservationListWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new ReservationListWindow(ctx); });
    registry.add(QStringLiteral("OverdueCallsWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new OverdueCallsWindow(ctx); });
}

} // namespace tw
