#include "platform/WindowRegistry.h"

namespace tw {

void registerCatalogueWindows(WindowRegistry& registry)
{
    Q_UNUSED(registry);
}

} // namespace tw
