#pragma once

#include "operators/core/AuditLog.h"
#include "store/RecordStore.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace tw {

// A member's card as the member card window's boxes hold it.
struct MemberCard
{
    QString name;
    QString sex;
    QString idNumber;
    QString mobile;
    QString cardType;
    QString balance;
    QString deposit;
    QString rentableDays;
    QString maxBooks;
    QString maxLentValue;
    QString discount;
    QDate issueDate;
    bool dailyRent = false;
};

// The terms a card type gives a new card (`kaleixing` fields 2 to 8).
struct CardTerms
{
    QString prepaid;
    QString deposit;
    QString rentableDays;
    QString maxBooks;
    QString maxLentValue;
    QString discount;
    QString dailyRentFlag;
};

QString cardIssueKind(); // "会员办卡"
QString renewalKind();   // "会员续费"
QString topUpKind();     // "会员充值收入"

// A card runs for its rentable days from the issue date; invalid when the days are out of reach.
QDate expiryDate(const QDate& issueDate, const QString& rentableDays);
// "到期日:" and the long date of the expiry, or "到期日:" alone when there is no date to show.
QString expiryCaption(const QDate& issueDate, const QString& rentableDays);
// R: the rentable days left today, the card's days minus the whole days since its issue. A card
// whose issue date cannot be read (empty, or no date) has no day left: the lists, the card window
// and the desk all take it for long expired.
double rentableDaysLeft(const QDate& issueDate, double rentableDays, const QDate& today);
// Expired once no rentable day is left today: on the expiry day itself the card no longer rents.
bool cardExpired(const QDate& issueDate, double rentableDays, const QDate& today);
bool isExpired(const QDate& issueDate, const QString& rentableDays, const QDate& today);
// The name proposed when the typed one is taken: the name followed by hour and minute, unpadded.
QString proposedName(const QString& name, const QTime& now);
// "今天" for a book rented today, otherwise the whole days since the rental and "天".
QString daysOutText(const QString& rentalDay, const QDate& today);

QStringList newMemberRecord(const MemberCard& card);
// The fields an edit rewrites: 3 to 12, 14 and 15. Without the balance when keepBalance is set.
FieldChanges memberEditChanges(const MemberCard& card, bool keepBalance = false);
QStringList journalRecord(const QString& kind, const QString& name, const QString& sex, const QString& amount,
                          const QString& mobile, const QDate& day);

// Card types in stored order (`kaleixing` field 1); the table is closed afterwards.
QStringList cardTypeNames(RecordStore& store);
// The first card type of that name.
std::optional<CardTerms> findCardType(RecordStore& store, const QString& name);
// Whether a member of that name exists.
bool memberNameExists(RecordStore& store, const QString& name);
// Leaves `people` current on the member of that name: the current record when it is that member
// (the record an opener handed over), otherwise the first record of that name. False when the
// member is gone.
bool positionOnMember(RecordStore& store, const QString& name);

// Issue: the member record and the "会员办卡" journal entry, committed together.
void issueCard(RecordStore& store, const MemberCard& card, const QDate& today);
// Edit of the member `people` is positioned on. A balance written (not kept) or a changed deposit
// goes to the log with the record as it was, in the same commit.
void saveMemberEdit(RecordStore& store, const MemberCard& card, bool keepBalance, const AuditStamp& stamp);
// Top-up of the member `people` is positioned on: balance raised by the amount (text as typed,
// no number counts as 0), the "会员充值收入" entry booked with the amount as typed; one commit.
// Returns the new balance text; `journalKey`, when given, receives the key of the entry.
QString topUpCard(RecordStore& store, const QString& name, const QString& sex, const QString& mobile,
                  const QString& amount, const QDate& today, qint64* journalKey = nullptr);

// Deduction from the card of the member `people` is positioned on: balance lowered by the amount
// (above 0), the "会员充值收入" entry booked with the amount negative, and the member record as it
// was logged; one commit. A card whose balance does not cover the amount is left as it is: no value.
// Returns the new balance text; `journalKey`, when given, receives the key of the entry.
std::optional<QString> deductFromCard(RecordStore& store, const QString& name, const QString& sex,
                                      const QString& mobile, double amount, const QDate& today,
                                      const AuditStamp& stamp, qint64* journalKey = nullptr);
// Whether a balance (its text) covers a deduction of the amount.
bool coversDeduction(const QString& balance, double amount);

struct RenewalResult
{
    QString balance;
    QString rentableDays;
};
// Renewal of the member `people` is positioned on: balance lowered by the amount, rentable days
// set to the shown days plus the added days, the "会员续费" entry booked; one commit.
RenewalResult renewCard(RecordStore& store, const QString& shownDays, const QString& addedDays,
                        const QString& amount, const QString& name, const QString& sex, const QString& mobile,
                        const QDate& today);
// Removes the member `people` is positioned on (only the `people` record), logged as it was.
void cancelMember(RecordStore& store, const AuditStamp& stamp);

// Rows of the member's books out, in record order: "    出 借 日", "图书名称", "已出借天数".
QList<QStringList> borrowedBookRows(RecordStore& store, const QString& name, const QDate& today,
                                    bool onlyToday);

struct ConsumptionRows
{
    QList<QStringList> sales;   // record order
    QList<QStringList> journal; // record order
};
// The member's purchases and card income: "发生日期", "项 目", "数 量", "金额".
ConsumptionRows consumptionRows(RecordStore& store, const QString& name);

struct JournalRange
{
    QList<QStringList> rows; // record order
    double total = 0;
};
// Every member's journal entries dated from `from` to `to`, both included.
JournalRange journalInRange(RecordStore& store, const QDate& from, const QDate& to);
QString rangeTotalText(double total); // "合计:￥" and the sum

} // namespace tw
