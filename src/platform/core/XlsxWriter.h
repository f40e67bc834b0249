#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

// Column letters of a worksheet: 0 -> "A", 25 -> "Z", 26 -> "AA".
QString columnLetters(int column);

// Writes a new workbook with one sheet: the titles in row 1, then one row per list row, every cell
// as text. Rows are pulled one at a time (libxlsxwriter's constant-memory mode), so a list of
// 100,000 rows is never copied. The file is written whole or not at all, readable by its owner only
// (0600); the caller checks the target first (checkOutputTarget). Returns an error text, empty on
// success.
QString writeListWorkbook(const QString& path, const QStringList& titles, int rowCount,
                          const std::function<QString(int row, int column)>& cell);

} // namespace tw
