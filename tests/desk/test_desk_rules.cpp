/*
 * Data-driven Qt tests for the counter's pure rule functions: rent-day counting, overdue and alarm
 * comparisons, card expiry, rent limits, the rental record and the charge on return. Each `_data`
 * slot declares columns and named rows, and its partner slot fetches them with QFETCH under the
 * same names and types. Every case pins "today" to a fixed date, so the results do not depend on
 * the clock. The shared-expiry test feeds one stored issue date and day count to the desk,
 * card-window and member-list functions and requires all three to agree.
 */
#include "desk/core/DeskRules.h"
#include "main/core/ListRules.h"
#include "members/core/MemberCards.h"
#include "platform/core/Conversions.h"

#include <QTest>

using namespace tw;

using Journal = QList<std::pair<QString, QString>>;
// The Journal column of `charges_data` needs this registration, or `addColumn<Journal>` and
// `QFETCH(Journal, …)` will not compile.
Q_DECLARE_METATYPE(Journal)

class TestDeskRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // All rows count to 2014-10-09. Any date on or after today, and an invalid date, are clamped
    // up to one day.
    void rentDaysAreAtLeastOne_data()
    {
        QTest::addColumn<QDate>("rented");
        QTest::addColumn<qint64>("days");
        const QDate today(2014, 10, 9);
        QTest::newRow("same day") << today << qint64(1);
        QTest::newRow("next day") << today.addDays(-1) << qint64(1);
        QTest::newRow("two days") << today.addDays(-2) << qint64(2);
        // This is a plain day difference. It is 2 days to 1 January plus 281 to 9 October, so 283,
        // with nothing added on top of the one-day floor.
        QTest::newRow("over a year end") << QDate(2013, 12, 30) << qint64(283);
        QTest::newRow("rented in the future (clock set back)") << today.addDays(3) << qint64(1);
        QTest::newRow("no date") << QDate() << qint64(1);
    }
    void rentDaysAreAtLeastOne()
    {
        QFETCH(QDate, rented);
        QFETCH(qint64, days);
        QCOMPARE(rentDays(rented, QDate(2014, 10, 9)), days);
    }

    // Overdue means strictly more days out than the alarm. An alarm of 0 is still a threshold, so
    // one day out is already overdue.
    void thresholds_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<double>("alarm");
        QTest::addColumn<bool>("overdue");
        QTest::newRow("exactly the alarm") << 5 << 5.0 << false;
        QTest::newRow("one day more") << 6 << 5.0 << true;
        QTest::newRow("no alarm set, today") << 0 << 0.0 << false;
        QTest::newRow("no alarm set, yesterday") << 1 << 0.0 << true;
    }
    void thresholds()
    {
        QFETCH(int, daysAgo);
        QFETCH(double, alarm);
        QFETCH(bool, overdue);
        const QDate today(2014, 10, 9);
        // `daysAgo` is subtracted from today, so row "one day more" rents on 2014-10-03.
        QCOMPARE(isOverdue(today.addDays(-daysAgo), today, alarm), overdue);
    }

    // Equal values are not below the alarm, even when one is a sum like 0.1 + 0.2 that differs
    // from 0.3 only in its last bits. 9.99 against 10 is below.
    void belowAlarmToleratesRounding()
    {
        QVERIFY(!belowAlarm(10, 10));
        QVERIFY(!belowAlarm(0.1 + 0.2, 0.3));
        QVERIFY(belowAlarm(9.99, 10));
        QVERIFY(!belowAlarm(10.01, 10));
    }

    void cardValidity_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("valid");
        // issued 2014-10-19 with 30 days: expires 2014-11-18
        QTest::newRow("issue day") << QDate(2014, 10, 19) << true;
        QTest::newRow("day before expiry") << QDate(2014, 11, 17) << true;
        // The expiry day itself is the first day the card is invalid. Validity holds only while
        // today is before the computed expiry.
        QTest::newRow("expiry day") << QDate(2014, 11, 18) << false;
        QTest::newRow("after expiry") << QDate(2015, 1, 1) << false;
    }
    void cardValidity()
    {
        QFETCH(QDate, today);
        QFETCH(bool, valid);
        QCOMPARE(cardExpiryDate(QDate(2014, 10, 19), 30), QDate(2014, 11, 18));
        QCOMPARE(cardStillValid(QDate(2014, 10, 19), 30, today), valid);
    }

    // One expiry rule for the desk, the card window and the member list: a stored issue date that
    // cannot be read leaves the card no rentable day.
    void expiryRuleIsShared_data()
    {
        QTest::addColumn<QString>("issued"); // `people` field 12 as stored
        QTest::addColumn<QString>("days");   // `people` field 9
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("expired");       // desk and card window
        QTest::addColumn<QString>("listColumn"); // the member list's "到期日期"
        const QString oct19 = QStringLiteral("2014年10月19日");
        const QString nov18 = QStringLiteral("2014年11月18日");
        const QString gone = QStringLiteral("已到期");
        QTest::newRow("issue day") << oct19 << "30" << QDate(2014, 10, 19) << false << nov18;
        QTest::newRow("day before expiry") << oct19 << "30" << QDate(2014, 11, 17) << false << nov18;
        // The list shows the date on the last day (R = 0); the desk no longer rents then.
        QTest::newRow("expiry day") << oct19 << "30" << QDate(2014, 11, 18) << true << nov18;
        QTest::newRow("day after expiry") << oct19 << "30" << QDate(2014, 11, 19) << true << gone;
        // The issue date may also be stored as an unpadded day stamp, with or without a time. Both
        // parse to 19 October and give the same expiry.
        QTest::newRow("day stamp") << "2014-10-19"
                                   << "30" << QDate(2014, 11, 17) << false << nov18;
        QTest::newRow("date with a time") << "2014-10-19 9:05"
                                          << "30" << QDate(2014, 11, 17) << false << nov18;
        // Empty days leave the expiry on the issue date itself. The card is expired that same day,
        // and the list shows the issue date in long form.
        QTest::newRow("no days") << oct19 << "" << QDate(2014, 10, 19) << true
                                 << longDateText(QDate(2014, 10, 19));
        // Empty, blank, non-date, digits-only, month-only and impossible dates are all unreadable.
        // Every layer treats them as expired, and the list shows "已到期".
        QTest::newRow("empty date") << ""
                                    << "30" << QDate(2014, 10, 19) << true << gone;
        QTest::newRow("blank date") << "   "
                                    << "30" << QDate(2014, 10, 19) << true << gone;
        QTest::newRow("garbage date") << "不是日期"
                                      << "30" << QDate(2014, 10, 19) << true << gone;
        QTest::newRow("number only") << "20141019"
                                     << "30" << QDate(2014, 10, 19) << true << gone;
        QTest::newRow("month only") << "2014年10月"
                                    << "30" << QDate(2014, 10, 19) << true << gone;
        QTest::newRow("no such day") << "2014年2月30日"
                                     << "30" << QDate(2014, 2, 1) << true << gone;
        // Not even an enormous day count makes an unreadable issue date valid.
        QTest::newRow("garbage date, endless days") << "??"
                                                    << "1e300" << QDate(2014, 10, 19) << true << gone;
    }
    void expiryRuleIsShared()
    {
        QFETCH(QString, issued);
        QFETCH(QString, days);
        QFETCH(QDate, today);
        QFETCH(bool, expired);
        QFETCH(QString, listColumn);
        // The desk and the card window get a date already parsed by `textToDate`. The list
        // functions take the raw stored text and must parse it the same way.
        const QDate issueDate = textToDate(issued);
        QCOMPARE(cardStillValid(issueDate, textToNumber(days), today), !expired); // desk
        QCOMPARE(isExpired(issueDate, days, today), expired);                     // card window
        QCOMPARE(expiryText(days, issued, today), listColumn);                    // member list
        // The expired-members filter must include every expired row. It may also include rows that
        // are only close to expiry.
        QVERIFY(nearlyExpired(days, issued, today) || !expired);                  // "已到期会员"
    }

    void cardExpiryOfNonsense()
    {
        // An invalid issue date gives an invalid expiry. An absurd day count still yields a valid
        // date rather than breaking it.
        QVERIFY(!cardExpiryDate(QDate(), 30).isValid());
        QVERIFY(cardExpiryDate(QDate(2014, 10, 19), 1e300).isValid());
        QVERIFY(!cardStillValid(QDate(2014, 10, 19), 0, QDate(2014, 10, 19)));
    }

    // The limits are 3 books and a total of 100, fixed in `limits`. Reaching a limit exactly is
    // allowed, and only going past it is refused.
    void limits_data()
    {
        QTest::addColumn<double>("books");
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("expected");
        QTest::newRow("third of three") << 3.0 << 90.0 << int(RentLimit::Allowed);
        QTest::newRow("fourth of three") << 4.0 << 90.0 << int(RentLimit::TooManyBooks);
        QTest::newRow("total exactly the limit") << 1.0 << 100.0 << int(RentLimit::Allowed);
        QTest::newRow("total above the limit") << 1.0 << 100.5 << int(RentLimit::OverTotalPrice);
        // When both limits are broken, the book count is reported, not the price.
        QTest::newRow("both over: books first") << 4.0 << 200.0 << int(RentLimit::TooManyBooks);
        // A sum of cents that lands on 100 only up to rounding must not count as over the limit.
        QTest::newRow("sums of cents at the limit") << 1.0 << 0.1 + 0.2 + 99.7 << int(RentLimit::Allowed);
    }
    void limits()
    {
        QFETCH(double, books);
        QFETCH(double, total);
        QFETCH(int, expected);
        // The result is compared as int because the column stores the enum cast to int.
        QCOMPARE(int(checkRentLimits(books, 3, total, 100)), expected);
    }

    // The book row goes in as barcode, title, code, stock, price, kind and daily rent. The record
    // reorders it: the stock is lowered by one, the price loses its "￥", and the daily rent keeps
    // it. Date and time are written unpadded ("2015-3-9", "9:5"). The record ends with damage "0",
    // charge "0" and status "未还".
    void rentalRecordFields()
    {
        const QStringList row{QStringLiteral("978"),  QStringLiteral("红楼梦"), QStringLiteral("HLM"),
                              QStringLiteral("4"),    QStringLiteral("￥37.5"), QStringLiteral("小说"),
                              QStringLiteral("￥1.5")};
        const QStringList rec =
            rentalRecord(row, {QStringLiteral("张三"), QStringLiteral("金卡"), QStringLiteral("110")},
                         QDateTime(QDate(2015, 3, 9), QTime(9, 5)));
        const QStringList expected{
            QStringLiteral("红楼梦"), QStringLiteral("978"),      QStringLiteral("HLM"),
            QStringLiteral("3"),      QStringLiteral("37.5"),     QStringLiteral("金卡"),
            QStringLiteral("张三"),   QStringLiteral("2015-3-9"), QStringLiteral("￥1.5"),
            QStringLiteral("110"),    QStringLiteral("9:5"),      QStringLiteral("待归还"),
            QStringLiteral("0"),      QStringLiteral("0"),        QStringLiteral("未还")};
        QCOMPARE(rec, expected);
    }

    void charges_data()
    {
        QTest::addColumn<bool>("byRent");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("rentCell");
        QTest::addColumn<QString>("charge");
        QTest::addColumn<double>("rent");
        QTest::addColumn<Journal>("journal");
        QTest::addColumn<QString>("message");
        const QString rentKind = QStringLiteral("日租金收入");
        const QString damageKind = QStringLiteral("损坏赔偿金");
        // With rent ticked, the charge is the daily rent times the days plus the damage. A damage
        // of "0" adds no journal entry in this case.
        QTest::newRow("rent 2 x 3 days")
            << true << QStringLiteral("0") << 3 << QStringLiteral("￥2") << QStringLiteral("6") << 6.0
            << Journal{{rentKind, QStringLiteral("6")}}
            << QStringLiteral("归还成功，共租借3天，日租金:￥2，合计:￥6\n\n损坏赔偿金:￥0，总计:￥6");
        // When there is damage, its journal entry comes before the rent entry.
        QTest::newRow("rent 2 x 3 days, damage 10")
            << true << QStringLiteral("10") << 3 << QStringLiteral("￥2") << QStringLiteral("16") << 6.0
            << Journal{{damageKind, QStringLiteral("10")}, {rentKind, QStringLiteral("6")}}
            << QStringLiteral("归还成功，共租借3天，日租金:￥2，合计:￥6\n\n损坏赔偿金:￥10，总计:￥16");
        QTest::newRow("rent 1.5 x 3 days")
            << true << QStringLiteral("0") << 3 << QStringLiteral("￥1.5") << QStringLiteral("4.5") << 4.5
            << Journal{{rentKind, QStringLiteral("4.5")}}
            << QStringLiteral("归还成功，共租借3天，日租金:￥1.5，合计:￥4.5\n\n损坏赔偿金:￥0，总计:￥4.5");
        // 1.1 times 3 is not exactly 3.3 in double. The texts must still read 3.3 and 3.4, with no
        // trailing digits.
        QTest::newRow("rent 1.1 x 3 days, damage 0.1: no float noise")
            << true << QStringLiteral("0.1") << 3 << QStringLiteral("￥1.1") << QStringLiteral("3.4") << 3.3
            << Journal{{damageKind, QStringLiteral("0.1")}, {rentKind, QStringLiteral("3.3")}}
            << QStringLiteral(
                   "归还成功，共租借3天，日租金:￥1.1，合计:￥3.3\n\n损坏赔偿金:￥0.1，总计:￥3.4");
        // A return on the rental day is billed as one day.
        QTest::newRow("returned on the rental day")
            << true << QStringLiteral("0") << 0 << QStringLiteral("￥2") << QStringLiteral("2") << 2.0
            << Journal{{rentKind, QStringLiteral("2")}}
            << QStringLiteral("归还成功，共租借1天，日租金:￥2，合计:￥2\n\n损坏赔偿金:￥0，总计:￥2");
        // With neither box ticked, the damage text, including its leading space, passes through
        // unchanged into the charge and the message. No journal entry is written.
        QTest::newRow("neither box") << false << QStringLiteral(" 0") << 3 << QStringLiteral("￥2")
                                     << QStringLiteral(" 0") << 0.0 << Journal{}
                                     << QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥ 0");
        QTest::newRow("damage 8 without rent")
            << false << QStringLiteral("8") << 3 << QStringLiteral("￥2") << QStringLiteral("8") << 0.0
            << Journal{{damageKind, QStringLiteral("8")}}
            << QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥8");
        // Without rent, a damage of "0" is still journalled, unlike the rent rows above.
        QTest::newRow("damage dialog closed without rent")
            << false << QStringLiteral("0") << 3 << QStringLiteral("￥2") << QStringLiteral("0") << 0.0
            << Journal{{damageKind, QStringLiteral("0")}}
            << QStringLiteral("归还成功，共租借3天，损坏赔偿金:￥0");
    }
    void charges()
    {
        QFETCH(bool, byRent);
        QFETCH(QString, damage);
        QFETCH(int, daysAgo);
        QFETCH(QString, rentCell);
        QFETCH(QString, charge);
        QFETCH(double, rent);
        QFETCH(Journal, journal);
        QFETCH(QString, message);
        const QDate today(2014, 10, 9);
        // The rental date is given in the unpadded day-stamp form that `rentalRecord` writes.
        const ReturnCharge c =
            returnCharge(byRent, damage, dayStampText(today.addDays(-daysAgo)), rentCell, today);
        QCOMPARE(c.charge, charge);
        QCOMPARE(c.rent, rent);
        // The damage text comes back exactly as given.
        QCOMPARE(c.damage, damage);
        QCOMPARE(c.journal, journal);
        QCOMPARE(c.message, message);
    }

private:
    // Builds the unpadded "2014-10-6" form from a date, matching the rental record's date field.
    static QString dayStampText(const QDate& d)
    {
        return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
    }
};

// These rules need no widgets, so the test runs on a core application.
QTEST_GUILESS_MAIN(TestDeskRules)
#include "test_desk_rules.moc"
