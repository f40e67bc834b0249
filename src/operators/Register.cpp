#include "platform/WindowRegistry.h"

namespace tw {

void registerOperatorWindows(WindowRegistry& registry)
{
    Q_UNUSED(registry);
}

} // namespace tw
