#pragma once

class QAbstractItemView;
class QWidget;

namespace tw {

// Writes what a list view shows into a new workbook (titles in row 1, then every row in list
// order, each cell as the text shown) in a temporary folder and opens it in the desktop's
// spreadsheet program. Never saves over a user's file. When the workbook cannot be written or no
// program opens it, an error box says so. Returns true when the workbook was handed to the user.
bool ExportListToExcel(QWidget* parent, QAbstractItemView* view);

} // namespace tw
