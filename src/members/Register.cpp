#include "members/MemberCardWindow.h"
#include "members/RenewalDaysWindow.h"
#include "members/TopUpWindow.h"
#include "platform/WindowRegistry.h"

namespace tw {

void registerMemberWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("MemberCardWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new MemberCardWindow(ctx); });
    registry.add(QStringLiteral("TopUpWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new TopUpWindow(ctx); });
    // A renewal always belongs to the member card window that asks for it.
    registry.add(QStringLiteral("RenewalDaysWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        auto* card = qobject_cast<MemberCardWindow*>(opener);
        return card ? new RenewalDaysWindow(ctx, card) : nullptr;
    });
}

} // namespace tw
