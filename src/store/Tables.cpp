#include "store/Tables.h"

namespace tw {

const QList<TableLayout>& allTables()
{
    static const QList<TableLayout> tables = {
        {QStringLiteral("people"), 16, {14}},
        {QStringLiteral("kaleixing"), 8, {}},
        {QStringLiteral("kalirun"), 6, {}},
        {QStringLiteral("system"), 12, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {QStringLiteral("book"), 11, {}},
        {QStringLiteral("borrow"), 15, {}},
        {QStringLiteral("sell"), 9, {}},
        {QStringLiteral("zujin"), 3, {}},
        {QStringLiteral("leixing"), 1, {}},
        {QStringLiteral("hjwz"), 1, {}},
        {QStringLiteral("yanse"), 1, {}, true},
        {QStringLiteral("fwjg"), 4, {}},
        // The log of deletions and of money changes outside the counter actions: time, operator,
        // what was done, to what, and the values before.
        {QStringLiteral("audit"), 5, {}, true},
        // Reservations of titles whose copies are all out: title, member, made, state, held until,
        // closed at, operator.
        {QStringLiteral("reservation"), 7, {}, true},
        // Members called about overdue rentals: member, day, operator.
        {QStringLiteral("callmark"), 3, {}, true},
        // The shifts at each counter: operator, counter, start, end, float, cash by kind, expected,
        // counted, difference, who ended it, and where its records begin and end.
        {QStringLiteral("shift"), 17, {}, true},
        // Stock-takes: each count's start and state, and each scan with the title's stock then.
        {QStringLiteral("stocktake"), 9, {}, true},
    };
    return tables;
}

const TableLayout* findTable(const QString& aliasOrFile)
{
    QString alias = aliasOrFile;
    if (alias.endsWith(QStringLiteral(".bbr")))
        alias.chop(4);
    for (const TableLayout& t : allTables()) {
        if (t.alias == alias)
            return &t;
    }
    return nullptr;
}

QStringList backupFileOrder()
{
    return {QStringLiteral("book.bbr"),    QStringLiteral("people.bbr"),    QStringLiteral("borrow.bbr"),
            QStringLiteral("system.bbr"),  QStringLiteral("leixing.bbr"),   QStringLiteral("hjwz.bbr"),
            QStringLiteral("kaleixing.bbr"), QStringLiteral("zujin.bbr"),   QStringLiteral("kalirun.bbr"),
            QStringLiteral("fwjg.bbr"),    QStringLiteral("sell.bbr")};
}

QStringList restoreFileOrder()
{
    return {QStringLiteral("book.bbr"),    QStringLiteral("people.bbr"),    QStringLiteral("borrow.bbr"),
            QStringLiteral("sell.bbr"),    QStringLiteral("system.bbr"),    QStringLiteral("leixing.bbr"),
            QStringLiteral("kaleixing.bbr"), QStringLiteral("fwjg.bbr"),    QStringLiteral("kalirun.bbr"),
            QStringLiteral("zujin.bbr"),   QStringLiteral("hjwz.bbr")};
}

QStringList laterTableFiles()
{
    QStringList files;
    for (const TableLayout& t : allTables()) {
        if (t.addedLater && t.alias != QLatin1String("yanse"))
            files << t.fileName();
    }
    return files;
}

} // namespace tw
