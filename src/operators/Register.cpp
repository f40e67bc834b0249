/*
 * Registers the operator windows by name in the window registry, each with a factory building it
 * from the app context. The audit log and login windows ignore the opener. The two maintenance
 * windows get the opener cast to a LoginWindow, and qobject_cast yields null for any other opener.
 */
#include "operators/AuditLogWindow.h"
#include "operators/LoginWindow.h"
#include "operators/NewUserWindow.h"
#include "operators/PasswordCheckWindow.h"
#include "platform/WindowRegistry.h"

namespace tw {

void registerOperatorWindows(WindowRegistry& registry)
{
    registry.add(QStringLiteral("AuditLogWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new AuditLogWindow(ctx); });
    registry.add(QStringLiteral("LoginWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new LoginWindow(ctx); });
    // The maintenance windows act on the operator chosen in the login window that opens them.
    registry.add(QStringLiteral("PasswordCheckWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        // With a null login window, verify still runs, but a removal does nothing and an edit
        // window opens without loading an operator.
        return new PasswordCheckWindow(ctx, qobject_cast<LoginWindow*>(opener));
    });
    registry.add(QStringLiteral("NewUserWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        return new NewUserWindow(ctx, qobject_cast<LoginWindow*>(opener));
    });
}

} // namespace tw
