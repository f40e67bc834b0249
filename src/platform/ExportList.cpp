#include "platform/ExportList.h"

#include "platform/ListModel.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/core/Clock.h"
#include "platform/core/XlsxWriter.h"
#include "store/PrivateFiles.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>

namespace tw {

namespace {

// Characters no file name may hold on the systems a shop copies its exports to.
QString fileNameSafe(QString name)
{
    static const QString bad = QStringLiteral("/\\:*?\"<>|\n\r\t");
    for (QChar& c : name) {
        if (bad.contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("列表") : name;
}

} // namespace

QString exportFolder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("Tarnwick导出"));
}

QString exportListName(const QAbstractItemView* view)
{
    if (!view)
        return QStringLiteral("列表");
    // A list on a tab page is known by the tab's caption ("会员信息"); others by their window's.
    const QWidget* page = view;
    for (const QWidget* p = view->parentWidget(); p; page = p, p = p->parentWidget()) {
        if (auto* stack = qobject_cast<const QStackedWidget*>(p)) {
            if (auto* tabs = qobject_cast<const QTabWidget*>(stack->parentWidget())) {
                const int index = tabs->indexOf(const_cast<QWidget*>(page));
                if (index >= 0)
                    return fileNameSafe(tabs->tabText(index).remove(QLatin1Char('&')));
            }
        }
        if (p->isWindow())
            break;
    }
    return fileNameSafe(view->window()->windowTitle());
}

bool ExportListToExcel(QWidget* parent, QAbstractItemView* view)
{
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return false;
    // The list says which of its columns hold numbers; any other model's cells all go as text.
    const auto* listModel = qobject_cast<const ListModel*>(model);
    QList<SheetColumn> columns;
    for (int c = 0; c < model->columnCount(); ++c) {
        columns << (listModel ? listModel->sheetColumn(c)
                              : SheetColumn{model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()});
    }

    const QString folder = exportFolder();
    // The lists hold members' names and balances: the folder is its user's alone.
    if (const QString error = makePrivateFolder(folder); !error.isEmpty()) {
        MessageBox::error(parent, QStringLiteral("导出失败：") + error);
        return false;
    }
    // A new file every time: a workbook the user still has open is never written over.
    const QString stem = exportListName(view) + QLatin1Char('_') +
                         SystemClock().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = QDir(folder).filePath(stem + QStringLiteral(".xlsx"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(stem + QStringLiteral("-%1.xlsx").arg(n));

    const QString error = writeListWorkbook(path, columns, model->rowCount(), [model](int r, int c) {
        return model->data(model->index(r, c), Qt::DisplayRole).toString();
    });
    if (!error.isEmpty()) {
        MessageBox::error(parent, QStringLiteral("导出失败：") + error);
        return false;
    }
    if (!openWithDesktop(path)) {
        MessageBox::informationWithDetail(parent, QStringLiteral("列表已导出。没有找到可以打开电子表格的程序，请到这里打开它："),
                                          QDir::toNativeSeparators(path));
    }
    return true;
}

} // namespace tw
