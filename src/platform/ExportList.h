#pragma once

#include <QString>

class QAbstractItemView;
class QDateTime;
class QWidget;

namespace tw {

// The lasting place of exported lists: "Tarnwick导出" in the user's documents folder.
QString exportFolder();

// The name a list is exported under: the tab it sits on or the caption of its window.
QString exportListName(const QAbstractItemView* view);

// Writes what a list view shows into a new workbook (titles in row 1, then every row in list
// order, each cell as the text shown, or as a number shown the same way in the columns the list
// declares number columns) in the export folder, named after the list and the time,
// and opens it in the desktop's spreadsheet program. Never writes over an existing file. When no
// program opens it, an information box names the file; when it cannot be written, an error box
// says why and no file is left behind. Returns true when the workbook was written.
bool ExportListToExcel(QWidget* parent, QAbstractItemView* view);

} // namespace tw
