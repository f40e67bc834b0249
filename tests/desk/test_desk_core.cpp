#include "DeskFixture.h"

#include "desk/core/DeskRules.h"
#include "platform/core/Conversions.h"
#include "support/EngineShop.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>

using namespace tw;
using namespace tw::test;

namespace {

// The rows a statement gives on a table file, -1 when it fails.
int sqliteRows(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        rows = 0;
        const auto count = [](void* n, int, char**, char**) {
            ++*static_cast<int*>(n);
            return 0;
        };
        if (sqlite3_exec(db, sql.toUtf8().constData(), count, &rows, nullptr) != SQLITE_OK)
            rows = -1;
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

// The desk's rules that read and write the shop's tables, on table files and on the server alike:
// a rental and a return are each one commit, checked inside it, and write nothing when refused.
class TestDeskCore : public QObject
{
    Q_OBJECT

private:
    EngineShop m_shop;
    const QDateTime m_rentedAt{QDate(2014, 10, 6), QTime(9, 5)};

    RecordStore& store() { return m_shop.store(); }
    void append(const QString& alias, const QStringList& values)
    {
        useTable(store(), alias).appendRecord(values);
    }
    QList<QList<QStringList>> stored(const QStringList& aliases)
    {
        QList<QList<QStringList>> out;
        for (const QString& alias : aliases)
            out << m_shop.stored(alias);
        return out;
    }
    static QStringList deskTables()
    {
        return {QStringLiteral("people"), QStringLiteral("book"), QStringLiteral("borrow"),
                QStringLiteral("kalirun")};
    }
    // The renting list's row of the first book of that title, as the window lists it.
    QStringList rowOf(const QString& title)
    {
        RecordStore& s = useTable(store(), QStringLiteral("book"));
        if (!s.findNext(2, title))
            qFatal("no book %s", qPrintable(title));
        return bookRowCells(s);
    }
    static Renter renter(const Member& m) { return {m.name, m.cardType, m.id}; }

private Q_SLOTS:
    void initTestCase_data() { addEngineRows(); }
    void init() { TW_OPEN_ENGINE_SHOP(m_shop); }
    void cleanup() { m_shop.close(); }

    // A rental writes the rental, lowers the stock of the first title of its name and marks the
    // member; the member's open rentals are found in record order; a return charges the card,
    // books the journal, gives the stock back, closes that rental, and marks the member free once
    // nothing is out.
    void rentalsAndReturns()
    {
        Member m;
        Member other;
        other.name = QStringLiteral("张三丰");
        other.id = QStringLiteral("220");
        append(QStringLiteral("people"), m.record());
        append(QStringLiteral("people"), other.record());
        Book red;
        Book redAgain = red; // an older record of the same title
        redAgain.barcode = QStringLiteral("9787000000002");
        redAgain.stock = QStringLiteral("9");
        Book water;
        water.barcode = QStringLiteral("9787000000003");
        water.name = QStringLiteral("水浒传");
        water.salePrice = QStringLiteral("25.5");
        water.dailyRent = QStringLiteral("1.5");
        append(QStringLiteral("book"), red.record());
        append(QStringLiteral("book"), redAgain.record());
        append(QStringLiteral("book"), water.record());
        const RentChecks checks{5, 500, QStringLiteral("5"), QStringLiteral("500"), true};

        const QStringList redRow = rowOf(red.name);
        QCOMPARE(recordRental(store(), redRow, renter(m), m_rentedAt, checks), QString());
        const QStringList waterRow = rowOf(water.name);
        QCOMPARE(recordRental(store(), waterRow, renter(m), m_rentedAt.addDays(1), checks), QString());
        QCOMPARE(recordRental(store(), redRow, renter(other), m_rentedAt, checks), QString());

        QCOMPARE(m_shop.stored(QStringLiteral("borrow")),
                 (QList<QStringList>{rentalRecord(redRow, renter(m), m_rentedAt),
                                     rentalRecord(waterRow, renter(m), m_rentedAt.addDays(1)),
                                     rentalRecord(redRow, renter(other), m_rentedAt)}));
        QCOMPARE(column(m_shop.stored(QStringLiteral("book")), 4), (QStringList{"3", "9", "4"}));
        QCOMPARE(column(m_shop.stored(QStringLiteral("people")), 1), (QStringList{"借书中", "借书中"}));

        const OpenRentals open = openRentalsOf(store(), m.name);
        QCOMPARE(open.count, 2);
        QCOMPARE(open.totalPrice, 55.5);
        QCOMPARE(open.firstBook, red.name);
        QCOMPARE(open.firstDay, QStringLiteral("2014-10-6"));
        const QList<QStringList> rows = openRentalRows(store(), m.name);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0),
                 (QStringList{"2014-10-6", "红楼梦", red.barcode, "HLM", "4", "￥30", "金卡", "￥2"}));
        QCOMPARE(rows.at(1).at(1), water.name);

        // 红楼梦 back after three days, with 10 for damage
        const QDateTime now(QDate(2014, 10, 9), QTime(10, 0));
        const ReturnCharge charge =
            returnCharge(true, QStringLiteral("10"), rows.at(0).at(0), rows.at(0).at(7), now.date());
        const ReturnRequest request{m.name, m.sex, m.mobile, red.name, rows.at(0).at(0)};
        const ReturnOutcome out = recordReturn(store(), request, charge, now);
        QCOMPARE(int(out.result), int(ReturnResult::Done));
        QCOMPARE(out.newBalance, QStringLiteral("84"));
        QList<QStringList> people = m_shop.stored(QStringLiteral("people"));
        QCOMPARE(people.at(0).at(6), QStringLiteral("84"));
        QCOMPARE(people.at(0).at(15), QStringLiteral("6"));     // points for the rent, not the damage
        QCOMPARE(people.at(0).at(0), QStringLiteral("借书中")); // 水浒传 is still out
        QCOMPARE(m_shop.stored(QStringLiteral("kalirun")),
                 (QList<QStringList>{{"损坏赔偿金", m.name, m.sex, "10", m.mobile, "2014-10-9"},
                                     {"日租金收入", m.name, m.sex, "6", m.mobile, "2014-10-9"}}));
        QCOMPARE(column(m_shop.stored(QStringLiteral("book")), 4), (QStringList{"4", "9", "4"}));
        const QList<QStringList> borrow = m_shop.stored(QStringLiteral("borrow"));
        QCOMPARE(borrow.at(0).mid(11), (QStringList{"2014-10-9 10:0", "10", "16", "已还"}));
        QCOMPARE(borrow.at(2).at(14), QStringLiteral("未还")); // 张三丰's 红楼梦

        // the same rental cannot be returned, nor paid for, twice
        const auto before = stored(deskTables());
        QCOMPARE(int(recordReturn(store(), request, charge, now).result), int(ReturnResult::RentalMissing));
        QCOMPARE(stored(deskTables()), before);

        const ReturnCharge plain = returnCharge(false, QStringLiteral(" 0"), QStringLiteral("2014-10-7"),
                                                QStringLiteral("￥1.5"), now.date());
        QCOMPARE(int(recordReturn(store(), {m.name, m.sex, m.mobile, water.name, QStringLiteral("2014-10-7")},
                                  plain, now)
                         .result),
                 int(ReturnResult::Done));
        people = m_shop.stored(QStringLiteral("people"));
        QCOMPARE(people.at(0).at(0), QStringLiteral("未借书"));
        QCOMPARE(people.at(0).at(6), QStringLiteral("84"));
        QCOMPARE(people.at(1).at(0), QStringLiteral("借书中"));
        QCOMPARE(openRentalsOf(store(), m.name).count, 0);
        QCOMPARE(openRentalsOf(store(), other.name).count, 1);
    }

    // The limits of the card hold inclusively and are checked when the rental is written, and so is
    // the last copy: a refusal says why and writes nothing. The stock alarm is the search's, not
    // the rental's: one copy left rents.
    void rentalChecks_data()
    {
        QTest::addColumn<double>("maxBooks");
        QTest::addColumn<double>("maxTotal");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("refusal");
        // the member has one book of 30 out; the book to rent costs 30
        QTest::newRow("every limit reached exactly") << 2.0 << 60.0 << "3" << QString();
        QTest::newRow("the last copy") << 5.0 << 500.0 << "1" << QString();
        QTest::newRow("one book too many")
            << 1.0 << 500.0 << "3" << QStringLiteral("对不起，该卡最多可以租借图书1本");
        QTest::newRow("over the total price")
            << 5.0 << 59.5 << "3" << QStringLiteral("对不起，外借图书总价不能超过59.5");
        QTest::newRow("no copy left") << 5.0 << 500.0 << "0" << QStringLiteral("《红楼梦》已经没有库存，无法租借");
        QTest::newRow("stock below zero")
            << 5.0 << 500.0 << "-1" << QStringLiteral("《红楼梦》已经没有库存，无法租借");
    }
    void rentalChecks()
    {
        QFETCH(double, maxBooks);
        QFETCH(double, maxTotal);
        QFETCH(QString, stock);
        QFETCH(QString, refusal);
        Member m;
        m.state = memberBorrowing();
        append(QStringLiteral("people"), m.record());
        Book red;
        red.stock = stock;
        append(QStringLiteral("book"), red.record());
        Book out;
        out.name = QStringLiteral("西游记");
        append(QStringLiteral("borrow"), openRental(m, out, QDate(2014, 10, 1)));
        const auto before = stored(deskTables());
        const RentChecks checks{maxBooks, maxTotal, QString::number(maxBooks), QString::number(maxTotal), true};
        QCOMPARE(recordRental(store(), rowOf(red.name), renter(m), m_rentedAt, checks), refusal);
        if (refusal.isEmpty()) {
            QCOMPARE(m_shop.stored(QStringLiteral("borrow")).size(), 2);
            QCOMPARE(m_shop.stored(QStringLiteral("book")).at(0).at(3),
                     numberToText(textToNumber(stock) - 1));
        } else {
            QCOMPARE(stored(deskTables()), before);
        }
    }

    // The window checked the card against what it had read; another counter renting meanwhile
    // counts all the same, because the check is made again inside the commit.
    void anotherCountersRentalCountsAgainstTheLimit()
    {
        Member m;
        append(QStringLiteral("people"), m.record());
        Book red;
        Book water;
        water.barcode = QStringLiteral("9787000000003");
        water.name = QStringLiteral("水浒传");
        append(QStringLiteral("book"), red.record());
        append(QStringLiteral("book"), water.record());
        const RentChecks oneBook{1, {}, QStringLiteral("1"), QString(), true};
        QCOMPARE(openRentalsOf(store(), m.name).count, 0); // what this window saw
        const QStringList waterRow = rowOf(water.name);
        {
            const std::unique_ptr<RecordStore> counter2 = m_shop.openStore();
            useTable(*counter2, QStringLiteral("book"));
            QVERIFY(counter2->findNext(2, red.name));
            QCOMPARE(recordRental(*counter2, bookRowCells(*counter2), renter(m), m_rentedAt, oneBook),
                     QString());
        }
        QCOMPARE(recordRental(store(), waterRow, renter(m), m_rentedAt, oneBook),
                 QStringLiteral("对不起，该卡最多可以租借图书1本"));
        QCOMPARE(m_shop.stored(QStringLiteral("borrow")).size(), 1);
        QCOMPARE(column(m_shop.stored(QStringLiteral("book")), 4), (QStringList{"4", "5"}));
    }

    // A return that cannot find its member or its rental writes nothing, so the member never pays
    // twice.
    void returnWithoutItsRentalWritesNothing()
    {
        append(QStringLiteral("people"),
               {QStringLiteral("借书中"), QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("1"),
                QString(), QString(), QStringLiteral("100")});
        append(QStringLiteral("borrow"), {QStringLiteral("红楼梦"),
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          QStringLiteral("张三"),
                                          QStringLiteral("2014-10-6"),
                                          QStringLiteral("￥2"),
                                          {},
                                          {},
                                          QStringLiteral("待归还"),
                                          QStringLiteral("0"),
                                          QStringLiteral("0"),
                                          QStringLiteral("已还")});
        const auto before = stored(deskTables());
        const ReturnCharge c = returnCharge(true, QStringLiteral("0"), QStringLiteral("2014-10-6"),
                                            QStringLiteral("￥2"), QDate(2014, 10, 9));
        const QDateTime now(QDate(2014, 10, 9), QTime(10, 0));
        QCOMPARE(int(recordReturn(store(),
                                  {QStringLiteral("张三"), QStringLiteral("男"), QString(),
                                   QStringLiteral("红楼梦"), QStringLiteral("2014-10-6")},
                                  c, now)
                         .result),
                 int(ReturnResult::RentalMissing));
        QCOMPARE(int(recordReturn(store(),
                                  {QStringLiteral("李四"), QStringLiteral("男"), QString(),
                                   QStringLiteral("红楼梦"), QStringLiteral("2014-10-6")},
                                  c, now)
                         .result),
                 int(ReturnResult::MemberMissing));
        QCOMPARE(stored(deskTables()), before);
    }

    // A return whose last write is refused takes the card, the journal and the stock back with it.
    void failedReturnLeavesNothing()
    {
        Member m;
        m.state = memberBorrowing();
        append(QStringLiteral("people"), m.record());
        Book red;
        append(QStringLiteral("book"), red.record());
        append(QStringLiteral("borrow"), openRental(m, red, QDate(2014, 10, 6)));
        const auto before = stored(deskTables());
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("borrow")), QString());
        const ReturnCharge c = returnCharge(true, QStringLiteral("0"), QStringLiteral("2014-10-6"),
                                            QStringLiteral("￥2"), QDate(2014, 10, 9));
        QVERIFY_THROWS_EXCEPTION(
            StoreError,
            recordReturn(store(), {m.name, m.sex, m.mobile, red.name, QStringLiteral("2014-10-6")}, c,
                         QDateTime(QDate(2014, 10, 9), QTime(10, 0))));
        QCOMPARE(stored(deskTables()), before);
        QCOMPARE(allRecords(store(), QStringLiteral("people")), before.at(0));
    }

    // The member's state is written when a desk window closes, and only when it changes; the watch
    // flag is set on the member of that name.
    void memberStateAndWatchFlag()
    {
        Member m;
        Member idle;
        idle.name = QStringLiteral("李四");
        idle.state = memberBorrowing(); // left wrong by older data
        append(QStringLiteral("people"), m.record());
        append(QStringLiteral("people"), idle.record());
        append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 6)));
        markBorrowingIfOpen(store(), m.name);
        markBorrowingIfOpen(store(), idle.name);
        markNotBorrowingIfNoneOpen(store(), m.name);
        QCOMPARE(column(m_shop.stored(QStringLiteral("people")), 1), (QStringList{"借书中", "借书中"}));
        markNotBorrowingIfNoneOpen(store(), idle.name);
        QCOMPARE(column(m_shop.stored(QStringLiteral("people")), 1), (QStringList{"借书中", "未借书"}));
        markBorrowingIfOpen(store(), QString());
        markNotBorrowingIfNoneOpen(store(), QString());

        QVERIFY(setWatchFlag(store(), idle.name, true));
        QCOMPARE(column(m_shop.stored(QStringLiteral("people")), 13), (QStringList{"", "1"}));
        QVERIFY(setWatchFlag(store(), idle.name, false));
        QCOMPARE(column(m_shop.stored(QStringLiteral("people")), 13), (QStringList{"", "0"}));
        QVERIFY(!setWatchFlag(store(), QStringLiteral("王五"), true));
        QVERIFY(!setWatchFlag(store(), QString(), true));
        QCOMPARE(column(m_shop.stored(QStringLiteral("people")), 13), (QStringList{"", "0"}));

        // a state that is already right is not written again
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("people")), QString());
        try {
            markBorrowingIfOpen(store(), m.name);
            markNotBorrowingIfNoneOpen(store(), idle.name);
        } catch (const StoreError& e) {
            QFAIL(qPrintable(QStringLiteral("the member's state was written again: ") + e.userMessage()));
        }
    }

private:
    static QStringList column(const QList<QStringList>& records, int field)
    {
        QStringList out;
        for (const QStringList& r : records)
            out << r.value(field - 1);
        return out;
    }

    // A book handed back is found by its barcode among the open rentals, in record order, through
    // the barcode's index; a shop whose table lacks that index gets it when the table is next used.
    void openRentalsOfABarcode()
    {
        Member m;
        Member other;
        other.name = QStringLiteral("李四");
        other.id = QStringLiteral("220");
        Book a;
        Book b;
        b.barcode = QStringLiteral("9787000000002");
        b.name = QStringLiteral("水浒传");
        QStringList returned = openRental(m, a, QDate(2014, 10, 1));
        returned[14] = rentalReturned();
        append(QStringLiteral("borrow"), returned);
        append(QStringLiteral("borrow"), openRental(other, a, QDate(2014, 10, 3)));
        append(QStringLiteral("borrow"), openRental(m, b, QDate(2014, 10, 4)));
        append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 5)));

        const QList<BarcodeRental> found = openRentalsOfBarcode(store(), a.barcode);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.at(0).member, other.name);
        QCOMPARE(found.at(0).idNumber, other.id);
        QCOMPARE(found.at(0).rowCells,
                 (QStringList{QStringLiteral("2014-10-3"), a.name, a.barcode, a.code, QStringLiteral("4"),
                              QStringLiteral("￥30"), other.cardType, QStringLiteral("￥2")}));
        QCOMPARE(found.at(1).member, m.name);
        QCOMPARE(found.at(1).rowCells.value(0), QStringLiteral("2014-10-5"));
        QVERIFY(openRentalsOfBarcode(store(), QStringLiteral("9789999999999")).isEmpty());
        QVERIFY(openRentalsOfBarcode(store(), QString()).isEmpty());

        const QString borrowFile = QDir(m_shop.dir()).filePath(QStringLiteral("borrow.bbr"));
        const QString serverIndexThere = QStringLiteral(
            "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() "
            "AND indexname = 'borrow_p2') THEN RAISE EXCEPTION 'no index'; END IF; END $$");
        const QString fileIndexThere = QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'borrow_f2'");
        if (m_shop.onServer()) {
            QCOMPARE(runServerSql(m_shop.conninfo(), serverIndexThere), QString());
            QCOMPARE(runServerSql(m_shop.conninfo(), QStringLiteral("DROP INDEX borrow_p2")), QString());
        } else {
            QCOMPARE(sqliteRows(borrowFile, fileIndexThere), 1);
            QCOMPARE(sqliteRows(borrowFile, QStringLiteral("DROP INDEX borrow_f2")), 0);
            QCOMPARE(sqliteRows(borrowFile, fileIndexThere), 0);
        }
        {
            const std::unique_ptr<RecordStore> again = m_shop.openStore();
            QCOMPARE(openRentalsOfBarcode(*again, a.barcode).size(), 2);
        }
        if (m_shop.onServer())
            QCOMPARE(runServerSql(m_shop.conninfo(), serverIndexThere), QString());
        else
            QCOMPARE(sqliteRows(borrowFile, fileIndexThere), 1);
    }
};

QTEST_GUILESS_MAIN(TestDeskCore)
#include "test_desk_core.moc"
