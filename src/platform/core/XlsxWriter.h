#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <functional>

namespace tw {

// Column letters of a worksheet: 0 -> "A", 25 -> "Z", 26 -> "AA".
QString columnLetters(int column);

// What the cells of one column of a list are. Text columns (names, ID numbers, barcodes, phone
// numbers, dates) go into a sheet as text, whatever their cells look like. The cells of a number
// column (money, counts, points) are a number between the column's prefix and suffix ("￥129.3",
// "3本", "120"): they go in as numbers, shown with the prefix, the suffix and the decimals of the
// list's text, so that the sheet shows what the list shows and sums them. A cell of a number column
// that is not so written ("已删除", "-", "007") stays text.
struct SheetColumn
{
    QString title;
    bool number = false;
    QString prefix = {};
    QString suffix = {};
};

// The number a cell of a number column holds, when it holds one as the list writes it: the prefix,
// an optional minus, digits without a leading zero, optionally a point and digits (at most 15 digits
// in all, the precision of a sheet's numbers), the suffix. *decimals gets the digits after the point.
bool sheetNumber(const SheetColumn& column, const QString& text, double* value, int* decimals);

// The display format of a number column's cells with that many decimals: the prefix and the suffix as
// literal text around the number, on negative numbers too ("￥-5" as the list writes it).
QString sheetNumberFormat(const SheetColumn& column, int decimals);

// Writes a new workbook with one sheet: the titles in row 1, then one row per list row, every cell
// as text, or as a number where its column is a number column and it holds one. Rows are pulled one at a time (libxlsxwriter's constant-memory mode), so a list of
// 100,000 rows is never copied. The file is written whole or not at all, readable by its owner only
// (0600); the caller checks the target first (checkOutputTarget). Returns an error text, empty on
// success.
QString writeListWorkbook(const QString& path, const QList<SheetColumn>& columns, int rowCount,
                          const std::function<QString(int row, int column)>& cell);
// The same with every column a text column.
QString writeListWorkbook(const QString& path, const QStringList& titles, int rowCount,
                          const std::function<QString(int row, int column)>& cell);

} // namespace tw
