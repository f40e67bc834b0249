/*
 * Checks the members' core functions against a real store, once for each engine row that
 * addEngineRows adds. Every test function gets a freshly opened EngineShop from init and closes it
 * in cleanup, so each one starts from tables holding only what it appends. A test appends records
 * through the shop's store, calls one core function, and then reads the tables back in two ways:
 * through the same store, and through onDisk, which reads them with a store of its own so only
 * what was really written shows. Records are compared by field index; in people, index 6 holds the
 * balance and index 8 the rentable days.
 */
#include "members/core/MemberCards.h"
#include "support/EngineShop.h"

#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Builds a 15-field people record. The name is at index 1, the id number at 3, the balance at 6
// and the rentable days at 8, defaulting to "30"; every other field is fixed. The issue date is 19
// October 2014, so with 30 days the card expires on 18 November 2014.
QStringList member(const QString& name, const QString& id, const QString& balance,
                   const QString& days = QStringLiteral("30"))
{
    // Index 13 is "0", and index 12 is left empty. The record has one field fewer than the 16 that
    // issueCard writes in issueWritesMemberAndJournal.
    return {QStringLiteral("未借书"),
            name,
            QStringLiteral("男"),
            id,
            QStringLiteral("139"),
            QStringLiteral("金卡"),
            balance,
            QStringLiteral("20"),
            days,
            QStringLiteral("5"),
            QStringLiteral("300"),
            QStringLiteral("2014年10月19日"),
            QString(),
            QStringLiteral("0"),
            QStringLiteral("0.9")};
}

// One field of each record.
QStringList column(const QList<QStringList>& records, int field)
{
    // The field number is 1-based, so column(records, 7) reads index 6, the balance.
    QStringList out;
    for (const QStringList& r : records)
        out << r.value(field - 1);
    return out;
}

} // namespace

// The members' rules that read and write the shop's tables, on table files and on the server alike.
class TestMembersCore : public QObject
{
    Q_OBJECT

private:
    // Reopened for every test function and every data row by init, and closed by cleanup.
    EngineShop m_shop;

    // Returns the shop's one store after useTable for the alias, so that append writes into that
    // table.
    RecordStore& use(const QString& alias) { return useTable(m_shop.store(), alias); }
    void append(const QString& alias, const QStringList& values) { use(alias).appendRecord(values); }
    // What is stored, read by a store of its own.
    QList<QStringList> onDisk(const QString& alias) { return m_shop.stored(alias); }

private Q_SLOTS:
    // Global test data: every test function below runs once for each row added here.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each test function and each data row, so no records carry over between them.
    void init() { TW_OPEN_ENGINE_SHOP(m_shop); }
    void cleanup() { m_shop.close(); }

    void positionKeepsTheHandedOverMember()
    {
        // Two records of one name (older data): the handed-over record is the one acted on.
        append(QStringLiteral("people"),
               member(QStringLiteral("王五"), QStringLiteral("1"), QStringLiteral("10")));
        append(QStringLiteral("people"),
               member(QStringLiteral("王五"), QStringLiteral("2"), QStringLiteral("20")));
        append(QStringLiteral("people"),
               member(QStringLiteral("赵六"), QStringLiteral("3"), QStringLiteral("30")));
        // Record numbers are 1-based. Three records are in the table, and the first two share a
        // name.
        RecordStore& s = use(QStringLiteral("people"));
        s.skip();
        QVERIFY(positionOnMember(s, QStringLiteral("王五")));
        // The cursor was already on a record of the name, so positionOnMember keeps it there
        // (record 2) instead of jumping to the first match.
        QCOMPARE(s.recordNumber(), 2);
        // Another window moved the cursor away: the member is found again by name.
        s.skip();
        QVERIFY(positionOnMember(s, QStringLiteral("王五")));
        // Once the cursor is off any record of that name, the search falls back to the first
        // match, record 1.
        QCOMPARE(s.recordNumber(), 1);
        // An unknown name gives false.
        QVERIFY(!positionOnMember(s, QStringLiteral("无此人")));
    }

    void issueWritesMemberAndJournal()
    {
        MemberCard card;
        card.name = QStringLiteral("张三");
        card.sex = QStringLiteral("女");
        card.idNumber = QStringLiteral("110");
        card.mobile = QStringLiteral("139");
        card.cardType = QStringLiteral("金卡");
        card.balance = QStringLiteral("500");
        card.deposit = QStringLiteral("50");
        card.rentableDays = QStringLiteral("30");
        card.maxBooks = QStringLiteral("5");
        card.maxLentValue = QStringLiteral("300");
        card.discount = QStringLiteral("0.8");
        card.issueDate = QDate(2014, 10, 19);
        card.dailyRent = true;
        // The journal date is passed separately from card.issueDate. people gets the issue date
        // written in Chinese form, while kalirun gets the journal date as year-month-day without
        // zero padding.
        issueCard(m_shop.store(), card, QDate(2014, 10, 9));
        // Fields follow member()'s layout; dailyRent true becomes "1" at index 13, the deposit
        // sits at index 7, and a 16th, empty field closes the record.
        const QStringList expected{"未借书", "张三", "女",  "110", "139", "金卡",
                                   "500",    "50",   "30",  "5",   "300", "2014年10月19日",
                                   "",       "1",    "0.8", ""};
        QCOMPARE(onDisk(QStringLiteral("people")), QList<QStringList>{expected});
        QCOMPARE(onDisk(QStringLiteral("kalirun")),
                 QList<QStringList>{QStringList({"会员办卡", "张三", "女", "500", "139", "2014-10-9"})});
    }

    void failedJournalLeavesNoMoneyBehind()
    {
        append(QStringLiteral("people"),
               member(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("50")));
        // refuseWrites reports problems as text, and an empty string means the refusal is in
        // place.
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("kalirun")), QString());
        const QList<QStringList> before = onDisk(QStringLiteral("people"));

        MemberCard card;
        card.name = QStringLiteral("李四");
        card.cardType = QStringLiteral("金卡");
        card.idNumber = QStringLiteral("2");
        card.issueDate = QDate(2014, 10, 9);
        QVERIFY_THROWS_EXCEPTION(StoreError, issueCard(m_shop.store(), card, QDate(2014, 10, 9)));

        // Each call acts on the member under the cursor, so the cursor is set again before every
        // call.
        QVERIFY(positionOnMember(m_shop.store(), QStringLiteral("张三")));
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 topUpCard(m_shop.store(), QStringLiteral("张三"), QStringLiteral("男"), {},
                                           QStringLiteral("100"), QDate(2014, 10, 9)));
        QVERIFY(positionOnMember(m_shop.store(), QStringLiteral("张三")));
        QVERIFY_THROWS_EXCEPTION(StoreError, renewCard(m_shop.store(), QStringLiteral("30"),
                                                       QStringLiteral("60"), QStringLiteral("100"),
                                                       QStringLiteral("张三"), {}, {}, QDate(2014, 10, 9)));

        // The store's own view and a separate reader must both match the earlier state. This means
        // the failed people write is undone in the store as well as never reaching the table.
        QCOMPARE(allRecords(m_shop.store(), QStringLiteral("people")), before);
        QCOMPARE(onDisk(QStringLiteral("people")), before);
        QVERIFY(onDisk(QStringLiteral("kalirun")).isEmpty());
    }

    // A deduction takes money off the card with its journal entry and its log entry in one commit;
    // one larger than the balance, or one whose journal cannot be written, leaves every table as it was.
    void deductionIsLoggedAndNeverExceedsTheBalance()
    {
        append(QStringLiteral("people"),
               member(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("50")));
        append(QStringLiteral("people"),
               member(QStringLiteral("李四"), QStringLiteral("2"), QStringLiteral("-5")));
        RecordStore& s = m_shop.store();
        // The user and time that deductFromCard writes into the audit table.
        const AuditStamp stamp{QStringLiteral("店员"), QDateTime(QDate(2014, 10, 9), QTime(9, 30))};
        // Returns "<no member>" when the name is not found, so a missing member cannot be mistaken
        // for the nullopt that deductFromCard gives when it refuses.
        auto deduct = [&](const QString& name, double amount) -> std::optional<QString> {
            if (!positionOnMember(s, name))
                return QStringLiteral("<no member>");
            // Gives the new balance as text, or nullopt when the deduction is refused.
            return deductFromCard(s, name, QStringLiteral("男"), QStringLiteral("139"), amount,
                                  QDate(2014, 10, 9), stamp);
        };

        // 50 - 20 = 30. In the journal, the deduction is booked as top-up income of -20.
        QCOMPARE(deduct(QStringLiteral("张三"), 20), std::optional<QString>(QStringLiteral("30")));
        QCOMPARE(onDisk(QStringLiteral("people")).at(0).at(6), QStringLiteral("30"));
        QCOMPARE(onDisk(QStringLiteral("kalirun")),
                 QList<QStringList>{QStringList({"会员充值收入", "张三", "男", "-20", "139", "2014-10-9"})});
        const QList<QStringList> audit = onDisk(QStringLiteral("audit"));
        QCOMPARE(audit.size(), 1);
        // Fields 1 to 3 of the audit row hold the user, the action and the member; field 0 is not
        // compared.
        QCOMPARE(audit.at(0).mid(1, 3), QStringList({"店员", "会员卡扣款", "张三"}));
        // The detail text in field 4 must carry the balance before the deduction, 50.
        QVERIFY2(audit.at(0).at(4).contains(QStringLiteral("| 50 |")), qPrintable(audit.at(0).at(4)));

        // More than the card holds, or anything from a card already below zero: nothing is written.
        QCOMPARE(deduct(QStringLiteral("张三"), 30.5), std::nullopt);
        // A card at -5 is refused even 1, because any amount is more than its balance.
        QCOMPARE(deduct(QStringLiteral("李四"), 1), std::nullopt);
        // Balances stay at 30 and -5, and neither journal nor audit gains a row.
        QCOMPARE(column(onDisk(QStringLiteral("people")), 7), QStringList({"30", "-5"}));
        QCOMPARE(onDisk(QStringLiteral("kalirun")).size(), 1);
        QCOMPARE(onDisk(QStringLiteral("audit")).size(), 1);

        // The whole balance may go; a journal that cannot be written takes the balance and the log
        // entry back with it.
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("kalirun")), QString());
        // Deducting exactly 30 passes the balance check, but the refused journal write throws. The
        // balance stays 30 and the audit row written in the same commit disappears too.
        QVERIFY_THROWS_EXCEPTION(StoreError, deduct(QStringLiteral("张三"), 30));
        QCOMPARE(column(onDisk(QStringLiteral("people")), 7), QStringList({"30", "-5"}));
        QCOMPARE(onDisk(QStringLiteral("audit")).size(), 1);
    }

    // Top-up, edit and cancellation act on the member handed over: the top-up books its journal
    // entry in the same commit, an edit that keeps the balance leaves money booked meanwhile alone,
    // and cancelling removes that member's record only.
    void topUpEditAndCancel()
    {
        append(QStringLiteral("people"),
               member(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("50")));
        append(QStringLiteral("people"),
               member(QStringLiteral("李四"), QStringLiteral("2"), QStringLiteral("8")));
        RecordStore& s = m_shop.store();
        QVERIFY(positionOnMember(s, QStringLiteral("张三")));
        // 50 + 25.5 = 75.5. The new balance is returned as text and written to index 6.
        QCOMPARE(topUpCard(s, QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("139"),
                           QStringLiteral("25.5"), QDate(2014, 10, 9)),
                 QStringLiteral("75.5"));
        QCOMPARE(onDisk(QStringLiteral("people")).at(0).at(6), QStringLiteral("75.5"));
        QCOMPARE(onDisk(QStringLiteral("kalirun")),
                 QList<QStringList>{QStringList({"会员充值收入", "张三", "男", "25.5", "139", "2014-10-9"})});

        MemberCard card; // as the card window read it before the top-up
        card.sex = QStringLiteral("男");
        card.mobile = QStringLiteral("13900000000");
        card.cardType = QStringLiteral("银卡");
        card.balance = QStringLiteral("50");
        card.issueDate = QDate(2014, 10, 19);
        card.dailyRent = true;
        QVERIFY(positionOnMember(s, QStringLiteral("张三")));
        // With true the stored balance 75.5 is kept, even though the card says 50. The mobile
        // number and card type are taken from the card, and dailyRent writes "1" at index 13.
        saveMemberEdit(s, card, true, {QStringLiteral("店员"), QDateTime(QDate(2014, 10, 19), QTime(9, 0))});
        QStringList zhang = onDisk(QStringLiteral("people")).at(0);
        QCOMPARE(zhang.at(4), QStringLiteral("13900000000"));
        QCOMPARE(zhang.at(5), QStringLiteral("银卡"));
        QCOMPARE(zhang.at(6), QStringLiteral("75.5"));
        QCOMPARE(zhang.at(13), QStringLiteral("1"));
        // With false the card's balance 50 is written, overwriting the top-up booked in between.
        saveMemberEdit(s, card, false, {QStringLiteral("店员"), QDateTime(QDate(2014, 10, 19), QTime(9, 0))});
        QCOMPARE(onDisk(QStringLiteral("people")).at(0).at(6), QStringLiteral("50"));

        QVERIFY(positionOnMember(s, QStringLiteral("李四")));
        // Removes the record under the cursor only; the other member's record stays.
        cancelMember(s, {QStringLiteral("店员"), QDateTime(QDate(2014, 10, 19), QTime(9, 0))});
        QCOMPARE(column(onDisk(QStringLiteral("people")), 2), QStringList{QStringLiteral("张三")});
        QVERIFY(!memberNameExists(s, QStringLiteral("李四")));
        QVERIFY(memberNameExists(s, QStringLiteral("张三")));
        // Cancelling writes no journal entry: the top-up's row is still the only one.
        QCOMPARE(onDisk(QStringLiteral("kalirun")).size(), 1);
    }

    // What the card window lists of a member: the books out (all, or today's), the purchases and
    // the card income, each in record order and the member's own only; and the card types.
    void listsOfAMember()
    {
        const QString zhang = QStringLiteral("张三");
        // A 15-field borrow record: the book is at index 0, the member at 6, the day at 7, the
        // time at 10 and the state at 14.
        auto rental = [](const QString& book, const QString& who, const QString& day, const QString& state) {
            QStringList r(15);
            r[0] = book;
            r[6] = who;
            r[7] = day;
            r[10] = QStringLiteral("9:5");
            r[14] = state;
            return r;
        };
        append(QStringLiteral("borrow"), rental("红楼梦", zhang, "2014-10-1", "未还"));
        append(QStringLiteral("borrow"), rental("水浒传", QStringLiteral("张三丰"), "2014-10-9", "未还"));
        append(QStringLiteral("borrow"), rental("西游记", zhang, "2014-10-9", "已还"));
        append(QStringLiteral("borrow"), rental("三国演义", zhang, "2014-10-9", "未还"));
        const QDate today(2014, 10, 9);
        // Only books not yet returned by exactly this name are listed: the row for a longer name
        // that starts with the same characters is left out, and so is the returned book. Each row
        // gives day and time, the book, and the days out, here 2014-10-1 to 2014-10-9, which is 8
        // days.
        QCOMPARE(
            borrowedBookRows(m_shop.store(), zhang, today, false),
            (QList<QStringList>{{"2014-10-1 9:5", "红楼梦", "8天"}, {"2014-10-9 9:5", "三国演义", "今天"}}));
        // With true only today's loans are listed, and the day is shown without the time.
        QCOMPARE(borrowedBookRows(m_shop.store(), zhang, today, true),
                 (QList<QStringList>{{"2014-10-9", "三国演义", "今天"}}));

        // The member's name is at index 8 of a sale; the second sale has no such field, so it is
        // never counted as the member's.
        append(QStringLiteral("sell"), {"978", "红楼梦", "2", "30", "0.8", "60", "48", "2014-10-2", zhang});
        append(QStringLiteral("sell"), {"979", "书签", "1", "3", "非会员无折扣", "3", "3", "2014-10-3"});
        append(QStringLiteral("kalirun"), {"会员办卡", zhang, "男", "100", "139", "2014-10-1"});
        append(QStringLiteral("kalirun"),
               {"会员办卡", QStringLiteral("李四"), "男", "50", "138", "2014-10-1"});
        append(QStringLiteral("kalirun"), {"日租金收入", zhang, "男", "16", "139", "2014-10-9"});
        const ConsumptionRows rows = consumptionRows(m_shop.store(), zhang);
        // A sale row is its date (index 7), a fixed label, the quantity (index 2) and ￥ with the
        // paid amount (index 6).
        QCOMPARE(rows.sales, (QList<QStringList>{{"2014-10-2", "购买图书", "2", "￥48"}}));
        // Journal rows of other members are left out. Each row is the date, the entry type, "-"
        // and ￥ with the amount.
        QCOMPARE(rows.journal, (QList<QStringList>{{"2014-10-1", "会员办卡", "-", "￥100"},
                                                   {"2014-10-9", "日租金收入", "-", "￥16"}}));

        // Card type fields: the name is at index 0, the rentable days at index 3 and the
        // daily-rent flag at index 7.
        append(QStringLiteral("kaleixing"), {"金卡", "500", "50", "365", "5", "300", "0.8", "1"});
        append(QStringLiteral("kaleixing"), {"银卡", "200", "20", "180", "3", "100", "0.9", "0"});
        QCOMPARE(cardTypeNames(m_shop.store()), (QStringList{"金卡", "银卡"}));
        const std::optional<CardTerms> silver = findCardType(m_shop.store(), QStringLiteral("银卡"));
        QVERIFY(silver);
        QCOMPARE(silver->rentableDays, QStringLiteral("180"));
        QCOMPARE(silver->dailyRentFlag, QStringLiteral("0"));
        // An unknown card type gives nullopt.
        QVERIFY(!findCardType(m_shop.store(), QStringLiteral("铜卡")));
    }

    void renewalArithmetic_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("shownDays");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("newBalance");
        QTest::addColumn<QString>("newDays");
        // The new balance is the balance minus the amount, and the new days are the shown days
        // plus the added days: 500 - 100 = 400 and 30 + 60 = 90.
        QTest::newRow("60 days for 100") << "500"
                                         << "30"
                                         << "60"
                                         << "100"
                                         << "400"
                                         << "90";
        // The free-text item adds no days, but the amount is still charged.
        QTest::newRow("custom item left as it is") << "500"
                                                   << "30"
                                                   << "可自定义随意填写"
                                                   << "100"
                                                   << "400"
                                                   << "30";
        // The balance may go below zero: 20 - 50 = -30.
        QTest::newRow("balance goes negative") << "20"
                                               << "30"
                                               << "30"
                                               << "50"
                                               << "-30"
                                               << "60";
        QTest::newRow("amount no number") << "20"
                                          << "30"
                                          << "30"
                                          << "abc"
                                          << "20"
                                          << "60";
        // Empty shown days count as 0, so the days become 365 although the record holds 30. The
        // renewal is based on the days shown, not the stored ones. The balance goes 10.5 - 0.2 =
        // 10.3.
        QTest::newRow("decimals") << "10.5"
                                  << ""
                                  << "365"
                                  << "0.2"
                                  << "10.3"
                                  << "365";
    }
    void renewalArithmetic()
    {
        QFETCH(QString, balance);
        QFETCH(QString, shownDays);
        QFETCH(QString, added);
        QFETCH(QString, amount);
        QFETCH(QString, newBalance);
        QFETCH(QString, newDays);
        append(QStringLiteral("people"), member(QStringLiteral("张三"), QStringLiteral("1"), balance));
        QVERIFY(positionOnMember(m_shop.store(), QStringLiteral("张三")));
        // The result's balance and days must be the same text that goes to index 6 and index 8 of
        // people.
        const RenewalResult r = renewCard(m_shop.store(), shownDays, added, amount, QStringLiteral("张三"),
                                          QStringLiteral("男"), QStringLiteral("139"), QDate(2014, 12, 1));
        QCOMPARE(r.balance, newBalance);
        QCOMPARE(r.rentableDays, newDays);
        const QList<QStringList> people = onDisk(QStringLiteral("people"));
        QCOMPARE(people.at(0).at(6), newBalance);
        QCOMPARE(people.at(0).at(8), newDays);
        QCOMPARE(onDisk(QStringLiteral("kalirun")),
                 QList<QStringList>{QStringList({"会员续费", "张三", "男", amount, "139", "2014-12-1"})});
    }

    void journalRangeIncludesBothEnds()
    {
        // Amounts are i + 1, so the rows carry 1 to 6. The last two dates cannot be read as dates.
        const QStringList days{"2014-10-1", "2014-10-5", "2014-10-9", "2014-10-10", "bad", ""};
        for (int i = 0; i < days.size(); ++i)
            append(QStringLiteral("kalirun"), {QStringLiteral("会员续费"),
                                               QStringLiteral("m%1").arg(i),
                                               {},
                                               QString::number(i + 1),
                                               {},
                                               days.at(i)});
        const JournalRange range = journalInRange(m_shop.store(), QDate(2014, 10, 5), QDate(2014, 10, 9));
        // Both ends of the range count. 2014-10-10 is left out even though, as a string, it sorts
        // before "2014-10-9", so the days are compared as dates. The unreadable dates are skipped.
        QCOMPARE(range.rows.size(), 2);
        QCOMPARE(range.rows.at(0), QStringList({"2014-10-5", "会员续费", "-", "￥2"}));
        QCOMPARE(range.rows.at(1), QStringList({"2014-10-9", "会员续费", "-", "￥3"}));
        // 2 + 3 = 5.
        QCOMPARE(rangeTotalText(range.total), QStringLiteral("合计:￥5"));

        const JournalRange none = journalInRange(m_shop.store(), QDate(2015, 1, 1), QDate(2015, 1, 31));
        QVERIFY(none.rows.isEmpty());
        // An empty range still gives a total, written as 0.
        QCOMPARE(rangeTotalText(none.total), QStringLiteral("合计:￥0"));
    }
};

// A test entry point without widgets. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMembersCore)
#include "test_core.moc"
