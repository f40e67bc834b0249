#pragma once

#include <functional>

class QLineEdit;

namespace tw {

class ListView;

// Space in the empty scan box runs the handler (ticking the selected row, as Enter there does)
// instead of typing a blank.
void onSpaceInEmptyBox(QLineEdit* box, std::function<void()> handler);
// Makes the row the list's current and only selected row and shows it.
void selectListRow(ListView* list, int row);

} // namespace tw
