/*
 * Moves a shop between a folder of table files and a database server, and backs up or restores a
 * shop on a server alongside the folder-based code. A folder import and a server restore both end
 * in copyShopToServer. A server export goes through exportShop, which builds a fresh shop folder;
 * a server backup is such an export made inside the backup folder, then copied over file by file
 * with copyFileSafely. Settings travel with the tables as (section, key, value) triples read from
 * set.ini. backupShop and restoreShop choose the folder or server path by whether the server
 * connection text is empty.
 */
#include "maintenance/core/ShopTransfer.h"

#include "config/AppContext.h"
#include "config/ReceiptSettings.h"
#include "config/Settings.h"
#include "maintenance/core/MissingTables.h"
#include "maintenance/core/TableCopy.h"
#include "operators/core/Operators.h"
#include "store/PrivateFiles.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"
#include "store/TableEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tw {

namespace {

// The settings a shop carries with it, as (section, key): the alarm thresholds and the receipt's
// shop name, width and when to print. The folder for PDF receipts belongs to one computer and stays.
QList<std::pair<QString, QString>> settingKeys()
{
    // Each pair is (section, key); the three alarm entries use the same text for both.
    return {{Settings::cardBalanceAlarmKey(), Settings::cardBalanceAlarmKey()},
            {Settings::overdueDaysAlarmKey(), Settings::overdueDaysAlarmKey()},
            {Settings::stockAlarmKey(), Settings::stockAlarmKey()},
            {receiptSection(), receiptShopNameKey()},
            {receiptSection(), receiptPaperKey()},
            {receiptSection(), receiptWhenKey()}};
}

// The result keeps the order of settingKeys. A setting whose value reads empty is left out, so a
// set.ini that holds only the stock alarm yields a single entry.
QList<ShopSetting> settingsOf(const Settings& settings)
{
    QList<ShopSetting> out;
    for (const auto& [section, key] : settingKeys()) {
        const QString value = settings.read(section, key);
        if (!value.isEmpty())
            out.append({section, key, value});
    }
    return out;
}

// Reads set.ini in the store's data folder and hands the store to Settings along with the path,
// unlike folderSettings, which reads the file alone.
QList<ShopSetting> storeSettings(RecordStore& store)
{
    return settingsOf(Settings(QDir(store.dataDir()).filePath(QStringLiteral("set.ini")), &store));
}

} // namespace

QList<ShopSetting> folderSettings(const QString& dataDir)
{
    return settingsOf(Settings(QDir(dataDir).filePath(QStringLiteral("set.ini"))));
}

// Opening the system table is the probe. A BadFile error means the server holds no shop yet, so
// the user is pointed to --init --server or --import. Any other StoreError, such as a server that
// cannot be reached, comes back as its own user message.
QString checkServerShop(const QString& conninfo)
{
    try {
        std::unique_ptr<TableEngine> engine = makePgEngine(conninfo);
        engine->open(*findTable(QStringLiteral("system")));
    } catch (const StoreError& e) {
        if (e.kind() == StoreError::Kind::BadFile)
            return QStringLiteral("数据库服务器上还没有店的数据（%1）。请先用 --init --server 或 --import 建立。")
                .arg(e.reason());
        return e.userMessage();
    }
    return {};
}

QString readShopForCommand(const QString& dataDir, const QString& server, const QStringList& tableFiles,
                           const std::function<void(AppContext&)>& read)
{
    if (server.isEmpty()) {
        const QDir dir(dataDir);
        const QString shown = QDir::toNativeSeparators(dataDir);
        if (!dir.exists())
            return QStringLiteral("无法读取店的数据：文件夹 %1 不存在").arg(shown);
        // Each listed file must exist as a regular file before AppContext is built, because
        // opening a missing table would create it.
        for (const QString& file : tableFiles) {
            if (!QFileInfo(dir.filePath(file)).isFile())
                return QStringLiteral("无法读取店的数据：%1 中没有 %2").arg(shown, file);
        }
    } else if (const QString error = checkServerShop(server); !error.isEmpty()) {
        return error;
    }
    AppContext ctx(dataDir, std::make_shared<SystemClock>(), server);
    QString error;
    try {
        read(ctx);
    } catch (const StoreError& e) {
        error = QStringLiteral("无法读取店的数据：") + e.userMessage();
    }
    // Runs after read whether it returned or threw a StoreError, so the tables are closed before
    // the error text goes back.
    ctx.store().closeAllTables();
    return error;
}

// deliveredBossRecord returns an empty list and fills `error` when it cannot build the boss. The
// starting thresholds 10, 5 and 3 are written as the shop's settings.
QString createShopOnServer(const QString& conninfo, const QString& bossPassword)
{
    QString error;
    const QStringList boss = deliveredBossRecord(bossPassword, &error);
    if (boss.isEmpty())
        return error;
    return createServerShop(conninfo, boss,
                            {{Settings::cardBalanceAlarmKey(), Settings::cardBalanceAlarmKey(), QStringLiteral("10")},
                             {Settings::overdueDaysAlarmKey(), Settings::overdueDaysAlarmKey(), QStringLiteral("5")},
                             {Settings::stockAlarmKey(), Settings::stockAlarmKey(), QStringLiteral("3")}});
}

QString importShopFolder(const QString& dataDir, const QString& conninfo)
{
    // system.bbr is checked first, so a folder that is no shop at all gets this message rather
    // than a list of missing tables.
    if (!QFileInfo::exists(QDir(dataDir).filePath(QStringLiteral("system.bbr"))))
        return QStringLiteral("%1 中没有店的数据（没有 system.bbr）").arg(QDir::toNativeSeparators(dataDir));
    // The folder is only read: a restore it has half-way through is the program's to finish there.
    if (restorePending(dataDir))
        return QStringLiteral("%1 中有一次没有做完的导入数据库，请先用本程序打开一次这个数据文件夹，没有导入任何数据。")
            .arg(QDir::toNativeSeparators(dataDir));
    // A table the shop had and lacks now would arrive empty on the server, its records gone without
    // a word. A table the shop never had arrives empty. `yanse`, which every shop was made with, is
    // not made here: the folder is only read.
    QStringList missing = missingShopTables(dataDir);
    if (!QFileInfo::exists(QDir(dataDir).filePath(QStringLiteral("yanse.bbr"))))
        missing << QStringLiteral("yanse.bbr");
    // Any missing table refuses the import before an engine is opened, so the server gets nothing.
    if (!missing.isEmpty())
        return missingTablesMessage(dataDir, missing) + QStringLiteral("\n没有导入任何数据。");
    try {
        // Read only: nothing is written into the folder, not even the record of a clean close.
        const std::unique_ptr<TableEngine> from = makeSqliteEngine(dataDir, true);
        // The folder's own set.ini settings travel with its tables.
        const QString error = copyShopToServer(*from, conninfo, folderSettings(dataDir));
        from->closeAll();
        return error;
    } catch (const StoreError& e) {
        return e.userMessage();
    }
}

QString exportShop(RecordStore& store, const QString& folder)
{
    // A folder that already holds tables is refused, so an export never overwrites a shop.
    if (holdsShopData(folder))
        return QStringLiteral("%1 中已有数据表，没有做任何改动。").arg(QDir::toNativeSeparators(folder));
    // set.ini is GBK: a value it cannot hold would come back otherwise than it was. Checked before
    // anything is written.
    const QList<ShopSetting> settingsToWrite = storeSettings(store);
    // Every value is tried in GBK before the folder is made; one value that cannot be held stops
    // the export with nothing written.
    for (const ShopSetting& s : settingsToWrite) {
        bool representable = false;
        toGbk(s.value, &representable);
        if (!representable)
            return QStringLiteral("设置“%1”的值“%2”含有 set.ini（GBK）无法保存的字符，没有导出。").arg(s.key, s.value);
    }
    // The folder becomes a shop's: its user's alone.
    if (const QString error = makePrivateFolder(folder); !error.isEmpty())
        return error;
    // Every table file is created first, so a table with no records is still present in the
    // exported folder.
    for (const TableLayout& layout : allTables()) {
        if (const QString error = createTableFile(folder, layout); !error.isEmpty())
            return error;
    }
    try {
        std::unique_ptr<TableEngine> to = makeSqliteEngine(folder);
        TableEngine& from = store.engine();
        // All records go into the new folder inside one transaction on the target engine,
        // committed only after the last table is copied.
        to->begin();
        for (const TableLayout& layout : allTables())
            copyRecords(from, *to, layout);
        to->commit();
        if (!to->closeAll())
            return QStringLiteral("无法关闭导出的数据表");
    } catch (const StoreError& e) {
        return e.userMessage();
    }
    // set.ini is written last, after the tables are closed. A failing write returns with the
    // tables already in place.
    Settings settings(QDir(folder).filePath(QStringLiteral("set.ini")));
    QString error;
    for (const ShopSetting& s : settingsToWrite) {
        if (!settings.write(s.section, s.key, s.value, &error))
            return QStringLiteral("无法写入 set.ini：") + error;
    }
    return {};
}

QString exportServerShop(const QString& conninfo, const QString& folder)
{
    try {
        // The store has no data folder. The system table is opened before exportShop, so a server
        // without a shop fails before the target folder is touched.
        RecordStore store(QString(), makePgEngine(conninfo));
        store.engine().open(*findTable(QStringLiteral("system")));
        return exportShop(store, folder);
    } catch (const StoreError& e) {
        return e.userMessage();
    }
}

QString backupServerShop(RecordStore& store, const QString& backupDir)
{
    if (const QString error = ensureFolder(backupDir); !error.isEmpty())
        return error;
    // The export is written beside the backup, on the same disk, and checked file by file as it
    // goes in.
    QTemporaryDir staging(QDir(backupDir).filePath(QStringLiteral(".tarnwick-export-XXXXXX")));
    if (!staging.isValid())
        return QStringLiteral("无法在备份文件夹中写入：%1").arg(QDir::toNativeSeparators(backupDir));
    const QString folder = QDir(staging.path()).filePath(QStringLiteral("shop"));
    if (const QString error = exportShop(store, folder); !error.isEmpty())
        return error;
    // The order is backupFileOrder, then yanse.bbr, the later tables and set.ini.
    QStringList files = backupFileOrder();
    files << QStringLiteral("yanse.bbr") << laterTableFiles() << QStringLiteral("set.ini");
    for (const QString& file : files) {
        const QString source = QDir(folder).filePath(file);
        // A file the export did not leave is skipped rather than counted as a failure.
        if (!QFileInfo::exists(source))
            continue;
        // Each file replaces its backup copy whole. The first failure stops the loop, and files
        // copied before it stay replaced.
        const QString error = copyFileSafely(source, QDir(backupDir).filePath(file));
        if (!error.isEmpty())
            return file + QStringLiteral("：") + error;
    }
    return {};
}

RestoreReport restoreServerShop(const RestoreSource& source, const QString& conninfo, const AuditStamp& stamp)
{
    RestoreReport report;
    RestorePlan plan;
    // beginRestore returns false when the plan has no file to restore; the report then already
    // holds the faults or the error.
    if (!beginRestore(source, plan, report))
        return report;
    // The backup's files, copied aside so that the backup itself is never changed, and checked there.
    QTemporaryDir staging;
    if (!staging.isValid()) {
        report.error = QStringLiteral("无法建立临时文件夹");
        return report;
    }
    QStringList taken;
    // Every planned file is copied and checked, even after a fault, so the report names every bad
    // file at once.
    for (const QString& file : plan.files) {
        const TableLayout* layout = findTable(file);
        const auto check = [layout](const QString& copy) {
            const QString bad = checkTableFile(copy, *layout);
            return bad.isEmpty() ? QString()
                                 : QStringLiteral("不是有效的%1数据表（%2）").arg(layout->alias, bad);
        };
        const QString error =
            copyFileSafely(QDir(source.folder).filePath(file), QDir(staging.path()).filePath(file), check);
        // `taken` collects layout aliases, not file names.
        if (error.isEmpty())
            taken << layout->alias;
        else
            report.faults.append({file, error});
    }
    // Any fault ends the restore here, before the server is contacted.
    if (!report.faults.isEmpty())
        return report;
    // A table missing from a manual backup is created empty in the staging folder so the staged
    // shop opens whole. Its alias is not in `taken`.
    for (const TableLayout& layout : allTables()) {
        if (!QFileInfo::exists(QDir(staging.path()).filePath(layout.fileName())))
            createTableFile(staging.path(), layout);
    }
    // The log entry is built before the copy and inserted by the callback on the server's engine
    // during copyShopToServer.
    const QStringList entry = restoreAuditRecord(stamp, source, plan.files, plan.kept);
    try {
        RecordStore from(staging.path());
        // Settings are read from the backup's own folder, not the staging copy, which holds only
        // table files.
        report.error = copyShopToServer(
            from.engine(), conninfo, folderSettings(source.folder), taken,
            [&entry](TableEngine& server) { server.insert(*findTable(QStringLiteral("audit")), entry); });
        from.closeAllTables();
    } catch (const StoreError& e) {
        report.error = e.userMessage();
    }
    // restored and changed are set only when the server copy succeeded, so a failed copy reports
    // no change.
    if (report.error.isEmpty()) {
        report.restored = plan.files;
        report.changed = true;
    }
    return report;
}

namespace {
// Turns a single server error into a CopyReport under the label 数据库服务器; on success it lists
// `copied` unchanged.
CopyReport serverReport(const QString& error, const QStringList& copied)
{
    CopyReport report;
    if (error.isEmpty())
        report.copied = copied;
    else
        report.failed.append({QStringLiteral("数据库服务器"), error});
    return report;
}
} // namespace

CopyReport backupShop(RecordStore& store, const QString& server, const QString& backupDir)
{
    if (server.isEmpty())
        return backupTables(store.dataDir(), backupDir);
    // The refusal is checked before anything is exported into the backup folder.
    if (const QString refusal = checkBackupFolder(store.dataDir(), backupDir); !refusal.isEmpty())
        return serverReport(refusal, {});
    // The report lists backupFileOrder as copied, though backupServerShop also puts yanse.bbr, the
    // later tables and set.ini there.
    return serverReport(backupServerShop(store, backupDir), backupFileOrder());
}

// An empty server means the table files in dataDir are swapped. Otherwise the restore goes to the
// server, and dataDir is not used.
RestoreReport restoreShop(const RestoreSource& source, const QString& dataDir, const QString& server,
                          const AuditStamp& stamp)
{
    if (server.isEmpty())
        return restoreTableFiles(source, dataDir, stamp);
    return restoreServerShop(source, server, stamp);
}

} // namespace tw
