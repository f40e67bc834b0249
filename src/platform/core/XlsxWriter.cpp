/*
 * Writes a list as a one-sheet .xlsx workbook through libxlsxwriter. Row 0 holds the column
 * titles, followed by rowCount rows taken from the cell callback in order. In a number column, a
 * text that sheetNumber accepts becomes a numeric cell whose format (sheetNumberFormat) shows the
 * same prefix, suffix and decimals; every other text stays a string, cut to Excel's cell limit.
 * The workbook is built in a temporary folder, read back, checked to be a zip archive, and only
 * then written to `path`. The result is empty on success, otherwise a reason in Chinese.
 */
#include "platform/core/XlsxWriter.h"

#include "store/OutputFiles.h"
#include "store/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace tw {

QString columnLetters(int column)
{
    QString letters;
    // Zero-based column to bijective base-26 letters: 0 is "A", 25 is "Z", 26 is "AA" (n=27 gives
    // 'A', then n=1 gives 'A'), and 701 is "ZZ".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(QLatin1Char('A').unicode() + (n - 1) % 26));
    return letters;
}

namespace {
// Excel keeps at most 32767 characters in a cell; a cut never splits a character in two.
QByteArray cellText(const QString& text)
{
    // The limit counts UTF-16 units; dropping a trailing high surrogate leaves 32766 units rather
    // than half a pair.
    if (text.size() <= 32767)
        return text.toUtf8();
    QString cut = text.left(32767);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut.toUtf8();
}

// Text shown as it is in a number format.
QString formatLiteral(const QString& text)
{
    // An empty prefix or suffix adds nothing to the format instead of an empty "" pair; quotes
    // inside are backslash-escaped.
    if (text.isEmpty())
        return {};
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

bool sheetNumber(const SheetColumn& column, const QString& text, double* value, int* decimals)
{
    const qsizetype around = column.prefix.size() + column.suffix.size();
    // The text must be strictly longer than prefix and suffix together, so at least one character
    // lies between them. With prefix "￥", "￥12.50" yields the number text "12.50".
    if (!column.number || text.size() <= around || !text.startsWith(column.prefix) ||
        !text.endsWith(column.suffix))
        return false;
    const QString number = text.mid(column.prefix.size(), text.size() - around);
    // Only plain decimals match: no leading zeros ("012"), no plus sign, exponent or bare trailing
    // dot. More than 15 digits across both parts stay text, since a double holds 15 significant
    // decimal digits exactly.
    static const QRegularExpression shape(QStringLiteral("^-?(0|[1-9][0-9]*)(?:\\.([0-9]+))?$"));
    const QRegularExpressionMatch match = shape.match(number);
    if (!match.hasMatch() || match.capturedLength(1) + match.capturedLength(2) > 15)
        return false;
    bool ok = false;
    const double v = number.toDouble(&ok);
    // "-0" would come back as 0, without its sign.
    if (!ok || (v == 0 && number.startsWith(QLatin1Char('-'))))
        return false;
    *value = v;
    *decimals = int(match.capturedLength(2));
    return true;
}

QString sheetNumberFormat(const SheetColumn& column, int decimals)
{
    const QString digits =
        decimals > 0 ? QStringLiteral("0.") + QString(decimals, QLatin1Char('0')) : QStringLiteral("0");
    const QString prefix = formatLiteral(column.prefix);
    const QString suffix = formatLiteral(column.suffix);
    // Two sections, positive then negative, put the minus after the prefix. Prefix "￥" with 2
    // decimals gives "￥"0.00;"￥"-0.00, so -3.5 shows as ￥-3.50.
    return prefix + digits + suffix + QLatin1Char(';') + prefix + QLatin1Char('-') + digits + suffix;
}

QString writeListWorkbook(const QString& path, const QStringList& titles, int rowCount,
                          const std::function<QString(int row, int column)>& cell)
{
    QList<SheetColumn> columns;
    // Columns from titles alone leave every other SheetColumn member at its default.
    for (const QString& title : titles)
        columns.append({title});
    return writeListWorkbook(path, columns, rowCount, cell);
}

QString writeListWorkbook(const QString& path, const QList<SheetColumn>& columns, int rowCount,
                          const std::function<QString(int row, int column)>& cell)
{
    // libxlsxwriter opens its file itself and is not asked how its writes went: the workbook is made
    // in a private temporary folder and then written out here, every write checked.
    QTemporaryDir staging;
    // The temporary folder and everything in it are removed when staging goes out of scope, on
    // every return path.
    if (!staging.isValid())
        return QStringLiteral("无法建立临时文件夹：") + staging.errorString();
    const QString made = staging.filePath(QStringLiteral("list.xlsx"));
    const QByteArray file = cFileName(made);
    const QByteArray tmp = cFileName(staging.path());
    // A sheet holds at most LXW_ROW_MAX rows and LXW_COL_MAX columns; a list beyond that is refused
    // rather than handed over with rows missing.
    if (qint64(rowCount) + 1 > LXW_ROW_MAX)
        return QStringLiteral("列表有%1行，超过了工作表最多能放的%2行").arg(rowCount).arg(LXW_ROW_MAX - 1);
    if (columns.size() > LXW_COL_MAX)
        return QStringLiteral("列表有%1列，超过了工作表最多能放的%2列").arg(columns.size()).arg(LXW_COL_MAX);
    lxw_workbook_options options = {};
    // Constant-memory mode makes libxlsxwriter flush each row as the next begins, which requires
    // writing row by row in order, as the loops below do; its temporary files go to the staging
    // folder.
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
    const int columnCount = int(columns.size());
    lxw_error written = LXW_NO_ERROR;
    // An empty text writes nothing and leaves a blank cell; once a write fails, the first error is
    // kept and later writes are skipped.
    auto putText = [&](int row, int column, const QString& text) {
        const QByteArray t = cellText(text);
        if (!t.isEmpty() && written == LXW_NO_ERROR)
            written =
                worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), t.constData(), nullptr);
    };
    // One format for each number column and count of decimals met in it.
    QHash<int, lxw_format*> formats;
    auto numberFormat = [&](int column, int decimals) {
        // Decimals never exceed 14 here (at least one integer digit, at most 15 in all), so column
        // * 16 + decimals cannot collide across columns.
        const int key = column * 16 + decimals;
        lxw_format* format = formats.value(key);
        if (!format) {
            format = workbook_add_format(workbook);
            format_set_num_format(format, sheetNumberFormat(columns.at(column), decimals).toUtf8().constData());
            formats.insert(key, format);
        }
        return format;
    };
    auto put = [&](int row, int column, const QString& text) {
        double value = 0;
        int decimals = 0;
        if (!sheetNumber(columns.at(column), text, &value, &decimals)) {
            putText(row, column, text);
        } else if (written == LXW_NO_ERROR) {
            written = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), value,
                                             numberFormat(column, decimals));
        }
    };
    for (int c = 0; c < columnCount; ++c)
        putText(0, c, columns.at(c).title);
    // The outer loop stops at the first error; the rest of that row's cells are still fetched but
    // not written.
    for (int r = 0; r < rowCount && written == LXW_NO_ERROR; ++r) {
        for (int c = 0; c < columnCount; ++c)
            put(r + 1, c, cell(r, c));
    }
    if (written != LXW_NO_ERROR) {
        // The workbook is still closed on failure so its memory is released; the write error is
        // what gets reported.
        workbook_close(workbook);
        return QString::fromUtf8(lxw_strerror(written));
    }
    const lxw_error rc = workbook_close(workbook);
    if (rc != LXW_NO_ERROR)
        return QStringLiteral("无法生成工作簿：") + QString::fromUtf8(lxw_strerror(rc));
    QFile book(made);
    if (!book.open(QIODevice::ReadOnly))
        return QStringLiteral("无法生成工作簿：") + book.errorString();
    const QByteArray bytes = book.readAll();
    // An xlsx file is a zip archive, which begins with this local-file-header signature; an empty
    // or truncated result is refused.
    if (book.error() != QFileDevice::NoError || !bytes.startsWith(QByteArrayLiteral("PK\x03\x04")))
        return QStringLiteral("无法生成工作簿");
    // A failure to write the final file is reported through writeFailureText with the reason from
    // writeWholeFile.
    if (const QString reason = writeWholeFile(path, bytes); !reason.isEmpty())
        return writeFailureText(path, reason);
    return {};
}

} // namespace tw
