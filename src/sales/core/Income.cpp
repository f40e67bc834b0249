/*
 * Provides the income and sales helpers: date tests for journal and sales fields, the journal kind
 * names, a running split of card income by kind, the caption texts the income window shows, and
 * logged deletion of a date range. isOnDay compares the field as text with dayStamp, while
 * isInRange parses it, so another spelling of the same date can count in a range yet fail the day
 * test. Both range deletions go through deleteRangeLogged and differ only in the table alias and
 * the date field: 6 for `kalirun`, 8 for `sell`.
 */
#include "sales/core/Income.h"

#include "platform/core/Conversions.h"

namespace tw {

bool isOnDay(const QString& dateField, const QDate& day)
{
    // Plain text equality with no parsing, so only the exact dayStamp spelling matches.
    return dateField == dayStamp(day);
}

bool isInRange(const QString& dateField, const QDate& from, const QDate& to)
{
    // A field that does not parse gives an invalid date and is rejected. A span whose `from` lies
    // after `to` matches nothing.
    const QDate date = textToDate(dateField);
    return date.isValid() && from <= date && date <= to;
}

QString kindCardIssue()
{
    return QStringLiteral("会员办卡");
}
QString kindRenewal()
{
    return QStringLiteral("会员续费");
}
QString kindDailyRent()
{
    return QStringLiteral("日租金收入");
}
QString kindTopUp()
{
    return QStringLiteral("会员充值收入");
}
QString kindDamage()
{
    return QStringLiteral("损坏赔偿金");
}

void JournalTotals::add(const QString& kind, const QString& amountText)
{
    // The amount joins the total before the kind is checked. An entry of any kind not listed
    // below, such as 5 under an unknown kind, raises `total` by 5 and no share.
    const double amount = textToNumber(amountText);
    total += amount;
    if (kind == kindCardIssue())
        cardIssue += amount;
    else if (kind == kindRenewal())
        renewal += amount;
    else if (kind == kindDailyRent())
        dailyRent += amount;
    else if (kind == kindTopUp())
        topUp += amount;
    else if (kind == kindDamage())
        damage += amount;
}

QString todayJournalCaption(const JournalTotals& t)
{
    return QStringLiteral("当天总收入为￥") + numberToText(t.total) + QStringLiteral("  其中会员办卡￥") +
           numberToText(t.cardIssue) + QStringLiteral("  会员续费￥") + numberToText(t.renewal) +
           QStringLiteral("   日租金收入￥") + numberToText(t.dailyRent) +
           QStringLiteral("   会员充值收入￥") + numberToText(t.topUp) + QStringLiteral("   损坏赔偿金￥") +
           numberToText(t.damage);
}

// Item numbers follow the kind box: 1 daily rent, 2 card issue, 3 renewal, 4 top-up. Damage has no
// item, and any other number gives an empty kind.
QString kindOfItem(int item)
{
    switch (item) {
    case 1:
        return kindDailyRent();
    case 2:
        return kindCardIssue();
    case 3:
        return kindRenewal();
    case 4:
        return kindTopUp();
    default:
        return {};
    }
}

// Item 1 shows only the sum and leaves the count out. Items outside 1 to 4 give an empty caption,
// matching kindOfItem.
QString kindCaption(int item, int count, double sum)
{
    const QString n = QString::number(count);
    const QString s = numberToText(sum);
    switch (item) {
    case 1:
        return QStringLiteral("当日日租金收入￥") + s;
    case 2:
        return QStringLiteral("今日办卡") + n + QStringLiteral("张  办卡金额￥") + s;
    case 3:
        return QStringLiteral("今日续费人数") + n + QStringLiteral("人  续费金额￥") + s;
    case 4:
        return QStringLiteral("今日充值人数") + n + QStringLiteral("人  充值金额￥") + s;
    default:
        return {};
    }
}

namespace {
QString rangeText(const QDate& from, const QDate& to)
{
    return longDateText(from) + QStringLiteral(" 至 ") + longDateText(to);
}
} // namespace

QString journalRangeCaption(const QDate& from, const QDate& to, double sum)
{
    return rangeText(from, to) + QStringLiteral("  总收入为￥") + numberToText(sum);
}

QString salesRangeCaption(const QDate& from, const QDate& to, double sum)
{
    return rangeText(from, to) + QStringLiteral("  销售额为￥") + numberToText(sum);
}

QString todaySalesCaption(double sum)
{
    return QStringLiteral("当天销售额为￥") + numberToText(sum);
}

QString deleteRangeQuestion(const QDate& from, const QDate& to)
{
    return QStringLiteral("真的要删除") + rangeText(from, to) + QStringLiteral("的数据吗？");
}

namespace {
// The table is selected, opened from its ".bbr" file and rewound before the scan, so
// deleteWhereLogged starts at the first record. The log names the range with the dayStamp of both
// ends.
int deleteRangeLogged(RecordStore& store, const QString& alias, int dateField, const QString& what,
                      const QDate& from, const QDate& to, const AuditStamp& stamp)
{
    store.selectTable(alias);
    store.openTable(alias + QStringLiteral(".bbr"));
    store.goFirst();
    // The predicate reads the date field of whichever record the scan is on, so it is evaluated
    // afresh for each record.
    return deleteWhereLogged(store, stamp, what, dayStamp(from) + QStringLiteral(" 至 ") + dayStamp(to),
                             [&] { return isInRange(store.readField(dateField), from, to); });
}
} // namespace

int deleteJournalRange(RecordStore& store, const QDate& from, const QDate& to, const AuditStamp& stamp)
{
    return deleteRangeLogged(store, QStringLiteral("kalirun"), 6, auditDeleteIncome(), from, to, stamp);
}

int deleteSalesRange(RecordStore& store, const QDate& from, const QDate& to, const AuditStamp& stamp)
{
    return deleteRangeLogged(store, QStringLiteral("sell"), 8, auditDeleteSales(), from, to, stamp);
}

} // namespace tw
