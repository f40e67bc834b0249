#include "platform/WindowRegistry.h"

namespace tw {

void registerDeskWindows(WindowRegistry& registry)
{
    Q_UNUSED(registry);
}

} // namespace tw
