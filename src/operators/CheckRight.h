#pragma once

#include "config/AppContext.h"

class QWidget;

namespace tw {

// The permission check before a guarded action. Reads the logged-in operator's record afresh:
// no record of that name -> false, silently; the right missing -> the refusal box, false.
bool CheckRight(QWidget* parent, AppContext& ctx, const QString& right);

} // namespace tw
