#pragma once

#include <QString>
#include <QStringList>

namespace tw {

class AppContext;

// The ten rights in the order of `system` fields 3 to 12, named by their captions.
QStringList rightNames();
// The `system` field of a right (3..12); 0 for an unknown name.
int rightField(const QString& right);

enum class RightCheck {
    NoOperator, // the logged-in name has no `system` record: the action silently does not happen
    Refused,    // the operator lacks the right
    Allowed,
};

// Reads the operator's record afresh at every check.
RightCheck checkRightIn(AppContext& ctx, const QString& right);

} // namespace tw
