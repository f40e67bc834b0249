/*
 * Reads a shop back from its folder and checks it after a crash: the table files' SQLite
 * integrity, rentals whose state and return time disagree, and whether stocks and member balances
 * match the records of a run. readShop gives the start and end snapshots; stockProblems and
 * balanceProblems compare them with the run's sell, borrow and journal records. Records are
 * matched by position and by the name in field 1, and fields are read by index. near gives every
 * sum comparison the same tolerance.
 */
#include "support/ShopChecker.h"

#include "platform/core/Conversions.h"
#include "store/RecordStore.h"
#include "store/Tables.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <sqlite3.h>

namespace tw::test {

Shop readShop(const QString& dir)
{
    Shop shop;
    RecordStore store(dir);
    // Each table is selected, opened and rewound before reading; readRecord reads fields from the
    // record the cursor is on, and skip moves to the next.
    for (const TableLayout& t : allTables()) {
        store.selectTable(t.alias);
        store.openTable(t.fileName());
        store.goFirst();
        Records records;
        for (int i = 0, n = store.recordCount(); i < n; ++i) {
            records.append(readRecord(store, t.fieldCount));
            store.skip();
        }
        shop.insert(t.alias, records);
    }
    store.closeAllTables();
    return shop;
}

QString integrityProblem(const QString& file)
{
    sqlite3* db = nullptr;
    // If the open fails for lack of memory, db can stay null, so the message falls back to a fixed
    // text; sqlite3_close accepts null.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return file + QStringLiteral(": cannot open: ") + why;
    }
    sqlite3_stmt* st = nullptr;
    QStringList answer;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            answer << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    } else {
        answer << QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Anything other than exactly one "ok" row is a problem; only the file name, not its path,
    // goes into the message.
    if (answer == QStringList{QStringLiteral("ok")})
        return {};
    return QFileInfo(file).fileName() + QStringLiteral(": ") + answer.join(QStringLiteral("; "));
}

bool near(double a, double b)
{
    // The tolerance is relative, with an absolute floor of 1e-6 for small values: for 1000 against
    // 1000.0015 the allowance is about 0.002, so they count as equal.
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a) + std::fabs(b));
}

QString halfClosedRental(int index, const QStringList& r)
{
    const bool returned = r.value(14) == kReturned;
    // "待归还" is what an unreturned record holds in its return field, so it counts as empty.
    const bool returnFilled = r.value(11) != QStringLiteral("待归还") && !r.value(11).isEmpty();
    // Sound only when the record is returned with a return time, or open without one; any other
    // state text is reported.
    if (returned == returnFilled && (returned || r.value(14) == kOpen))
        return {};
    return QStringLiteral("borrow record %1 is half closed: %2").arg(index + 1).arg(r.join(QLatin1Char(',')));
}

QStringList stockProblems(const Shop& start, const Shop& now, const Records& sales)
{
    QStringList problems;
    QHash<QString, double> sold;
    for (const QStringList& r : sales)
        sold[r.value(1)] += textToNumber(r.value(2));

    const Records goodsBefore = start.value(QStringLiteral("fwjg"));
    const Records goodsAfter = now.value(QStringLiteral("fwjg"));
    QSet<QString> goodsNames;
    for (int i = 0; i < goodsAfter.size(); ++i) {
        const QString name = goodsAfter[i].value(1);
        if (goodsNames.contains(name))
            continue;
        goodsNames.insert(name);
        // Goods are paired with the start record at the same index, and only the first record of
        // each name is checked.
        const double expected = textToNumber(goodsBefore.value(i).value(3)) - sold.value(name);
        if (!near(textToNumber(goodsAfter[i].value(3)), expected))
            problems << QStringLiteral("goods %1: stock %2, expected %3")
                            .arg(name, goodsAfter[i].value(3), numberToText(expected));
    }

    QHash<QString, double> openBefore;
    QHash<QString, double> openAfter;
    // Open rentals are counted per title name, taken from field 0 of the borrow records.
    for (const QStringList& r : start.value(QStringLiteral("borrow")))
        openBefore[r.value(0)] += r.value(14) == kOpen ? 1 : 0;
    for (const QStringList& r : now.value(QStringLiteral("borrow")))
        openAfter[r.value(0)] += r.value(14) == kOpen ? 1 : 0;

    const Records b = start.value(QStringLiteral("book"));
    const Records a = now.value(QStringLiteral("book"));
    QSet<QString> seen;
    for (int i = 0; i < a.size(); ++i) {
        const QString name = a[i].value(1);
        if (seen.contains(name)) {
            // A later record with a repeated name must be left exactly as it was at the same
            // position.
            if (i < b.size() && a[i] != b[i])
                problems << QStringLiteral("book record %1 (%2) changed though not the first of its name")
                                .arg(i + 1)
                                .arg(name);
            continue;
        }
        seen.insert(name);
        const double startStock = i < b.size() ? textToNumber(b[i].value(3)) : textToNumber(kNewTitleStock);
        // A sale is charged to the title only when no goods item has that name, because the goods
        // check already took it.
        const double goodsSold = goodsNames.contains(name) ? 0 : sold.value(name);
        // For example, start 5 with 1 rental open before and 3 after, and 1 sold, gives 5 - 2 - 1
        // = 2.
        const double expected = startStock - (openAfter.value(name) - openBefore.value(name)) - goodsSold;
        if (!near(textToNumber(a[i].value(3)), expected))
            problems << QStringLiteral("book %1: stock %2, expected %3")
                            .arg(name, a[i].value(3), numberToText(expected));
    }
    return problems;
}

QStringList balanceProblems(const Shop& start, const Shop& now, const Records& journal,
                            const Records& returns, const Records& sales)
{
    QStringList problems;
    QHash<QString, double> startBalance;
    for (const QStringList& r : start.value(QStringLiteral("people")))
        startBalance.insert(r.value(1), textToNumber(r.value(6)));
    QHash<QString, double> journalIn, journalCharges, charges, purchases;
    for (const QStringList& r : journal) {
        const double v = textToNumber(r.value(3));
        const QString& kind = r.value(0);
        if (kind == kIssue || kind == kTopUp)
            journalIn[r.value(1)] += v;
        else if (kind == kRenewal)
            journalIn[r.value(1)] -= v;
        else if (kind == kRent || kind == kDamage)
            journalCharges[r.value(1)] += v;
        else
            problems << QStringLiteral("unknown journal entry ") + r.join(QLatin1Char(','));
    }
    for (const QStringList& r : returns)
        charges[r.value(6)] += textToNumber(r.value(13));
    for (const QStringList& r : sales) {
        // A sale with an empty member field was not paid by card and does not touch any balance.
        if (!r.value(8).isEmpty())
            purchases[r.value(8)] += textToNumber(r.value(6));
    }

    const Records people = now.value(QStringLiteral("people"));
    QHash<QString, int> count;
    for (const QStringList& r : people)
        ++count[r.value(1)];
    for (const QStringList& r : people) {
        const QString name = r.value(1);
        // Names held by more than one member cannot be told apart, so those members are skipped.
        if (count.value(name) != 1)
            continue;
        // For example, start 100, a top-up of 50, a return charge of 12 and a card purchase of 8
        // give 130.
        const double expected =
            startBalance.value(name) + journalIn.value(name) - charges.value(name) - purchases.value(name);
        if (!near(textToNumber(r.value(6)), expected))
            problems << QStringLiteral("member %1: balance %2, expected %3")
                            .arg(name, r.value(6), numberToText(expected));
        if (!near(journalCharges.value(name), charges.value(name)))
            problems << QStringLiteral(
                            "member %1: the journal books %2 rent and damage, the returns charged %3")
                            .arg(name, numberToText(journalCharges.value(name)),
                                 numberToText(charges.value(name)));
    }
    return problems;
}

} // namespace tw::test
