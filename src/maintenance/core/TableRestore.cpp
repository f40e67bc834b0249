#include "maintenance/core/TableRestore.h"

#include "operators/core/AuditLog.h"
#include "store/RecordStore.h"
#include "store/StoreError.h"
#include "store/SystemFiles.h"
#include "store/TableCheck.h"
#include "store/TableEngine.h"
#include "store/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace tw {

namespace {

const QString journalVersionKey = QStringLiteral("tarnwick-restore");
const QString oldSuffix = QStringLiteral(".old");

QString stagedPath(const QString& dataDir, const QString& name)
{
    return QDir(restoreStagingFolder(dataDir)).filePath(name);
}

QString moveFile(const QString& from, const QString& to)
{
    const int error = replaceFile(from, to);
    if (error == 0)
        return {};
    return QStringLiteral("无法把 %1 改名为 %2：%3")
        .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), fileErrorText(error));
}

QJsonArray toJson(const QStringList& list)
{
    QJsonArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

bool fromJson(const QJsonValue& value, QStringList* out)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString())
            return false;
        *out << v.toString();
    }
    return true;
}

// The journal is the commit of a restore: once it is in the data folder, under its own name and
// on the disk, the tables it lists are swapped in, now or at the next start. It is written under
// another name and renamed, so that it is there whole or not at all.
QString writeJournal(const QString& dataDir, const QStringList& files, const QStringList& audit)
{
    QJsonObject root;
    root.insert(journalVersionKey, 1);
    root.insert(QStringLiteral("files"), toJson(files));
    root.insert(QStringLiteral("audit"), toJson(audit));
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    const QString path = restoreJournalPath(dataDir);
    const QString temporary = path + QStringLiteral(".tmp");
    SystemFile file;
    QString why;
    if (!file.open(temporary, SystemFile::Mode::WriteTruncate) || !file.writeAll(text) || !file.sync())
        why = file.errorText();
    if (!file.close() && why.isEmpty())
        why = file.errorText();
    if (why.isEmpty()) {
        if (const int error = replaceFile(temporary, path); error != 0)
            why = fileErrorText(error);
    }
    if (!why.isEmpty()) {
        removeFile(temporary);
        return QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), why);
    }
    if (const QString error = syncFolderToDisk(dataDir); !error.isEmpty()) {
        removeFile(path);
        return QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error);
    }
    return {};
}

bool readJournal(const QString& dataDir, QStringList* files, QStringList* audit)
{
    QFile f(restoreJournalPath(dataDir));
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    const QJsonObject root = doc.object();
    if (root.value(journalVersionKey).toInt() != 1 || !fromJson(root.value(QStringLiteral("files")), files) ||
        !fromJson(root.value(QStringLiteral("audit")), audit) || audit->size() != 5)
        return false;
    const QStringList known = restoreFileOrder();
    for (const QString& name : std::as_const(*files)) {
        if (!known.contains(name))
            return false;
    }
    return true;
}

// Swaps every staged table in: the current file (and a journal of its own, which belongs to it and
// never to the new file) moved aside into the staging folder, the staged copy renamed into its
// place. Each step looks at what is there, so that it runs again after a kill at any point.
QString swapIn(const QString& dataDir, const QStringList& files, const RestoreObserver& observer)
{
    // The stamps of the last clean close vouch for the files that were there then; they go before
    // the first file changes, so that every restored table is checked in full when first opened.
    if (const int error = removeFile(QDir(dataDir).filePath(TableCheck::recordFileName())); error != 0)
        return QStringLiteral("无法删除 %1：%2").arg(TableCheck::recordFileName(), fileErrorText(error));
    if (const QString error = syncFolderToDisk(dataDir); !error.isEmpty())
        return error;
    const QDir data(dataDir);
    for (const QString& name : files) {
        const QString staged = stagedPath(dataDir, name);
        if (!QFileInfo::exists(staged))
            continue; // swapped in before
        const QString live = data.filePath(name);
        const QString old = staged + oldSuffix;
        if (QFileInfo::exists(live) && !QFileInfo::exists(old)) {
            const QString journal = live + QStringLiteral("-journal");
            if (QFileInfo::exists(journal)) {
                if (const QString error =
                        moveFile(journal, stagedPath(dataDir, name + QStringLiteral("-journal")) + oldSuffix);
                    !error.isEmpty())
                    return error;
            }
            if (const QString error = moveFile(live, old); !error.isEmpty())
                return error;
        }
        if (observer)
            observer(RestoreStep::MovedAside, name);
        if (const QString error = moveFile(staged, live); !error.isEmpty())
            return error;
        if (observer)
            observer(RestoreStep::MovedIn, name);
    }
    if (const QString error = syncFolderToDisk(dataDir); !error.isEmpty())
        return error;
    return syncFolderToDisk(restoreStagingFolder(dataDir));
}

// Adds the entry to the log unless it is there already: a restore whose program was killed after
// writing it finishes at the next start without a second one.
QString logOnce(const QString& dataDir, const QStringList& entry)
{
    try {
        RecordStore store(dataDir);
        store.selectTable(QStringLiteral("audit"));
        store.openTable(QStringLiteral("audit.bbr"));
        const int count = store.recordCount();
        bool present = false;
        if (count > 0) {
            store.goToRecord(count);
            present = readRecord(store, int(entry.size())) == entry;
        }
        if (!present)
            store.appendRecord(entry);
        if (!store.closeAllTables())
            return QStringLiteral("无法关闭 audit.bbr");
    } catch (const StoreError& e) {
        return e.userMessage();
    }
    return {};
}

// The journal goes first: a staging folder without a journal is removed at the next start.
QString finish(const QString& dataDir)
{
    if (const int error = removeFile(restoreJournalPath(dataDir)); error != 0)
        return QStringLiteral("无法删除 %1：%2")
            .arg(QDir::toNativeSeparators(restoreJournalPath(dataDir)), fileErrorText(error));
    if (const QString error = syncFolderToDisk(dataDir); !error.isEmpty())
        return error;
    QDir(restoreStagingFolder(dataDir)).removeRecursively();
    syncFolderToDisk(dataDir);
    return {};
}

void discardStaging(const QString& dataDir)
{
    const QString stage = restoreStagingFolder(dataDir);
    if (QFileInfo::exists(stage)) {
        QDir(stage).removeRecursively();
        syncFolderToDisk(dataDir);
    }
}

} // namespace

QString restoreStagingFolder(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral(".tarnwick-restore"));
}

QString restoreJournalPath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral(".tarnwick-restore.journal"));
}

RestorePlan planRestore(const RestoreSource& source)
{
    RestorePlan plan;
    const QDir from(source.folder);
    for (const QString& name : restoreFileOrder()) {
        if (QFileInfo(from.filePath(name)).isFile())
            plan.files << name;
        else if (source.complete)
            plan.faults.append({name, QStringLiteral("备份中没有这个文件")});
        else
            plan.kept << name;
    }
    return plan;
}

QStringList restoreAuditRecord(const AuditStamp& stamp, const RestoreSource& source,
                               const QStringList& restored, const QStringList& kept)
{
    QString tables = QStringLiteral("导入的数据表：") + restored.join(QStringLiteral("、"));
    if (!kept.isEmpty())
        tables += QStringLiteral("\n备份中没有、保留当前文件的数据表：") + kept.join(QStringLiteral("、"));
    return auditRecord(stamp, auditRestore(), source.name, tables);
}

bool beginRestore(const RestoreSource& source, RestorePlan& plan, RestoreReport& report)
{
    plan = planRestore(source);
    report.kept = plan.kept;
    report.faults = plan.faults;
    if (!plan.files.isEmpty())
        return true;
    if (report.faults.isEmpty())
        report.error = QStringLiteral("所选文件夹中没有可导入的数据库文件");
    return false;
}

bool restorePending(const QString& dataDir)
{
    return QFileInfo::exists(restoreJournalPath(dataDir));
}

RestoreReport restoreTableFiles(const RestoreSource& source, const QString& dataDir, const AuditStamp& stamp,
                                const RestoreObserver& observer)
{
    RestoreReport report;
    if (restorePending(dataDir)) {
        report.error = QStringLiteral("上次的导入数据库还没有完成，请重新启动软件。");
        return report;
    }
    RestorePlan plan;
    if (!beginRestore(source, plan, report))
        return report;

    // A staging folder without a journal is what a restore that never committed left.
    const QString stage = restoreStagingFolder(dataDir);
    QDir(stage).removeRecursively();
    if (const QString error = ensureFolder(stage); !error.isEmpty()) {
        report.error = error;
        return report;
    }
    const QDir from(source.folder);
    for (const QString& name : plan.files) {
        const TableLayout* layout = findTable(name);
        // The copy that is about to go in is what gets checked, so a file that changes or is read
        // wrongly on its way never replaces a good table.
        const auto check = [layout](const QString& temporary) {
            const QString bad = checkTableFile(temporary, *layout);
            return bad.isEmpty() ? QString()
                                 : QStringLiteral("不是有效的%1数据表（%2）").arg(layout->alias, bad);
        };
        const QString error = copyFileSafely(from.filePath(name), stagedPath(dataDir, name), check);
        if (!error.isEmpty())
            report.faults.append({name, error});
        if (observer)
            observer(RestoreStep::Staged, name);
    }
    if (!report.faults.isEmpty()) {
        discardStaging(dataDir);
        return report;
    }

    const QStringList entry = restoreAuditRecord(stamp, source, plan.files, plan.kept);
    if (const QString error = writeJournal(dataDir, plan.files, entry); !error.isEmpty()) {
        discardStaging(dataDir);
        report.error = error;
        return report;
    }
    // From here on the restore happens: now, or at the next start if this program stops.
    report.changed = true;
    if (observer)
        observer(RestoreStep::Committed, QString());
    if (const QString error = swapIn(dataDir, plan.files, observer); !error.isEmpty()) {
        report.error = error;
        return report;
    }
    report.restored = plan.files;
    report.logError = logOnce(dataDir, entry);
    if (observer)
        observer(RestoreStep::Logged, QString());
    report.error = finish(dataDir);
    if (observer)
        observer(RestoreStep::Finished, QString());
    return report;
}

QString finishPendingRestore(const QString& dataDir, QString* logError)
{
    const QString journal = restoreJournalPath(dataDir);
    QFile::remove(journal + QStringLiteral(".tmp")); // a journal that was never committed
    if (!QFileInfo::exists(journal)) {
        discardStaging(dataDir);
        return {};
    }
    QStringList files;
    QStringList entry;
    if (!readJournal(dataDir, &files, &entry)) {
        // The journal is written whole or not at all: one that does not read was damaged later.
        // While no table has been moved aside the current ones are whole and stay.
        const QStringList movedAside =
            QDir(restoreStagingFolder(dataDir)).entryList({QStringLiteral("*") + oldSuffix}, QDir::Files);
        if (!movedAside.isEmpty())
            return QStringLiteral("数据文件夹中有一次没有完成的导入数据库，它的记录 %1 已损坏，无法完成。"
                                  "为免数据错乱，程序没有打开数据表。")
                .arg(QDir::toNativeSeparators(journal));
        QFile::remove(journal);
        discardStaging(dataDir);
        return {};
    }
    if (const QString error = swapIn(dataDir, files, {}); !error.isEmpty())
        return QStringLiteral("上次导入数据库没有完成，现在也无法完成：") + error;
    const QString logged = logOnce(dataDir, entry);
    if (logError)
        *logError = logged;
    return finish(dataDir);
}

} // namespace tw
