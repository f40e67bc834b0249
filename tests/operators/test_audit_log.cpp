// The log of deletions and money changes: each kind of entry, what it holds, and that it shares the
// fate of its change (no entry when the change fails, no change without its entry).
#include "main/core/ListRules.h"
#include "operators/core/AuditLog.h"
#include "operators/core/Operators.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"
#include "store/SystemFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;

namespace {

const AuditStamp kStamp{QStringLiteral("店员甲"), QDateTime(QDate(2014, 10, 9), QTime(15, 4, 5))};

RecordStore& use(RecordStore& s, const QString& alias)
{
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    return s;
}

QList<QStringList> records(RecordStore& s, const QString& alias, int fields)
{
    QList<QStringList> out;
    RecordStore& t = use(s, alias);
    t.forEach([&] {
        out << readRecord(t, fields);
        return true;
    });
    return out;
}

} // namespace

class TestAuditLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QCOMPARE(createShopData(m_dir->path(), QStringLiteral("boss")), QString());
        m_store = std::make_unique<RecordStore>(m_dir->path());
    }
    void cleanup()
    {
        m_store.reset();
        m_dir.reset();
    }

    // A range deletion of income or sales: one entry naming the range and the count, with every
    // removed record as it was, and nothing when nothing matched.
    void rangeDeletionsAreLogged()
    {
        RecordStore& s = *m_store;
        use(s, "kalirun").appendRecord({"会员充值收入", "林晓", "女", "50", "139", "2014-10-8"});
        use(s, "kalirun").appendRecord({"日租金收入", "王强", "男", "1.5", "138", "2014-10-9"});
        use(s, "kalirun").appendRecord({"会员办卡", "张三", "男", "100", "137", "2014-10-9"});
        const int n = deleteWhereLogged(use(s, "kalirun"), kStamp, auditDeleteIncome(), "2014-10-9 至 2014-10-9",
                                        [&] { return s.readField(6) == QLatin1String("2014-10-9"); });
        QCOMPARE(n, 2);
        QCOMPARE(records(s, "kalirun", 6).size(), 1);
        const QList<AuditEntry> log = auditEntries(s, QDate(2014, 10, 9), QDate(2014, 10, 9));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].time, QStringLiteral("2014-10-9 15:04:05"));
        QCOMPARE(log[0].operatorName, QStringLiteral("店员甲"));
        QCOMPARE(log[0].what, QStringLiteral("删除收入记录"));
        QCOMPARE(log[0].subject, QStringLiteral("2014-10-9 至 2014-10-9，共2条"));
        QCOMPARE(log[0].before, QStringLiteral("日租金收入 | 王强 | 男 | 1.5 | 138 | 2014-10-9\n"
                                               "会员办卡 | 张三 | 男 | 100 | 137 | 2014-10-9"));
        // nothing matched: nothing deleted, nothing logged
        QCOMPARE(deleteWhereLogged(use(s, "sell"), kStamp, auditDeleteSales(), "x", [] { return true; }), 0);
        QCOMPARE(auditEntries(s, QDate(2000, 1, 1), QDate(2100, 1, 1)).size(), 1);
        // the date filter of the log
        QCOMPARE(auditEntries(s, QDate(2014, 10, 10), QDate(2014, 10, 31)).size(), 0);
    }

    void clearingReturnedRentalsIsLogged()
    {
        RecordStore& s = *m_store;
        QStringList rental(15);
        rental[0] = "三国演义";
        rental[7] = "2014-10-1";
        rental[14] = "已还";
        use(s, "borrow").appendRecord(rental);
        rental[14] = "未还";
        use(s, "borrow").appendRecord(rental);
        QCOMPARE(purgeReturnedRentals(s, QDate(2014, 10, 1), QDate(2014, 10, 31), &kStamp), 1);
        const QList<AuditEntry> log = auditEntries(s, QDate(2014, 10, 9), QDate(2014, 10, 9));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].what, QStringLiteral("清理已归还数据"));
        QVERIFY(log[0].before.startsWith(QStringLiteral("三国演义 | ")));
        QVERIFY(log[0].before.endsWith(QStringLiteral("| 已还")));
        // without a stamp (the rule alone) nothing is logged
        QCOMPARE(purgeReturnedRentals(s, QDate(2014, 10, 1), QDate(2014, 10, 31)), 0);
        QCOMPARE(auditEntries(s, QDate(2000, 1, 1), QDate(2100, 1, 1)).size(), 1);
    }

    // Operators: added, changed and removed, with the rights before and never the password or its
    // digest.
    void operatorChangesAreLoggedWithoutSecrets()
    {
        RecordStore& s = *m_store;
        QList<bool> rights(10, false);
        rights[0] = true;
        QCOMPARE(saveOperator(s, false, "小王", "secret-1", rights, &kStamp), OperatorSave::Added);
        rights[1] = true;
        QCOMPARE(saveOperator(s, true, "小王", "secret-2", rights, &kStamp), OperatorSave::Modified);
        QCOMPARE(removeOperator(s, "小王", &kStamp), OperatorRemoval::Removed);
        QCOMPARE(removeOperator(s, "老板", &kStamp), OperatorRemoval::Boss);
        const QList<AuditEntry> log = auditEntries(s, QDate(2014, 10, 9), QDate(2014, 10, 9));
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0].what, QStringLiteral("增加操作员"));
        QCOMPARE(log[0].subject, QStringLiteral("小王"));
        QCOMPARE(log[1].what, QStringLiteral("修改操作员"));
        QCOMPARE(log[1].before, QStringLiteral("小王 | 1 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0"));
        QCOMPARE(log[2].what, QStringLiteral("删除操作员"));
        QCOMPARE(log[2].before, QStringLiteral("小王 | 1 | 1 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0"));
        QVERIFY(s.closeAllTables());
        QFile f(m_dir->filePath("audit.bbr"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QVERIFY(!file.isEmpty());
        QVERIFY(!file.contains("secret"));
        QVERIFY(!file.contains("$argon2"));
    }

    // An entry written in the action of a change that then fails goes back with it; the change's
    // other writes too.
    void noEntryWhenTheChangeFails()
    {
        RecordStore& s = *m_store;
        use(s, "people").appendRecord({"未借书", "林晓"});
        try {
            StoreAction action(s);
            use(s, "people");
            logChange(s, kStamp, auditCancelMember(), "林晓", auditLine(readRecord(s, 16)));
            // the table file is replaced behind the program's back: the removal is refused. Windows
            // keeps an open table from being renamed at all: there the table cannot be replaced, and
            // the removal goes through whole, with its entry.
            if (!QFile::rename(m_dir->filePath("people.bbr"), m_dir->filePath("moved.bbr"))) {
                QCOMPARE(fileNameCase(), Qt::CaseInsensitive); // Debian renames an open file
                use(s, "people").deleteRecord();
                s.purgeDeleted();
                action.commit();
                QCOMPARE(auditEntries(s, QDate(2000, 1, 1), QDate(2100, 1, 1)).size(), 1);
                QCOMPARE(records(s, "people", 2), QList<QStringList>());
                return;
            }
            QVERIFY(QFile::copy(m_dir->filePath("moved.bbr"), m_dir->filePath("people.bbr")));
            use(s, "people").deleteRecord();
            s.purgeDeleted();
            action.commit();
            QFAIL("the removal went through");
        } catch (const StoreError&) {
        }
        QCOMPARE(auditEntries(s, QDate(2000, 1, 1), QDate(2100, 1, 1)).size(), 0);
        QVERIFY(s.closeAllTables());
        RecordStore again(m_dir->path());
        QCOMPARE(auditEntries(again, QDate(2000, 1, 1), QDate(2100, 1, 1)).size(), 0);
        QCOMPARE(records(again, "people", 2), (QList<QStringList>{{"未借书", "林晓"}}));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordStore> m_store;
};

QTEST_MAIN(TestAuditLog)
#include "test_audit_log.moc"
