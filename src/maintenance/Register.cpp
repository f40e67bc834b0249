#include "maintenance/BackupWindow.h"
#include "maintenance/Restore.h"
#include "platform/WindowRegistry.h"

#include <QCoreApplication>

namespace tw {

void registerMaintenanceWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("BackupWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new BackupWindow(ctx); });
    // The restore has no window of its own: after a restore that changed the data folder the
    // program ends, so that the next start reads the restored files.
    registry.add(QStringLiteral("RestoreDatabase"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        if (RestoreDatabase(opener, ctx))
            QCoreApplication::exit(0);
        return nullptr;
    });
}

} // namespace tw
