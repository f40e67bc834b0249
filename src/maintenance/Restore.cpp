#include "maintenance/Restore.h"

#include "maintenance/core/ShopTransfer.h"
#include "maintenance/core/TableCopy.h"
#include "platform/MessageBox.h"
#include "platform/core/AppContext.h"

#include "platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tw {

namespace {

FolderChooser& chooser()
{
    static FolderChooser f;
    return f;
}

QString chooseFolder(QWidget* parent, const QString& prompt)
{
    const QString start = restoreStartFolder();
    if (chooser())
        return chooser()(parent, prompt, start);
    return QFileDialog::getExistingDirectory(parent, prompt, start);
}

} // namespace

void setRestoreFolderChooser(FolderChooser f)
{
    chooser() = std::move(f);
}

QString restoreStartFolder()
{
    QString newest;
    QDateTime newestTime;
    for (const BackupPlace& place : backupPlaces()) {
        const QString folder = backupFolderPath(place.root);
        const QFileInfo people(QDir(folder).filePath(QStringLiteral("people.bbr")));
        if (people.exists() && (newest.isEmpty() || people.lastModified() > newestTime)) {
            newest = folder;
            newestTime = people.lastModified();
        }
    }
    return newest.isEmpty() ? QDir::homePath() : newest;
}

bool RestoreDatabase(QWidget* parent, AppContext& ctx)
{
    if (!MessageBox::question(parent, QStringLiteral("是否真的要导入数据库,恢复上次备份的数据？")))
        return false;
    const QString folder = chooseFolder(parent, QStringLiteral("请选择要导入的数据库的文件夹"));
    if (folder.isEmpty())
        return false;
    if (restorableFiles(folder).isEmpty()) {
        MessageBox::error(parent, QStringLiteral("所选文件夹中没有可导入的数据库文件"));
        return false;
    }
    if (!MessageBox::question(parent, QStringLiteral("是否真的要导入数据库？")))
        return false;
    if (!ctx.store().closeAllTables()) {
        MessageBox::error(parent,
                          QStringLiteral("数据表没能正常关闭，没有导入数据库。请重新启动软件后再导入。"));
        return false;
    }
    const CopyReport report = restoreShop(folder, ctx.dataDir(), ctx.server());
    if (report.failed.isEmpty()) {
        MessageBox::information(parent, QStringLiteral("数据库导入成功,请重新启动软件！"));
        return true;
    }
    const QString lines = failureLines(report.failed);
    if (report.copied.isEmpty()) {
        MessageBox::error(parent,
                          QStringLiteral("数据库没有导入，当前的数据保持不变。以下文件不能导入：\n") + lines);
        return false;
    }
    // Some tables are already replaced: the program must start again on them.
    MessageBox::error(parent, QStringLiteral("以下文件没有导入，保留了当前的文件：\n") + lines +
                                  QStringLiteral("\n其余文件已导入,请重新启动软件！"));
    return true;
}

} // namespace tw
