/*
 * Exercises voiding of the counter's last action on a shop seeded in init with one member holding
 * ￥100 and 10 points, a book keyed B1 with 3 copies, and goods keyed G1 with 50 in stock. The
 * private helpers carry out a rental, a return, a top-up or a two-line sale through the same core
 * calls the counter uses, and wrap each result as a CounterAction. The tests pass that action to
 * voidCounterAction, or to voidRefusal, which gives the verdict without writing. For each refusal,
 * every table is snapshotted with storedAll before the attempt and compared afterwards, so a
 * refused or failing void must leave every record as it was.
 */
#include "desk/core/DeskRules.h"
#include "members/core/MemberCards.h"
#include "operators/core/AuditLog.h"
#include "platform/core/Conversions.h"
#include "sales/core/DayReport.h"
#include "sales/core/Sale.h"
#include "support/EngineShop.h"
#include "undo/core/CounterVoid.h"

#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Fixed names shared by the seed records, the helpers and the expected messages; the messages
// spell these names out, so changing one means changing those strings as well.
const QString kMember = QStringLiteral("张三");
const QString kClerk = QStringLiteral("小王");
const QString kBook = QStringLiteral("三国演义");
const QString kGoods = QStringLiteral("矿泉水");
// kRented lies two days before kNow, so a return at kNow of a rental made at kRented is charged
// two days of rent.
const QDateTime kRented(QDate(2014, 10, 7), QTime(9, 5));
const QDateTime kNow(QDate(2014, 10, 9), QTime(10, 0));

// Seed member record in field order: index 0 is the rental state, 1 the name, 6 the card balance
// and 15 the points. The tests read these indexes through member(), while modifyRecord addresses
// the balance as field 7 because its fields count from 1.
QStringList memberRecord(const QString& name, const QString& balance)
{
    return {QStringLiteral("未借书"),
            name,
            QStringLiteral("男"),
            QStringLiteral("110"),
            QStringLiteral("139"),
            QStringLiteral("金卡"),
            balance,
            QStringLiteral("20"),
            QStringLiteral("365"),
            QStringLiteral("5"),
            QStringLiteral("300"),
            QStringLiteral("2014年10月1日"),
            QString(),
            QStringLiteral("1"),
            QStringLiteral("0.8"),
            QStringLiteral("10")};
}

// Seed book record keyed B1. Index 3 holds the stock of 3, which stock() reads and which
// modifyRecord sets as field 4.
QStringList bookRecord()
{
    return {QStringLiteral("B1"),
            kBook,
            QStringLiteral("SGYY"),
            QStringLiteral("3"),
            QStringLiteral("小说"),
            QStringLiteral("20"),
            QStringLiteral("30"),
            QStringLiteral("A1"),
            QString(),
            QStringLiteral("此书还未出借"),
            QStringLiteral("2")};
}

// Fields are counted from 1, as modifyRecord counts them, so column(records, 3) collects index 2
// of each record. A record too short yields an empty string through value() instead of failing.
QStringList column(const QList<QStringList>& records, int field)
{
    QStringList out;
    for (const QStringList& r : records)
        out << r.value(field - 1);
    return out;
}

// The order matters: storedAll snapshots the tables in this order, and failedVoidLeavesNothing
// takes the people records from index 0 of the snapshot.
const QStringList& shopTables()
{
    static const QStringList tables{
        QStringLiteral("people"), QStringLiteral("book"),    QStringLiteral("fwjg"), QStringLiteral("borrow"),
        QStringLiteral("sell"),   QStringLiteral("kalirun"), QStringLiteral("audit"), QStringLiteral("reservation")};
    return tables;
}

} // namespace

// Voiding the counter's last rental, return, sale or top-up: the reversing records, the card, the
// stock and the income sums afterwards, the limits and the refusals, on table files and on the
// server alike.
class TestUndoCore : public QObject
{
    Q_OBJECT

private:
    EngineShop m_shop;

    RecordStore& store() { return m_shop.store(); }
    // The record goes to whichever table useTable selects on the store for the alias.
    void append(const QString& alias, const QStringList& values)
    {
        useTable(store(), alias).appendRecord(values);
    }
    QList<QStringList> stored(const QString& alias) { return m_shop.stored(alias); }
    // Snapshot of every shop table, compared whole before and after a refused or failed void to
    // show that nothing was written.
    QList<QList<QStringList>> storedAll()
    {
        QList<QList<QStringList>> all;
        for (const QString& alias : shopTables())
            all << stored(alias);
        return all;
    }
    // First people record, which is the single seeded member.
    QStringList member() { return stored(QStringLiteral("people")).value(0); }
    // Index 3 of the table's first record: the stock field of both the book and the goods seed
    // records.
    QString stock(const QString& alias) { return stored(alias).value(0).value(3); }
    static AuditStamp by(const QString& name, const QDateTime& when) { return {name, when}; }

    // The rental the counter makes, and its description.
    CounterAction rent(const QDateTime& when)
    {
        // Selects the book table first, so that bookRowCells works on the book table.
        useTable(store(), QStringLiteral("book"));
        const QStringList cells = bookRowCells(store());
        qint64 key = 0;
        const QString refusal = recordRental(
            store(), cells, {kMember, QStringLiteral("金卡"), QStringLiteral("110")}, when, {}, &key);
        // A refusal only logs a warning; the action is still built with whatever key came back,
        // and the caller's own checks are what catch it.
        if (!refusal.isEmpty() || key <= 0)
            qWarning("rental not made: %s", qPrintable(refusal));
        return rentalAction(by(kClerk, when), kMember, key);
    }
    CounterAction giveBack(const QDateTime& rentedAt, const QDateTime& when, const QString& damage)
    {
        // Rent is charged at ￥2 a day from the rental's day stamp to the return date, plus the
        // damage amount: kRented to kNow with damage 5 gives 2 × 2 + 5 = 9.
        const ReturnCharge c =
            returnCharge(true, damage, dayStamp(rentedAt.date()), QStringLiteral("￥2"), when.date());
        const ReturnOutcome o = recordReturn(
            store(), {kMember, QStringLiteral("男"), QStringLiteral("139"), kBook, dayStamp(rentedAt.date())},
            c, when);
        if (o.result != ReturnResult::Done)
            qWarning("return not made");
        // The rental key, the journal keys and the points added are what the void uses to reverse
        // exactly these records.
        return returnAction(store(), by(kClerk, when), kMember, o.rentalKey, o.journalKeys, o.pointsAdded);
    }
    CounterAction topUp(const QString& amount, const QDateTime& when)
    {
        useTable(store(), QStringLiteral("people"));
        qint64 key = 0;
        // The new balance text and the key of the top-up's record both go into the action that the
        // void later reverses.
        const QString balance = topUpCard(store(), kMember, QStringLiteral("男"), QStringLiteral("139"),
                                          amount, when.date(), &key);
        return topUpAction(by(kClerk, when), kMember, key, balance);
    }
    // A basket of a book and three bottles, sold to the member (discount 0.8) or to a walk-in.
    CounterAction sellBasket(bool toMember, const QDateTime& when)
    {
        const QString discount = QStringLiteral("0.8");
        const QString buyer = toMember ? kMember : QString();
        QList<qint64> keys;
        bool charged = false;
        double points = 0;
        // One StoreAction spans both lines, so the two sale records are committed together by
        // basket.commit().
        StoreAction basket(store());
        for (const SaleLine& line : {SaleLine{QStringLiteral("B1"), kBook, QStringLiteral("￥30"), 1},
                                     SaleLine{QStringLiteral("G1"), kGoods, QStringLiteral("￥2"), 3}}) {
            // Book 30 plus three bottles at 2 make 36; at the member's 0.8 discount that is 28.8,
            // the amounts saleVoid expects to be refunded.
            const SaleFigures f = figureSale(line, toMember, discount);
            const SaleOutcome o = recordSale(store(), line, f, toMember, discount, buyer, when.date());
            keys << o.sellKey;
            // Only the last line's charged flag is kept, while the points of both lines are added
            // up.
            charged = o.charged;
            points += double(f.points);
        }
        basket.commit();
        return saleAction(by(kClerk, when), buyer, keys, charged, points);
    }
    // Income of a single-day span; the first figures returned are those of that day.
    IncomeFigures incomeOn(const QDate& day) { return incomeOfSpans(store(), {{day, day}}).constFirst(); }
    int auditCount(const QString& what)
    {
        // Counts audit records whose third field, the action name, equals what.
        return int(column(stored(QStringLiteral("audit")), 3).count(what));
    }

private Q_SLOTS:
    // Global data rows: Qt Test runs every test function once for each row added here.
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        TW_OPEN_ENGINE_SHOP(m_shop);
        // Seed data the worked numbers below depend on: a balance of 100 and 10 points, a book
        // stock of 3, and goods at 2 with a stock of 50.
        append(QStringLiteral("people"), memberRecord(kMember, QStringLiteral("100")));
        append(QStringLiteral("book"), bookRecord());
        append(QStringLiteral("fwjg"),
               {QStringLiteral("G1"), kGoods, QStringLiteral("2"), QStringLiteral("50")});
    }
    void cleanup() { m_shop.close(); }

    void topUpVoidBooksANegativeLine()
    {
        // 100 + 50 = 150. The void then writes a -50 line after the top-up's own journal line and
        // brings the balance back to 100, so the day's top-up income nets to 0.
        const CounterAction a = topUp(QStringLiteral("50"), kNow);
        QCOMPARE(member().at(6), QString("150"));
        QVERIFY(describeCounterAction(store(), a).contains(QString("会员充值：￥50")));
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(60)));
        QVERIFY2(v.done, qPrintable(v.text));
        QCOMPARE(v.text, QString("已撤销会员张三的充值￥50，卡内余额￥100"));
        QCOMPARE(member().at(6), QString("100"));
        const QList<QStringList> journal = stored(QStringLiteral("kalirun"));
        QCOMPARE(journal.size(), 2);
        QCOMPARE(journal.at(1), (QStringList{"会员充值收入", kMember, "男", "-50", "139", "2014-10-9"}));
        const IncomeFigures f = incomeOn(kNow.date());
        QCOMPARE(f.income.total, 0.0);
        QCOMPARE(f.income.topUp, 0.0);
        QCOMPARE(auditCount(auditVoidTopUp()), 1);
        // Field 2 of the audit record is the operator who voided.
        QCOMPARE(stored(QStringLiteral("audit")).constFirst().at(1), kClerk);
    }

    void rentalVoidClosesWithoutChargeOrCount()
    {
        // The rental takes the stock from 3 to 2 and marks the member as renting.
        const CounterAction a = rent(kNow);
        QCOMPARE(stock(QStringLiteral("book")), QString("2"));
        QCOMPARE(member().at(0), QString("借书中"));
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(120)));
        QVERIFY2(v.done, qPrintable(v.text));
        QCOMPARE(stock(QStringLiteral("book")), QString("3"));
        const QStringList rental = stored(QStringLiteral("borrow")).value(0);
        // Fields from index 11 hold the void's mark with its time, two minutes after kNow and
        // written without zero padding (10:2), then two zero amounts and the returned state.
        QCOMPARE(rental.mid(11), (QStringList{"已撤销 2014-10-9 10:2", "0", "0", "已还"}));
        QCOMPARE(member().at(0), QString("未借书"));
        QCOMPARE(member().at(6), QString("100"));
        // No journal line is written, since neither the rental nor its void charges anything.
        QVERIFY(stored(QStringLiteral("kalirun")).isEmpty());
        // The day report counts neither the rental nor a return, and shows no open rental.
        const DayReport report = makeDayReport(store(), {kNow.date(), kNow.date()}, 10);
        QCOMPARE(report.rentalsMade, 0);
        QCOMPARE(report.booksReturned, 0);
        QCOMPARE(report.openRentals, 0);
        QCOMPARE(openRentalsOf(store(), kMember).count, 0);
        QCOMPARE(auditCount(auditVoidRental()), 1);
    }

    void returnVoidReopensTheRental()
    {
        // The borrow table as it stood while the book was out; the void must restore it exactly.
        rent(kRented);
        const QList<QStringList> rentedRecord = stored(QStringLiteral("borrow"));
        const CounterAction a = giveBack(kRented, kNow, QStringLiteral("5"));
        // 2 days at 2, and 5 for the damage: 9 off the card, 4 points.
        QCOMPARE(member().at(6), QString("91"));
        // The return adds 4 points, taking 10 to 14; the void takes them back off.
        QCOMPARE(member().at(15), QString("14"));
        QCOMPARE(member().at(0), QString("未借书"));
        QCOMPARE(stock(QStringLiteral("book")), QString("3"));
        QVERIFY(describeCounterAction(store(), a).contains(QString("卡内扣款：￥9")));

        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(300)));
        QVERIFY2(v.done, qPrintable(v.text));
        QCOMPARE(v.text, QString("已撤销《三国演义》的归还，退回卡内￥9，卡内余额￥100"));
        QCOMPARE(stored(QStringLiteral("borrow")), rentedRecord);
        QCOMPARE(member().at(6), QString("100"));
        QCOMPARE(member().at(15), QString("10"));
        QCOMPARE(member().at(0), QString("借书中"));
        QCOMPARE(stock(QStringLiteral("book")), QString("2"));
        // The void appends negated copies of the return's two journal lines, damage 5 and rent 4,
        // so every income sum of the day comes to 0.
        QCOMPARE(column(stored(QStringLiteral("kalirun")), 4), (QStringList{"5", "4", "-5", "-4"}));
        QCOMPARE(column(stored(QStringLiteral("kalirun")), 1),
                 (QStringList{"损坏赔偿金", "日租金收入", "损坏赔偿金", "日租金收入"}));
        const IncomeFigures f = incomeOn(kNow.date());
        QCOMPARE(f.income.total, 0.0);
        QCOMPARE(f.income.dailyRent, 0.0);
        QCOMPARE(f.income.damage, 0.0);
        const DayReport report = makeDayReport(store(), {kNow.date(), kNow.date()}, 10);
        QCOMPARE(report.booksReturned, 0);
        QCOMPARE(report.openRentals, 1);
        // Open again, it can be returned again.
        giveBack(kRented, kNow.addSecs(600), QStringLiteral("0"));
        QCOMPARE(member().at(6), QString("96"));
        QCOMPARE(openRentalsOf(store(), kMember).count, 0);
    }

    void saleVoid_data()
    {
        QTest::addColumn<bool>("toMember");
        QTest::addColumn<QString>("message");
        // The member gets 36 × 0.8 = 28.8 back on the card; the walk-in's 36 is to be repaid in
        // cash.
        QTest::newRow("member") << true << "已撤销这笔销售，退回卡内￥28.8，卡内余额￥100";
        QTest::newRow("walk-in") << false << "已撤销这笔销售，应退还现金￥36";
    }
    void saleVoid()
    {
        QFETCH(bool, toMember);
        QFETCH(QString, message);
        const CounterAction a = sellBasket(toMember, kNow);
        QCOMPARE(stock(QStringLiteral("book")), QString("2"));
        QCOMPARE(stock(QStringLiteral("fwjg")), QString("47"));
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(60)));
        QVERIFY2(v.done, qPrintable(v.text));
        QCOMPARE(v.text, message);
        QCOMPARE(stock(QStringLiteral("book")), QString("3"));
        QCOMPARE(stock(QStringLiteral("fwjg")), QString("50"));
        QCOMPARE(member().at(6), QString("100"));
        QCOMPARE(member().at(15), QString("10"));
        const QList<QStringList> sales = stored(QStringLiteral("sell"));
        // Two sale records and two reversing ones with negated quantities; the reversing book line
        // keeps the price ￥30 and the buyer, which is empty for a walk-in.
        QCOMPARE(sales.size(), 4);
        QCOMPARE(column(sales, 3), (QStringList{"1", "3", "-1", "-3"}));
        QCOMPARE(sales.at(2).at(3), QString("￥30"));
        QCOMPARE(sales.at(2).at(8), toMember ? kMember : QString());
        const IncomeFigures f = incomeOn(kNow.date());
        // Both the money received and the item count net to 0 for the day.
        QCOMPARE(f.salesReceived, 0.0);
        QCOMPARE(f.itemsSold, 0.0);
        QCOMPARE(auditCount(auditVoidSale()), 1);
    }

    // Ten minutes after the action, and not before it (a clock set back).
    void tenMinutes_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("allowed");
        // 600 seconds is still within the limit and 601 is not; a void time before the action, as
        // after a clock set back, is refused as well.
        QTest::newRow("at once") << 0 << true;
        QTest::newRow("ten minutes") << 600 << true;
        QTest::newRow("one second more") << 601 << false;
        QTest::newRow("an hour") << 3600 << false;
        QTest::newRow("clock set back") << -60 << false;
    }
    void tenMinutes()
    {
        QFETCH(int, seconds);
        QFETCH(bool, allowed);
        const CounterAction a = topUp(QStringLiteral("50"), kNow);
        const QDateTime at = kNow.addSecs(seconds);
        // voidRefusal must agree with voidCounterAction: an empty refusal means the void is
        // allowed.
        QCOMPARE(voidRefusal(store(), a, kClerk, at).isEmpty(), allowed);
        const auto before = storedAll();
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, at));
        QCOMPARE(v.done, allowed);
        if (!allowed) {
            QCOMPARE(v.text, QString("这笔业务已超过10分钟，不能撤销"));
            QCOMPARE(storedAll(), before);
        }
    }

    void operatorOrBoss_data()
    {
        QTest::addColumn<QString>("voider");
        QTest::addColumn<bool>("allowed");
        // Only the operator who made the action, or the boss, may void it; the refusal names the
        // original operator.
        QTest::newRow("the same operator") << kClerk << true;
        QTest::newRow("another operator") << "小李" << false;
        QTest::newRow("the boss") << "老板" << true;
    }
    void operatorOrBoss()
    {
        QFETCH(QString, voider);
        QFETCH(bool, allowed);
        const CounterAction a = rent(kNow);
        const auto before = storedAll();
        const VoidOutcome v = voidCounterAction(store(), a, by(voider, kNow.addSecs(60)));
        QCOMPARE(v.done, allowed);
        if (!allowed) {
            QCOMPARE(v.text, QString("这笔业务由小王办理，只有小王本人或老板可以撤销"));
            QCOMPARE(storedAll(), before);
        } else {
            // The audit entry records the voider, who may be the boss rather than the clerk.
            QCOMPARE(stored(QStringLiteral("audit")).constFirst().at(1), voider);
        }
    }

    // A later action of the same member or book that depends on the voided one: the rented book
    // already came back.
    void rentedBookAlreadyReturned()
    {
        const CounterAction a = rent(kNow);
        // The return a minute later makes the rental no longer voidable.
        giveBack(kNow, kNow.addSecs(60), QStringLiteral("0"));
        const auto before = storedAll();
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(120)));
        QVERIFY(!v.done);
        QCOMPARE(v.text, QString("《三国演义》已经归还，不能撤销这笔租借"));
        QCOMPARE(storedAll(), before);
    }

    // What happened to the returned copy after the return, here or at another counter (a store of
    // its own on the same shop): the void is refused, naming the later action, while that action
    // stands; one voided since no longer stands in the way. The shop has one copy left.
    void laterActionsOnTheReturnedCopy_data()
    {
        QTest::addColumn<QString>("later");
        QTest::addColumn<QString>("refusal");
        // An empty later does nothing after the return, and an empty refusal means the void goes
        // through; rows whose later action was itself voided show that such an action no longer
        // blocks.
        QTest::newRow("nothing since") << "" << "";
        QTest::newRow("rented again") << "rental"
                                      << "之后已有一笔租借（《三国演义》，张三，2014-10-9 10:1），不能撤销这笔归还";
        QTest::newRow("rented again, that rental voided") << "voided rental" << "";
        QTest::newRow("sold at another counter")
            << "sale" << "之后已有一笔销售（《三国演义》×1，2014-10-9），不能撤销这笔归还";
        QTest::newRow("sold, that sale voided") << "voided sale" << "";
        QTest::newRow("stock set to 0") << "stock"
                                        << "《三国演义》的库存已为0，撤销这笔归还后将少于0，不能撤销";
    }
    void laterActionsOnTheReturnedCopy()
    {
        QFETCH(QString, later);
        QFETCH(QString, refusal);
        useTable(store(), QStringLiteral("book"));
        // The stock is lowered to 1, so after the rental (0) and the return (1) the returned copy
        // is the shop's only one.
        store().modifyRecord({{4, QStringLiteral("1")}});
        rent(kRented);
        const CounterAction a = giveBack(kRented, kNow, QStringLiteral("0"));
        QCOMPARE(stock(QStringLiteral("book")), QString("1"));
        QVERIFY(voidRefusal(store(), a, kClerk, kNow).isEmpty());
        const QDateTime then = kNow.addSecs(60);
        if (later.endsWith(QLatin1String("rental"))) {
            const CounterAction again = rent(then);
            if (later.startsWith(QLatin1String("voided")))
                QVERIFY(voidCounterAction(store(), again, by(kClerk, then)).done);
        } else if (later.endsWith(QLatin1String("sale"))) {
            // A walk-in buys the copy at another counter.
            const std::unique_ptr<RecordStore> other = m_shop.openStore();
            useTable(*other, QStringLiteral("book"));
            const SaleLine line{QStringLiteral("B1"), kBook, QStringLiteral("￥30"), 1};
            const SaleOutcome o =
                recordSale(*other, line, figureSale(line, false, {}), false, {}, {}, then.date());
            if (later.startsWith(QLatin1String("voided"))) {
                // The sale action is built by hand for the walk-in: no buyer, nothing charged, no
                // points.
                const CounterAction sale = saleAction(by(kClerk, then), {}, {o.sellKey}, false, 0);
                QVERIFY(voidCounterAction(*other, sale, by(kClerk, then)).done);
            }
        } else if (later == QLatin1String("stock")) {
            // The stock is set to 0 directly, without any record, so reopening the rental would
            // take it to -1.
            useTable(store(), QStringLiteral("book"));
            store().modifyRecord({{4, QStringLiteral("0")}});
        }
        const QDateTime at = kNow.addSecs(120);
        QCOMPARE(voidRefusal(store(), a, kClerk, at), refusal);
        const auto before = storedAll();
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, at));
        QCOMPARE(v.done, refusal.isEmpty());
        if (!v.done) {
            QCOMPARE(v.text, refusal);
            QCOMPARE(storedAll(), before);
        } else {
            // The copy is out again with the member, and the stock never below 0.
            QCOMPARE(stock(QStringLiteral("book")), QString("0"));
            QCOMPARE(openRentalsOf(store(), kMember).count, 1);
        }
    }

    void toppedUpMoneySpent()
    {
        const CounterAction a = topUp(QStringLiteral("50"), kNow);
        // 24 off the card leaves 126: voiding 50 leaves 76.
        useTable(store(), QStringLiteral("book"));
        const SaleLine line{QStringLiteral("B1"), kBook, QStringLiteral("￥30"), 1};
        recordSale(store(), line, figureSale(line, true, QStringLiteral("0.8")), true, QStringLiteral("0.8"),
                   kMember, kNow.date());
        // 126 - 50 = 76 is still above zero, so voiding the top-up is allowed at this point.
        QVERIFY(voidRefusal(store(), a, kClerk, kNow.addSecs(60)).isEmpty());
        // 120 more leaves 6: voiding 50 would leave -44.
        useTable(store(), QStringLiteral("people"));
        // The balance is set to 6 directly; the void of 50 is now refused and names the sale that
        // spent the money.
        store().modifyRecord({{7, QStringLiteral("6")}});
        const auto before = storedAll();
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(60)));
        QVERIFY(!v.done);
        QCOMPARE(v.text, QString("之后已有一笔销售（《三国演义》，张三，2014-10-9）用了充值的钱，"
                                 "撤销后卡内余额将为￥-44，不能撤销"));
        QCOMPARE(storedAll(), before);
    }

    // The top-up's money spent since: the refusal names the charge that spent it, a sale or what a
    // return took off the card; a balance changed without a record says only that it was spent.
    void toppedUpMoneySpentBy_data()
    {
        QTest::addColumn<QString>("charge");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("refusal");
        // From 0 + 20, the book's member price of 24 leaves -4, and voiding 20 would leave -24.
        QTest::newRow("a sale") << "sale" << "0"
                                << "之后已有一笔销售（《三国演义》，张三，2014-10-9）用了充值的钱，"
                                   "撤销后卡内余额将为￥-24，不能撤销";
        // Two days' rent of 4 takes the 20 to 16, and the void would leave -4. Starting from 10
        // instead, the card holds 26 after the return and 6 after the void, as the test checks.
        QTest::newRow("a return's rent") << "return" << "0"
                                         << "之后已有一笔日租金收入（张三，￥4，2014-10-9）用了充值的钱，"
                                            "撤销后卡内余额将为￥-4，不能撤销";
        QTest::newRow("a return's rent the card could pay without it") << "return" << "10" << "";
        // The 20 is lowered to 5 by hand, leaving -15 after the void, with no record that could be
        // named.
        QTest::newRow("the balance lowered without a record")
            << "none" << "0" << "会员张三充值的钱已经消费，撤销后卡内余额将为￥-15，不能撤销";
    }
    void toppedUpMoneySpentBy()
    {
        QFETCH(QString, charge);
        QFETCH(QString, balance);
        QFETCH(QString, refusal);
        useTable(store(), QStringLiteral("people"));
        // The starting balance is set first; for a return, the rental is made before the top-up so
        // that the return comes after it as the later charge.
        store().modifyRecord({{7, balance}});
        if (charge == QLatin1String("return"))
            rent(kRented);
        const CounterAction a = topUp(QStringLiteral("20"), kNow);
        if (charge == QLatin1String("sale")) {
            useTable(store(), QStringLiteral("book"));
            const SaleLine line{QStringLiteral("B1"), kBook, QStringLiteral("￥30"), 1};
            recordSale(store(), line, figureSale(line, true, QStringLiteral("0.8")), true, QStringLiteral("0.8"),
                       kMember, kNow.date());
        } else if (charge == QLatin1String("return")) {
            giveBack(kRented, kNow.addSecs(30), QStringLiteral("0"));
        } else {
            useTable(store(), QStringLiteral("people"));
            store().modifyRecord({{7, QStringLiteral("5")}});
        }
        const auto before = storedAll();
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(60)));
        if (refusal.isEmpty()) {
            QVERIFY2(v.done, qPrintable(v.text));
            QCOMPARE(member().at(6), QString("6"));
        } else {
            QVERIFY(!v.done);
            QCOMPARE(v.text, refusal);
            QCOMPARE(storedAll(), before);
        }
    }

    // A rental that collected a reservation: its void opens the reservation again for the member,
    // held to its day or waiting as it was, in the same commit; another member's is left alone.
    void rentalVoidGivesTheReservationBack_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("until");
        QTest::newRow("a held copy") << "保留" << "2014-10-11";
        QTest::newRow("a waiting reservation") << "等待中" << "";
    }
    void rentalVoidGivesTheReservationBack()
    {
        QFETCH(QString, state);
        QFETCH(QString, until);
        // Reservation fields: index 3 is the state, 4 the day held until, and 5 the collection
        // time. Renting marks the member's reservation collected with kNow's time, written 10:0,
        // and leaves the other member's waiting one alone.
        const QStringList mine{kBook, kMember, "2014-10-8 9:0", state, until, "", "老板"};
        const QStringList others{kBook, "李四", "2014-10-8 9:30", "等待中", "", "", "老板"};
        append(QStringLiteral("reservation"), mine);
        append(QStringLiteral("reservation"), others);
        const CounterAction a = rent(kNow);
        QCOMPARE(stored(QStringLiteral("reservation")).value(0).mid(3, 3),
                 (QStringList{"已取书", until, "2014-10-9 10:0"}));
        const VoidOutcome v = voidCounterAction(store(), a, by(kClerk, kNow.addSecs(60)));
        QVERIFY2(v.done, qPrintable(v.text));
        QCOMPARE(v.text, QString("已撤销《三国演义》的租借，库存已退回，预约已恢复"));
        // Both reservation records must be back exactly as appended, state and held-until day
        // included.
        QCOMPARE(stored(QStringLiteral("reservation")), (QList<QStringList>{mine, others}));
        // Rented again, it is collected again; a rental without a reservation gives nothing back.
        const CounterAction again = rent(kNow.addSecs(120));
        QCOMPARE(stored(QStringLiteral("reservation")).value(0).at(3), QString("已取书"));
        // The third rental finds no reservation to collect, so its void message lacks the
        // reservation part and the collected mark stays until again is voided too.
        const CounterAction third = rent(kNow.addSecs(180));
        QCOMPARE(voidCounterAction(store(), third, by(kClerk, kNow.addSecs(200))).text,
                 QString("已撤销《三国演义》的租借，库存已退回"));
        QCOMPARE(stored(QStringLiteral("reservation")).value(0).at(3), QString("已取书"));
        QVERIFY(voidCounterAction(store(), again, by(kClerk, kNow.addSecs(240))).done);
        QCOMPARE(stored(QStringLiteral("reservation")), (QList<QStringList>{mine, others}));
    }

    // A card already below zero before the top-up goes back there when nothing was spent since.
    void topUpOfANegativeCard()
    {
        useTable(store(), QStringLiteral("people"));
        store().modifyRecord({{7, QStringLiteral("-30")}});
        const CounterAction a = topUp(QStringLiteral("20"), kNow);
        // -30 + 20 = -10. Nothing was spent since, so the void returns the card to -30.
        QCOMPARE(member().at(6), QString("-10"));
        QVERIFY(voidCounterAction(store(), a, by(kClerk, kNow)).done);
        QCOMPARE(member().at(6), QString("-30"));
    }

    void recordsGoneOrVoidedTwice()
    {
        const CounterAction a = topUp(QStringLiteral("50"), kNow);
        QVERIFY(voidCounterAction(store(), a, by(kClerk, kNow)).done);
        // The same description again, though the card could pay it: refused, nothing written.
        auto before = storedAll();
        // The second void of the same action is refused, even though the balance of 100 could pay
        // it.
        QCOMPARE(voidCounterAction(store(), a, by(kClerk, kNow)).text,
                 QString("这笔业务已经撤销，不能再次撤销"));
        QCOMPARE(storedAll(), before);

        const CounterAction r = rent(kNow);
        QVERIFY(voidCounterAction(store(), r, by(kClerk, kNow)).done);
        before = storedAll();
        QCOMPARE(voidCounterAction(store(), r, by(kClerk, kNow)).text,
                 QString("这笔业务已经撤销，不能再次撤销"));
        QCOMPARE(storedAll(), before);

        const CounterAction s = sellBasket(true, kNow);
        const AuditStamp boss{QStringLiteral("老板"), kNow};
        useTable(store(), QStringLiteral("sell"));
        // The boss deletes the day's sales before the void, which then finds the sale records
        // gone.
        deleteSalesRange(store(), kNow.date(), kNow.date(), boss);
        QCOMPARE(voidCounterAction(store(), s, by(kClerk, kNow)).text,
                 QString("这笔销售的记录已被删除，不能撤销"));
    }

    // The void is one commit: when its last write, the log entry, fails, nothing of it stays.
    void failedVoidLeavesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("return") << "return";
        QTest::newRow("sale") << "sale";
        QTest::newRow("top-up") << "top-up";
    }
    void failedVoidLeavesNothing()
    {
        QFETCH(QString, kind);
        CounterAction a;
        if (kind == QLatin1String("return")) {
            rent(kRented);
            a = giveBack(kRented, kNow, QStringLiteral("5"));
        } else if (kind == QLatin1String("sale")) {
            a = sellBasket(true, kNow);
        } else {
            a = topUp(QStringLiteral("50"), kNow);
        }
        const auto before = storedAll();
        // Writes to the audit table are made to fail, and the empty result shows that this was set
        // up. The audit entry is the void's last write, so the reversing writes made before it
        // must all be undone.
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("audit")), QString());
        // The failed audit write surfaces as a StoreError thrown from the void.
        QVERIFY_THROWS_EXCEPTION(StoreError, voidCounterAction(store(), a, by(kClerk, kNow)));
        QCOMPARE(storedAll(), before);
        // And what this store reads agrees with what is stored.
        QCOMPARE(allRecords(store(), QStringLiteral("people")), before.at(0));
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestUndoCore)
#include "test_undo_core.moc"
