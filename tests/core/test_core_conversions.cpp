// The stored forms of dates, times and numbers, both ways.

#include "platform/core/Conversions.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace tw;

class TestConversions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a date with both stored forms: the dash stamp without leading zeros, and the
    // long form with 年, 月 and 日.
    void dateAndTimeStamps_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("dayStamp");
        QTest::addColumn<QString>("longDate");
        QTest::newRow("no leading zeros") << QDate(2014, 10, 9) << "2014-10-9"
                                          << "2014年10月9日";
        QTest::newRow("single digits") << QDate(2015, 3, 1) << "2015-3-1"
                                       << "2015年3月1日";
        QTest::newRow("two digits") << QDate(2014, 12, 31) << "2014-12-31"
                                    << "2014年12月31日";
        QTest::newRow("leap day") << QDate(2016, 2, 29) << "2016-2-29"
                                  << "2016年2月29日";
    }
    void dateAndTimeStamps()
    {
        QFETCH(QDate, date);
        QFETCH(QString, dayStamp);
        QFETCH(QString, longDate);
        // Both directions are checked, so each form must also parse back to the same date.
        QCOMPARE(tw::dayStamp(date), dayStamp);
        QCOMPARE(longDateText(date), longDate);
        QCOMPARE(tw::textToDate(dayStamp), date);
        QCOMPARE(tw::textToDate(longDate), date);
    }

    void clockStamps_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        // Hour and minute are written without leading zeros, and seconds are dropped, not rounded:
        // 10:00:59 gives "10:0".
        QTest::newRow("9:05") << QTime(9, 5) << "9:5";
        QTest::newRow("midnight") << QTime(0, 0) << "0:0";
        QTest::newRow("10:00") << QTime(10, 0, 59) << "10:0";
        QTest::newRow("23:59") << QTime(23, 59) << "23:59";
    }
    void clockStamps()
    {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        QCOMPARE(clockStamp(time), text);
    }

    // Every day of three decades comes back from both stored forms.
    void everyDayRoundTrips()
    {
        // Covers every day from 2000-01-01 to 2030-12-31, including the leap day of 2000 and every
        // month end. QFAIL stops at the first date that fails and prints it in ISO form.
        for (QDate d(2000, 1, 1); d <= QDate(2030, 12, 31); d = d.addDays(1)) {
            if (tw::textToDate(tw::dayStamp(d)) != d || tw::textToDate(longDateText(d)) != d)
                QFAIL(qPrintable(d.toString(Qt::ISODate)));
        }
    }

    void textToDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        // An invalid QDate is expected for every text that is not a complete, valid date.
        const QDate none;
        QTest::newRow("day stamp") << "2014-10-9" << QDate(2014, 10, 9);
        QTest::newRow("long date") << "2014年10月19日" << QDate(2014, 10, 19);
        // Leading zeros are accepted when reading, though dayStamp never writes them.
        QTest::newRow("leading zeros") << "2014-03-09" << QDate(2014, 3, 9);
        // Whatever follows a blank is ignored. Text glued to the day, as in "text behind", is
        // refused.
        QTest::newRow("a time after a blank") << "2014-10-9 10:05" << QDate(2014, 10, 9);
        QTest::newRow("blanks around") << "  2015-3-9 " << QDate(2015, 3, 9);
        QTest::newRow("empty") << "" << none;
        QTest::newRow("blank") << " " << none;
        QTest::newRow("garbage") << "abc" << none;
        // A run of digits without separators is refused, as are calendar-invalid dates and year 0.
        QTest::newRow("a number") << "20141009" << none;
        QTest::newRow("30 February") << "2014-2-30" << none;
        QTest::newRow("29 February, no leap year") << "2015-2-29" << none;
        QTest::newRow("month 13") << "2014-13-1" << none;
        QTest::newRow("day 0") << "2014-10-0" << none;
        QTest::newRow("year 0") << "0-1-1" << none;
        QTest::newRow("no day") << "2014-10" << none;
        QTest::newRow("no 日") << "2014年10月19" << none;
        QTest::newRow("mixed separators") << "2014年10-19" << none;
        QTest::newRow("text behind") << "2014-10-9x" << none;
        QTest::newRow("negative") << "-2014-1-1" << none;
        // Numbers too large for an integer must give no date rather than wrap. 4294967297 is 2^32
        // + 1, which would become month 1 if cut to 32 bits.
        QTest::newRow("huge year") << "99999999999999999999-1-1" << none;
        QTest::newRow("huge day") << "2014-1-99999999999" << none;
        QTest::newRow("huge month") << "2014-4294967297-1" << none;
        // Only ASCII digits count.
        QTest::newRow("full-width digits") << "２０１４-10-9" << none;
    }
    void textToDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(tw::textToDate(text), date);
    }

    void textToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        // The number is read from the start and stops at the first character that cannot continue
        // it. "30天" stops at 天, "2/5" at the slash, and "1,000" at the comma, giving 1.
        QTest::newRow("days") << "30天" << 30.0;
        QTest::newRow("fraction") << "2/5" << 2.0;
        QTest::newRow("yuan sign first") << "￥5" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        // Leading blanks and tabs are skipped here, unlike typedNumber, which refuses " 20".
        QTest::newRow("leading blank") << " 5" << 5.0;
        QTest::newRow("leading tab") << "\t7" << 7.0;
        QTest::newRow("negative decimal") << "-3.5" << -3.5;
        QTest::newRow("plus") << "+7" << 7.0;
        QTest::newRow("unit behind") << "12.5元" << 12.5;
        QTest::newRow("no whole part") << ".5" << 0.5;
        QTest::newRow("trailing point") << "5." << 5.0;
        QTest::newRow("thousands separator") << "1,000" << 1.0;
        // An exponent with digits is read. A bare e is left off, so "2e" gives 2.
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("bare e") << "2e" << 2.0;
        QTest::newRow("largest") << "1e308" << 1e308;
        // A value that overflows to infinity gives 0, never inf, as the isfinite check demands.
        // 1e308 is still within double range and is kept.
        QTest::newRow("too large") << "1e999" << 0.0;
        QTest::newRow("too large negative") << "-1e999" << 0.0;
        QTest::newRow("long exponent") << "1e99999999999999" << 0.0;
        // Twenty nines is beyond qint64 but read as a double, rounding to 1e20.
        QTest::newRow("many digits") << "99999999999999999999" << 1e20;
        // "0x10" reads only its leading 0. "nan" and "inf" start with no digit and give 0.
        QTest::newRow("hex") << "0x10" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        QTest::newRow("inf") << "inf" << 0.0;
        QTest::newRow("only a sign") << "-" << 0.0;
        QTest::newRow("two signs") << "--1" << 0.0;
        QTest::newRow("full-width digits") << "１２" << 0.0;
        QTest::newRow("words") << "十" << 0.0;
        // Minus zero must come out as plain 0 with its sign cleared.
        QTest::newRow("minus zero") << "-0" << 0.0;
    }
    void textToNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        const double value = tw::textToNumber(text);
        QVERIFY(std::isfinite(value));
        QCOMPARE(value, number);
        // signbit is true for -0.0, which still compares equal to 0, so the QCOMPARE above would
        // let it through.
        QVERIFY2(!std::signbit(value) || value != 0, "a negative zero would be written as -0");
        // the same number from the bytes a table field holds
        const QByteArray utf8 = text.toUtf8();
        const double fromBytes = tw::utf8ToNumber(utf8);
        QCOMPARE(fromBytes, number);
        QVERIFY(!std::signbit(fromBytes) || fromBytes != 0);
    }

    void moneyToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        // One leading ￥ is dropped and a number is read from the rest. With "￥￥5" the second sign
        // stays in front, no digit leads, and the result is 0.
        QTest::newRow("money") << "￥5" << 5.0;
        QTest::newRow("decimal money") << "￥487.5" << 487.5;
        QTest::newRow("negative money") << "￥-3.5" << -3.5;
        QTest::newRow("plain number") << "12" << 12.0;
        QTest::newRow("only the sign") << "￥" << 0.0;
        QTest::newRow("only the first sign goes") << "￥￥5" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }
    void moneyToNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        QCOMPARE(tw::moneyToNumber(text), number);
    }

    void numberToText_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        // The shortest text that names the amount: no trailing zeros and no exponent.
        QTest::newRow("whole") << 10.0 << "10";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("one decimal") << 487.5 << "487.5";
        QTest::newRow("below one") << 0.8 << "0.8";
        QTest::newRow("cents") << 0.01 << "0.01";
        QTest::newRow("negative") << -3.5 << "-3.5";
        // Sums that miss the decimal in the last bits must print as the intended decimal: 0.1 +
        // 0.2 is 0.30000000000000004 yet gives "0.3".
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.3";
        QTest::newRow("0.7 + 0.1") << 0.7 + 0.1 << "0.8";
        QTest::newRow("1.1 * 3") << 1.1 * 3 << "3.3";
        QTest::newRow("large amount") << 1234567.89 << "1234567.89";
        QTest::newRow("a million") << 1e6 << "1000000";
        QTest::newRow("hundred million") << 99999999.99 << "99999999.99";
        QTest::newRow("ten figures and a half") << 12345678901.5 << "12345678901.5";
        QTest::newRow("small") << 0.00001 << "0.00001";
        // 12.99 * 0.85 is 11.0415 in decimal, and all four places are kept, so the output is not
        // cut to cents.
        QTest::newRow("discount") << 12.99 * 0.85 << "11.0415";
        // what a subtraction leaves in the last bits is no part of the amount
        QTest::newRow("balance after a large charge") << 1000.3 - 1000 << "0.3";
        // 0.3 - 0.1 - 0.2 is about -2.8e-17, and must print "0", neither "-0" nor an exponent
        // form.
        QTest::newRow("balance used up") << 0.3 - 0.1 - 0.2 << "0";
        QTest::newRow("rent of a returned card") << 100.1 - 100 << "0.1";
        // Infinity and NaN both print as 0.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0";
    }
    void numberToText()
    {
        QFETCH(double, number);
        QFETCH(QString, text);
        QCOMPARE(tw::numberToText(number), text);
    }

    // Every amount of cents up to a thousand yuan is written without an exponent and reads back.
    void amountsRoundTrip()
    {
        // 200001 amounts from -1000.00 to 1000.00. Each must print without an 'e' and read back
        // within the 1e-7 tolerance shown in decimalComparisons.
        for (int cents = -100000; cents <= 100000; ++cents) {
            const double amount = cents / 100.0;
            const QString text = tw::numberToText(amount);
            if (text.contains(QLatin1Char('e')) || !nearlyEqual(tw::textToNumber(text), amount))
                QFAIL(qPrintable(text));
        }
    }

    void wholePart_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<qint64>("whole");
        // Rounding noise is absorbed before taking the whole part. 0.1*3*10 is 3.0000000000000004
        // and gives 3, and 0.7+0.1+0.2 is 0.9999999999999999 and gives 1, not 0.
        QTest::newRow("fraction") << 2.9 << qint64(2);
        QTest::newRow("whole") << 3.0 << qint64(3);
        QTest::newRow("half") << 7.5 << qint64(7);
        QTest::newRow("noise above") << 0.1 * 3 * 10 << qint64(3);
        QTest::newRow("noise below") << 0.7 + 0.1 + 0.2 << qint64(1);
        // -0.5 gives -1, so the result rounds down, not toward zero.
        QTest::newRow("negative rounds down") << -0.5 << qint64(-1);
        QTest::newRow("zero") << 0.0 << qint64(0);
        // Huge values are clamped to plus or minus 9e15, and NaN gives 0.
        QTest::newRow("huge") << 1e300 << qint64(9e15);
        QTest::newRow("huge negative") << -1e300 << qint64(-9e15);
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
    }
    void wholePart()
    {
        QFETCH(double, number);
        QFETCH(qint64, whole);
        QCOMPARE(tw::wholePart(number), whole);
    }

    void daysBetween_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<qint64>("days");
        // The count is in calendar days from the first date to the second: 9 to 12 March is 3, and
        // the reverse is -3.
        QTest::newRow("rented 2015-3-9, today 12 March")
            << QDate(2015, 3, 9) << QDate(2015, 3, 12) << qint64(3);
        QTest::newRow("same day") << QDate(2015, 3, 9) << QDate(2015, 3, 9) << qint64(0);
        QTest::newRow("backwards") << QDate(2015, 3, 12) << QDate(2015, 3, 9) << qint64(-3);
        QTest::newRow("over the new year") << QDate(2014, 12, 31) << QDate(2015, 1, 1) << qint64(1);
        QTest::newRow("over a leap day") << QDate(2016, 2, 28) << QDate(2016, 3, 1) << qint64(2);
        QTest::newRow("a year") << QDate(2014, 10, 9) << QDate(2015, 10, 9) << qint64(365);
        // An invalid date gives 0 rather than a huge difference.
        QTest::newRow("no date") << QDate() << QDate(2015, 3, 9) << qint64(0);
    }
    void daysBetween()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(qint64, days);
        QCOMPARE(tw::daysBetween(from, to), days);
    }

    // The rental date comes from its stored text; the time of day plays no part.
    void daysFromAStoredDate()
    {
        QCOMPARE(tw::daysBetween(tw::textToDate(QStringLiteral("2015-3-9")), QDate(2015, 3, 12)), qint64(3));
        QCOMPARE(tw::daysBetween(tw::textToDate(QStringLiteral("2015年3月9日")), QDate(2015, 3, 12)),
                 qint64(3));
        // textToDate drops the time after the blank, so 23:59 on the 9th to the 10th is still one
        // day.
        QCOMPARE(tw::daysBetween(tw::textToDate(QStringLiteral("2015-3-9 23:59")), QDate(2015, 3, 10)),
                 qint64(1));
    }

    void decimalComparisons_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("equal");
        // isBelow holds only when a is lower by more than 1e-7, and nearlyEqual holds within it.
        // 5e-8 below counts as equal, and 2e-7 below counts as below.
        QTest::newRow("clearly below") << 10.0 << 10.5 << true << false;
        QTest::newRow("above") << 10.5 << 10.0 << false << false;
        QTest::newRow("sum noise") << 0.1 + 0.2 << 0.3 << false << true;
        QTest::newRow("within 1e-7") << 10.5 - 5e-8 << 10.5 << false << true;
        QTest::newRow("beyond 1e-7") << 10.5 - 2e-7 << 10.5 << true << false;
    }
    void decimalComparisons()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(bool, below);
        QFETCH(bool, equal);
        QCOMPARE(isBelow(a, b), below);
        QCOMPARE(nearlyEqual(a, b), equal);
    }

    // What a person types into a number box: taken only when it is a plain number of the box's
    // range, refused with the field's name otherwise.
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("problem");
        // TypedRange goes into an int column and is cast back in typedNumbers.
        const auto row = [](const char* name, const char* text, TypedRange range, bool taken, double value,
                            const char* problem) {
            QTest::newRow(name) << QString::fromUtf8(text) << int(range) << taken << value
                                << QString::fromUtf8(problem);
        };
        // Unlike textToNumber, the whole text must be a plain decimal, so leading spaces and
        // exponents are refused.
        row("amount", "20", TypedRange::AboveZero, true, 20, "");
        row("amount with cents", "19.5", TypedRange::AboveZero, true, 19.5, "");
        // The problem text is built from the field name passed in, here 金额, and its wording
        // depends on the range.
        row("empty", "", TypedRange::AboveZero, false, 0, "金额必须是大于0的数字");
        row("letters", "abc", TypedRange::AboveZero, false, 0, "金额必须是大于0的数字");
        row("zero above zero", "0", TypedRange::AboveZero, false, 0, "金额必须是大于0的数字");
        row("negative above zero", "-20", TypedRange::AboveZero, false, 0, "金额必须是大于0的数字");
        row("spaces", " 20", TypedRange::AboveZero, false, 0, "金额必须是大于0的数字");
        row("exponent", "1e3", TypedRange::AtLeastZero, false, 0, "金额必须是不小于0的数字");
        row("zero at least zero", "0", TypedRange::AtLeastZero, true, 0, "");
        row("whole", "5", TypedRange::WholeAboveZero, true, 5, "");
        // "5.0" counts as whole, while "2.5" does not.
        row("whole with point zero", "5.0", TypedRange::WholeAboveZero, true, 5, "");
        row("fraction not whole", "2.5", TypedRange::WholeAboveZero, false, 0, "金额必须是大于0的整数");
        row("zero whole", "0", TypedRange::WholeAtLeastZero, true, 0, "");
        row("zero not above", "0", TypedRange::WholeAboveZero, false, 0, "金额必须是大于0的整数");
        row("factor", "0.95", TypedRange::Factor, true, 0.95, "");
        row("factor one", "1", TypedRange::Factor, true, 1, "");
        row("factor above one", "1.2", TypedRange::Factor, false, 0, "金额必须是大于0且不大于1的数字");
        row("factor zero", "0", TypedRange::Factor, false, 0, "金额必须是大于0且不大于1的数字");
        // NonZero takes negative values but refuses 0, -0 and texts that hold only signs.
        row("deduction", "-20", TypedRange::NonZero, true, -20, "");
        row("non-zero positive", "20", TypedRange::NonZero, true, 20, "");
        row("non-zero zero", "0", TypedRange::NonZero, false, 0, "金额必须是不为0的数字");
        row("negative zero", "-0", TypedRange::NonZero, false, 0, "金额必须是不为0的数字");
        row("lone minus", "-", TypedRange::NonZero, false, 0, "金额必须是不为0的数字");
        row("double minus", "--5", TypedRange::NonZero, false, 0, "金额必须是不为0的数字");
    }
    void typedNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, range);
        QFETCH(bool, taken);
        QFETCH(double, value);
        QFETCH(QString, problem);
        // Across the rows, typedNumber gives no value exactly when typedNumberProblem gives a
        // message. The value is compared only when one is taken.
        const std::optional<double> number = typedNumber(text, TypedRange(range));
        QCOMPARE(number.has_value(), taken);
        if (taken)
            QCOMPARE(*number, value);
        QCOMPARE(typedNumberProblem(text, QStringLiteral("金额"), TypedRange(range)), problem);
    }
};

QTEST_GUILESS_MAIN(TestConversions)
#include "test_core_conversions.moc"
