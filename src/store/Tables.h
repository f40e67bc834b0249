#pragma once

#include <QList>
#include <QString>

namespace tw {

// The tables of the shop: alias (file name without ".bbr"), number of fields, which fields hold
// booleans (stored as 0/1, read back as "1"/"0"), and whether the table is newer than the shops
// made before it, so that it is made empty wherever it is missing.
struct TableLayout
{
    QString alias;
    int fieldCount = 0;
    QList<int> booleanFields;
    bool addedLater = false;

    bool isBoolean(int field) const { return booleanFields.contains(field); }
    QString fileName() const { return alias + QStringLiteral(".bbr"); }
};

const QList<TableLayout>& allTables();
// The layout of a table by alias or file name ("book" or "book.bbr"); nullptr when unknown.
const TableLayout* findTable(const QString& aliasOrFile);

// The files a backup copies, in its order, and the order a restore copies them back.
QStringList backupFileOrder();
QStringList restoreFileOrder();
// The files of the tables this program keeps beside the shop's own: the log of changes and the
// tables added since. Made where missing, copied by backups and copies, never replaced by a restore.
QStringList laterTableFiles();

} // namespace tw
