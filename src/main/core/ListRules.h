#pragma once

#include "desk/core/DeskRules.h" // isOverdue, which the rental list shares with the desk

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <unordered_map>

namespace tw {

struct AuditStamp;

class RecordStore;

// Icons of the main window's lists, by their index in the lists' small-image list.
enum ListIcon { WarningIcon = 0, RecordIcon = 1, MaleIcon = 2, FemaleIcon = 3 };

// The same with only the given fields read; the others stay empty. Big lists read what they show.
QStringList readFields(const RecordStore& store, int fieldCount, std::initializer_list<int> fields);

// The fields each list shows.
inline constexpr std::initializer_list<int> memberListFields = {1, 2, 3, 4, 5, 6, 7, 9, 12, 16};
inline constexpr std::initializer_list<int> bookListFields = {1, 2, 3, 4, 5, 7, 8, 9, 11};

// A member's unreturned rentals (`borrow` field 15 "未还"): the sum of their sale prices, their
// number, and the rental date of the first of them in record order.
struct MemberRentals
{
    double priceSum = 0;
    int count = 0;
    bool hasFirst = false;
    QString firstDate; // `borrow` field 8 of the first open rental
};

// The open rentals of every member in one pass over `borrow`, keyed by member name (field 7).
// Sums are added in record order, so each equals a sum over the member's records alone.
using MemberRentalsByName = std::unordered_map<QString, MemberRentals>;
MemberRentalsByName memberRentalsByName(RecordStore& store);
// The member's totals; zero totals for a member with nothing out.
const MemberRentals& memberRentalsOf(const MemberRentalsByName& byMember, const QString& name);

// What a member listing needs besides the record: the thresholds read once for the listing, and
// today's date.
struct MemberListRules
{
    double balanceAlarm = 0; // CardBalanceAlarm
    double overdueDays = 0;  // OverdueDaysAlarm
    QDate today;
};

// R: rentable days (field 9) minus the whole days since the issue date (field 12), by the members'
// rule (rentableDaysLeft), which the desk shares: a card whose issue date cannot be read counts as
// long expired.
double remainingDays(const QString& rentableDays, const QString& issueDate, const QDate& today);
// Column "到期日期": the expiry date as LongDateText while R >= 0, "已到期" after.
QString expiryText(const QString& rentableDays, const QString& issueDate, const QDate& today);
// The filter "已到期会员": at most one rentable day left (R - 1 <= 0), expired cards included.
bool nearlyExpired(const QString& rentableDays, const QString& issueDate, const QDate& today);
// The balance lies below the alarm threshold.
bool isLowBalance(const QString& balance, double balanceAlarm);
// The stock lies below the alarm threshold.
bool isLowStock(const QString& stock, double stockAlarm);

struct MemberRow
{
    QStringList cells; // the twelve columns of the member list
    int icon = -1;     // MaleIcon, FemaleIcon, or none for a record without "男"/"女"
    bool lowBalance = false;
};

// One row of the member list from a `people` record. `listing` is true for the filters and the
// search, which also mark a member whose first open rental is overdue; the full reload does not.
MemberRow memberRow(const QStringList& people, const MemberRentals& open, const MemberListRules& rules,
                    bool listing);

// One row of the book list from a `book` record; one row of the rental list from a `borrow` record.
QStringList bookRow(const QStringList& book);
QStringList rentalRow(const QStringList& borrow);

// Warning rows: name, explanation, remark. Thresholds are shown in their shortest text.
QStringList lowBalanceWarning(const QString& memberName, double balanceAlarm);
QStringList overdueWarning(const QString& memberName, const QString& idNumber, double overdueDays);
QStringList lowStockWarning(const QString& bookName, const QString& barcode, double stockAlarm);

// The rental date (`borrow` field 8) lies within from..to, both days included.
bool rentedWithin(const QString& rentalDate, const QDate& from, const QDate& to);

// Removes for good the returned rentals ("已还") rented within from..to, in one commit; rentals
// still out are kept. Returns how many were removed.
// With a stamp, the removed rentals go to the log in the same commit.
int purgeReturnedRentals(RecordStore& store, const QDate& from, const QDate& to, const AuditStamp* stamp = nullptr);

// Member and book searches: the text occurs in either field, case-sensitive; an empty text
// matches every record.
bool containsEither(const QString& first, const QString& second, const QString& text);

} // namespace tw
