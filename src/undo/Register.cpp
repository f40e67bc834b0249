/*
 * Registers the void window under its name, building each one with the opener's top-level window
 * as parent when there is an opener.
 */
#include "platform/WindowRegistry.h"
#include "undo/VoidLastActionWindow.h"

namespace tw {

void registerUndoWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("VoidLastActionWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new VoidLastActionWindow(ctx, opener ? opener->window() : nullptr);
    });
}

} // namespace tw
