#include "platform/WindowRegistry.h"

namespace tw {

void registerMemberWindows(WindowRegistry& registry)
{
    Q_UNUSED(registry);
}

} // namespace tw
