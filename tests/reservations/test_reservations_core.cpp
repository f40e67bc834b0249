#include "../desk/DeskFixture.h"

#include "config/Settings.h"
#include "platform/core/Conversions.h"
#include "desk/core/DeskRules.h"
#include "desk/core/OverdueCalls.h"
#include "reservations/core/Reservations.h"
#include "support/EngineShop.h"

#include <QDir>
#include <QTest>

using namespace tw;
using namespace tw::test;

// Reservations and the overdue call list on table files and on the server: a reservation waits for
// a title that is all out, a returned copy is held for the oldest one in the return's commit, the
// hold lapses by the clock, and the member collects it in the rental's commit.
class TestReservationsCore : public QObject
{
    Q_OBJECT

private:
    EngineShop m_shop;
    const QDate m_day{2014, 10, 6};
    Book m_book;
    Member m_a, m_b, m_c;

    RecordStore& store() { return m_shop.store(); }
    void append(const QString& alias, const QStringList& values) { useTable(store(), alias).appendRecord(values); }
    QStringList rowOf(const QString& title)
    {
        RecordStore& s = useTable(store(), QStringLiteral("book"));
        if (!s.findNext(2, title))
            qFatal("no book %s", qPrintable(title));
        return bookRowCells(s);
    }
    static Renter renter(const Member& m) { return {m.name, m.cardType, m.id}; }
    QDateTime at(const QDate& day) const { return QDateTime(day, QTime(10, 0)); }
    QString rent(const Member& m, const QDate& day)
    {
        return recordRental(store(), rowOf(m_book.name), renter(m), at(day));
    }
    ReturnOutcome giveBack(const Member& m, const QDate& rentedOn, const QDate& day)
    {
        const ReturnCharge charge = returnCharge(true, QStringLiteral("0"), dayStamp(rentedOn), QStringLiteral("￥2"), day);
        return recordReturn(store(), {m.name, m.sex, m.mobile, m_book.name, dayStamp(rentedOn)}, charge, at(day), 3);
    }
    QStringList states()
    {
        QStringList out;
        for (const QStringList& r : m_shop.stored(QStringLiteral("reservation")))
            out << r.at(1) + QLatin1Char(':') + r.at(3) + QLatin1Char(':') + r.at(4);
        return out;
    }

private Q_SLOTS:
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        TW_OPEN_ENGINE_SHOP(m_shop);
        m_book.stock = QStringLiteral("1");
        m_a.name = QStringLiteral("甲");
        m_b.name = QStringLiteral("乙");
        m_b.mobile = QStringLiteral("13900000002");
        m_c.name = QStringLiteral("丙");
        for (const Member* m : {&m_a, &m_b, &m_c})
            append(QStringLiteral("people"), m->record());
        append(QStringLiteral("book"), m_book.record());
    }
    void cleanup() { m_shop.close(); }

    void reserveReturnHoldCollect()
    {
        QVERIFY(rent(m_a, m_day).isEmpty()); // the only copy is out
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_b.name, at(m_day), QStringLiteral("老板"))),
                 int(ReserveResult::Done));
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_b.name, at(m_day), QStringLiteral("老板"))),
                 int(ReserveResult::AlreadyWaiting));
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_c.name, at(m_day.addDays(1)), QStringLiteral("老板"))),
                 int(ReserveResult::Done));
        QCOMPARE(states(), (QStringList{"乙:等待中:", "丙:等待中:"}));

        // The copy comes back: held for the oldest, in the return's commit.
        const QDate back = m_day.addDays(2);
        const ReturnOutcome out = giveBack(m_a, m_day, back);
        QCOMPARE(int(out.result), int(ReturnResult::Done));
        QCOMPARE(out.heldFor, m_b.name);
        QCOMPARE(out.heldUntil, back.addDays(3));
        QCOMPARE(holdNotice(m_book.name, out.heldFor), QStringLiteral("《红楼梦》已被乙预约，请留书"));
        QCOMPARE(states(), (QStringList{"乙:保留:2014-10-11", "丙:等待中:"}));
        // A held copy is no copy on the shelf for a new reservation.
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_a.name, at(back), QStringLiteral("老板"))),
                 int(ReserveResult::Done));

        // Someone else asks for it: the hold stands in the way; not for the member it is held for.
        const auto inTheWay = holdInTheWay(store(), m_book.name, m_c.name, back);
        QVERIFY(inTheWay);
        QCOMPARE(holdInTheWayQuestion(*inTheWay, m_c.name),
                 QStringLiteral("《红楼梦》为乙预约保留至2014-10-11，仍要租给丙吗？"));
        QVERIFY(!holdInTheWay(store(), m_book.name, m_b.name, back));
        QCOMPARE(heldBooksText(activeHoldsOfMember(store(), m_b.name, back)),
                 QStringLiteral("预约到书：《红楼梦》，保留至2014-10-11"));
        QVERIFY(activeHoldsOfMember(store(), m_c.name, back).isEmpty());

        // The member collects it with the rental.
        QVERIFY(rent(m_b, back.addDays(1)).isEmpty());
        const QList<QStringList> stored = m_shop.stored(QStringLiteral("reservation"));
        QCOMPARE(stored.at(0).at(3), QStringLiteral("已取书"));
        QCOMPARE(stored.at(0).at(5), QStringLiteral("2014-10-9 10:0"));
        QCOMPARE(stored.at(1).at(3), QStringLiteral("等待中"));
        QCOMPARE(m_shop.stored(QStringLiteral("borrow")).size(), 2);
        QVERIFY(activeHoldsOfMember(store(), m_b.name, back.addDays(1)).isEmpty());

        const QList<ReservationRow> rows = reservationRows(store(), back.addDays(1));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(2).cells, (QStringList{"红楼梦", "乙", "2014-10-6 10:0", "已取书"}));
        QVERIFY(!rows.at(2).open);
        QCOMPARE(rows.at(0).cells.at(1), m_a.name); // newest first
        QVERIFY(rows.at(0).open);
    }

    // A copy the shelf still has for anyone is no reason to reserve; one kept by a hold is.
    void refusals_data()
    {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("expected");
        QTest::newRow("one on the shelf") << "1" << "红楼梦" << int(ReserveResult::OnShelf);
        QTest::newRow("all out") << "0" << "红楼梦" << int(ReserveResult::Done);
        QTest::newRow("below nothing") << "-1" << "红楼梦" << int(ReserveResult::Done);
        QTest::newRow("no such title") << "0" << "西游记" << int(ReserveResult::NoSuchTitle);
    }
    void refusals()
    {
        QFETCH(QString, stock);
        QFETCH(QString, title);
        QFETCH(int, expected);
        useTable(store(), QStringLiteral("book")).modifyRecord({{4, stock}});
        QCOMPARE(int(reserveTitle(store(), title, m_b.name, at(m_day), QStringLiteral("老板"))), expected);
        QCOMPARE(m_shop.stored(QStringLiteral("reservation")).size(), expected == int(ReserveResult::Done) ? 1 : 0);
        QCOMPARE(reserveRefusalText(ReserveResult::OnShelf, m_book.name, m_b.name),
                 QStringLiteral("《红楼梦》还有在架的书，可以直接租借，无需预约"));
    }

    // A hold lasts through its last day; the day after, the copy is anyone's, nothing is written,
    // it cannot be cancelled, and the next return holds for the next in line.
    void holdExpires()
    {
        QVERIFY(rent(m_a, m_day).isEmpty());
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_b.name, at(m_day), {})), int(ReserveResult::Done));
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_c.name, at(m_day), {})), int(ReserveResult::Done));
        const QDate back = m_day.addDays(1);
        QCOMPARE(giveBack(m_a, m_day, back).heldFor, m_b.name);
        const QDate last = back.addDays(3);
        QVERIFY(holdInTheWay(store(), m_book.name, m_a.name, last));
        QCOMPARE(reservationRows(store(), last).last().cells.at(3), QStringLiteral("保留至 2014-10-10"));

        const QDate after = last.addDays(1);
        QVERIFY(!holdInTheWay(store(), m_book.name, m_a.name, after));
        QVERIFY(activeHoldsOfMember(store(), m_b.name, after).isEmpty());
        const QList<ReservationRow> rows = reservationRows(store(), after);
        QCOMPARE(rows.last().cells.at(3), QStringLiteral("已过期"));
        QVERIFY(!rows.last().open);
        QVERIFY(!cancelReservation(store(), rows.last().key, at(after)));
        QCOMPARE(states(), (QStringList{"乙:保留:2014-10-10", "丙:等待中:"}));

        // 甲 takes the lapsed copy without a question, and returns it: now 丙's turn.
        QVERIFY(rent(m_a, after).isEmpty());
        QCOMPARE(giveBack(m_a, after, after.addDays(1)).heldFor, m_c.name);
        // 乙's lapsed hold leaves room for a new reservation.
        useTable(store(), QStringLiteral("book")).modifyRecord({{4, QStringLiteral("0")}});
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_b.name, at(after), {})), int(ReserveResult::Done));
    }

    void cancel()
    {
        useTable(store(), QStringLiteral("book")).modifyRecord({{4, QStringLiteral("0")}});
        qint64 key = 0;
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_b.name, at(m_day), {}, &key)), int(ReserveResult::Done));
        QVERIFY(cancelReservation(store(), key, at(m_day.addDays(1))));
        QVERIFY(!cancelReservation(store(), key, at(m_day.addDays(1))));
        QCOMPARE(states(), (QStringList{"乙:已取消:"}));
        QCOMPARE(m_shop.stored(QStringLiteral("reservation")).at(0).at(5), QStringLiteral("2014-10-7 10:0"));
        // A cancelled reservation gets no hold, and another may be made.
        useTable(store(), QStringLiteral("book")).modifyRecord({{4, QStringLiteral("0")}});
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_b.name, at(m_day), {})), int(ReserveResult::Done));
    }

    // A rental the card's limits refuse writes nothing, its reservation included; a return that
    // cannot write leaves the reservation waiting.
    void refusedOrFailedWritesLeaveReservations()
    {
        QVERIFY(rent(m_a, m_day).isEmpty());
        QCOMPARE(int(reserveTitle(store(), m_book.name, m_b.name, at(m_day), {})), int(ReserveResult::Done));
        useTable(store(), QStringLiteral("book")).modifyRecord({{4, QStringLiteral("1")}});
        RentChecks checks;
        checks.maxBooks = 0;
        checks.maxBooksText = QStringLiteral("0");
        QVERIFY(!recordRental(store(), rowOf(m_book.name), renter(m_b), at(m_day), checks).isEmpty());
        QCOMPARE(states(), (QStringList{"乙:等待中:"}));

        QVERIFY2(m_shop.refuseWrites(QStringLiteral("reservation")).isEmpty(), "trigger");
        QVERIFY_THROWS_EXCEPTION(StoreError, giveBack(m_a, m_day, m_day.addDays(1)));
        QCOMPARE(m_shop.stored(QStringLiteral("borrow")).at(0).at(14), QStringLiteral("未还"));
        QCOMPARE(states(), (QStringList{"乙:等待中:"}));
    }

    void holdDaysSetting_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("unset") << "" << 3 << false;
        QTest::newRow("seven") << "7" << 7 << true;
        QTest::newRow("zero") << "0" << 3 << false;
        QTest::newRow("fraction") << "2.5" << 3 << false;
        QTest::newRow("too many") << "366" << 3 << false;
        QTest::newRow("text") << "abc" << 3 << false;
    }
    void holdDaysSetting()
    {
        QFETCH(QString, typed);
        QFETCH(int, days);
        QFETCH(bool, accepted);
        Settings settings(QDir(m_shop.dir()).filePath(QStringLiteral("set.ini")),
                          m_shop.onServer() ? &store() : nullptr);
        QVERIFY(settings.write(holdDaysKey(), holdDaysKey(), typed));
        QCOMPARE(holdDays(settings), days);
        QCOMPARE(holdDaysProblem(typed).isEmpty(), accepted);
    }

    // Every open overdue rental, most days overdue first, with the rent a return would charge,
    // the member's phone and the last call mark.
    void overdueList()
    {
        Book other = m_book;
        other.name = QStringLiteral("水浒传");
        other.barcode = QStringLiteral("9787000000002");
        append(QStringLiteral("book"), other.record());
        const QDate today(2014, 10, 20);
        auto rental = [&](const Member& m, const Book& b, const QDate& day, const QString& dailyRent) {
            QStringList r = openRental(m, b, day);
            r[8] = dailyRent;
            append(QStringLiteral("borrow"), r);
        };
        rental(m_a, m_book, QDate(2014, 10, 12), QStringLiteral("￥2"));   // 8 days: 3 overdue
        rental(m_b, other, QDate(2014, 10, 1), QStringLiteral("1.5"));     // 19 days: 14 overdue
        rental(m_c, m_book, QDate(2014, 10, 15), QStringLiteral("￥2"));   // 5 days: not overdue
        rental(m_a, other, QDate(2014, 10, 5), QStringLiteral("￥3"));     // 15 days: 10 overdue
        QStringList returned = openRental(m_c, other, QDate(2014, 9, 1));
        returned[14] = QStringLiteral("已还");
        append(QStringLiteral("borrow"), returned);
        QVERIFY(markCalled(store(), m_a.name, at(QDate(2014, 10, 18)), QStringLiteral("老板")));
        QVERIFY(markCalled(store(), m_a.name, at(QDate(2014, 10, 19)), QStringLiteral("老板")));
        QVERIFY(!markCalled(store(), QString(), at(today), {}));

        const QList<OverdueRental> list = overdueRentals(store(), 5, today);
        QCOMPARE(list.size(), 3);
        QCOMPARE(overdueCells(list.at(0)),
                 (QStringList{"乙", "13900000002", "水浒传", other.barcode, "2014-10-1", "14", "￥28.5", ""}));
        QCOMPARE(overdueCells(list.at(1)), (QStringList{"甲", m_a.mobile, "水浒传", other.barcode, "2014-10-5",
                                                        "10", "￥45", "已电话通知 2014-10-19"}));
        QCOMPARE(overdueCells(list.at(2)).mid(2, 5), (QStringList{"红楼梦", m_book.barcode, "2014-10-12", "3", "￥16"}));
        QCOMPARE(overdueTitles().size(), overdueCells(list.at(0)).size());
        // A rental exactly at the alarm is not yet overdue.
        QCOMPARE(overdueRentals(store(), 8, today).size(), 2);
        QVERIFY(overdueRentals(store(), 30, today).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReservationsCore)
#include "test_reservations_core.moc"
