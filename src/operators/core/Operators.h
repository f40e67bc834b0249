#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

class RecordStore;
struct AuditStamp;

// The boss: record 1 of `system`, every right, never removed.
inline QString bossName()
{
    return QStringLiteral("老板");
}

// The delivered boss as record 1 of `system`: every right and a digest of the given password.
// Empty, with `error` set, when the password is empty or cannot be digested.
QStringList deliveredBossRecord(const QString& bossPassword, QString* error);
// Creates the delivered data in an empty folder: the empty tables and the delivered boss. Refuses a
// folder that already holds a system.bbr. Returns an error text, empty on success.
QString createShopData(const QString& dataDir, const QString& bossPassword);

// Field 1 of every `system` record, in record order.
QStringList operatorNames(RecordStore& store);

// True when an operator of that name exists and the typed text matches its password (a digest is
// verified, a clear password from older data compared as text). Leaves the cursor on the record.
bool passwordMatches(RecordStore& store, const QString& name, const QString& typed);
// The same for record 1, the boss, whose password guards operator maintenance.
bool bossPasswordMatches(RecordStore& store, const QString& typed);

enum class OperatorSave {
    Added,
    Modified,
    Exists,      // adding a name that is taken
    Missing,     // editing a name that has no record (removed meanwhile)
    DigestFailed // the password could not be hashed; nothing was written
};

// Adds an operator, or (editing) replaces the password and rights of the operator of that name.
// The password is always stored as a digest. The boss keeps every right whatever `rights` says.
// `rights` holds the ten rights in the order of `system` fields 3 to 12.
// With a stamp, the change goes to the log in the same commit: the name and the rights before (never
// the password or its digest).
OperatorSave saveOperator(RecordStore& store, bool editing, const QString& name, const QString& password,
                          const QList<bool>& rights, const AuditStamp* stamp = nullptr);

enum class OperatorRemoval {
    Removed,
    Missing, // no record of that name
    Boss     // the boss is never removed
};
OperatorRemoval removeOperator(RecordStore& store, const QString& name, const AuditStamp* stamp = nullptr);

} // namespace tw
