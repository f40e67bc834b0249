/*
 * Writes the audit log in the `audit` table and reads it back for the log window. Each entry is
 * five fields: time, operator, action, subject and the record as it was before. The logged changes
 * open a StoreAction, append the entry and then make the change before a single commit. logChange
 * reselects the caller's table after writing, so callers keep working on their own table. The
 * audit* functions give the fixed action texts stored in the third field.
 */
#include "operators/core/AuditLog.h"

#include "platform/core/Conversions.h"
#include "store/Tables.h"

namespace tw {

namespace {

const QString auditAlias = QStringLiteral("audit");
// A bulk deletion keeps this many records in its entry; the rest are counted.
constexpr int kMostLines = 100000;

// Leaves `audit` as the current table, positioned at its first record, for the caller to append to
// or walk.
RecordStore& useAudit(RecordStore& store)
{
    store.selectTable(auditAlias);
    store.openTable(QStringLiteral("audit.bbr"));
    store.goFirst();
    return store;
}

} // namespace

QString auditDeleteIncome() { return QStringLiteral("删除收入记录"); }
QString auditDeleteSales() { return QStringLiteral("删除销售记录"); }
QString auditClearReturned() { return QStringLiteral("清理已归还数据"); }
QString auditCancelMember() { return QStringLiteral("注销会员"); }
QString auditSwitchCardType() { return QStringLiteral("换卡类型（余额改变）"); }
QString auditCardDeduction() { return QStringLiteral("会员卡扣款"); }
QString auditEditBook() { return QStringLiteral("修改图书库存或价格"); }
QString auditAddOperator() { return QStringLiteral("增加操作员"); }
QString auditChangeOperator() { return QStringLiteral("修改操作员"); }
QString auditRemoveOperator() { return QStringLiteral("删除操作员"); }
QString auditDeleteBook() { return QStringLiteral("删除图书"); }
QString auditDeleteCardType() { return QStringLiteral("删除卡类型"); }
QString auditEditCardType() { return QStringLiteral("修改卡类型"); }
QString auditDeleteRentSetting() { return QStringLiteral("删除租金设置"); }
QString auditEditRentSetting() { return QStringLiteral("修改租金设置"); }
QString auditDeleteGoods() { return QStringLiteral("删除店内商品"); }
QString auditEditGoods() { return QStringLiteral("修改商品库存或价格"); }
QString auditDeleteBookType() { return QStringLiteral("删除图书类型"); }
QString auditDeleteShelf() { return QStringLiteral("删除货架位置"); }
QString auditRestore() { return QStringLiteral("导入数据库"); }
QString auditOpenCashDrawer() { return QStringLiteral("开钱箱"); }

QString auditLine(const QStringList& fields)
{
    QStringList clean;
    for (QString f : fields) {
        // Line breaks inside a field become spaces, because records are later joined with '\n' and
        // each must stay one line.
        f.replace(QLatin1Char('\n'), QLatin1Char(' '));
        f.replace(QLatin1Char('\r'), QLatin1Char(' '));
        clean << f;
    }
    return clean.join(QStringLiteral(" | "));
}

QStringList auditRecord(const AuditStamp& stamp, const QString& what, const QString& subject,
                        const QString& before)
{
    // For example, noon on a given day gives dayStamp's form of the date, a space, and "12:00:00";
    // auditEntries reads the date back from the part before the first space.
    const QString time = dayStamp(stamp.when.date()) + QLatin1Char(' ') +
                         stamp.when.time().toString(QStringLiteral("HH:mm:ss"));
    return {time, stamp.operatorName, what, subject, before};
}

void logChange(RecordStore& store, const AuditStamp& stamp, const QString& what, const QString& subject,
               const QString& before)
{
    // Saved first because useAudit changes the current table.
    const QString alias = store.currentAlias();
    useAudit(store).appendRecord(auditRecord(stamp, what, subject, before));
    store.selectTable(alias); // the caller's table stays current
}

int deleteWhereLogged(RecordStore& store, const AuditStamp& stamp, const QString& what, const QString& subject,
                      const Predicate& predicate)
{
    const TableLayout* layout = findTable(store.currentAlias());
    // An unknown table deletes nothing and returns 0.
    if (!layout)
        return 0;
    StoreAction action(store);
    QStringList lines;
    int matched = 0;
    const int n = store.deleteWhere([&] {
        if (!predicate())
            return false;
        // Records are read inside the predicate, before they are deleted. Only the first
        // kMostLines are kept, so with 100,005 matches 100,000 lines are kept and a final "……另有5条"
        // is added.
        if (++matched <= kMostLines)
            lines << auditLine(readRecord(store, layout->fieldCount));
        return true;
    });
    if (n > kMostLines)
        lines << QStringLiteral("……另有%1条").arg(n - kMostLines);
    // The subject gains the total, e.g. "，共3条" for three records.
    if (n > 0)
        logChange(store, stamp, what, subject + QStringLiteral("，共%1条").arg(n), lines.join(QLatin1Char('\n')));
    action.commit();
    return n;
}

void deleteCurrentLogged(RecordStore& store, const AuditStamp& stamp, const QString& what,
                         const QString& subject)
{
    const TableLayout* layout = findTable(store.currentAlias());
    const int fields = layout ? layout->fieldCount : 0;
    StoreAction action(store);
    // The entry is written before the deletion, while the record can still be read.
    logChange(store, stamp, what, subject, auditLine(readRecord(store, fields)));
    store.deleteRecord();
    store.purgeDeleted();
    action.commit();
}

bool modifyCurrentLogged(RecordStore& store, const AuditStamp& stamp, const QString& what,
                         const QString& subject, const FieldChanges& changes, const QList<int>& watched)
{
    const TableLayout* layout = findTable(store.currentAlias());
    const QStringList before = readRecord(store, layout ? layout->fieldCount : 0);
    bool logged = false;
    for (const auto& [field, value] : changes) {
        // Field positions start at 1, so field 3 is compared with before[2]; a position past the
        // record's end compares with an empty string.
        if ((watched.isEmpty() || watched.contains(field)) && value != before.value(field - 1))
            logged = true;
    }
    StoreAction action(store);
    // Nothing is logged when every watched value is unchanged, but the rewrite still happens.
    if (logged)
        logChange(store, stamp, what, subject, auditLine(before));
    store.modifyRecord(changes);
    action.commit();
    return logged;
}

QList<AuditEntry> auditEntries(RecordStore& store, const QDate& from, const QDate& to)
{
    QList<AuditEntry> out;
    RecordStore& s = useAudit(store);
    s.forEach([&] {
        const QString time = s.readField(1);
        // The date is the text before the first space; entries whose date does not parse are
        // skipped.
        const QDate day = textToDate(time.section(QLatin1Char(' '), 0, 0));
        if (day.isValid() && day >= from && day <= to)
            out.append({time, s.readField(2), s.readField(3), s.readField(4), s.readField(5)});
        return true;
    });
    return out;
}

} // namespace tw
