/*
 * Restores the shop from a backup. RestoreDatabase first offers the program's own daily copies by
 * date, unpacking a packed one into a temporary folder beside the copies. Otherwise it lets the
 * user pick a folder, through the chooser that tests may replace. It checks that the folder holds
 * restorable files and names the tables the backup lacks. It then closes all tables and calls
 * restoreShop. Its result tells the caller whether the data folder changed, which is also true
 * when the swap was committed but not finished. restoreStartFolder picks the backup folder with
 * the most recently modified people.bbr.
 */
#include "maintenance/Restore.h"

#include "config/AppContext.h"
#include "maintenance/core/AutoBackup.h"
#include "maintenance/core/ShopTransfer.h"
#include "maintenance/core/TableCopy.h"
#include "maintenance/core/TableRestore.h"
#include "operators/core/AuditLog.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/core/Conversions.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace tw {

namespace {

FolderChooser& chooser()
{
    // One chooser for the whole program, shared by setRestoreFolderChooser and chooseFolder; while
    // it is empty the real folder dialog is used.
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

// The daily copies by date, newest first, and "another folder" last. Nothing: the restore is
// called off; an invalid date: another folder is to be chosen.
std::optional<QDate> chooseAutoBackup(QWidget* parent, const QList<QDate>& copies)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("AutoBackupChoiceWindow"));
    dialog.setWindowTitle(QStringLiteral("选择要导入的备份"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("程序每天自动备份的数据，按日期排列："), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("列表框1"));
    for (const QDate& day : copies)
        list->addItem(QStringLiteral("%1 自动备份").arg(longDateText(day)));
    // The rows follow `copies` by index, so the extra last row stands for another folder.
    list->addItem(QStringLiteral("选择其他文件夹…"));
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.resize(360, 320);
    // Cancel, or a closed dialog with no row selected, calls the restore off.
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0)
        return std::nullopt;
    const int row = list->currentRow();
    // With three copies, rows 0 to 2 return those dates and row 3, the last, returns an invalid
    // date.
    return row < copies.size() ? copies.at(row) : QDate();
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
        // The first existing people.bbr is taken, then any later-modified one replaces it.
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
    // The program's own daily copies are offered by date first; any other folder stays a choice.
    RestoreSource source;
    // Declared at function scope so that the unpacked folder lives until restoreShop has read it;
    // the QTemporaryDir removes it when the function returns.
    std::unique_ptr<QTemporaryDir> unpacked;
    const QList<QDate> copies = autoBackupDates(ctx.dataDir());
    if (!copies.isEmpty()) {
        const std::optional<QDate> day = chooseAutoBackup(parent, copies);
        if (!day)
            return false;
        if (day->isValid()) {
            // Set first for a plain copy; a packed copy replaces it with the unpacked path below.
            source.folder = autoBackupFolder(ctx.dataDir(), *day);
            if (autoBackupPacked(ctx.dataDir(), *day)) {
                // An older copy is packed: its tables are unpacked beside the copies first, under a
                // name the next copy removes should the program be killed meanwhile.
                unpacked = std::make_unique<QTemporaryDir>(
                    QDir(autoBackupRoot(ctx.dataDir())).filePath(QStringLiteral(".unpack.tw-XXXXXX")));
                // A temporary folder that could not be made reports its own error instead of
                // unpacking.
                const QString error = unpacked->isValid()
                                          ? unpackAutoBackup(ctx.dataDir(), *day, unpacked->path())
                                          : unpacked->errorString();
                if (!error.isEmpty()) {
                    MessageBox::error(parent, QStringLiteral("数据库没有导入，当前的数据保持不变：\n") + error);
                    return false;
                }
                source.folder = unpacked->path();
            }
            source.name = QStringLiteral("%1 自动备份").arg(longDateText(*day));
            source.complete = true; // the program's own copy holds every table
        }
    }
    // Empty when there are no daily copies or when the user chose another folder.
    if (source.folder.isEmpty()) {
        source.folder = chooseFolder(parent, QStringLiteral("请选择要导入的数据库的文件夹"));
        source.name = QDir::toNativeSeparators(source.folder);
    }
    // The folder dialog was cancelled.
    if (source.folder.isEmpty())
        return false;
    // Checked while the tables are still open, so that a wrong folder costs nothing.
    if (restorableFiles(source.folder).isEmpty()) {
        MessageBox::error(parent, QStringLiteral("所选文件夹中没有可导入的数据库文件"));
        return false;
    }
    // The question says what is restored, and which tables stay as they are.
    const RestorePlan plan = planRestore(source);
    QString detail = QStringLiteral("要导入的备份：") + source.name;
    if (!plan.kept.isEmpty())
        detail +=
            QStringLiteral("\n备份中没有以下数据表，保留当前的文件：") + plan.kept.join(QStringLiteral("、"));
    if (!MessageBox::questionWithDetail(parent, QStringLiteral("是否真的要导入数据库？"), detail))
        return false;
    // The tables must be closed before their files are replaced; if not, nothing is restored.
    if (!ctx.store().closeAllTables()) {
        MessageBox::error(parent,
                          QStringLiteral("数据表没能正常关闭，没有导入数据库。请重新启动软件后再导入。"));
        return false;
    }
    const RestoreReport report =
        restoreShop(source, ctx.dataDir(), ctx.server(), {ctx.operatorName(), ctx.now()});
    // Faults are problems found in the backup's files, and the current data was not changed.
    if (!report.faults.isEmpty()) {
        MessageBox::error(parent,
                          QStringLiteral("数据库没有导入，当前的数据保持不变。备份中以下文件有问题：\n") +
                              failureLines(report.faults));
        return false;
    }
    if (!report.error.isEmpty()) {
        // Nothing was swapped, so false lets the program go on with its current data.
        if (!report.changed) {
            MessageBox::error(parent,
                              QStringLiteral("数据库没有导入，当前的数据保持不变：\n") + report.error);
            return false;
        }
        // The swap was committed: the next start finishes it before a table is opened.
        MessageBox::error(parent, QStringLiteral("数据库导入没有完成：\n") + report.error +
                                      QStringLiteral("\n请重新启动软件，启动时会完成导入。"));
        // True makes the caller end the program, and the next start completes the swap.
        return true;
    }
    // A missing log entry is only a warning, because the restore itself stands.
    if (!report.logError.isEmpty())
        MessageBox::warning(parent,
                            QStringLiteral("数据库已导入，但操作日志没有记下这次导入：\n") + report.logError);
    MessageBox::information(parent, QStringLiteral("数据库导入成功,请重新启动软件！"));
    return true;
}

} // namespace tw
