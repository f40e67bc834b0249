#include "members/core/MemberCards.h"
#include "store/ShopData.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace tw;

namespace {

// Makes every new record of a table fail to reach the disk, as a full disk would.
void refuseInserts(const QString& dir, const QString& alias)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QDir(dir).filePath(alias + QStringLiteral(".bbr")).toUtf8().constData(), &db),
             SQLITE_OK);
    const QByteArray sql =
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, "
                       "'disk full'); END;")
            .arg(alias)
            .toUtf8();
    QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QStringList member(const QString& name, const QString& id, const QString& balance,
                   const QString& days = QStringLiteral("30"))
{
    return {QStringLiteral("未借书"),
            name,
            QStringLiteral("男"),
            id,
            QStringLiteral("139"),
            QStringLiteral("金卡"),
            balance,
            QStringLiteral("20"),
            days,
            QStringLiteral("5"),
            QStringLiteral("300"),
            QStringLiteral("2014年10月19日"),
            QString(),
            QStringLiteral("0"),
            QStringLiteral("0.9")};
}

} // namespace

class TestMembersCore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordStore> m_store;

    RecordStore& use(const QString& alias)
    {
        m_store->selectTable(alias);
        m_store->openTable(alias + QStringLiteral(".bbr"));
        m_store->goFirst();
        return *m_store;
    }
    void append(const QString& alias, const QStringList& values) { use(alias).appendRecord(values); }
    QList<QStringList> records(const QString& alias, RecordStore& s)
    {
        s.selectTable(alias);
        s.openTable(alias + QStringLiteral(".bbr"));
        s.goFirst();
        QList<QStringList> out;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            QStringList fields;
            for (int f = 1; f <= findTable(alias)->fieldCount; ++f)
                fields << s.readField(f);
            out << fields;
            s.skip();
        }
        return out;
    }
    // What is on disk, read by a store of its own.
    QList<QStringList> onDisk(const QString& alias)
    {
        RecordStore fresh(m_dir->path());
        return records(alias, fresh);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QCOMPARE(createShopData(m_dir->path(), QStringLiteral("pw")), QString());
        m_store = std::make_unique<RecordStore>(m_dir->path());
    }
    void cleanup()
    {
        m_store.reset();
        m_dir.reset();
    }

    void expiry_data()
    {
        QTest::addColumn<QDate>("issued");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("expired");
        const QDate oct19(2014, 10, 19);
        QTest::newRow("day before expiry")
            << oct19 << "30" << QDate(2014, 11, 17) << "到期日:2014年11月18日" << false;
        QTest::newRow("expiry day") << oct19 << "30" << QDate(2014, 11, 18) << "到期日:2014年11月18日"
                                    << true;
        QTest::newRow("after renewal by 60")
            << oct19 << "90" << QDate(2014, 11, 18) << "到期日:2015年1月17日" << false;
        QTest::newRow("days no number") << oct19 << "abc" << oct19 << "到期日:2014年10月19日" << true;
        QTest::newRow("issued in the future")
            << oct19 << "0" << QDate(2014, 10, 1) << "到期日:2014年10月19日" << false;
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
        QCOMPARE(proposedName(QStringLiteral("张三"), QTime(14, 7)), QStringLiteral("张三147"));
        QCOMPARE(proposedName(QString(), QTime(9, 5)), QStringLiteral("95"));
        QCOMPARE(proposedName(QStringLiteral("李四"), QTime(0, 0)), QStringLiteral("李四00"));
        const QDate today(2015, 3, 9);
        QCOMPARE(daysOutText(QStringLiteral("2015-3-9"), today), QStringLiteral("今天"));
        QCOMPARE(daysOutText(QStringLiteral("2015-2-27"), today), QStringLiteral("10天"));
    }

    void positionKeepsTheHandedOverMember()
    {
        // Two records of one name (older data): the handed-over record is the one acted on.
        append(QStringLiteral("people"),
               member(QStringLiteral("王五"), QStringLiteral("1"), QStringLiteral("10")));
        append(QStringLiteral("people"),
               member(QStringLiteral("王五"), QStringLiteral("2"), QStringLiteral("20")));
        append(QStringLiteral("people"),
               member(QStringLiteral("赵六"), QStringLiteral("3"), QStringLiteral("30")));
        RecordStore& s = use(QStringLiteral("people"));
        s.skip();
        QVERIFY(positionOnMember(s, QStringLiteral("王五")));
        QCOMPARE(s.recordNumber(), 2);
        // Another window moved the cursor away: the member is found again by name.
        s.skip();
        QVERIFY(positionOnMember(s, QStringLiteral("王五")));
        QCOMPARE(s.recordNumber(), 1);
        QVERIFY(!positionOnMember(s, QStringLiteral("无此人")));
    }

    void issueWritesMemberAndJournal()
    {
        MemberCard card;
        card.name = QStringLiteral("张三");
        card.sex = QStringLiteral("女");
        card.idNumber = QStringLiteral("110");
        card.mobile = QStringLiteral("139");
        card.cardType = QStringLiteral("金卡");
        card.balance = QStringLiteral("500");
        card.deposit = QStringLiteral("50");
        card.rentableDays = QStringLiteral("30");
        card.maxBooks = QStringLiteral("5");
        card.maxLentValue = QStringLiteral("300");
        card.discount = QStringLiteral("0.8");
        card.issueDate = QDate(2014, 10, 19);
        card.dailyRent = true;
        issueCard(*m_store, card, QDate(2014, 10, 9));
        const QStringList expected{"未借书", "张三", "女",  "110", "139", "金卡",
                                   "500",    "50",   "30",  "5",   "300", "2014年10月19日",
                                   "",       "1",    "0.8", ""};
        QCOMPARE(onDisk(QStringLiteral("people")), QList<QStringList>{expected});
        QCOMPARE(onDisk(QStringLiteral("kalirun")),
                 QList<QStringList>{QStringList({"会员办卡", "张三", "女", "500", "139", "2014-10-9"})});
    }

    void failedJournalLeavesNoMoneyBehind()
    {
        append(QStringLiteral("people"),
               member(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("50")));
        refuseInserts(m_dir->path(), QStringLiteral("kalirun"));
        const QList<QStringList> before = onDisk(QStringLiteral("people"));

        MemberCard card;
        card.name = QStringLiteral("李四");
        card.cardType = QStringLiteral("金卡");
        card.idNumber = QStringLiteral("2");
        card.issueDate = QDate(2014, 10, 9);
        QVERIFY_THROWS_EXCEPTION(StoreError, issueCard(*m_store, card, QDate(2014, 10, 9)));

        QVERIFY(positionOnMember(*m_store, QStringLiteral("张三")));
        QVERIFY_THROWS_EXCEPTION(StoreError, topUpCard(*m_store, QStringLiteral("张三"), QStringLiteral("男"),
                                                       {}, QStringLiteral("100"), QDate(2014, 10, 9)));
        QVERIFY(positionOnMember(*m_store, QStringLiteral("张三")));
        QVERIFY_THROWS_EXCEPTION(StoreError, renewCard(*m_store, QStringLiteral("30"), QStringLiteral("60"),
                                                       QStringLiteral("100"), QStringLiteral("张三"), {}, {},
                                                       QDate(2014, 10, 9)));

        QCOMPARE(records(QStringLiteral("people"), *m_store), before);
        QCOMPARE(onDisk(QStringLiteral("people")), before);
        QVERIFY(onDisk(QStringLiteral("kalirun")).isEmpty());
    }

    void renewalArithmetic_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("shownDays");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("newBalance");
        QTest::addColumn<QString>("newDays");
        QTest::newRow("60 days for 100") << "500"
                                         << "30"
                                         << "60"
                                         << "100"
                                         << "400"
                                         << "90";
        QTest::newRow("custom item left as it is") << "500"
                                                   << "30"
                                                   << "可自定义随意填写"
                                                   << "100"
                                                   << "400"
                                                   << "30";
        QTest::newRow("balance goes negative") << "20"
                                               << "30"
                                               << "30"
                                               << "50"
                                               << "-30"
                                               << "60";
        QTest::newRow("amount no number") << "20"
                                          << "30"
                                          << "30"
                                          << "abc"
                                          << "20"
                                          << "60";
        QTest::newRow("decimals") << "10.5"
                                  << ""
                                  << "365"
                                  << "0.2"
                                  << "10.3"
                                  << "365";
    }
    void renewalArithmetic()
    {
        QFETCH(QString, balance);
        QFETCH(QString, shownDays);
        QFETCH(QString, added);
        QFETCH(QString, amount);
        QFETCH(QString, newBalance);
        QFETCH(QString, newDays);
        append(QStringLiteral("people"), member(QStringLiteral("张三"), QStringLiteral("1"), balance));
        QVERIFY(positionOnMember(*m_store, QStringLiteral("张三")));
        const RenewalResult r = renewCard(*m_store, shownDays, added, amount, QStringLiteral("张三"),
                                          QStringLiteral("男"), QStringLiteral("139"), QDate(2014, 12, 1));
        QCOMPARE(r.balance, newBalance);
        QCOMPARE(r.rentableDays, newDays);
        const QList<QStringList> people = onDisk(QStringLiteral("people"));
        QCOMPARE(people.at(0).at(6), newBalance);
        QCOMPARE(people.at(0).at(8), newDays);
        QCOMPARE(onDisk(QStringLiteral("kalirun")),
                 QList<QStringList>{QStringList({"会员续费", "张三", "男", amount, "139", "2014-12-1"})});
    }

    void journalRangeIncludesBothEnds()
    {
        const QStringList days{"2014-10-1", "2014-10-5", "2014-10-9", "2014-10-10", "bad", ""};
        for (int i = 0; i < days.size(); ++i)
            append(QStringLiteral("kalirun"), {QStringLiteral("会员续费"),
                                               QStringLiteral("m%1").arg(i),
                                               {},
                                               QString::number(i + 1),
                                               {},
                                               days.at(i)});
        const JournalRange range = journalInRange(*m_store, QDate(2014, 10, 5), QDate(2014, 10, 9));
        QCOMPARE(range.rows.size(), 2);
        QCOMPARE(range.rows.at(0), QStringList({"2014-10-5", "会员续费", "-", "￥2"}));
        QCOMPARE(range.rows.at(1), QStringList({"2014-10-9", "会员续费", "-", "￥3"}));
        QCOMPARE(rangeTotalText(range.total), QStringLiteral("合计:￥5"));

        const JournalRange none = journalInRange(*m_store, QDate(2015, 1, 1), QDate(2015, 1, 31));
        QVERIFY(none.rows.isEmpty());
        QCOMPARE(rangeTotalText(none.total), QStringLiteral("合计:￥0"));
    }
};

QTEST_GUILESS_MAIN(TestMembersCore)
#include "test_core.moc"
