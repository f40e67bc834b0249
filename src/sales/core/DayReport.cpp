/*
 * Reads the journal, sales, borrow and people tables to build income figures per date span and the
 * end-of-day report, then formats that report into sections. incomeOfSpans makes one pass over the
 * journal and one over sales. It adds each record to every span holding its date, so overlapping
 * spans such as bars, months and a whole range share one read. makeDayReport takes its span's
 * income from there, counts rentals from the borrow table and sums balances from the people table.
 * dayReportSections turns the result into rows of text.
 */
#include "sales/core/DayReport.h"

#include "desk/core/DeskRules.h"
#include "platform/core/Conversions.h"
#include "store/RecordStore.h"

#include <QByteArray>
#include <array>
#include <cmath>
#include <vector>

namespace tw {

namespace {

// The date of a stored date field, exactly as textToDate reads it. The forms the program writes
// (2014-10-9, and 2014-10-9 9:5 for a return time) are read from the bytes; anything else goes
// through textToDate itself.
QDate dateOfField(QByteArrayView bytes)
{
    // The fast path reads three runs of digits separated by '-', then needs the end of the field
    // or a space. For 2014-10-9 9:5 it reads 2014, 10 and 9 and stops at the space. Any other
    // shape goes to textToDate.
    const qsizetype n = bytes.size();
    qsizetype pos = 0;
    int parts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        int value = 0;
        int digits = 0;
        while (pos < n && bytes.at(pos) >= '0' && bytes.at(pos) <= '9') {
            // More than nine digits could overflow int, so such text is left to textToDate.
            if (++digits > 9)
                return textToDate(QString::fromUtf8(bytes));
            value = value * 10 + (bytes.at(pos) - '0');
            ++pos;
        }
        if (digits == 0)
            return textToDate(QString::fromUtf8(bytes));
        parts[k] = value;
        if (k < 2) {
            if (pos >= n || bytes.at(pos) != '-')
                return textToDate(QString::fromUtf8(bytes));
            ++pos;
        }
    }
    if (pos < n && bytes.at(pos) != ' ')
        return textToDate(QString::fromUtf8(bytes));
    // A well-shaped but impossible date such as 2014-2-30 gives an invalid date without trying
    // textToDate.
    const QDate date(parts[0], parts[1], parts[2]);
    return date.isValid() ? date : QDate();
}

// Which spans a date field falls in. Records come mostly in date order, so the answer for the last
// field text seen is kept.
class SpanLookup
{
public:
    // Only a reference is held, so the span list must outlive the lookup.
    explicit SpanLookup(const QList<DateSpan>& spans) : m_spans(spans) {}

    const std::vector<int>& of(QByteArrayView field)
    {
        // A repeat of the previous field text returns the hits already found. The returned vector
        // is overwritten by the next different field.
        if (m_valid && field == QByteArrayView(m_lastField))
            return m_hits;
        m_lastField = field.toByteArray();
        m_valid = true;
        m_hits.clear();
        const QDate day = dateOfField(field);
        // A field without a readable date falls in no span.
        if (day.isValid()) {
            for (int i = 0; i < int(m_spans.size()); ++i) {
                if (m_spans.at(i).contains(day))
                    m_hits.push_back(i);
            }
        }
        return m_hits;
    }

private:
    const QList<DateSpan>& m_spans;
    QByteArray m_lastField;
    bool m_valid = false;
    std::vector<int> m_hits;
};

enum Kind { CardIssue, Renewal, DailyRent, TopUp, Damage, OtherKind };

class Kinds
{
public:
    // The texts are in Kind's order, so position k is Kind(k). Reordering either the array or the
    // enum breaks the match.
    Kinds()
        : m_texts{kindCardIssue().toUtf8(), kindRenewal().toUtf8(), kindDailyRent().toUtf8(),
                  kindTopUp().toUtf8(), kindDamage().toUtf8()}
    {
    }
    Kind of(QByteArrayView field) const
    {
        for (int k = 0; k < int(m_texts.size()); ++k) {
            if (field == QByteArrayView(m_texts[k]))
                return Kind(k);
        }
        // A kind outside the five still adds to the total and the entry count in addEntry.
        return OtherKind;
    }

private:
    std::array<QByteArray, 5> m_texts;
};

// The same additions, in the same order, as JournalTotals::add.
void addEntry(IncomeFigures& f, Kind kind, double amount)
{
    JournalTotals& t = f.income;
    // Every entry adds to the total and the entry count first, whatever its kind; OtherKind adds
    // only there.
    t.total += amount;
    ++f.entries;
    switch (kind) {
    case CardIssue:
        t.cardIssue += amount;
        ++f.cardIssues;
        break;
    case Renewal:
        t.renewal += amount;
        ++f.renewals;
        break;
    case DailyRent:
        t.dailyRent += amount;
        ++f.dailyRents;
        break;
    case TopUp:
        t.topUp += amount;
        ++f.topUps;
        break;
    case Damage:
        t.damage += amount;
        ++f.damages;
        break;
    case OtherKind:
        break;
    }
}

// SelectTable and OpenTable; the passes below do not move the table's cursor.
RecordStore& openForReading(RecordStore& store, const QString& alias)
{
    store.selectTable(alias);
    // Tables are opened by their alias plus the .bbr extension.
    store.openTable(alias + QStringLiteral(".bbr"));
    return store;
}

// A sum of many amounts carries the remainders of binary fractions (464252.899999999 for
// 464252.9); shop amounts have at most three decimals (a discount times a price), so four are shown.
QString yuan(double amount)
{
    // Rounding to four decimals turns 464252.899999999 * 1e4 into 4642529000, which gives
    // 464252.9.
    return QStringLiteral("￥") + numberToText(std::round(amount * 1e4) / 1e4);
}

} // namespace

QList<IncomeFigures> incomeOfSpans(RecordStore& store, const QList<DateSpan>& spans)
{
    // There is one zeroed figure per span, in the spans' order; with no spans no table is opened.
    QList<IncomeFigures> out(spans.size());
    if (spans.isEmpty())
        return out;
    const StoreReads reads(store);

    RecordStore& journal = openForReading(store, QStringLiteral("kalirun"));
    SpanLookup journalDays(spans);
    const Kinds kinds;
    journal.forEach([&] {
        // Field 6 is the journal date. A record outside every span is passed over without reading
        // its kind or amount.
        const std::vector<int>& hits = journalDays.of(journal.fieldBytes(6));
        if (hits.empty())
            return true;
        const Kind kind = kinds.of(journal.fieldBytes(1));
        const double amount = utf8ToNumber(journal.fieldBytes(4));
        // A record is added to each span holding its date, so a day inside a bar, a month and the
        // range counts in all three.
        for (int i : hits)
            addEntry(out[i], kind, amount);
        return true;
    });

    RecordStore& sales = openForReading(store, QStringLiteral("sell"));
    SpanLookup saleDays(spans);
    sales.forEach([&] {
        // Sales use field 8 for the date, field 7 for the amount received and field 3 for the
        // quantity.
        const std::vector<int>& hits = saleDays.of(sales.fieldBytes(8));
        if (hits.empty())
            return true;
        const double received = utf8ToNumber(sales.fieldBytes(7));
        const double quantity = utf8ToNumber(sales.fieldBytes(3));
        for (int i : hits) {
            IncomeFigures& f = out[i];
            f.salesReceived += received;
            f.itemsSold += quantity;
            ++f.sales;
        }
        return true;
    });
    return out;
}

QStringList dayReportTables()
{
    return {QStringLiteral("kalirun"), QStringLiteral("sell"), QStringLiteral("borrow"),
            QStringLiteral("people")};
}

DayReport makeDayReport(RecordStore& store, const DateSpan& span, double overdueDays)
{
    DayReport report;
    report.span = span;
    report.overdueDays = overdueDays;
    const StoreReads reads(store);
    // The span's journal income and sales come from a single-span pass.
    report.figures = incomeOfSpans(store, {span}).constFirst();

    RecordStore& borrow = openForReading(store, QStringLiteral("borrow"));
    const QByteArray returned = QStringLiteral("已还").toUtf8();
    const QByteArray out = QStringLiteral("未还").toUtf8();
    QByteArray lastRentalField;
    QDate rentalDay;
    const QDate lastDay = span.to;
    borrow.forEach([&] {
        const QByteArrayView rentalField = borrow.fieldBytes(8);
        // Rentals come mostly in date order, so the previous date is reused while the field text
        // repeats.
        if (rentalField != QByteArrayView(lastRentalField)) {
            lastRentalField = rentalField.toByteArray();
            rentalDay = dateOfField(rentalField);
        }
        const QByteArrayView state = borrow.fieldBytes(15);
        // A voided rental was never made.
        if (state == QByteArrayView(returned) && isVoidedReturnTime(borrow.fieldBytes(12)))
            return true;
        if (span.contains(rentalDay))
            ++report.rentalsMade;
        bool open = false;
        if (state == QByteArrayView(returned)) {
            // The return time is a DayStamp and a ClockStamp; its day counts.
            const QDate returnDay = dateOfField(borrow.fieldBytes(12));
            if (span.contains(returnDay))
                ++report.booksReturned;
            // A returned book was still out at the span's end if it was rented by lastDay and
            // returned after it. A book rented on the 3rd and returned on the 12th is open for a
            // span ending on the 10th.
            open = rentalDay.isValid() && lastDay.isValid() && rentalDay <= lastDay && returnDay.isValid() &&
                   returnDay > lastDay;
        } else if (state == QByteArrayView(out)) {
            // A book not yet returned is open unless it was rented after the span. One with an
            // unreadable rental date counts as open.
            open = !(rentalDay.isValid() && lastDay.isValid() && rentalDay > lastDay);
        }
        if (open) {
            ++report.openRentals;
            // Overdue is judged from the rental field's text against the span's last day.
            if (isOverdue(QString::fromUtf8(rentalField), overdueDays, lastDay))
                ++report.overdueRentals;
        }
        return true;
    });

    RecordStore& people = openForReading(store, QStringLiteral("people"));
    people.forEach([&] {
        // Balances and deposits are the table's values when the report is made, not at the span's
        // end.
        report.cardBalances += utf8ToNumber(people.fieldBytes(7));
        report.deposits += utf8ToNumber(people.fieldBytes(8));
        ++report.members;
        return true;
    });
    report.shifts = shiftsOfDays(store, span.from, span.to);
    return report;
}

QString spanText(const DateSpan& span)
{
    if (span.from == span.to)
        return longDateText(span.from);
    return longDateText(span.from) + QStringLiteral(" 至 ") + longDateText(span.to);
}

QList<ReportSection> dayReportSections(const DayReport& r)
{
    const IncomeFigures& f = r.figures;
    const JournalTotals& t = f.income;
    auto n = [](int count) { return QString::number(count); };
    QList<ReportSection> sections;
    sections.append({QStringLiteral("会员卡收入"),
                     {QStringLiteral("收入类别"), QStringLiteral("笔数"), QStringLiteral("金额")},
                     {{kindCardIssue(), n(f.cardIssues), yuan(t.cardIssue)},
                      {kindRenewal(), n(f.renewals), yuan(t.renewal)},
                      {kindDailyRent(), n(f.dailyRents), yuan(t.dailyRent)},
                      {kindTopUp(), n(f.topUps), yuan(t.topUp)},
                      {kindDamage(), n(f.damages), yuan(t.damage)},
                      {QStringLiteral("总收入"), n(f.entries), yuan(t.total)}}});
    sections.append(
        {QStringLiteral("商品销售"),
         {QStringLiteral("项目"), QStringLiteral("笔数"), QStringLiteral("数量"), QStringLiteral("实收金额")},
         {{QStringLiteral("销售额"), n(f.sales), numberToText(f.itemsSold), yuan(f.salesReceived)}}});
    sections.append({QStringLiteral("图书租借"),
                     {QStringLiteral("项目"), QStringLiteral("数量")},
                     {{QStringLiteral("租出图书"), n(r.rentalsMade) + QStringLiteral(" 本")},
                      {QStringLiteral("归还图书"), n(r.booksReturned) + QStringLiteral(" 本")},
                      {QStringLiteral("截至") + longDateText(r.span.to) + QStringLiteral("未还"),
                       n(r.openRentals) + QStringLiteral(" 本")},
                      {QStringLiteral("其中超过") + numberToText(r.overdueDays) + QStringLiteral("天未还"),
                       n(r.overdueRentals) + QStringLiteral(" 本")}}});
    sections.append({QStringLiteral("会员卡余额（制表时）"),
                     {QStringLiteral("项目"), QStringLiteral("金额")},
                     {{QStringLiteral("会员卡总金额"), yuan(r.cardBalances)},
                      {QStringLiteral("押金"), yuan(r.deposits)},
                      {QStringLiteral("会员人数"), n(r.members) + QStringLiteral(" 人")}}});
    // The shift section appears only when the span has shifts.
    if (!r.shifts.isEmpty()) {
        ReportSection shifts{shiftSectionTitle(),
                             {QStringLiteral("操作员  开班 — 交班"), QStringLiteral("备用金"),
                              QStringLiteral("应有现金"), QStringLiteral("实点现金"), QStringLiteral("差额")},
                             {}};
        const QString format = QStringLiteral("M-d HH:mm");
        for (const Shift& s : r.shifts) {
            const QString when = s.start.toString(format) + QStringLiteral(" — ") +
                                 (s.isOpen() ? QStringLiteral("未交班") : s.end.toString(format));
            // An open shift has only its float known, so its other three cells are left blank.
            if (s.isOpen())
                shifts.rows.append({s.operatorName + QStringLiteral("  ") + when, yuan(s.floatAmount),
                                    QString(), QString(), QString()});
            else
                shifts.rows.append({s.operatorName + QStringLiteral("  ") + when, yuan(s.floatAmount),
                                    yuan(s.expected), yuan(s.counted), differenceText(s.difference)});
        }
        sections.append(shifts);
    }
    return sections;
}

QString shiftSectionTitle()
{
    return QStringLiteral("交班");
}

bool parseReportDate(const QString& text, QDate* date)
{
    const QDate d = textToDate(text);
    // On failure *date is left untouched.
    if (!d.isValid())
        return false;
    *date = d;
    return true;
}

QList<DateSpan> twelveMonthsTo(const QDate& lastDay)
{
    QList<DateSpan> months;
    if (!lastDay.isValid())
        return months;
    // This starts eleven months before lastDay's month. 2024-03-15 gives 2023-04 to 2024-03, each
    // a whole month, the last running past lastDay to 2024-03-31.
    const QDate first = QDate(lastDay.year(), lastDay.month(), 1).addMonths(-11);
    for (int i = 0; i < 12; ++i) {
        const QDate start = first.addMonths(i);
        months.append({start, start.addMonths(1).addDays(-1)});
    }
    return months;
}

QList<DateSpan> daysOf(const DateSpan& span)
{
    QList<DateSpan> days;
    if (!span.from.isValid() || !span.to.isValid())
        return days;
    // A reversed span gives no days, since the loop never starts.
    for (QDate d = span.from; d <= span.to; d = d.addDays(1))
        days.append({d, d});
    return days;
}

} // namespace tw
