/*
 * Checks the shop generator in two steps: parseShopSize must turn a size text into a member count,
 * and generateShop must fill a fresh folder. The size rows expect "demo" to give 20 members and a
 * number to give one member per ten, so 10000 gives 1000 and 1000000 gives 100000; 0, 1000001 and
 * words are refused. generateShop runs once at a fixed clock into a temporary folder. readAll then
 * reads whole tables back, and the checks rebuild card balances, open rentals and overdue counts
 * from raw fields and compare them with each member's row.
 */
#include "config/Settings.h"
#include "generator/core/ShopGenerator.h"
#include "platform/core/Conversions.h"
#include "store/RecordStore.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;

namespace {
// Reads every record of one table in file order. The table is selected before its ".bbr" file is
// opened and the cursor is moved to the first record; the loop then reads recordCount records,
// skipping after each.
QList<QStringList> readAll(RecordStore& s, const QString& alias)
{
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    QList<QStringList> out;
    // The number of fields per record comes from the table description findTable returns for the
    // alias, not from the file.
    const int fields = findTable(alias)->fieldCount;
    for (int i = 0, n = s.recordCount(); i < n; ++i) {
        out << readRecord(s, fields);
        s.skip();
    }
    return out;
}
} // namespace

class TestGenerator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("members");
        QTest::newRow("demo") << "demo" << true << 20;
        QTest::newRow("ten thousand") << "10000" << true << 1000;
        QTest::newRow("a million") << "1000000" << true << 100000;
        QTest::newRow("too big") << "1000001" << false << 0;
        QTest::newRow("zero") << "0" << false << 0;
        QTest::newRow("words") << "big" << false << 0;
    }
    // When the text is refused, the member count is not compared, so nothing is assumed about what
    // a failed parse leaves in size.
    void sizes()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, members);
        ShopSize size;
        QCOMPARE(parseShopSize(text, &size), ok);
        if (ok)
            QCOMPARE(size.members, members);
    }

    // The generated shop adds up: every card's balance is its history, every rental is open or
    // whole, the member state follows the open rentals, and the demo has something to show today.
    void shopIsConsistent_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("demo") << "demo";
        QTest::newRow("2000") << "2000";
    }
    void shopIsConsistent()
    {
        QFETCH(QString, size);
        // The temporary folder and everything generated into it are removed when the test returns.
        QTemporaryDir dir;
        ShopSize s;
        QVERIFY(parseShopSize(size, &s));
        // A fixed clock keeps due dates, overdue counts and "today's" sales the same on every run.
        const QDateTime now(QDate(2015, 3, 12), QTime(18, 0));
        // An empty text means the shop was generated; any other text is the reason it was refused.
        QCOMPARE(generateShop(dir.path(), QStringLiteral("pw"), s, now), QString());
        // a second run on the same folder refuses
        QVERIFY(!generateShop(dir.path(), QStringLiteral("pw"), s, now).isEmpty());

        // the shop starts with the thresholds the alarm window shows
        QFile ini(dir.path() + QStringLiteral("/set.ini"));
        QVERIFY(ini.exists());
        QCOMPARE(Settings(ini.fileName()).overdueDaysAlarmText(), QStringLiteral("5"));
        RecordStore store(dir.path());
        const auto people = readAll(store, QStringLiteral("people"));
        const auto journal = readAll(store, QStringLiteral("kalirun"));
        const auto sales = readAll(store, QStringLiteral("sell"));
        const auto rentals = readAll(store, QStringLiteral("borrow"));
        QCOMPARE(people.size(), s.members);
        QVERIFY(rentals.size() > 0);
        if (!s.demo) {
            // a refused rental is tried again with another member: about as many as were asked for
            QVERIFY2(rentals.size() >= s.rentals * 95 / 100, qPrintable(QString::number(rentals.size())));
            QVERIFY2(sales.size() >= s.sales * 95 / 100, qPrintable(QString::number(sales.size())));
            QVERIFY(journal.size() >= s.members);
        }

        // Rebuilds each card's balance from its history, keyed by column 1. The two card-income
        // kinds add their amount from column 3, and every other journal kind subtracts it.
        QHash<QString, double> balance;
        for (const QStringList& j : journal) {
            const double amount = textToNumber(j.at(3));
            if (j.at(0) == QStringLiteral("会员办卡") || j.at(0) == QStringLiteral("会员充值收入"))
                balance[j.at(1)] += amount;
            else
                balance[j.at(1)] -= amount;
        }
        // A sale is charged to a card only when it has a ninth field that is not empty; its amount
        // in column 6 is subtracted.
        for (const QStringList& sale : sales) {
            if (sale.size() > 8 && !sale.at(8).isEmpty())
                balance[sale.at(8)] -= textToNumber(sale.at(6));
        }
        // Counts open rentals per member key in column 6, plus the total and how many are overdue.
        QHash<QString, int> open;
        int openCount = 0;
        int overdue = 0;
        for (const QStringList& r : rentals) {
            // Column 14 holds the rental state. An open rental must carry the "待归还" placeholder in
            // column 11, and a returned one must carry a valid return date there.
            if (r.at(14) == QStringLiteral("未还")) {
                QCOMPARE(r.at(11), QStringLiteral("待归还"));
                ++open[r.at(6)];
                ++openCount;
                // Overdue means more than 5 days, matching the alarm threshold checked above. A
                // rental dated 2015-03-06 is 6 days before 2015-03-12 and counts; one dated
                // 2015-03-07 does not.
                if (daysBetween(textToDate(r.at(7)), now.date()) > 5)
                    ++overdue;
            } else {
                QCOMPARE(r.at(14), QStringLiteral("已还"));
                QVERIFY(textToDate(r.at(11)).isValid());
            }
        }
        for (const QStringList& m : people) {
            // A member with no history gets 0 from value(). The 1e-6 tolerance absorbs rounding in
            // the summed doubles; a failure names the member.
            QVERIFY2(qAbs(balance.value(m.at(1)) - textToNumber(m.at(6))) < 1e-6, qPrintable(m.at(1)));
            // Column 0 must say "借书中" exactly when the member has at least one open rental.
            QCOMPARE(m.at(0), open.value(m.at(1)) ? QStringLiteral("借书中") : QStringLiteral("未借书"));
        }
        QVERIFY(openCount > 0);
        QVERIFY(overdue > 0);
        if (size == QStringLiteral("demo")) {
            int today = 0;
            for (const QStringList& sale : sales)
                today += sale.at(7) == dayStamp(now.date());
            QVERIFY(today > 0);
            // A few books show the stock warning; the rest can be rented without closing the
            // renting window (its stock alarm is 3).
            const auto books = readAll(store, QStringLiteral("book"));
            int low = 0;
            for (const QStringList& b : books)
                low += textToNumber(b.at(3)) < 3;
            QVERIFY2(low >= 2 && low <= books.size() / 8, qPrintable(QString::number(low)));
        }
    }
};

// No GUI is needed: only the generator, settings and the record store are exercised.
QTEST_GUILESS_MAIN(TestGenerator)
#include "test_generator.moc"
