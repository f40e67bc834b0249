/*
 * Keeps the operators in the `system` table, where field 1 is the name, field 2 the password
 * digest and fields 3 to 12 the ten rights, with record 1 as the boss. Each function that reads or
 * writes first puts the shared store's cursor back on `system` through useSystem, so callers need
 * no set-up, but the cursor is left wherever the function stopped. A save or removal runs inside a
 * StoreAction that commits only once every step has been done. With an audit stamp, the log entry
 * is written before the record changes, so it records the operator as they were.
 */
#include "operators/core/Operators.h"

#include "operators/core/AuditLog.h"

#include "operators/core/Passwords.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"

namespace tw {

namespace {
RecordStore& useSystem(RecordStore& store)
{
    // The table is selected and opened, then the cursor is moved to the first record, so that a
    // following findNext or read starts from the top of `system`.
    store.selectTable(QStringLiteral("system"));
    store.openTable(QStringLiteral("system.bbr"));
    store.goFirst();
    return store;
}
} // namespace

QStringList deliveredBossRecord(const QString& bossPassword, QString* error)
{
    if (bossPassword.isEmpty()) {
        *error = QStringLiteral("老板的密码不能为空");
        return {};
    }
    const QString digest = passwordDigest(bossPassword);
    if (digest.isEmpty()) {
        *error = QStringLiteral("无法生成密码摘要");
        return {};
    }
    // Name and digest fill fields 1 and 2, and the loop adds one "1" for each of fields 3 to 12,
    // giving twelve fields in all with every right granted.
    QStringList boss{bossName(), digest};
    for (int i = 3; i <= 12; ++i)
        boss << QStringLiteral("1");
    return boss;
}

QString createShopData(const QString& dataDir, const QString& bossPassword)
{
    QString error;
    const QStringList boss = deliveredBossRecord(bossPassword, &error);
    if (boss.isEmpty())
        return error;
    return createShopFiles(dataDir, boss);
}

QStringList operatorNames(RecordStore& store)
{
    useSystem(store);
    QStringList names;
    const int n = store.recordCount();
    // recordCount is read once, and each pass reads the current name and then skips to the next
    // record, so the names come out in record order.
    for (int i = 0; i < n; ++i) {
        names << store.readField(1);
        store.skip();
    }
    return names;
}

bool passwordMatches(RecordStore& store, const QString& name, const QString& typed)
{
    useSystem(store);
    // When no record has that name, the short-circuit stops before verifyPassword runs.
    return store.findNext(1, name) && verifyPassword(typed, store.readField(2));
}

bool bossPasswordMatches(RecordStore& store, const QString& typed)
{
    useSystem(store);
    store.goToRecord(1);
    // The recordNumber check returns false whenever goToRecord did not land on record 1.
    return store.recordNumber() == 1 && verifyPassword(typed, store.readField(2));
}

namespace {
// An operator's record as the log keeps it: the name and the ten rights, without the password.
QString operatorLine(const RecordStore& store)
{
    QStringList fields{store.readField(1)};
    for (int f = 3; f <= 12; ++f)
        fields << store.readField(f);
    return auditLine(fields);
}
} // namespace

OperatorSave saveOperator(RecordStore& store, bool editing, const QString& name, const QString& password,
                          const QList<bool>& rights, const AuditStamp* stamp)
{
    useSystem(store);
    const bool found = store.findNext(1, name);
    if (editing && !found)
        return OperatorSave::Missing;
    if (!editing && found)
        return OperatorSave::Exists;
    // A record counts as the boss either by its position (record 1) or by its name, and either
    // test forces every right on.
    const bool boss = found && (store.recordNumber() == 1 || name == bossName());

    const QString digest = passwordDigest(password);
    if (digest.isEmpty())
        return OperatorSave::DigestFailed;
    QStringList flags;
    for (int i = 0; i < 10; ++i)
        flags << flagText(boss || (i < rights.size() && rights.at(i)));

    StoreAction action(store);
    if (editing) {
        // The log line is taken while the cursor still sits on the found record and before
        // modifyRecord, so it holds the rights as they were before the change.
        if (stamp)
            logChange(store, *stamp, auditChangeOperator(), name, operatorLine(store));
        // Field 2 receives the new digest, and fields 3 to 12 receive the flags in rights order.
        FieldChanges changes{{2, digest}};
        for (int i = 0; i < 10; ++i)
            changes.append({i + 3, flags.at(i)});
        store.modifyRecord(changes);
        action.commit();
        return OperatorSave::Modified;
    }
    if (stamp)
        logChange(store, *stamp, auditAddOperator(), name, QString());
    store.goFirst();
    store.appendRecord(QStringList{name, digest} + flags);
    action.commit();
    return OperatorSave::Added;
}

OperatorRemoval removeOperator(RecordStore& store, const QString& name, const AuditStamp* stamp)
{
    useSystem(store);
    if (!store.findNext(1, name))
        return OperatorRemoval::Missing;
    // This is the same boss test as in saveOperator, so a boss record moved away from position 1
    // is still protected by its name.
    if (store.recordNumber() == 1 || name == bossName())
        return OperatorRemoval::Boss;
    StoreAction action(store);
    if (stamp)
        logChange(store, *stamp, auditRemoveOperator(), name, operatorLine(store));
    // The record is deleted and purged inside the action, and only the later commit completes the
    // removal.
    store.deleteRecord();
    store.purgeDeleted();
    action.commit();
    return OperatorRemoval::Removed;
}

} // namespace tw
