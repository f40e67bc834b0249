#include "main/MainWindow.h"

namespace tw {

int runMainWindow(AppContext& ctx)
{
    Q_UNUSED(ctx);
    return 0;
}

} // namespace tw
