#pragma once

#include "platform/core/AppContext.h"

namespace tw {

// Shows the main window (which asks for the login) and runs the program until its last window
// closes. Returns the exit code.
int runMainWindow(AppContext& ctx);

} // namespace tw
