/*
 * Writes a list into an .xlsx workbook through libxlsxwriter, with one sheet holding a title row
 * and then rowCount rows whose cells come from the callback. Any failure is returned as text, and
 * an empty string means success.
 */
#include "main/core/XlsxWriter.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

namespace tw {

QString columnLetters(int column)
{
    QString letters;
    // Bijective base 26: column 0 gives n=1 and so "A". Column 26 gives n=27, so (27-1)%26=0
    // prepends "A", then n=(27-1)/26=1 prepends another "A", giving "AA".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(QLatin1Char('A').unicode() + (n - 1) % 26));
    return letters;
}

namespace {
// Excel keeps at most 32767 characters in a cell.
QByteArray cellText(const QString& text)
{
    return (text.size() > 32767 ? text.left(32767) : text).toUtf8();
}
} // namespace

QString writeListWorkbook(const QString& path, const QStringList& titles, int rowCount,
                          const std::function<QString(int row, int column)>& cell)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options = {};
    // In constant-memory mode libxlsxwriter flushes each row to a temporary file in tmpdir, so
    // rows must be written top to bottom, as the loops below do.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        return QStringLiteral("无法创建文件 %1").arg(path);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    if (!sheet) {
        workbook_close(workbook);
        return QStringLiteral("无法创建工作表");
    }
    const int columns = int(titles.size());
    for (int c = 0; c < columns; ++c) {
        const QByteArray t = cellText(titles.at(c));
        // Empty texts are skipped, so an empty title or cell leaves the cell blank rather than
        // holding an empty string.
        if (!t.isEmpty())
            worksheet_write_string(sheet, 0, lxw_col_t(c), t.constData(), nullptr);
    }
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QByteArray t = cellText(cell(r, c));
            if (!t.isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), t.constData(), nullptr);
        }
    }
    // The file is only really written at close, so this is where a failed write shows; the
    // workbook is freed either way.
    const lxw_error rc = workbook_close(workbook);
    if (rc != LXW_NO_ERROR)
        return QString::fromUtf8(lxw_strerror(rc));
    return {};
}

} // namespace tw
