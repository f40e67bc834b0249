#pragma once

#include "maintenance/core/TableCopy.h"
#include "maintenance/core/TableRestore.h"
#include "store/PgEngine.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

class AppContext;
class RecordStore;
class TableEngine;

// The settings a shop carries with it (the alarm thresholds and the receipt's shop name, width and
// when to print), from a folder's set.ini.
QList<ShopSetting> folderSettings(const QString& dataDir);

// Whether the server can be reached and holds a shop: an error text for the user, empty when the
// program can run on it.
QString checkServerShop(const QString& conninfo);

// The reading of a command that makes a file from the shop (--report, --overdue, --labels): a folder
// that does not exist or lacks one of `tableFiles` (opening a missing table would create it), or a
// server that holds no shop, is refused before anything is opened; then `read` runs on the shop,
// which is closed after it. Returns why the shop could not be read, empty when it was.
QString readShopForCommand(const QString& dataDir, const QString& server, const QStringList& tableFiles,
                           const std::function<void(AppContext&)>& read);

// A new shop on a server that holds none: the empty tables, the boss with every right and a
// digest of the password, and the starting alarm thresholds. Returns an error text, empty on success.
QString createShopOnServer(const QString& conninfo, const QString& bossPassword);

// Copies the shop folder onto a server that holds no shop, every table and the settings, in one
// transaction. The folder is only read: nothing is written into it. A folder that lacks a table the
// shop had (missingShopTables, named as at start), or a field that holds a NUL character (which the
// server cannot keep), is refused with nothing written to the server; a table the shop never had
// arrives empty. Returns an error text, empty on success.
QString importShopFolder(const QString& dataDir, const QString& conninfo);

// Writes every table of the store's shop, and its settings as set.ini, into `folder`, which must
// hold no table yet: a shop folder the program opens like any other. Returns an error text, empty
// on success.
QString exportShop(RecordStore& store, const QString& folder);
QString exportServerShop(const QString& conninfo, const QString& folder);

// The backup of a server shop: the shop exported beside the backup folder, then each file put into
// it as a manual backup puts it (whole or not at all). Returns an error text, empty on success.
QString backupServerShop(RecordStore& store, const QString& backupDir);

// Restores a backup onto the server. Every file of the backup is copied aside and checked first
// (present, a table of its layout, undamaged); any fault refuses the whole restore and changes
// nothing. Then the backup's tables replace the server's, the log entry is added and the settings
// the backup carries are taken, in one transaction; tables missing from a manual backup stay.
RestoreReport restoreServerShop(const RestoreSource& source, const QString& conninfo,
                                const AuditStamp& stamp);

// The backup and restore windows' work on either kind of shop: the table files copied, or, for a
// shop on `server`, the shop exported into the backup folder and a backup imported, all or nothing.
CopyReport backupShop(RecordStore& store, const QString& server, const QString& backupDir);
RestoreReport restoreShop(const RestoreSource& source, const QString& dataDir, const QString& server,
                          const AuditStamp& stamp);

} // namespace tw
