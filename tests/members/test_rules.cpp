/*
 * Table-driven checks of the member helpers that need only dates and text: the expiry caption and
 * expired state computed from an issue date and a count of days, the proposed name, and the
 * days-out text.
 */
#include "members/core/MemberCards.h"

#include <QTest>

using namespace tw;

// The members' rules that need no shop; those that read and write the tables are in test_core.cpp.
class TestMembersRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expiry_data()
    {
        QTest::addColumn<QDate>("issued");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("expired");
        const QDate oct19(2014, 10, 19);
        // Issued 2014-10-19 with 30 days, the card expires on 2014-11-18, and it counts as expired
        // from that day on.
        QTest::newRow("day before expiry")
            << oct19 << "30" << QDate(2014, 11, 17) << "到期日:2014年11月18日" << false;
        QTest::newRow("expiry day") << oct19 << "30" << QDate(2014, 11, 18) << "到期日:2014年11月18日"
                                    << true;
        QTest::newRow("after renewal by 60")
            << oct19 << "90" << QDate(2014, 11, 18) << "到期日:2015年1月17日" << false;
        // Days that are not a number count as 0, so the card expires on its issue day and is
        // already expired that day.
        QTest::newRow("days no number") << oct19 << "abc" << oct19 << "到期日:2014年10月19日" << true;
        QTest::newRow("issued in the future")
            << oct19 << "0" << QDate(2014, 10, 1) << "到期日:2014年10月19日" << false;
        // A day count too large for a date gives a caption with no date, and the card is not
        // expired.
        QTest::newRow("absurd days") << oct19 << "1e300" << oct19 << "到期日:" << false;
    }
    void expiry()
    {
        QFETCH(QDate, issued);
        QFETCH(QString, days);
        QFETCH(QDate, today);
        QFETCH(QString, caption);
        QFETCH(bool, expired);
        QCOMPARE(expiryCaption(issued, days), caption);
        QCOMPARE(isExpired(issued, days, today), expired);
    }

    void proposedNameAndDaysOut()
    {
        // Hour and minute are appended without zero padding: 14:07 gives 147.
        QCOMPARE(proposedName(QStringLiteral("张三"), QTime(14, 7)), QStringLiteral("张三147"));
        QCOMPARE(proposedName(QString(), QTime(9, 5)), QStringLiteral("95"));
        QCOMPARE(proposedName(QStringLiteral("李四"), QTime(0, 0)), QStringLiteral("李四00"));
        const QDate today(2015, 3, 9);
        QCOMPARE(daysOutText(QStringLiteral("2015-3-9"), today), QStringLiteral("今天"));
        // 2015-2-27 to 2015-3-9 is 10 days, as February 2015 has 28 days.
        QCOMPARE(daysOutText(QStringLiteral("2015-2-27"), today), QStringLiteral("10天"));
    }
};

QTEST_GUILESS_MAIN(TestMembersRules)
#include "test_rules.moc"
