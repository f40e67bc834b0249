#pragma once

#include "platform/WindowRegistry.h"

namespace tw {

// The stock-take and supplier-list windows.
void registerStockWindows(WindowRegistry& registry);

} // namespace tw
