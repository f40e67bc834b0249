/*
 * Builds the records the desk tests append to the shop's tables: member and book records, and an
 * open rental as the renting window writes it. It also writes the alarm thresholds to the shop's
 * settings. Fields are placed by position, and the tests read them back by position.
 */
#include "DeskFixture.h"

#include "config/Settings.h"
#include "platform/core/Conversions.h"

namespace tw::test {

// Index 0 is the state, index 6 the balance and index 15 the points, which the desk tests read
// back. The billing choice is stored as "1" or "0".
QStringList Member::record() const
{
    return {state,
            name,
            sex,
            id,
            mobile,
            cardType,
            balance,
            deposit,
            days,
            maxBooks,
            maxTotal,
            longDateText(issued),
            watch,
            byDailyRent ? QStringLiteral("1") : QStringLiteral("0"),
            QStringLiteral("1"),
            points};
}

QStringList Book::record() const
{
    return {barcode,   name,
            code,      stock,
            type,      QStringLiteral("10"),
            salePrice, QStringLiteral("A1"),
            QString(), QStringLiteral("此书还未出借"),
            dailyRent};
}

// Records the stock one copy lower, so "5" becomes "4". The daily rent gains a "￥" prefix. The
// final "未还" marks the rental open, and a test overwrites it to close one.
QStringList openRental(const Member& member, const Book& book, const QDate& day)
{
    return {book.name,
            book.barcode,
            book.code,
            numberToText(textToNumber(book.stock) - 1),
            book.salePrice,
            member.cardType,
            member.name,
            dayStamp(day),
            QStringLiteral("￥") + book.dailyRent,
            member.id,
            QStringLiteral("9:5"),
            QStringLiteral("待归还"),
            QStringLiteral("0"),
            QStringLiteral("0"),
            QStringLiteral("未还")};
}

// Each threshold is written with its key as both section and key. The || stops at the first write
// that fails, and qFatal ends the test run.
void setAlarms(Shop& shop, const QString& balance, const QString& overdueDays, const QString& stock)
{
    Settings& s = shop.ctx().settings();
    if (!s.write(Settings::cardBalanceAlarmKey(), Settings::cardBalanceAlarmKey(), balance) ||
        !s.write(Settings::overdueDaysAlarmKey(), Settings::overdueDaysAlarmKey(), overdueDays) ||
        !s.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), stock))
        qFatal("cannot write set.ini");
}

} // namespace tw::test
