#include "platform/WindowRegistry.h"

namespace tw {

void registerMainWindows(WindowRegistry& registry)
{
    Q_UNUSED(registry);
}

} // namespace tw
