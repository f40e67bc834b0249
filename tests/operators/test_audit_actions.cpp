// Every deletion, and every change of money, stock or rights outside the counter's own actions,
// writes its log entry in the commit of the change, on table files and on the server alike: the
// entry names the action and its subject and holds the record as it was; a change of other fields
// writes none; and a log that cannot be written keeps the change from happening.
#include "catalogue/core/Catalogue.h"
#include "main/core/ListRules.h"
#include "members/core/MemberCards.h"
#include "operators/core/AuditLog.h"
#include "operators/core/Operators.h"
#include "sales/core/Income.h"
#include "support/EngineShop.h"

#include <QTest>
#include <functional>

using namespace tw;
using namespace tw::test;

namespace {

// Every action is passed this stamp, so each entry must carry its operator name and its time,
// which is written as 2014-10-9 15:04:05 with no zero before the 9.
const AuditStamp kStamp{QStringLiteral("店员甲"), QDateTime(QDate(2014, 10, 9), QTime(15, 4, 5))};

// A book record with 11 fields. The actions change field 4 (stock), field 11 (daily rent) or field
// 9 (remark).
const QStringList kBook{"690100", "三国演义", "SG01",         "5",  "小说", "20", "35",
                        "A1",     "",         "此书还未出借", "0.5"};
// The eighth field is "1", which planForm turns into true.
const QStringList kCardType{"金卡", "100", "20", "30", "5", "300", "0.9", "1"};
const QStringList kRent{"小说", "0.5", "每天"};
const QStringList kGoods{"690001", "矿泉水", "2", "24"};
// A member record with 16 fields. memberCard reads only some of them, and the twelfth field's date
// matches the issue date that memberCard fixes.
const QStringList kMember{"未借书", "林晓", "女",  "110101",        "139", "金卡", "80",  "20",
                          "30",     "5",    "300", "2014年10月1日", "",    "0",    "0.9", "12"};
// Dated 2014-10-8, so the income range deletion of that single day removes it.
const QStringList kIncome{"会员充值收入", "林晓", "女", "50", "139", "2014-10-8"};
const QStringList kSale{"690001", "矿泉水", "2", "￥2", "4", "1", "4", "2014-10-8", "林晓"};

// Builds the text that an entry's before field holds for one record. For example, line(kRent)
// gives "小说 | 0.5 | 每天", and a one-field record gives just that field.
QString line(const QStringList& fields)
{
    return fields.join(QStringLiteral(" | "));
}

BookForm bookForm(const QStringList& r)
{
    // Maps by position: field 1 goes to the first member of the form, and so on through field 11.
    // The record must have at least 11 fields.
    return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]};
}

RentalPlanForm planForm(const QStringList& r)
{
    // Only the exact text "1" in field 8 gives true; any other text gives false.
    return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7] == QStringLiteral("1")};
}

// Copies fields 2 to 11 and 14 to 15 by position. Field 1 and fields 12, 13 and 16 are not read.
// The issue date is set to match kMember's twelfth field.
MemberCard memberCard(const QStringList& r)
{
    MemberCard card;
    card.name = r[1];
    card.sex = r[2];
    card.idNumber = r[3];
    card.mobile = r[4];
    card.cardType = r[5];
    card.balance = r[6];
    card.deposit = r[7];
    card.rentableDays = r[8];
    card.maxBooks = r[9];
    card.maxLentValue = r[10];
    card.issueDate = QDate(2014, 10, 1);
    card.dailyRent = r[13] == QStringLiteral("1");
    card.discount = r[14];
    return card;
}

// Field numbers start at 1 and must lie within the record. The record is taken by value, so the
// constants stay as they are. For example, with(kRent, 2, "0.8") gives {"小说", "0.8", "每天"}.
QStringList with(QStringList r, int field, const QString& value)
{
    r[field - 1] = value;
    return r;
}

using Action = std::function<void(RecordStore&)>;

// The actions by name, each through the core function its window calls.
const QHash<QString, Action>& actions()
{
    // Built once, on the first call. A key that is missing here makes value() return an empty
    // std::function, and calling that throws std::bad_function_call. Every action column in the
    // data table must therefore match a key.
    static const QHash<QString, Action> all{
        {"delete book", [](RecordStore& s) { QVERIFY(deleteBook(s, "三国演义", kStamp)); }},
        {"edit book stock",
         [](RecordStore& s) {
             // saveBookEdit is given no key, so findNext must first place the table on the book
             // (field 2). If it fails, QVERIFY returns from the lambda before anything is saved.
             QVERIFY(useTable(s, "book").findNext(2, "三国演义"));
             saveBookEdit(s, bookForm(with(kBook, 4, "7")), kStamp);
         }},
        {"edit book daily rent",
         [](RecordStore& s) {
             QVERIFY(useTable(s, "book").findNext(2, "三国演义"));
             saveBookEdit(s, bookForm(with(kBook, 11, "0.8")), kStamp);
         }},
        {"edit book remark",
         [](RecordStore& s) {
             QVERIFY(useTable(s, "book").findNext(2, "三国演义"));
             saveBookEdit(s, bookForm(with(kBook, 9, "封面破损")), kStamp);
         }},
        {"delete card type", [](RecordStore& s) { QVERIFY(deleteRentalPlan(s, "金卡", kStamp)); }},
        {"edit card type prepaid",
         [](RecordStore& s) {
             // Places the table on the card type by field 1 before the edit is saved.
             QVERIFY(useTable(s, "kaleixing").findNext(1, "金卡"));
             saveRentalPlanEdit(s, planForm(with(kCardType, 2, "120")), kStamp);
         }},
        {"save card type unchanged",
         [](RecordStore& s) {
             QVERIFY(useTable(s, "kaleixing").findNext(1, "金卡"));
             // The form holds exactly the stored values, so saving it must change nothing and log
             // nothing.
             saveRentalPlanEdit(s, planForm(kCardType), kStamp);
         }},
        {"delete rent setting", [](RecordStore& s) { QVERIFY(deleteRentSetting(s, "小说", kStamp)); }},
        {"edit rent setting",
         [](RecordStore& s) {
             QVERIFY(useTable(s, "zujin").findNext(1, "小说"));
             saveRentSettingEdit(s, with(kRent, 2, "0.8"), kStamp);
         }},
        {"delete goods", [](RecordStore& s) { QVERIFY(deleteBasicData(s, "fwjg", 2, "矿泉水", kStamp)); }},
        {"edit goods price",
         [](RecordStore& s) {
             // The record is found by its first field, 690001. The call reports with true that the
             // change went through.
             QVERIFY(changeBasicData(s, "fwjg", "690001", with(kGoods, 3, "2.5"), kStamp));
         }},
        {"edit goods stock",
         [](RecordStore& s) {
             QVERIFY(changeBasicData(s, "fwjg", "690001", with(kGoods, 4, "30"), kStamp));
         }},
        {"edit goods name",
         [](RecordStore& s) {
             QVERIFY(changeBasicData(s, "fwjg", "690001", with(kGoods, 2, "纯净水"), kStamp));
         }},
        {"delete book type",
         [](RecordStore& s) { QVERIFY(deleteBasicData(s, "leixing", 1, "小说", kStamp)); }},
        {"delete shelf", [](RecordStore& s) { QVERIFY(deleteBasicData(s, "hjwz", 1, "A1", kStamp)); }},
        {"cancel member",
         [](RecordStore& s) {
             // cancelMember takes no name; it acts on the record that positionOnMember has just
             // found.
             QVERIFY(positionOnMember(s, "林晓"));
             cancelMember(s, kStamp);
         }},
        {"switch card type",
         [](RecordStore& s) {
             QVERIFY(positionOnMember(s, "林晓"));
             // Changes the card type (field 6) and the balance (field 7) together, with false as
             // the third argument. The other member edits pass true.
             saveMemberEdit(s, memberCard(with(with(kMember, 6, "银卡"), 7, "50")), false, kStamp);
         }},
        {"change deposit",
         [](RecordStore& s) {
             QVERIFY(positionOnMember(s, "林晓"));
             saveMemberEdit(s, memberCard(with(kMember, 8, "30")), true, kStamp);
         }},
        {"edit member mobile",
         [](RecordStore& s) {
             QVERIFY(positionOnMember(s, "林晓"));
             saveMemberEdit(s, memberCard(with(kMember, 5, "138")), true, kStamp);
         }},
        {"delete income range",
         [](RecordStore& s) {
             // Of the two income records, only the one dated 2014-10-8 lies in this one-day range,
             // so the count is 1.
             QCOMPARE(deleteJournalRange(s, QDate(2014, 10, 8), QDate(2014, 10, 8), kStamp), 1);
         }},
        {"delete sales range",
         [](RecordStore& s) {
             // The sale dated 2014-10-8 falls inside 2014-10-1 to 2014-10-8, so exactly one record
             // goes.
             QCOMPARE(deleteSalesRange(s, QDate(2014, 10, 1), QDate(2014, 10, 8), kStamp), 1);
         }},
        {"remove operator",
         [](RecordStore& s) { QCOMPARE(removeOperator(s, "小王", &kStamp), OperatorRemoval::Removed); }},
        {"change operator rights",
         [](RecordStore& s) {
             // The first argument, true, makes this a change of the existing operator, giving all
             // ten rights. The result must be Modified, not Added.
             QCOMPARE(saveOperator(s, true, "小王", "pw2", QList<bool>(10, true), &kStamp),
                      OperatorSave::Modified);
         }},
    };
    // A reference to the static table, so the same actions are shared by every row and every test.
    return all;
}

} // namespace

// Runs each named action on a freshly filled shop and checks, for each engine row, three things:
// the table after the action, the one log entry (or its absence), and that refused audit writes
// hold back exactly the logged changes.
class TestAuditActions : public QObject
{
    Q_OBJECT

private:
    // Opened in init and closed in cleanup, so every data row starts from the records that fill
    // writes.
    EngineShop m_shop;

    // Puts one record in each table that an action touches. The exceptions are two income records
    // and the operator, who is added next to the boss already in the table. A table's after value
    // can therefore be compared as a single record.
    void fill()
    {
        RecordStore& s = m_shop.store();
        useTable(s, "book").appendRecord(kBook);
        useTable(s, "kaleixing").appendRecord(kCardType);
        useTable(s, "zujin").appendRecord(kRent);
        useTable(s, "fwjg").appendRecord(kGoods);
        useTable(s, "leixing").appendRecord({"小说"});
        useTable(s, "hjwz").appendRecord({"A1"});
        useTable(s, "people").appendRecord(kMember);
        useTable(s, "kalirun").appendRecord(kIncome);
        // A second income record, one day later, that the range deletion must leave in place.
        useTable(s, "kalirun").appendRecord(with(kIncome, 6, "2014-10-9"));
        useTable(s, "sell").appendRecord(kSale);
        // An operator with the first right (the digest is never checked here; hashing costs time).
        useTable(s, "system").appendRecord(QStringList{"小王", "-", "1"} + QStringList(9, "0"));
    }

private Q_SLOTS:
    // Global data: every test function and row runs once for each engine row that addEngineRows
    // adds.
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        // Opens the shop for the current engine row before fill writes the records.
        TW_OPEN_ENGINE_SHOP(m_shop);
        fill();
    }
    void cleanup() { m_shop.close(); }

    void actionWritesItsEntry_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("alias");     // the table changed
        QTest::addColumn<QStringList>("after"); // its only record afterwards; empty when removed
        QTest::addColumn<QString>("what");      // empty: no entry
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("before");

        // The expected before text of the operator: the name and ten rights. The digest field,
        // "-", is left out.
        const QString op = "小王 | 1 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0";
        // A null string, so isEmpty() is true, meaning that no entry is expected.
        const QString none;
        QTest::newRow("book deleted") << "delete book"
                                      << "book" << QStringList() << "删除图书"
                                      << "三国演义" << line(kBook);
        QTest::newRow("book stock") << "edit book stock"
                                    << "book" << with(kBook, 4, "7") << "修改图书库存或价格"
                                    << "三国演义" << line(kBook);
        QTest::newRow("book daily rent") << "edit book daily rent"
                                         << "book" << with(kBook, 11, "0.8") << "修改图书库存或价格"
                                         << "三国演义" << line(kBook);
        QTest::newRow("book remark only") << "edit book remark"
                                          << "book" << with(kBook, 9, "封面破损") << none << none << none;
        QTest::newRow("card type deleted") << "delete card type"
                                           << "kaleixing" << QStringList() << "删除卡类型"
                                           << "金卡" << line(kCardType);
        QTest::newRow("card type prepaid") << "edit card type prepaid"
                                           << "kaleixing" << with(kCardType, 2, "120") << "修改卡类型"
                                           << "金卡" << line(kCardType);
        QTest::newRow("card type saved unchanged") << "save card type unchanged"
                                                   << "kaleixing" << kCardType << none << none << none;
        QTest::newRow("rent setting deleted") << "delete rent setting"
                                              << "zujin" << QStringList() << "删除租金设置"
                                              << "小说" << line(kRent);
        QTest::newRow("rent setting changed") << "edit rent setting"
                                              << "zujin" << with(kRent, 2, "0.8") << "修改租金设置"
                                              << "小说" << line(kRent);
        QTest::newRow("goods deleted") << "delete goods"
                                       << "fwjg" << QStringList() << "删除店内商品"
                                       << "矿泉水" << line(kGoods);
        QTest::newRow("goods price") << "edit goods price"
                                     << "fwjg" << with(kGoods, 3, "2.5") << "修改商品库存或价格"
                                     << "矿泉水" << line(kGoods);
        QTest::newRow("goods stock") << "edit goods stock"
                                     << "fwjg" << with(kGoods, 4, "30") << "修改商品库存或价格"
                                     << "矿泉水" << line(kGoods);
        QTest::newRow("goods name only") << "edit goods name"
                                         << "fwjg" << with(kGoods, 2, "纯净水") << none << none << none;
        // The record has one field, so the before text is that field alone.
        QTest::newRow("book type deleted") << "delete book type"
                                           << "leixing" << QStringList() << "删除图书类型"
                                           << "小说"
                                           << "小说";
        QTest::newRow("shelf deleted") << "delete shelf"
                                       << "hjwz" << QStringList() << "删除货架位置"
                                       << "A1"
                                       << "A1";
        QTest::newRow("member cancelled") << "cancel member"
                                          << "people" << QStringList() << "注销会员"
                                          << "林晓" << line(kMember);
        QTest::newRow("card type switched")
            << "switch card type"
            << "people" << with(with(kMember, 6, "银卡"), 7, "50") << "换卡类型（余额改变）"
            << "林晓" << line(kMember);
        // A change of deposit is logged under the same action name as a switch of card type.
        QTest::newRow("deposit changed") << "change deposit"
                                         << "people" << with(kMember, 8, "30") << "换卡类型（余额改变）"
                                         << "林晓" << line(kMember);
        QTest::newRow("member mobile only") << "edit member mobile"
                                            << "people" << with(kMember, 5, "138") << none << none << none;
        // The after value is the 2014-10-9 record that stays. The subject names the range and the
        // count of removed records.
        QTest::newRow("income range") << "delete income range"
                                      << "kalirun" << with(kIncome, 6, "2014-10-9") << "删除收入记录"
                                      << "2014-10-8 至 2014-10-8，共1条" << line(kIncome);
        QTest::newRow("sales range") << "delete sales range"
                                     << "sell" << QStringList() << "删除销售记录"
                                     << "2014-10-1 至 2014-10-8，共1条" << line(kSale);
        QTest::newRow("operator removed") << "remove operator"
                                          << "system" << QStringList() << "删除操作员"
                                          << "小王" << op;
        // The after value is empty here, but the system table is checked by its record count
        // instead.
        QTest::newRow("operator rights") << "change operator rights"
                                         << "system" << QStringList() << "修改操作员"
                                         << "小王" << op;
    }

    void actionWritesItsEntry()
    {
        QFETCH(QString, action);
        QFETCH(QString, alias);
        QFETCH(QStringList, after);
        QFETCH(QString, what);
        QFETCH(QString, subject);
        QFETCH(QString, before);
        RecordStore& s = m_shop.store();
        // A QVERIFY that fails inside the lambda only leaves the lambda, so the failure is checked
        // on the next line before going on.
        actions().value(action)(s);
        if (QTest::currentTestFailed())
            return;

        QList<QStringList> records = m_shop.stored(alias);
        // The boss's record always stays, so 1 record remains after the removal and 2 after the
        // change of rights.
        if (alias == QStringLiteral("system")) {
            // The boss stays; the operator's record is gone or carries the new rights.
            QCOMPARE(records.size(), action == QStringLiteral("remove operator") ? 1 : 2);
        } else if (after.isEmpty()) {
            QCOMPARE(records, QList<QStringList>());
        } else {
            QCOMPARE(records, QList<QStringList>{after});
        }
        // The date range is wide enough to include any entry. The next line checks that the audit
        // table holds no record that this query leaves out.
        const QList<AuditEntry> log = auditEntries(s, QDate(2000, 1, 1), QDate(2100, 1, 1));
        QCOMPARE(m_shop.stored(QStringLiteral("audit")).size(), log.size());
        if (what.isEmpty()) {
            // Edits of fields other than money, stock or rights must write nothing at all.
            QCOMPARE(log.size(), 0);
            return;
        }
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].time, QStringLiteral("2014-10-9 15:04:05"));
        QCOMPARE(log[0].operatorName, QStringLiteral("店员甲"));
        QCOMPARE(log[0].what, what);
        QCOMPARE(log[0].subject, subject);
        QCOMPARE(log[0].before, before);
    }

    // When the log cannot take the entry (a full disk), the change does not happen either; a change
    // that logs nothing does not depend on the log and goes ahead.
    void refusedEntryKeepsTheChange_data() { actionWritesItsEntry_data(); }
    // Uses the same rows as actionWritesItsEntry. A row's what value decides whether the action
    // must be refused.
    void refusedEntryKeepsTheChange()
    {
        QFETCH(QString, action);
        QFETCH(QString, alias);
        QFETCH(QString, what);
        QFETCH(QStringList, after);
        // Taken before writes to the audit table are refused, so the state can be compared after
        // the attempt.
        const QList<QStringList> records = m_shop.stored(alias);
        // An empty string means the refusal was set up.
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("audit")), QString());
        bool refused = false;
        try {
            actions().value(action)(m_shop.store());
        } catch (const StoreError&) {
            refused = true;
        }
        // The audit table must stay empty in both cases.
        QCOMPARE(m_shop.stored(QStringLiteral("audit")), QList<QStringList>());
        if (what.isEmpty()) {
            QVERIFY(!refused);
            // An action that logs nothing must still finish and leave the same record that the
            // first test expects.
            QCOMPARE(m_shop.stored(alias), QList<QStringList>{after});
            return;
        }
        QVERIFY(refused);
        // The table must still hold exactly what it held before the attempt.
        QCOMPARE(m_shop.stored(alias), records);
    }
};

// Provides main, which runs this fixture's tests with QTest.
QTEST_MAIN(TestAuditActions)
#include "test_audit_actions.moc"
