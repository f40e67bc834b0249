#include "platform/WindowRegistry.h"

namespace tw {

void registerMaintenanceWindows(WindowRegistry& registry)
{
    Q_UNUSED(registry);
}

} // namespace tw
