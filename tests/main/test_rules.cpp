/*
 * Checks the list rules against small shops and fixed dates. The member tally, built in one pass
 * over the borrow table, is compared with separate per-member scans on random records. Other tests
 * cover the expiry column and its near-expiry flag, when a rental is overdue, the note a member
 * row ends with, and that purging returned rentals in a date range keeps open ones. Most tests are
 * Qt data-driven pairs: each `_data` slot adds named rows, and the slot of the same name fetches
 * and checks them.
 */
#include "main/core/ListRules.h"
#include "platform/core/Conversions.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QTest>

using namespace tw;

class TestRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onePassTotalsEqualPerMemberScans();
    void expiry_data();
    void expiry();
    void overdue_data();
    void overdue();
    void memberNote_data();
    void memberNote();
    void purgeKeepsOpenRentals();
};

// The per-member scans of the member list, written the way the listing describes them: a sum and a
// count over the whole of `borrow`, then a search from the first record for the first open rental.
static MemberRentals scanMember(RecordStore& s, const QString& name)
{
    s.selectTable(QStringLiteral("borrow"));
    s.openTable(QStringLiteral("borrow.bbr"));
    auto isOpenOf = [&] { return s.readField(7) == name && s.readField(15) == QStringLiteral("未还"); };
    MemberRentals r;
    r.priceSum = s.sumWhere([&] { return textToNumber(s.readField(5)); }, isOpenOf);
    r.count = s.countWhere(isOpenOf);
    // Rewinds so the search for the first open rental starts at the first record, whatever
    // position the sum and count left the cursor in.
    s.goFirst();
    r.hasFirst = s.findNext(isOpenOf);
    if (r.hasFirst)
        r.firstDate = s.readField(8);
    return r;
}

void TestRules::onePassTotalsEqualPerMemberScans()
{
    // Fixed seeds keep each run on the same records, so a failure can be repeated.
    for (quint32 seed : {1u, 7u, 2014u}) {
        test::Shop shop;
        QRandomGenerator rng(seed);
        // The names include a trailing-space variant, case variants and an empty name, so the
        // tally must match names exactly as the scan compares them.
        const QStringList names = {QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                                   QStringLiteral("张三 "), QStringLiteral("zhang"), QStringLiteral("Zhang"),
                                   QString(), QStringLiteral("赵六")};
        const QStringList prices = {QStringLiteral("12.5"), QStringLiteral("30"), QStringLiteral("0.1"),
                                    QStringLiteral("0.2"), QString(), QStringLiteral("abc"),
                                    QStringLiteral("19.99"), QStringLiteral("-3"), QStringLiteral("1e2")};
        // Only the exact open state counts in the scan; the trailing-space and empty states must
        // not be counted as open.
        const QStringList states = {QStringLiteral("未还"), QStringLiteral("已还"), QStringLiteral("未还 "), QString()};
        for (int i = 0; i < 600; ++i) {
            const QString date = dayStamp(QDate(2014, 1, 1).addDays(rng.bounded(300)));
            QStringList rec(15);
            rec[0] = QStringLiteral("书") + QString::number(i);
            rec[4] = prices.at(rng.bounded(int(prices.size())));
            rec[6] = names.at(rng.bounded(int(names.size())));
            rec[7] = date;
            rec[14] = states.at(rng.bounded(int(states.size())));
            shop.append(QStringLiteral("borrow"), rec);
        }
        const MemberRentalsByName byMember = memberRentalsByName(shop.store());
        QStringList allNames = names;
        // A name with no records checks that the lookup of an absent member agrees with the scan.
        allNames << QStringLiteral("nobody");
        for (const QString& name : allNames) {
            const MemberRentals expected = scanMember(shop.store(), name);
            const MemberRentals got = memberRentalsOf(byMember, name);
            QCOMPARE(got.priceSum, expected.priceSum); // exactly: added in the same order
            QCOMPARE(got.count, expected.count);
            QCOMPARE(got.hasFirst, expected.hasFirst);
            QCOMPARE(got.firstDate, expected.firstDate);
        }
        // Guards against data in which every comparison would be trivially empty.
        QVERIFY(memberRentalsOf(byMember, names.at(0)).count > 0);
    }
}

void TestRules::expiry_data()
{
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("issued");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("listedAsExpired");

    // Thirty days from March 1 gives March 31. The rows show the flag is set from the day before
    // the last day (March 30) on, and is clear two days before.
    const QString march1 = QStringLiteral("2015年3月1日");
    QTest::newRow("two days left") << "30" << march1 << QDate(2015, 3, 29) << "2015年3月31日" << false;
    QTest::newRow("ends tomorrow") << "30" << march1 << QDate(2015, 3, 30) << "2015年3月31日" << true;
    QTest::newRow("last day") << "30" << march1 << QDate(2015, 3, 31) << "2015年3月31日" << true;
    QTest::newRow("run out") << "30" << march1 << QDate(2015, 4, 1) << "已到期" << true;
    // An empty day count, or an unreadable issue date, falls to the expired text. "30天" still
    // reads as 30.
    QTest::newRow("no days") << "" << march1 << QDate(2015, 3, 2) << "已到期" << true;
    QTest::newRow("days as text") << "30天" << march1 << QDate(2015, 3, 2) << "2015年3月31日" << false;
    QTest::newRow("issue date unreadable") << "30" << "" << QDate(2015, 3, 2) << "已到期" << true;
}

void TestRules::expiry()
{
    QFETCH(QString, days);
    QFETCH(QString, issued);
    QFETCH(QDate, today);
    QFETCH(QString, column);
    QFETCH(bool, listedAsExpired);
    QCOMPARE(expiryText(days, issued, today), column);
    QCOMPARE(nearlyExpired(days, issued, today), listedAsExpired);
}

void TestRules::overdue_data()
{
    QTest::addColumn<QString>("rented");
    QTest::addColumn<double>("alarm");
    QTest::addColumn<bool>("overdue");
    // today is 2014-10-9
    QTest::newRow("6 days, alarm 5") << "2014-10-3" << 5.0 << true;
    // Rented 2014-10-4 is 5 days before 2014-10-9, not more than an alarm of 5, so it is not
    // overdue; 10-3 is 6 days and is.
    QTest::newRow("5 days, alarm 5") << "2014-10-4" << 5.0 << false;
    QTest::newRow("today, no alarm") << "2014-10-9" << 0.0 << false;
    // With an alarm of 0, a rental from yesterday is already overdue while one from today is not.
    QTest::newRow("yesterday, no alarm") << "2014-10-8" << 0.0 << true;
    // 2014-9-30 to 2014-10-9 is 9 days, past an alarm of 8.
    QTest::newRow("across a month") << "2014-9-30" << 8.0 << true;
}

void TestRules::overdue()
{
    QFETCH(QString, rented);
    QFETCH(double, alarm);
    QFETCH(bool, overdue);
    QCOMPARE(isOverdue(rented, alarm, QDate(2014, 10, 9)), overdue);
}

void TestRules::memberNote_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<bool>("overdueRental");
    QTest::addColumn<bool>("listing");
    QTest::addColumn<QString>("note");

    QTest::newRow("idle") << "未借书" << "10" << false << false << "该会员闲置";
    QTest::newRow("idle, low") << "未借书" << "5" << false << false << "卡内余额不足";
    // A balance just under 10 is treated as 10 and gives the idle note, not the low-balance one.
    QTest::newRow("just under, within rounding") << "未借书" << "9.99999999" << false << false << "该会员闲置";
    QTest::newRow("empty balance") << "未借书" << "" << false << false << "卡内余额不足";
    QTest::newRow("borrowing") << "借书中" << "50" << false << true << "正常租借";
    // An overdue rental leads to the overdue note only with `listing` set and a balance of 5; with
    // 50 and no listing the note stays normal.
    QTest::newRow("overdue, full reload") << "借书中" << "50" << true << false << "正常租借";
    QTest::newRow("overdue, listing") << "借书中" << "5" << true << true << "超过设定天数未还";
    QTest::newRow("unknown state") << "其他" << "50" << false << true << "";
}

void TestRules::memberNote()
{
    QFETCH(QString, state);
    QFETCH(QString, balance);
    QFETCH(bool, overdueRental);
    QFETCH(bool, listing);
    QFETCH(QString, note);

    QStringList people(16);
    people[0] = state;
    people[1] = QStringLiteral("甲");
    people[2] = QStringLiteral("男");
    people[6] = balance;
    people[8] = QStringLiteral("365");
    people[11] = QStringLiteral("2014年10月1日");
    MemberRentals open;
    if (overdueRental) {
        // The open rental is dated 2014-10-1, eight days before the date passed to memberRow.
        open = {12.5, 1, true, QStringLiteral("2014-10-1")};
    }
    const MemberRow row = memberRow(people, open, {10, 5, QDate(2014, 10, 9)}, listing);
    // Every row has 12 cells with the note last; the icon follows the gender field.
    QCOMPARE(row.cells.size(), 12);
    QCOMPARE(row.cells.at(11), note);
    QCOMPARE(row.icon, int(MaleIcon));
}

void TestRules::purgeKeepsOpenRentals()
{
    test::Shop shop;
    auto rental = [&](const QString& book, const QString& date, const QString& state) {
        QStringList rec(15);
        rec[0] = book;
        rec[7] = date;
        rec[14] = state;
        shop.append(QStringLiteral("borrow"), rec);
    };
    rental(QStringLiteral("before"), QStringLiteral("2015-2-28"), QStringLiteral("已还"));
    rental(QStringLiteral("r1"), QStringLiteral("2015-3-1"), QStringLiteral("已还"));
    rental(QStringLiteral("r2"), QStringLiteral("2015-3-2"), QStringLiteral("已还"));
    rental(QStringLiteral("open"), QStringLiteral("2015-3-2"), QStringLiteral("未还"));
    rental(QStringLiteral("r3"), QStringLiteral("2015-3-3"), QStringLiteral("已还"));
    rental(QStringLiteral("after"), QStringLiteral("2015-3-4"), QStringLiteral("已还"));

    // Both range ends count: r1 on 3-1 and r3 on 3-3 go, "open" on 3-2 stays because it is not
    // returned, and 2-28 and 3-4 lie outside.
    QCOMPARE(purgeReturnedRentals(shop.store(), QDate(2015, 3, 1), QDate(2015, 3, 3)), 3);
    QStringList left;
    for (const QStringList& rec : shop.records(QStringLiteral("borrow")))
        left << rec.at(0);
    QCOMPARE(left, (QStringList{"before", "open", "after"}));

    // A range that starts after it ends matches nothing.
    QCOMPARE(purgeReturnedRentals(shop.store(), QDate(2015, 3, 5), QDate(2015, 2, 1)), 0);
    QCOMPARE(shop.records(QStringLiteral("borrow")).size(), 3);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRules)
#include "test_rules.moc"
