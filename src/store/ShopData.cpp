/*
 * Prepares and inspects a shop's data folder: making it private, telling whether it holds a shop,
 * listing the table files a shop lacks, and creating a new shop's files. missingShopTables
 * combines three sources: the table files on disk, TableCheck's record, and the tables system.bbr
 * records. createShopFiles makes the empty table files first and only then opens a RecordStore to
 * append the first system record.
 */
#include "store/ShopData.h"

#include "store/PrivateFiles.h"
#include "store/RecordStore.h"
#include "store/TableCheck.h"
#include "store/TableEngine.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

QString ensurePrivateFolder(const QString& dataDir)
{
    // A folder that holds no shop (a counter's folder named with --data, a folder chosen by
    // mistake) is someone's own: its mode is left as it is.
    const bool existed = QFileInfo(dataDir).isDir();
    // `existed` is read before createPrivateFolders runs, because afterwards the folder exists. A
    // folder just made is made private even though it holds no table yet.
    const QString error = createPrivateFolders(dataDir);
    if (error.isEmpty() && (!existed || holdsShopData(dataDir)))
        makeDataFolderPrivate(dataDir);
    return error;
}

bool holdsShopData(const QString& dataDir)
{
    for (const TableLayout& t : allTables()) {
        if (QFileInfo::exists(QDir(dataDir).filePath(t.fileName())))
            return true;
    }
    return false;
}

QStringList missingShopTables(const QString& dataDir)
{
    TableCheck record(dataDir);
    record.open();
    const QDir dir(dataDir);
    bool recordRead = false;
    // Without system.bbr, `had` stays empty, and only the clean-close record can keep an
    // added-later table on the list.
    const QSet<QString> had = QFileInfo::exists(dir.filePath(QStringLiteral("system.bbr")))
                                  ? shopTablesRecorded(dataDir, &recordRead)
                                  : QSet<QString>();
    bool shop = holdsShopData(dataDir);
    QStringList missing;
    for (const TableLayout& t : allTables()) {
        const QString file = t.fileName();
        shop = shop || record.named(file);
        if (t.alias == QLatin1String("yanse") || QFileInfo::exists(dir.filePath(file)))
            continue;
        // A table of the first set counts as missing whenever its file is absent; an added-later
        // one only when some record names it.
        if (!t.addedLater || record.named(file) || had.contains(file))
            missing << file;
    }
    // `shop` can turn true from the clean-close record alone, so a folder with no table file still
    // reports what it lacks.
    return shop ? missing : QStringList();
}

QString createShopFiles(const QString& dataDir, const QStringList& bossRecord)
{
    QDir dir(dataDir);
    if (dir.exists(QStringLiteral("system.bbr")))
        return QStringLiteral("数据文件夹中已有 system.bbr：%1").arg(dataDir);
    // The folder becomes a shop's: its user's alone from now on.
    if (const QString error = makePrivateFolder(dataDir); !error.isEmpty())
        return error;
    for (const TableLayout& t : allTables()) {
        if (dir.exists(t.fileName()))
            continue; // an existing table is kept as it is
        // Stops at the first failure; files already made stay in place.
        QString error = createTableFile(dataDir, t);
        if (!error.isEmpty())
            return error;
    }
    try {
        // The store lives only inside the try, so its files are closed before returning. A failed
        // close shows only in closeAllTables' result, which is why that result is checked.
        RecordStore store(dataDir);
        store.selectTable(QStringLiteral("system"));
        store.openTable(QStringLiteral("system.bbr"));
        store.goFirst();
        store.appendRecord(bossRecord);
        if (!store.closeAllTables())
            return QStringLiteral("无法关闭数据表");
    } catch (const StoreError& e) {
        return e.userMessage();
    }
    return {};
}

} // namespace tw
