#pragma once

#include "sales/core/Income.h"
#include "shifts/core/Shifts.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

class RecordStore;

// A run of days, both ends included. A single day is the span from that day to itself.
struct DateSpan
{
    QDate from;
    QDate to;

    bool contains(const QDate& day) const { return day.isValid() && from <= day && day <= to; }
};

// The card income and the sales of one span, as the income window's range queries count them: a
// journal entry or a sale lies in the span when the date read from its date field does (so a field
// written 2014-10-09 counts on 9 October), and amounts are added in record order, so that every sum
// equals the window's total for the same dates to the last bit.
struct IncomeFigures
{
    JournalTotals income; // `kalirun` field 4, in all and by kind
    int entries = 0;      // journal entries of every kind
    int cardIssues = 0;   // entries of each kind, as the kind box counts them
    int renewals = 0;
    int dailyRents = 0;
    int topUps = 0;
    int damages = 0;

    double salesReceived = 0; // `sell` field 7
    double itemsSold = 0;     // `sell` field 3
    int sales = 0;            // sales records
};

// The figures of every span, in the order given, from one pass over the journal and one over the
// sales; spans may overlap (the days of a month and the month itself). Raises StoreError.
QList<IncomeFigures> incomeOfSpans(RecordStore& store, const QList<DateSpan>& spans);

// The end-of-day report of a span of days.
struct DayReport
{
    DateSpan span;
    IncomeFigures figures;

    int rentalsMade = 0;   // `borrow` records whose rental day (field 8) lies in the span, voided ones not
    int booksReturned = 0; // returned ("已还") records whose return day (field 12) lies in the span
    // Rentals out at the end of the span's last day: rented by then and not back by then. A rental
    // still out whose rental day cannot be read counts as out, as the rental list shows it.
    int openRentals = 0;
    // Of those, the ones out for more than the alarm's days on the last day, as the main window's
    // rental list judges them.
    int overdueRentals = 0;
    double overdueDays = 0; // the alarm threshold used

    // What the cards hold when the report is made (`people` fields 7 and 8 over all members).
    double cardBalances = 0;
    double deposits = 0;
    int members = 0;

    // The shifts that began or ended on one of the days.
    QList<Shift> shifts;
};

// One pass over each of `kalirun`, `sell`, `borrow` and `people`, all in one read transaction, so
// that the figures belong together. A span whose start lies after its end holds nothing (the
// rentals out are still counted at its end). Raises StoreError; the tables must exist.
DayReport makeDayReport(RecordStore& store, const DateSpan& span, double overdueDays);

// The tables the report reads.
QStringList dayReportTables();

// The report as the sections of its printed page: a title, the column heads and the rows of cells.
struct ReportSection
{
    QString title;
    QStringList columns;
    QList<QStringList> rows;
};
QList<ReportSection> dayReportSections(const DayReport& report);
// The title of the shifts' section, which the report has only when there were shifts.
QString shiftSectionTitle();

// "2014年10月9日", or "2014年10月1日 至 2014年10月9日".
QString spanText(const DateSpan& span);
// "yyyy-mm-dd" (or any date the program reads, 2014-10-9, 2014年10月9日); false for anything else.
bool parseReportDate(const QString& text, QDate* date);

// The twelve months that end with the month of `lastDay`, oldest first.
QList<DateSpan> twelveMonthsTo(const QDate& lastDay);
// Every day of the span, oldest first; empty when the span's start lies after its end.
QList<DateSpan> daysOf(const DateSpan& span);

} // namespace tw
