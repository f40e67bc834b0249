// Operator records: login check, adding, editing and removing operators.
#include "config/AppContext.h"
#include "operators/core/Operators.h"
#include "operators/core/Passwords.h"
#include "operators/core/Rights.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tw;

namespace {
// Gives one 1 or 0 per entry in list order, the form the system table stores after the name and
// the password.
QStringList flags(const QList<bool>& rights)
{
    QStringList out;
    for (bool r : rights)
        out << (r ? "1" : "0");
    return out;
}

// Reads every record of system.bbr from the first, taking fields 1 to 12: the name, the password
// and ten right flags. selectTable comes before openTable here, as in addClear.
QList<QStringList> systemRecords(RecordStore& s)
{
    s.selectTable("system");
    s.openTable("system.bbr");
    s.goFirst();
    QList<QStringList> out;
    for (int i = 0, n = s.recordCount(); i < n; ++i) {
        QStringList r;
        for (int f = 1; f <= 12; ++f)
            r << s.readField(f);
        out << r;
        s.skip();
    }
    return out;
}
} // namespace

// Each test function starts from a newly created shop directory holding only the record of 老板 with
// the password boss.
class TestOperatorsCore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<RecordStore> m_store;

    // Appends an operator with the password stored exactly as given, not digested, so the tests
    // can check records holding a clear password beside digests.
    void addClear(const QString& name, const QString& password, const QList<bool>& rights)
    {
        m_store->selectTable("system");
        m_store->openTable("system.bbr");
        m_store->goFirst();
        m_store->appendRecord(QStringList{name, password} + flags(rights));
    }

private Q_SLOTS:
    void init()
    {
        // QTemporaryDir cannot be reassigned. The member is destroyed in place, which removes the
        // previous directory, and a new one is constructed at the same address.
        m_dir.~QTemporaryDir();
        new (&m_dir) QTemporaryDir;
        // An empty result from createShopData means the shop files were created. The store is
        // opened only after that.
        QCOMPARE(createShopData(m_dir.path(), "boss"), QString());
        m_store = std::make_unique<RecordStore>(m_dir.path());
    }
    void cleanup() { m_store.reset(); }

    void namesAreInRecordOrder()
    {
        addClear("张三", "z", QList<bool>(10, false));
        addClear("李四", "l", QList<bool>(10, false));
        QCOMPARE(operatorNames(*m_store), (QStringList{"老板", "张三", "李四"}));
    }

    // A trailing space makes a password fail, so nothing is trimmed. A name with no record also
    // fails.
    void passwordsMatchDigestsAndClearText()
    {
        addClear("张三", "secret", QList<bool>(10, false));
        QVERIFY(passwordMatches(*m_store, "老板", "boss"));
        QVERIFY(!passwordMatches(*m_store, "老板", "Boss"));
        QVERIFY(passwordMatches(*m_store, "张三", "secret"));
        QVERIFY(!passwordMatches(*m_store, "张三", "secret "));
        // The stored digest itself is no password.
        const QString bossDigest = systemRecords(*m_store).first().at(1);
        QVERIFY(isPasswordDigest(bossDigest));
        QVERIFY(!passwordMatches(*m_store, "老板", bossDigest));
        QVERIFY(!passwordMatches(*m_store, "王五", "boss"));
        QVERIFY(bossPasswordMatches(*m_store, "boss"));
        QVERIFY(!bossPasswordMatches(*m_store, "secret"));
    }

    void addingStoresADigestAndTheRights()
    {
        QList<bool> rights(10, false);
        rights[0] = rights[9] = true; // 图书入库, 收入明细
        QCOMPARE(saveOperator(*m_store, false, "张三", "pw1", rights), OperatorSave::Added);
        const auto records = systemRecords(*m_store);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0][0], QString("老板"));
        QCOMPARE(records[1][0], QString("张三"));
        QVERIFY(isPasswordDigest(records[1][1]));
        QVERIFY(verifyPassword("pw1", records[1][1]));
        QCOMPARE(records[1].mid(2), flags(rights));

        // Adding an existing name, 老板 included, returns Exists and leaves every record as it was.
        QCOMPARE(saveOperator(*m_store, false, "张三", "other", QList<bool>(10, true)), OperatorSave::Exists);
        QCOMPARE(saveOperator(*m_store, false, "老板", "other", QList<bool>(10, true)), OperatorSave::Exists);
        QCOMPARE(systemRecords(*m_store), records);
    }

    void editingReplacesAClearPasswordByADigest()
    {
        addClear("张三", "old", QList<bool>(10, true));
        QList<bool> rights(10, false);
        rights[3] = true; // 报警设置
        QCOMPARE(saveOperator(*m_store, true, "张三", "new", rights), OperatorSave::Modified);
        const QStringList r = systemRecords(*m_store).at(1);
        QCOMPARE(r[0], QString("张三"));
        QVERIFY(isPasswordDigest(r[1]));
        QVERIFY(verifyPassword("new", r[1]));
        QVERIFY(!passwordMatches(*m_store, "张三", "old"));
        QCOMPARE(r.mid(2), flags(rights));
    }

    void editingAMissingOperatorWritesNothing()
    {
        addClear("张三", "old", QList<bool>(10, true));
        const auto before = systemRecords(*m_store);
        QCOMPARE(saveOperator(*m_store, true, "王五", "new", QList<bool>(10, false)), OperatorSave::Missing);
        QCOMPARE(systemRecords(*m_store), before);
    }

    // Even all-false rights saved for 老板 are written as ten 1 flags.
    void theBossKeepsEveryRight()
    {
        QCOMPARE(saveOperator(*m_store, true, "老板", "newboss", QList<bool>(10, false)),
                 OperatorSave::Modified);
        const QStringList r = systemRecords(*m_store).first();
        QCOMPARE(r.mid(2), flags(QList<bool>(10, true)));
        QVERIFY(bossPasswordMatches(*m_store, "newboss"));
    }

    void removal()
    {
        addClear("张三", "z", QList<bool>(10, false));
        addClear("李四", "l", QList<bool>(10, false));
        // Refusing 老板 and reporting a missing name both leave the names untouched.
        QCOMPARE(removeOperator(*m_store, "老板"), OperatorRemoval::Boss);
        QCOMPARE(removeOperator(*m_store, "王五"), OperatorRemoval::Missing);
        QCOMPARE(operatorNames(*m_store), (QStringList{"老板", "张三", "李四"}));
        QCOMPARE(removeOperator(*m_store, "张三"), OperatorRemoval::Removed);
        QCOMPARE(operatorNames(*m_store), (QStringList{"老板", "李四"}));
        // Written through: a fresh store reads the same.
        m_store = std::make_unique<RecordStore>(m_dir.path());
        QCOMPARE(operatorNames(*m_store), (QStringList{"老板", "李四"}));
    }

    // The test's own store is dropped and the context's store is used instead, so the later edit
    // and the checks share one store.
    void rightsAreReadAfreshAtEveryCheck()
    {
        m_store.reset();
        AppContext ctx(m_dir.path(),
                       std::make_shared<FixedClock>(QDateTime(QDate(2014, 10, 9), QTime(10, 0))));
        RecordStore& s = ctx.store();
        QList<bool> rights(10, false);
        rights[9] = true; // 收入明细 only
        s.selectTable("system");
        s.openTable("system.bbr");
        s.goFirst();
        s.appendRecord(QStringList{"张三", "z"} + flags(rights));

        ctx.currentOperator = "登陆用户:张三";
        QCOMPARE(checkRightIn(ctx, "收入明细"), RightCheck::Allowed);
        QCOMPARE(checkRightIn(ctx, "租借方案"), RightCheck::Refused);

        s.selectTable("system");
        s.goFirst();
        QVERIFY(s.findNext(1, "张三"));
        // Field 12 holds the tenth flag, 收入明细, and field 11 holds the ninth, 租借方案. Setting them to
        // 1 and 0 swaps the two verdicts at the next checks with no reload, so rights are read
        // again at each check.
        s.modifyRecord({{11, "1"}, {12, "0"}});
        QCOMPARE(checkRightIn(ctx, "租借方案"), RightCheck::Allowed);
        QCOMPARE(checkRightIn(ctx, "收入明细"), RightCheck::Refused);

        for (const QString& right : rightNames()) {
            ctx.currentOperator = "登陆用户:老板";
            QCOMPARE(checkRightIn(ctx, right), RightCheck::Allowed);
        }
        // An unknown name, an empty value, a name without the 登陆用户: prefix and one with a trailing
        // space all count as no operator.
        for (const QString& who :
             {QString("登陆用户:王五"), QString(), QString("张三"), QString("登陆用户:张三 ")}) {
            ctx.currentOperator = who;
            QCOMPARE(checkRightIn(ctx, "租借方案"), RightCheck::NoOperator);
        }
    }
};

QTEST_GUILESS_MAIN(TestOperatorsCore)
#include "test_operators_core.moc"
