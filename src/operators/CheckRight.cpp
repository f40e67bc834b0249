/*
 * Wraps checkRightIn for a window: failures inside safely give false, a refused right shows the
 * refusal box first, and only Allowed gives true.
 */
#include "operators/CheckRight.h"

#include "operators/core/Rights.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"

namespace tw {

bool CheckRight(QWidget* parent, AppContext& ctx, const QString& right)
{
    // Stays NoOperator, and so gives false with no box, when safely does not complete the check.
    RightCheck result = RightCheck::NoOperator;
    if (!safely(parent, [&] { result = checkRightIn(ctx, right); }))
        return false;
    if (result == RightCheck::Refused)
        MessageBox::error(parent, QStringLiteral("对不起，你没有操作权限，请联系老板！"));
    return result == RightCheck::Allowed;
}

} // namespace tw
