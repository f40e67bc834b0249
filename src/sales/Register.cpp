#include "platform/WindowRegistry.h"

namespace tw {

void registerSalesWindows(WindowRegistry& registry)
{
    Q_UNUSED(registry);
}

} // namespace tw
