/*
 * Card rules and bookings on the `people`, `kaleixing`, `kalirun`, `sell` and `borrow` tables. The
 * date helpers derive expiry and days left from the issue date and the rentable days. The record
 * builders map a MemberCard onto `people` fields. The booking functions open a StoreAction, change
 * the current `people` record, append a `kalirun` journal entry and commit. Because they act on
 * whatever `people` record is current, callers first position it, for example with
 * positionOnMember. The query functions walk a table with findNext and skip and return text rows
 * for the lists.
 */
#include "members/core/MemberCards.h"

#include "platform/core/Conversions.h"
#include "store/UseTable.h"

#include <cmath>
#include <limits>

namespace tw {

namespace {

const QString people = QStringLiteral("people");
const QString kaleixing = QStringLiteral("kaleixing");
const QString kalirun = QStringLiteral("kalirun");
const QString sell = QStringLiteral("sell");
const QString borrow = QStringLiteral("borrow");

QString notReturned()
{
    return QStringLiteral("未还");
}

QString money(const QString& amount)
{
    return QStringLiteral("￥") + amount;
}

} // namespace

QString cardIssueKind()
{
    return QStringLiteral("会员办卡");
}

QString renewalKind()
{
    return QStringLiteral("会员续费");
}

QString topUpKind()
{
    return QStringLiteral("会员充值收入");
}

QDate expiryDate(const QDate& issueDate, const QString& rentableDays)
{
    const double days = textToNumber(rentableDays);
    // Beyond some thousand years there is no date worth showing.
    if (!issueDate.isValid() || std::fabs(days) > 1e6)
        return {};
    return issueDate.addDays(wholePart(days));
}

QString expiryCaption(const QDate& issueDate, const QString& rentableDays)
{
    const QDate expiry = expiryDate(issueDate, rentableDays);
    return QStringLiteral("到期日:") + (expiry.isValid() ? longDateText(expiry) : QString());
}

double rentableDaysLeft(const QDate& issueDate, double rentableDays, const QDate& today)
{
    // The lowest double makes every caller's days-left comparison read as long expired.
    if (!issueDate.isValid())
        return std::numeric_limits<double>::lowest();
    // 30 rentable days with 10 days since issue leave 20. With 30 days since issue, 0 are left.
    return rentableDays - double(daysBetween(issueDate, today));
}

bool cardExpired(const QDate& issueDate, double rentableDays, const QDate& today)
{
    return !isBelow(0, rentableDaysLeft(issueDate, rentableDays, today));
}

bool isExpired(const QDate& issueDate, const QString& rentableDays, const QDate& today)
{
    return cardExpired(issueDate, textToNumber(rentableDays), today);
}

QString proposedName(const QString& name, const QTime& now)
{
    // At 9:05 the name gets "95" appended; at 14:30 it gets "1430".
    return name + QString::number(now.hour()) + QString::number(now.minute());
}

QString daysOutText(const QString& rentalDay, const QDate& today)
{
    const qint64 days = daysBetween(textToDate(rentalDay), today);
    // A rental from today shows 今天; one from three days ago shows 3天.
    return days == 0 ? QStringLiteral("今天") : QString::number(days) + QStringLiteral("天");
}

QStringList newMemberRecord(const MemberCard& card)
{
    // Entry n is field n+1. Field 1 starts as 未借书, fields 2 to 12 carry the card, field 13 stays
    // empty, and fields 14 and 15 hold the daily-rent flag and the discount.
    return {QStringLiteral("未借书"),
            card.name,
            card.sex,
            card.idNumber,
            card.mobile,
            card.cardType,
            card.balance,
            card.deposit,
            card.rentableDays,
            card.maxBooks,
            card.maxLentValue,
            longDateText(card.issueDate),
            QString(),
            flagText(card.dailyRent),
            card.discount};
}

FieldChanges memberEditChanges(const MemberCard& card, bool keepBalance)
{
    // Fields 1, 2 and 13 are not rewritten, so an edit keeps the stored name.
    FieldChanges changes{{3, card.sex},
                         {4, card.idNumber},
                         {5, card.mobile},
                         {6, card.cardType},
                         {7, card.balance},
                         {8, card.deposit},
                         {9, card.rentableDays},
                         {10, card.maxBooks},
                         {11, card.maxLentValue},
                         {12, longDateText(card.issueDate)},
                         {14, flagText(card.dailyRent)},
                         {15, card.discount}};
    if (keepBalance)
        changes.removeIf([](const auto& change) { return change.first == 7; });
    return changes;
}

QStringList journalRecord(const QString& kind, const QString& name, const QString& sex, const QString& amount,
                          const QString& mobile, const QDate& day)
{
    // Journal fields are 1 kind, 2 name, 3 sex, 4 amount, 5 mobile and 6 day stamp.
    // consumptionRows and journalInRange read them by these numbers.
    return {kind, name, sex, amount, mobile, dayStamp(day)};
}

QStringList cardTypeNames(RecordStore& store)
{
    useTable(store, kaleixing);
    QStringList names;
    const int n = store.recordCount();
    for (int i = 0; i < n; ++i) {
        // Reads field 1 of each record, moving forward with skip across recordCount records.
        names << store.readField(1);
        store.skip();
    }
    store.closeTable(kaleixing);
    return names;
}

std::optional<CardTerms> findCardType(RecordStore& store, const QString& name)
{
    useTable(store, kaleixing);
    if (!store.findNext(1, name))
        return std::nullopt;
    // Fields 2 to 8 in CardTerms order: prepaid, deposit, rentable days, max books, max lent
    // value, discount, daily-rent flag.
    return CardTerms{store.readField(2), store.readField(3), store.readField(4), store.readField(5),
                     store.readField(6), store.readField(7), store.readField(8)};
}

bool memberNameExists(RecordStore& store, const QString& name)
{
    return useTable(store, people).findNext(2, name);
}

bool positionOnMember(RecordStore& store, const QString& name)
{
    // false keeps the current record, so a record the opener left current is tried first. Only
    // when it does not match does the search restart from the first record.
    useTable(store, people, false);
    if (!store.atEnd() && store.fieldEquals(2, name))
        return true;
    store.goFirst();
    return store.findNext(2, name);
}

void issueCard(RecordStore& store, const MemberCard& card, const QDate& today)
{
    // The member record and its journal entry go into one commit, and the journal amount is the
    // card's opening balance.
    StoreAction action(store);
    useTable(store, people).appendRecord(newMemberRecord(card));
    useTable(store, kalirun)
        .appendRecord(journalRecord(cardIssueKind(), card.name, card.sex, card.balance, card.mobile, today));
    action.commit();
}

void saveMemberEdit(RecordStore& store, const MemberCard& card, bool keepBalance, const AuditStamp& stamp)
{
    useTable(store, people, false);
    // A balance replaced outside the counter's own money actions goes to the log; so does a deposit.
    const bool money = !keepBalance || card.deposit != store.readField(8);
    StoreAction action(store);
    if (money)
        logChange(store, stamp, auditSwitchCardType(), store.readField(2), auditLine(readRecord(store, 16)));
    store.modifyRecord(memberEditChanges(card, keepBalance));
    action.commit();
}

QString topUpCard(RecordStore& store, const QString& name, const QString& sex, const QString& mobile,
                  const QString& amount, const QDate& today, qint64* journalKey)
{
    StoreAction action(store);
    useTable(store, people, false);
    // A stored 100 and an amount of 50 give 150, while the journal still gets the amount as typed.
    QString balance = numberToText(textToNumber(store.readField(7)) + textToNumber(amount));
    store.modifyRecord({{7, balance}});
    const qint64 key =
        useTable(store, kalirun).appendRecord(journalRecord(topUpKind(), name, sex, amount, mobile, today));
    action.commit();
    // The key is handed out only after the commit.
    if (journalKey)
        *journalKey = key;
    return balance;
}

bool coversDeduction(const QString& balance, double amount)
{
    // A balance of 50 covers a deduction of 50 but not one of 50.01.
    return !isBelow(textToNumber(balance), amount);
}

std::optional<QString> deductFromCard(RecordStore& store, const QString& name, const QString& sex,
                                      const QString& mobile, double amount, const QDate& today,
                                      const AuditStamp& stamp, qint64* journalKey)
{
    StoreAction action(store);
    useTable(store, people, false);
    const QString before = store.readField(7);
    // A failed cover check returns before any write and without a commit.
    if (!coversDeduction(before, amount))
        return std::nullopt;
    QString balance = numberToText(textToNumber(before) - amount);
    logChange(store, stamp, auditCardDeduction(), store.readField(2), auditLine(readRecord(store, 16)));
    store.modifyRecord({{7, balance}});
    const qint64 key =
        useTable(store, kalirun).appendRecord(journalRecord(topUpKind(), name, sex, numberToText(-amount), mobile, today));
    action.commit();
    if (journalKey)
        *journalKey = key;
    return balance;
}

RenewalResult renewCard(RecordStore& store, const QString& shownDays, const QString& addedDays,
                        const QString& amount, const QString& name, const QString& sex, const QString& mobile,
                        const QDate& today)
{
    StoreAction action(store);
    useTable(store, people, false);
    RenewalResult result;
    // A stored 100 less an amount of 30 gives 70.
    result.balance = numberToText(textToNumber(store.readField(7)) - textToNumber(amount));
    // The days start from the caller's shown days, not from field 9 of the record.
    result.rentableDays = numberToText(textToNumber(shownDays) + textToNumber(addedDays));
    store.modifyRecord({{7, result.balance}, {9, result.rentableDays}});
    useTable(store, kalirun).appendRecord(journalRecord(renewalKind(), name, sex, amount, mobile, today));
    action.commit();
    return result;
}

void cancelMember(RecordStore& store, const AuditStamp& stamp)
{
    useTable(store, people, false);
    deleteCurrentLogged(store, stamp, auditCancelMember(), store.readField(2));
}

QList<QStringList> borrowedBookRows(RecordStore& store, const QString& name, const QDate& today,
                                    bool onlyToday)
{
    useTable(store, borrow);
    const QString todayStamp = dayStamp(today);
    const QString open = notReturned();
    // The member's rentals through the member index, of them the open ones.
    auto matches = [&] {
        // Field 15 holds the return state, which stays 未还 while the book is out. Field 8 holds the
        // rental day stamp, and it is compared with today's stamp only when onlyToday is set.
        return store.fieldEquals(15, open) && (!onlyToday || store.fieldEquals(8, todayStamp));
    };
    QList<QStringList> rows;
    // Field 7 is the member name. The skip after each record moves past it, so the next findNext
    // searches further on.
    while (store.findNext(7, name)) {
        if (!matches()) {
            store.skip();
            continue;
        }
        // Today's rows need only the day. The others add field 11 to the day and show the days
        // out.
        if (onlyToday)
            rows.append({store.readField(8), store.readField(1), QStringLiteral("今天")});
        else
            rows.append({store.readField(8) + QLatin1Char(' ') + store.readField(11), store.readField(1),
                         daysOutText(store.readField(8), today)});
        store.skip();
    }
    return rows;
}

ConsumptionRows consumptionRows(RecordStore& store, const QString& name)
{
    ConsumptionRows out;
    useTable(store, sell);
    // In `sell`, field 9 is the buyer, 8 the date, 3 the quantity and 7 the amount.
    while (store.findNext(9, name)) {
        out.sales.append(
            {store.readField(8), QStringLiteral("购买图书"), store.readField(3), money(store.readField(7))});
        store.skip();
    }
    useTable(store, kalirun);
    while (store.findNext(2, name)) {
        out.journal.append(
            {store.readField(6), store.readField(1), QStringLiteral("-"), money(store.readField(4))});
        store.skip();
    }
    return out;
}

JournalRange journalInRange(RecordStore& store, const QDate& from, const QDate& to)
{
    JournalRange out;
    useTable(store, kalirun);
    // Records whose day stamp does not read as a date are left out, and both ends of the range
    // count.
    auto inRange = [&] {
        const QDate day = textToDate(store.readField(6));
        return day.isValid() && day >= from && day <= to;
    };
    while (store.findNext(inRange)) {
        out.rows.append(
            {store.readField(6), store.readField(1), QStringLiteral("-"), money(store.readField(4))});
        // Deductions are stored negative, so the total is net.
        out.total += textToNumber(store.readField(4));
        store.skip();
    }
    return out;
}

QString rangeTotalText(double total)
{
    return QStringLiteral("合计:￥") + numberToText(total);
}

} // namespace tw
