#include "maintenance/BackupWindow.h"
#include "platform/WindowRegistry.h"

namespace tw {

void registerMaintenanceWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("BackupWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new BackupWindow(ctx); });
}

} // namespace tw
