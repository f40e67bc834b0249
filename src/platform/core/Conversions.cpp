/*
 * Turns dates, times and numbers into the program's stored texts and back, and checks numbers a
 * person types. Stored text is read leniently: textToNumber takes whatever number starts the text,
 * else 0. Typed input is strict: isTypedAmount's pattern gates typedNumber, and typedNumberProblem
 * turns a failed range into the matching refusal. Comparison and printing allow small tolerances
 * so that binary rounding leftovers do not show.
 */
#include "platform/core/Conversions.h"

#include <QRegularExpression>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tw {

QString dayStamp(const QDate& date)
{
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString clockStamp(const QTime& time)
{
    return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute());
}

QString longDateText(const QDate& date)
{
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

namespace {

// Reads an unsigned whole number of at most 9 digits at `pos`; -1 when there is none.
int readInt(const QString& text, int& pos)
{
    int value = 0;
    int digits = 0;
    // Only ASCII digits: isDigit alone also accepts digits of other scripts.
    while (pos < text.size() && text.at(pos).isDigit() && text.at(pos).unicode() < 128) {
        // Nine digits at most keep the value inside an int, since 999999999 is below 2^31.
        if (++digits > 9)
            return -1;
        value = value * 10 + (text.at(pos).unicode() - '0');
        ++pos;
    }
    return digits ? value : -1;
}

} // namespace

QDate textToDate(const QString& input)
{
    const QString text = input.trimmed();
    int pos = 0;
    const int year = readInt(text, pos);
    // The text must go on after the year, with a separator.
    if (year < 0 || pos >= text.size())
        return {};
    const QChar sep1 = text.at(pos);
    if (sep1 != QLatin1Char('-') && sep1 != QChar(0x5E74) && sep1 != QLatin1Char('/'))
        return {};
    ++pos;
    const int month = readInt(text, pos);
    if (month < 0 || pos >= text.size())
        return {};
    const QChar sep2 = text.at(pos);
    if (sep2 != QLatin1Char('-') && sep2 != QChar(0x6708) && sep2 != QLatin1Char('/'))
        return {};
    ++pos;
    const int day = readInt(text, pos);
    if (day < 0)
        return {};
    // Example: "2014年10月19日 9:05" reads 2014, 10 and 19, then needs 日; the blank and the time
    // after it are accepted below.
    if (sep1 == QChar(0x5E74)) { // 年 ... 月 ... 日
        if (sep2 != QChar(0x6708) || pos >= text.size() || text.at(pos) != QChar(0x65E5))
            return {};
        ++pos;
    } else if (sep2 != sep1) {
        return {};
    }
    if (pos < text.size() && !text.at(pos).isSpace())
        return {};
    const QDate date(year, month, day);
    // QDate refuses days that do not exist, such as 2014-2-30.
    return date.isValid() ? date : QDate();
}

namespace {
unsigned code(const QString& text, int i)
{
    return text.at(i).unicode();
}
// Read as unsigned, so a UTF-8 byte above 127 never equals an ASCII character.
unsigned code(QByteArrayView text, int i)
{
    return static_cast<unsigned char>(text.at(i));
}
} // namespace

namespace {
// The number rule over any text whose characters below 128 are themselves: the digits, signs,
// point and blanks it reads are all ASCII, so UTF-16 and UTF-8 give the same number.
template <typename Text> double numberAtStart(const Text& text, int n)
{
    int i = 0;
    while (i < n && (code(text, i) == ' ' || code(text, i) == '\t'))
        ++i;
    // Only the accepted characters are copied, so strtod sees a plain number and never the text
    // after it.
    std::string buf;
    if (i < n && (code(text, i) == '-' || code(text, i) == '+'))
        buf += char(code(text, i++));
    auto isDigit = [&](int k) { return k < n && code(text, k) >= '0' && code(text, k) <= '9'; };
    bool digits = false;
    while (isDigit(i)) {
        buf += char(code(text, i++));
        digits = true;
    }
    if (i < n && code(text, i) == '.') {
        buf += '.';
        ++i;
        while (isDigit(i)) {
            buf += char(code(text, i++));
            digits = true;
        }
    }
    // A sign or a point with no digit, such as "-" or ".", gives 0.
    if (!digits)
        return 0;
    // An exponent counts only when a digit follows: "2e" is 2, "1.5e3x" is 1500.
    if (i < n && (code(text, i) == 'e' || code(text, i) == 'E')) {
        int k = i + 1;
        std::string exp = "e";
        if (k < n && (code(text, k) == '-' || code(text, k) == '+'))
            exp += char(code(text, k++));
        if (isDigit(k)) {
            // The exponent keeps at most 8 characters, its "e" and sign included; further digits
            // are dropped.
            while (isDigit(k) && exp.size() < 8)
                exp += char(code(text, k++));
            buf += exp;
        }
    }
    const double value = std::strtod(buf.c_str(), nullptr);
    // An overflow such as "1e999" gives 0 rather than infinity.
    if (!std::isfinite(value))
        return 0;
    return value == 0 ? 0.0 : value; // no -0
}
} // namespace

double textToNumber(const QString& text)
{
    return numberAtStart(text, int(text.size()));
}

double utf8ToNumber(QByteArrayView utf8)
{
    return numberAtStart(utf8, int(utf8.size()));
}

double moneyToNumber(const QString& text)
{
    QString t = text;
    // Only the first "￥" is removed, wherever it stands in the text.
    const int yuan = int(t.indexOf(QChar(0xFFE5)));
    if (yuan >= 0)
        t.remove(yuan, 1);
    return textToNumber(t);
}

QString numberToText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    char buf[400];
    // From 1e15 up, %.15g is used, which may print an exponent.
    if (std::fabs(value) >= 1e15) {
        std::snprintf(buf, sizeof buf, "%.15g", value);
        return QString::fromLatin1(buf);
    }
    // At most 15 significant digits and 10 decimals: what a subtraction leaves behind in the last
    // bits (1000.3 - 1000 is 0.29999999999995453) is not part of the amount, and a tiny remainder
    // must not come out with an exponent.
    const double magnitude = std::fabs(value);
    // Example: 487.5 has 3 whole digits and gets 12 decimals, "487.500000000000", trimmed to
    // "487.5"; a value below 1 counts one whole digit and gets 10 decimals.
    const int wholeDigits = magnitude < 1 ? 1 : int(std::floor(std::log10(magnitude))) + 1;
    const int decimals = std::clamp(15 - wholeDigits, 0, 10);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    QString text = QString::fromLatin1(buf);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A tiny negative such as -1e-11 prints as "-0.0000000000", trims to "-0" and ends here as
    // "0".
    if (text == QStringLiteral("-0"))
        return QStringLiteral("0");
    return text;
}

qint64 wholePart(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The 1e-9 nudge lets 2.9999999999 from binary rounding count as 3; -2.5 still gives -3.
    const double f = std::floor(value + 1e-9);
    // Clamped to ±9e15 so the cast to qint64 cannot overflow.
    if (f > 9e15)
        return qint64(9e15);
    if (f < -9e15)
        return qint64(-9e15);
    return qint64(f);
}

qint64 daysBetween(const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    return from.daysTo(to);
}

bool isBelow(double a, double b)
{
    // a must lie below b by more than 1e-7: isBelow(0.99999999, 1) is false.
    return b - a > 1e-7;
}

bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= 1e-7;
}

bool isTypedAmount(const QString& text)
{
    // Up to 12 whole digits with an optional point and up to 6 decimals ("12." passes), or a point
    // and 1 to 6 decimals; "." alone fails.
    static const QRegularExpression amount(QStringLiteral("^([0-9]{1,12}(\\.[0-9]{0,6})?|\\.[0-9]{1,6})$"));
    return amount.match(text).hasMatch();
}

QString typedAmountProblem(const QString& text, const QString& field)
{
    return isTypedAmount(text) ? QString() : field + QStringLiteral("必须是不小于0的数字");
}

std::optional<double> typedNumber(const QString& text, TypedRange range)
{
    // Only NonZero takes a minus sign; "-" alone leaves no digits and "--5" leaves "-5", both
    // refused by isTypedAmount.
    const bool negative = range == TypedRange::NonZero && text.startsWith(QLatin1Char('-'));
    const QString digits = negative ? text.mid(1) : text;
    if (!isTypedAmount(digits))
        return std::nullopt;
    const double value = negative ? -digits.toDouble() : digits.toDouble();
    // A point followed only by zeros still counts as whole: "5.0" passes the whole-number ranges.
    const bool whole = digits.indexOf(QLatin1Char('.')) < 0 || value == std::floor(value);
    switch (range) {
    case TypedRange::AtLeastZero:
        return value;
    case TypedRange::AboveZero:
        return value > 0 ? std::optional<double>(value) : std::nullopt;
    case TypedRange::WholeAtLeastZero:
        return whole ? std::optional<double>(value) : std::nullopt;
    case TypedRange::WholeAboveZero:
        return whole && value > 0 ? std::optional<double>(value) : std::nullopt;
    case TypedRange::Factor:
        return value > 0 && value <= 1 ? std::optional<double>(value) : std::nullopt;
    case TypedRange::NonZero:
        return value != 0 ? std::optional<double>(value) : std::nullopt;
    }
    return std::nullopt;
}

QString typedNumberProblem(const QString& text, const QString& field, TypedRange range)
{
    if (typedNumber(text, range))
        return {};
    switch (range) {
    case TypedRange::AtLeastZero:
        return field + QStringLiteral("必须是不小于0的数字");
    case TypedRange::AboveZero:
        return field + QStringLiteral("必须是大于0的数字");
    case TypedRange::WholeAtLeastZero:
        return field + QStringLiteral("必须是不小于0的整数");
    case TypedRange::WholeAboveZero:
        return field + QStringLiteral("必须是大于0的整数");
    case TypedRange::Factor:
        return field + QStringLiteral("必须是大于0且不大于1的数字");
    case TypedRange::NonZero:
        return field + QStringLiteral("必须是不为0的数字");
    }
    return {};
}

} // namespace tw
