#pragma once

#include <QString>
#include <QStringList>

namespace tw {

// Creates the data folder, and any missing folder above it, readable by its owner only (0700); an
// existing folder that holds a shop, and the program's files in it, lose the rights of group and
// others. A folder that holds no shop keeps its mode. Returns an error text, empty on success.
QString ensurePrivateFolder(const QString& dataDir);
// True when the folder holds any of the table files.
bool holdsShopData(const QString& dataDir);
// The table files a folder that holds a shop lacks, in table order: every one of the first twelve
// but `yanse` (which never holds a record and is made where it is missing), and each table added
// since that the shop had: one that system.bbr records, that a write left pending names, or that
// the record of the last clean close names. A shop made before such a table existed never had it,
// and gets it made empty. A folder holds a shop when it holds any table file or the record of a
// clean close names one. Empty for a folder without a shop. Reads only.
QStringList missingShopTables(const QString& dataDir);
// Creates the delivered data in an empty folder: the empty tables and `bossRecord` as record 1 of
// `system` (the operators' rules make it). Refuses a folder that already holds a system.bbr.
// Returns an error text, empty on success.
QString createShopFiles(const QString& dataDir, const QStringList& bossRecord);

} // namespace tw
