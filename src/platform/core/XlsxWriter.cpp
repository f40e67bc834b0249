#include "platform/core/XlsxWriter.h"

#include "store/OutputFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace tw {

QString columnLetters(int column)
{
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(QLatin1Char('A').unicode() + (n - 1) % 26));
    return letters;
}

namespace {
// Excel keeps at most 32767 characters in a cell; a cut never splits a character in two.
QByteArray cellText(const QString& text)
{
    if (text.size() <= 32767)
        return text.toUtf8();
    QString cut = text.left(32767);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut.toUtf8();
}
} // namespace

QString writeListWorkbook(const QString& path, const QStringList& titles, int rowCount,
                          const std::function<QString(int row, int column)>& cell)
{
    // libxlsxwriter opens its file itself and is not asked how its writes went: the workbook is made
    // in a private temporary folder and then written out here, every write checked.
    QTemporaryDir staging;
    if (!staging.isValid())
        return QStringLiteral("无法建立临时文件夹：") + staging.errorString();
    const QString made = staging.filePath(QStringLiteral("list.xlsx"));
    const QByteArray file = QFile::encodeName(made);
    const QByteArray tmp = QFile::encodeName(staging.path());
    // A sheet holds at most LXW_ROW_MAX rows and LXW_COL_MAX columns; a list beyond that is refused
    // rather than handed over with rows missing.
    if (qint64(rowCount) + 1 > LXW_ROW_MAX)
        return QStringLiteral("列表有%1行，超过了工作表最多能放的%2行").arg(rowCount).arg(LXW_ROW_MAX - 1);
    if (titles.size() > LXW_COL_MAX)
        return QStringLiteral("列表有%1列，超过了工作表最多能放的%2列").arg(titles.size()).arg(LXW_COL_MAX);
    lxw_workbook_options options = {};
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
    lxw_error written = LXW_NO_ERROR;
    auto put = [&](int row, int column, const QString& text) {
        const QByteArray t = cellText(text);
        if (!t.isEmpty() && written == LXW_NO_ERROR)
            written =
                worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), t.constData(), nullptr);
    };
    for (int c = 0; c < columns; ++c)
        put(0, c, titles.at(c));
    for (int r = 0; r < rowCount && written == LXW_NO_ERROR; ++r) {
        for (int c = 0; c < columns; ++c)
            put(r + 1, c, cell(r, c));
    }
    if (written != LXW_NO_ERROR) {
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
    if (book.error() != QFileDevice::NoError || !bytes.startsWith(QByteArrayLiteral("PK\x03\x04")))
        return QStringLiteral("无法生成工作簿");
    if (const QString reason = writeWholeFile(path, bytes); !reason.isEmpty())
        return writeFailureText(path, reason);
    return {};
}

} // namespace tw
