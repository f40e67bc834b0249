#include "platform/ExportList.h"

#include "main/core/XlsxWriter.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tw {

bool ExportListToExcel(QWidget* parent, QAbstractItemView* view)
{
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return false;
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();

    // A folder of its own per export: the workbook is new and untitled for the user, and no file
    // of theirs is ever written over.
    // An unusable temporary location reads as an empty path, which would put the folder wherever
    // the program was started from.
    const QString temp = QDir::tempPath();
    QTemporaryDir dir(QDir(temp).filePath(QStringLiteral("tarnwick-export-XXXXXX")));
    if (temp.isEmpty() || !dir.isValid()) {
        MessageBox::error(parent, QStringLiteral("导出失败：无法创建临时文件夹"));
        return false;
    }
    dir.setAutoRemove(false); // the spreadsheet program opens the file after we return
    const QString path = QDir(dir.path()).filePath(QStringLiteral("导出列表.xlsx"));
    const QString error = writeListWorkbook(path, titles, model->rowCount(), [model](int r, int c) {
        return model->data(model->index(r, c), Qt::DisplayRole).toString();
    });
    if (!error.isEmpty()) {
        MessageBox::error(parent, QStringLiteral("导出失败：") + error);
        return false;
    }
    if (!openWithDesktop(path)) {
        MessageBox::error(parent, QStringLiteral("没有可以打开电子表格的程序，导出的文件在：") +
                                      QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace tw
