#pragma once

#include <optional>

#include <QDate>
#include <QByteArrayView>
#include <QString>
#include <QTime>

namespace tw {

// Stored forms of dates and times.
// DayStamp: 2014-10-9 (no leading zeros), compared as text with today's stamp.
QString dayStamp(const QDate& date);
// ClockStamp: 9:5 (no leading zeros).
QString clockStamp(const QTime& time);
// LongDateText: 2014年10月19日.
QString longDateText(const QDate& date);
// Reads LongDateText and DayStamp texts alike (a time after a blank is ignored); an invalid QDate
// for text that is no date.
QDate textToDate(const QString& text);

// The number at the start of the text: "30天" is 30, "2/5" is 2, "￥5" and "" are 0. Leading
// blanks are skipped. Never infinite or NaN.
double textToNumber(const QString& text);
// The same for UTF-8 text, as a table field holds it.
double utf8ToNumber(QByteArrayView utf8);
// A money text: the first "￥" removed, then textToNumber.
double moneyToNumber(const QString& text);
// A number a person typed into a money, quantity or day box: plain decimal digits with at most one
// point, nothing else (no sign, no exponent, no spaces). Empty and "abc" are no number, nor is "-20".
bool isTypedAmount(const QString& text);
// The refusal of a typed value that is no such number: "<field>必须是不小于0的数字", empty when
// the value is one.
QString typedAmountProblem(const QString& text, const QString& field);

// The range a typed number must lie in, as its box's refusal names it.
enum class TypedRange {
    AtLeastZero,     // "<field>必须是不小于0的数字"
    AboveZero,       // "<field>必须是大于0的数字"
    WholeAtLeastZero, // "<field>必须是不小于0的整数"
    WholeAboveZero,  // "<field>必须是大于0的整数"
    Factor,          // a discount factor above 0, at most 1: "<field>必须是大于0且不大于1的数字"
    NonZero,         // a signed amount other than 0 (a deduction is negative): "<field>必须是不为0的数字"
};

// The number a person typed, when it is one and lies in the range: plain decimal digits with at
// most one point (a leading "-" only for NonZero), no spaces, no exponent. Empty otherwise.
std::optional<double> typedNumber(const QString& text, TypedRange range);
// The refusal of a typed value that is no number of the range, naming the field; empty when the
// value is one.
QString typedNumberProblem(const QString& text, const QString& field, TypedRange range);
// Shortest decimal text: 10.0 gives "10", 487.5, 0.8; never "-0", no exponent for shop amounts.
QString numberToText(double value);
// Rounding down to a whole number (points, quantities).
qint64 wholePart(double value);

// Whole days from `from` to `to` (to minus from), counted between date parts.
qint64 daysBetween(const QDate& from, const QDate& to);

// Decimal comparisons: differences of at most 1e-7 count as equality.
bool isBelow(double a, double b);
bool nearlyEqual(double a, double b);

} // namespace tw
