#include "members/core/MemberCards.h"
#include "operators/core/AuditLog.h"
#include "platform/core/Conversions.h"
#include "sales/core/DayReport.h"
#include "sales/core/Sale.h"
#include "shifts/core/Shifts.h"
#include "support/EngineShop.h"
#include "undo/core/CounterVoid.h"

#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

const QString kClerk = QStringLiteral("小王");
const QString kNext = QStringLiteral("小李");
const QString kMember = QStringLiteral("张三");
const QString kCounter = QStringLiteral("counter-1");

QStringList memberRecord(const QString& name, const QString& balance, const QString& deposit)
{
    return {QStringLiteral("未借书"), name, QStringLiteral("男"), QStringLiteral("110"), QStringLiteral("139"),
            QStringLiteral("金卡"), balance, deposit, QStringLiteral("365"), QStringLiteral("5"),
            QStringLiteral("300"), QStringLiteral("2014年10月1日"), QString(), QStringLiteral("1"),
            QStringLiteral("0.8"), QStringLiteral("10")};
}

MemberCard newCard(const QString& name, const QString& prepaid, const QString& deposit)
{
    MemberCard c;
    c.name = name;
    c.sex = QStringLiteral("女");
    c.idNumber = QStringLiteral("120");
    c.mobile = QStringLiteral("138");
    c.cardType = QStringLiteral("金卡");
    c.balance = prepaid;
    c.deposit = deposit;
    c.rentableDays = QStringLiteral("365");
    c.maxBooks = QStringLiteral("5");
    c.maxLentValue = QStringLiteral("300");
    c.discount = QStringLiteral("0.8");
    c.issueDate = QDate(2014, 10, 9);
    return c;
}

} // namespace

// A shift's cash: the float, what each kind of counter action brought in or paid out between its
// start and its end, the count and its difference, on table files and on the server alike.
class TestShiftsCore : public QObject
{
    Q_OBJECT

private:
    EngineShop m_shop;

    RecordStore& store() { return m_shop.store(); }
    static AuditStamp by(const QString& name, const QDateTime& when) { return {name, when}; }

    Shift begin(const QString& op, double amount, const QDateTime& when)
    {
        const ShiftStart s = beginShift(store(), kCounter, amount, by(op, when));
        if (!s.refusal.isEmpty())
            qWarning("shift not begun: %s", qPrintable(s.refusal));
        return s.shift;
    }
    // A walk-in sale (cash) or a member's (card) of `quantity` bottles at ￥2.5.
    CounterAction sell(bool member, qint64 quantity, const QDateTime& when)
    {
        const SaleLine line{QStringLiteral("G1"), QStringLiteral("矿泉水"), QStringLiteral("￥2.5"), quantity};
        const SaleFigures f = figureSale(line, member, QStringLiteral("0.8"));
        const SaleOutcome o =
            recordSale(store(), line, f, member, QStringLiteral("0.8"), member ? kMember : QString(), when.date());
        return saleAction(by(kClerk, when), member ? kMember : QString(), {o.sellKey}, o.charged, double(f.points));
    }
    CounterAction topUp(const QString& amount, const QDateTime& when)
    {
        useTable(store(), QStringLiteral("people")).findNext(2, kMember);
        qint64 key = 0;
        const QString balance =
            topUpCard(store(), kMember, QStringLiteral("男"), QStringLiteral("139"), amount, when.date(), &key);
        return topUpAction(by(kClerk, when), kMember, key, balance);
    }
    QList<QStringList> auditOf(const QString& what)
    {
        QList<QStringList> out;
        for (const QStringList& r : m_shop.stored(QStringLiteral("audit")))
            if (r.value(2) == what)
                out << r;
        return out;
    }

private Q_SLOTS:
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        TW_OPEN_ENGINE_SHOP(m_shop);
        useTable(store(), QStringLiteral("people"))
            .appendRecord(memberRecord(kMember, QStringLiteral("100"), QStringLiteral("20")));
        useTable(store(), QStringLiteral("people"))
            .appendRecord(memberRecord(QStringLiteral("李四"), QStringLiteral("0"), QStringLiteral("30")));
        useTable(store(), QStringLiteral("fwjg"))
            .appendRecord({QStringLiteral("G1"), QStringLiteral("矿泉水"), QStringLiteral("2.5"), QStringLiteral("50")});
        // Before the shift: none of this is its cash.
        sell(false, 4, QDateTime(QDate(2014, 10, 9), QTime(7, 0)));
        topUp(QStringLiteral("70"), QDateTime(QDate(2014, 10, 9), QTime(7, 5)));
    }
    void cleanup() { m_shop.close(); }

    // Float 200; walk-in sales 10 + 5, a member sale on the card (no cash), top-ups of 50 and 40 and a
    // deduction of 8, a new card (60 prepaid + 25 deposit), a renewal of 15 (off the card: no cash), a
    // cancelled card's deposit of 30 paid back, and the voids of the sale of 5 and of the top-up of 40. Counted 3.5 less.
    void mainPathRecordsShortWithAudit()
    {
        const QDateTime start(QDate(2014, 10, 9), QTime(8, 0));
        const Shift opened = begin(kClerk, 200, start);
        QVERIFY(opened.key > 0);
        QVERIFY(opened.isOpen());

        sell(false, 4, start.addSecs(60));
        sell(true, 2, start.addSecs(120));
        const CounterAction voidable = sell(false, 2, start.addSecs(180));
        QVERIFY(voidCounterAction(store(), voidable, by(kClerk, start.addSecs(200))).done);
        topUp(QStringLiteral("50"), start.addSecs(300));
        const CounterAction voidedTopUp = topUp(QStringLiteral("40"), start.addSecs(320));
        QVERIFY(voidCounterAction(store(), voidedTopUp, by(kClerk, start.addSecs(330))).done);
        useTable(store(), QStringLiteral("people")).findNext(2, kMember);
        QVERIFY(deductFromCard(store(), kMember, QStringLiteral("男"), QStringLiteral("139"), 8,
                               start.date(), by(kClerk, start.addSecs(400)))
                    .has_value());
        issueCard(store(), newCard(QStringLiteral("王五"), QStringLiteral("60"), QStringLiteral("25")), start.date());
        useTable(store(), QStringLiteral("people")).findNext(2, kMember);
        renewCard(store(), QStringLiteral("365"), QStringLiteral("30"), QStringLiteral("15"), kMember,
                  QStringLiteral("男"), QStringLiteral("139"), start.date());
        useTable(store(), QStringLiteral("people")).findNext(2, QStringLiteral("李四"));
        cancelMember(store(), by(kClerk, start.addSecs(500)));

        const std::optional<Shift> open = openShiftOn(store(), kCounter);
        QVERIFY(open.has_value());
        Shift shown;
        {
            const StoreReads reads(store());
            shown = expectedNow(store(), *open);
        }
        QCOMPARE(shown.cash.walkInSales, 15.0);
        QCOMPARE(shown.cash.topUps, 82.0);
        QCOMPARE(shown.cash.cardFees, 85.0);
        QCOMPARE(shown.cash.depositsOut, -30.0);
        QCOMPARE(shown.cash.voids, -45.0);
        QCOMPARE(shown.expected, 307.0);

        const ShiftEnd ended = endShift(store(), open->key, 303.5, by(kClerk, start.addSecs(3600)));
        QVERIFY2(ended.refusal.isEmpty(), qPrintable(ended.refusal));
        QCOMPARE(ended.shift.difference, -3.5);

        const QStringList row = m_shop.stored(QStringLiteral("shift")).value(0);
        QCOMPARE(row.mid(0, 1), QStringList{kClerk});
        QCOMPARE(row.mid(2, 15),
                 (QStringList{"2014-10-09 08:00:00", "2014-10-09 09:00:00", "200", "15", "82", "85", "-30", "-45",
                              "307", "303.5", "-3.5", "短款", kClerk, row.value(15), row.value(16)}));
        const QList<QStringList> log = auditOf(auditShiftEnd());
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].mid(0, 4), (QStringList{"2014-10-9 09:00:00", kClerk, "交班", kClerk}));
        QCOMPARE(log[0].value(4), QString("应有现金￥307，实点现金￥303.5，短款￥3.5"));
        QCOMPARE(auditOf(auditShiftStart()).size(), 1);

        // What the shift recorded stays as it was, whatever is sold afterwards.
        sell(false, 10, start.addSecs(4000));
        QCOMPARE(shiftByKey(store(), open->key)->cash.walkInSales, 15.0);
        QVERIFY(!openShiftOn(store(), kCounter).has_value());
    }

    void differenceKinds_data()
    {
        QTest::addColumn<double>("counted");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("more") << 212.0 << "长款" << "长款￥2";
        QTest::newRow("same") << 210.0 << "相符" << "相符";
        QTest::newRow("less") << 209.9 << "短款" << "短款￥0.1";
    }
    void differenceKinds()
    {
        QFETCH(double, counted);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const QDateTime start(QDate(2014, 10, 9), QTime(8, 0));
        const Shift s = begin(kClerk, 200, start);
        sell(false, 4, start.addSecs(60));
        const ShiftEnd e = endShift(store(), s.key, counted, by(kClerk, start.addSecs(120)));
        QCOMPARE(differenceKind(e.shift.difference), kind);
        QCOMPARE(differenceText(e.shift.difference), text);
        QCOMPARE(m_shop.stored(QStringLiteral("shift")).value(0).value(13), kind);
    }

    void refusalsWriteNothing()
    {
        const QDateTime start(QDate(2014, 10, 9), QTime(8, 0));
        const Shift s = begin(kClerk, 100, start);
        // A second shift on the same counter, even another operator's, waits for the first to end.
        const ShiftStart second = beginShift(store(), kCounter, 50, by(kNext, start.addSecs(60)));
        QCOMPARE(second.refusal, QString("本机还有小王的班次没有交班"));
        // Another counter of a server shop has its own shift.
        QVERIFY(beginShift(store(), QStringLiteral("counter-2"), 50, by(kNext, start.addSecs(60))).refusal.isEmpty());
        QVERIFY(endShift(store(), s.key, 100, by(kClerk, start.addSecs(120))).refusal.isEmpty());
        const QList<QStringList> before = m_shop.stored(QStringLiteral("shift"));
        const int logged = int(m_shop.stored(QStringLiteral("audit")).size());
        QCOMPARE(endShift(store(), s.key, 90, by(kClerk, start.addSecs(180))).refusal, QString("小王的班次已经交班"));
        QCOMPARE(endShift(store(), 999, 90, by(kClerk, start.addSecs(180))).refusal, QString("这个班次已不存在"));
        QCOMPARE(m_shop.stored(QStringLiteral("shift")), before);
        QCOMPARE(int(m_shop.stored(QStringLiteral("audit")).size()), logged);
    }

    // Without floats, a count runs from this counter's last cash-up to now, float 0, and is recorded
    // as a shift begun there; none before means none to count from. A count that an open shift or a
    // later cash-up has overtaken writes nothing.
    void countSinceLastCashUp()
    {
        const QDateTime start(QDate(2014, 10, 9), QTime(8, 0));
        QVERIFY(!tw::countSinceLastCashUp(store(), kCounter, kNext));
        const Shift first = begin(kClerk, 100, start);
        sell(false, 4, start.addSecs(60));
        QVERIFY(endShift(store(), first.key, 110, by(kClerk, start.addSecs(3600))).refusal.isEmpty());
        // Another counter's cash-up later on is not this counter's start.
        const Shift other = beginShift(store(), QStringLiteral("counter-2"), 0, by(kNext, start.addSecs(3700))).shift;
        QVERIFY(endShift(store(), other.key, 0, by(kNext, start.addSecs(3800))).refusal.isEmpty());
        sell(false, 2, start.addSecs(5400));
        topUp(QStringLiteral("50"), start.addSecs(6000));

        const std::optional<Shift> since = tw::countSinceLastCashUp(store(), kCounter, kNext);
        QVERIFY(since);
        QCOMPARE(since->key, qint64(0));
        QCOMPARE(since->start, start.addSecs(3600));
        QCOMPARE(since->floatAmount, 0.0);

        // Overtaken by an open shift, then by a cash-up: refused, nothing written.
        const Shift open = begin(kClerk, 20, start.addSecs(6100));
        const QList<QStringList> before = m_shop.stored(QStringLiteral("shift"));
        QCOMPARE(endCountSinceLastCashUp(store(), *since, 55, by(kNext, start.addSecs(7200))).refusal,
                 QString("本机还有小王的班次没有交班"));
        QCOMPARE(m_shop.stored(QStringLiteral("shift")), before);
        QVERIFY(endShift(store(), open.key, 20, by(kClerk, start.addSecs(6200))).refusal.isEmpty());
        const QList<QStringList> ended = m_shop.stored(QStringLiteral("shift"));
        const int logged = int(auditOf(auditShiftEnd()).size());
        QCOMPARE(endCountSinceLastCashUp(store(), *since, 55, by(kNext, start.addSecs(7200))).refusal,
                 QString("刚才已经有人交班，请重新点钞交班"));
        QCOMPARE(m_shop.stored(QStringLiteral("shift")), ended);
        QCOMPARE(int(auditOf(auditShiftEnd()).size()), logged);

        // Read afresh: from the last cash-up, the end of that short shift; the sale after it is this
        // count's alone.
        sell(false, 2, start.addSecs(6300));
        const std::optional<Shift> fresh = tw::countSinceLastCashUp(store(), kCounter, kNext);
        QVERIFY(fresh);
        const ShiftEnd out = endCountSinceLastCashUp(store(), *fresh, 4, by(kNext, start.addSecs(7200)));
        QVERIFY2(out.refusal.isEmpty(), qPrintable(out.refusal));
        const QStringList row = m_shop.stored(QStringLiteral("shift")).last();
        QCOMPARE(row.mid(0, 15), (QStringList{kNext, kCounter, "2014-10-09 09:43:20", "2014-10-09 10:00:00", "0",
                                              "5", "0", "0", "0", "0", "5", "4", "-1", "短款", kNext}));
        QCOMPARE(auditOf(auditShiftEnd()).last().value(4), QStringLiteral("应有现金￥5，实点现金￥4，短款￥1"));
    }

    // 23:00 to 01:00 the next day, selling on both days: the cash is the whole shift's, and the
    // report of each of the two days lists it; the day after lists nothing.
    void shiftAcrossMidnight()
    {
        const QDateTime start(QDate(2014, 10, 9), QTime(23, 0));
        const QDateTime end(QDate(2014, 10, 10), QTime(1, 0));
        const Shift s = begin(kClerk, 100, start);
        sell(false, 2, start.addSecs(600));
        topUp(QStringLiteral("20"), start.addSecs(1200));
        sell(false, 4, QDateTime(QDate(2014, 10, 10), QTime(0, 30)));
        const ShiftEnd e = endShift(store(), s.key, 135, by(kClerk, end));
        QVERIFY(e.refusal.isEmpty());
        QCOMPARE(e.shift.cash.walkInSales, 15.0);
        QCOMPARE(e.shift.cash.topUps, 20.0);
        QCOMPARE(e.shift.expected, 135.0);

        for (const QDate& day : {start.date(), end.date()}) {
            const DayReport r = makeDayReport(store(), {day, day}, 7);
            QCOMPARE(r.shifts.size(), 1);
            const QList<ReportSection> sections = dayReportSections(r);
            QCOMPARE(sections.size(), 5);
            QCOMPARE(sections.last().title, QString("交班"));
            QCOMPARE(sections.last().rows.value(0),
                     (QStringList{"小王  10-9 23:00 — 10-10 01:00", "￥100", "￥135", "￥135", "相符"}));
        }
        const DayReport later = makeDayReport(store(), {QDate(2014, 10, 11), QDate(2014, 10, 11)}, 7);
        QVERIFY(later.shifts.isEmpty());
        QCOMPARE(dayReportSections(later).size(), 4);
    }

    // Two counters of a server shop share the records between their marks: a cash-up names every
    // other counter's shift that was open in its hours, and none that ended before or began after.
    // Table files are one counter: a shift under another name there is an old one of the same
    // counter, and is never named.
    void overlappingShiftsOfOtherCounters()
    {
        const QString other = QStringLiteral("counter-2");
        const QDateTime day(QDate(2014, 10, 9), QTime(0, 0));
        auto at = [&](int hour) { return day.addSecs(hour * 3600); };
        const ShiftStart early = beginShift(store(), other, 50, by(kNext, at(6)));
        QVERIFY(endShift(store(), early.shift.key, 50, by(kNext, at(7))).refusal.isEmpty());
        const Shift mine = begin(kClerk, 100, at(8));
        const ShiftStart during = beginShift(store(), other, 50, by(kNext, at(9)));
        QVERIFY(endShift(store(), during.shift.key, 50, by(kNext, at(10))).refusal.isEmpty());
        const ShiftStart later = beginShift(store(), other, 80, by(QStringLiteral("小赵"), at(12)));
        QVERIFY(later.refusal.isEmpty());

        auto keysUntil = [&](int hour) {
            QList<qint64> keys;
            for (const Shift& s : overlappingShifts(store(), mine, at(hour)))
                keys << s.key;
            return keys;
        };
        if (!m_shop.onServer()) {
            QVERIFY(keysUntil(13).isEmpty());
            return;
        }
        QCOMPARE(keysUntil(11), QList<qint64>{during.shift.key});
        QCOMPARE(keysUntil(13), (QList<qint64>{during.shift.key, later.shift.key}));
        // The other counter's own cash-up sees this counter's open shift in turn.
        QCOMPARE(overlappingShifts(store(), later.shift, at(13)).size(), 1);
        QCOMPARE(overlappingShifts(store(), *shiftByKey(store(), early.shift.key), at(13)).size(), 0);
    }

    // A shift reads the records appended after its start however many come before it, and none
    // removed before it ends.
    void cashSkipsRemovedAndOlderRecords()
    {
        for (int i = 0; i < 200; ++i)
            sell(false, 1, QDateTime(QDate(2014, 10, 8), QTime(9, 0)));
        const QDateTime start(QDate(2014, 10, 9), QTime(8, 0));
        const Shift s = begin(kClerk, 100, start);
        sell(false, 2, start.addSecs(60));
        sell(false, 4, start.addSecs(120));
        RecordStore& sales = useTable(store(), QStringLiteral("sell"));
        sales.goToRecord(sales.recordCount() - 1); // the sale of 2 bottles
        sales.deleteRecord();
        sales.purgeDeleted();
        const ShiftEnd e = endShift(store(), s.key, 110, by(kClerk, start.addSecs(180)));
        QVERIFY(e.refusal.isEmpty());
        QCOMPARE(e.shift.cash.walkInSales, 10.0);
        QCOMPARE(e.shift.expected, 110.0);
    }

    // The shift's records are found again by a store opened afresh (the program started anew, or
    // another counter of a server shop).
    void openShiftSurvivesRestart()
    {
        const QDateTime start(QDate(2014, 10, 9), QTime(8, 0));
        begin(kClerk, 100, start);
        sell(false, 2, start.addSecs(60));
        std::unique_ptr<RecordStore> again = m_shop.openStore();
        const std::optional<Shift> open = openShiftOn(*again, kCounter);
        QVERIFY(open.has_value());
        QCOMPARE(open->operatorName, kClerk);
        QCOMPARE(open->start, start);
        QCOMPARE(open->floatAmount, 100.0);
        const ShiftEnd e = endShift(*again, open->key, 105, by(kNext, start.addSecs(120)));
        QVERIFY(e.refusal.isEmpty());
        QCOMPARE(e.shift.endedBy, kNext);
        QCOMPARE(e.shift.expected, 105.0);
        again->closeAllTables();
    }
};

QTEST_GUILESS_MAIN(TestShiftsCore)
#include "test_shifts_core.moc"
