#pragma once

// The crash tests' check of the log of deletions: a record is gone from the shop exactly when the log
// holds it, so that a deletion and its entry are found together or not at all, whatever a crash cut.
// It also puts the logged records back where they stood, so that the tests' sums, which follow each
// record from the start of the run, read the shop as if nothing had been deleted.

#include "operators/core/AuditLog.h"
#include "support/ShopChecker.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace tw::test {

// The table whose records an entry of that kind holds; empty for an entry that removes nothing.
inline QString removedFrom(const QString& what)
{
    static const QHash<QString, QString> tables{
        {auditCancelMember(), QStringLiteral("people")},
        {auditDeleteBook(), QStringLiteral("book")},
        {auditDeleteCardType(), QStringLiteral("kaleixing")},
        {auditDeleteRentSetting(), QStringLiteral("zujin")},
        {auditDeleteGoods(), QStringLiteral("fwjg")},
        {auditDeleteBookType(), QStringLiteral("leixing")},
        {auditDeleteShelf(), QStringLiteral("hjwz")},
        {auditRemoveOperator(), QStringLiteral("system")},
        {auditDeleteIncome(), QStringLiteral("kalirun")},
        {auditDeleteSales(), QStringLiteral("sell")},
        {auditClearReturned(), QStringLiteral("borrow")},
    };
    return tables.value(what);
}

// What tells a record apart while the actions change it: the fields an action never rewrites.
inline QString identity(const QString& alias, const QStringList& r)
{
    if (alias == QStringLiteral("people"))
        return r.value(1) + QLatin1Char('\t') + r.value(3);
    if (alias == QStringLiteral("book") || alias == QStringLiteral("fwjg"))
        return r.value(0) + QLatin1Char('\t') + r.value(1);
    if (alias == QStringLiteral("borrow"))
        return r.mid(0, 11).join(QLatin1Char('\t'));
    if (alias == QStringLiteral("system") || alias == QStringLiteral("kaleixing") ||
        alias == QStringLiteral("zujin"))
        return r.value(0);
    return r.join(QLatin1Char('\t'));
}

struct LoggedRemovals
{
    Shop restored;        // the shop with every logged record back in its place
    QStringList problems; // a record gone without its entry, an entry whose record is still there
    int removed = 0;      // records the log says were removed
};

// Compares the shop with the one the run started from and with its log. `start` holds no entry.
inline LoggedRemovals checkLoggedRemovals(const Shop& start, const Shop& now)
{
    LoggedRemovals out;
    out.restored = now;
    // The records each table lost, as the log holds them, by identity.
    QHash<QString, QHash<QString, Records>> logged;
    for (const QStringList& entry : now.value(QStringLiteral("audit"))) {
        const QString alias = removedFrom(entry.value(2));
        if (alias.isEmpty() || entry.value(4).isEmpty())
            continue;
        // A removal through a range names the count in its subject; the rest name the record.
        for (const QString& line : entry.value(4).split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QStringLiteral(" | "));
            logged[alias][identity(alias, fields)] << fields;
            ++out.removed;
        }
    }
    for (auto table = logged.begin(); table != logged.end(); ++table) {
        const QString& alias = table.key();
        QHash<QString, Records>& lines = table.value();
        const Records& before = start.value(alias);
        const Records& after = now.value(alias);
        QHash<QString, int> stillThere;
        for (const QStringList& r : after)
            ++stillThere[identity(alias, r)];
        // Walk the start and the shop together: what the shop skips was removed and goes back from
        // the log (the operators' entries leave out the password, which no sum reads).
        Records restored;
        qsizetype j = 0;
        for (const QStringList& r : before) {
            const QString id = identity(alias, r);
            if (j < after.size() && identity(alias, after[j]) == id) {
                restored << after[j++];
            } else if (!lines.value(id).isEmpty()) {
                restored << lines[id].takeFirst();
            } else {
                out.problems << QStringLiteral("%1: record removed without its log entry: %2")
                                    .arg(alias, r.join(QLatin1Char(',')));
                restored << r;
            }
        }
        restored << after.mid(j);
        // Records made during the run and removed again go back at the end.
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            for (const QStringList& r : std::as_const(it.value())) {
                if (stillThere.value(it.key()) > 0)
                    out.problems << QStringLiteral(
                                        "%1: log entry for a removal, but the record is still there: %2")
                                        .arg(alias, r.join(QLatin1Char(',')));
                else
                    restored << r;
            }
        }
        out.restored.insert(alias, restored);
    }
    // A table the log says nothing about lost nothing either (appended-then-removed records aside).
    for (auto it = start.cbegin(); it != start.cend(); ++it) {
        if (logged.contains(it.key()))
            continue;
        QHash<QString, int> count;
        for (const QStringList& r : now.value(it.key()))
            ++count[identity(it.key(), r)];
        for (const QStringList& r : it.value()) {
            if (count.value(identity(it.key(), r)) > 0)
                --count[identity(it.key(), r)];
            else
                out.problems << QStringLiteral("%1: record removed without its log entry: %2")
                                    .arg(it.key(), r.join(QLatin1Char(',')));
        }
    }
    return out;
}

} // namespace tw::test
