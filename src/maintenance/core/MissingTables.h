#pragma once

#include <QString>
#include <QStringList>

namespace tw {

// What the user is told when the shop's folder lacks table files (missingShopTables): each file by
// name as missing, the newest complete automatic copy that holds it, and how to put it back. The
// program does not open such a shop, so the copy is put back by hand.
QString missingTablesMessage(const QString& dataDir, const QStringList& missing);

} // namespace tw
