#include "support/EngineShop.h"

#include "store/RecordStore.h"
#include "store/TableEngine.h"
#include "store/Tables.h"

#include <QRandomGenerator>
#include <QTest>

using namespace tw;
using namespace tw::test;

// The store's outward behaviour, row by row on both engines: table files in a data folder and a
// database on the PostgreSQL server. What is about the files themselves is in test_store_files.cpp.
class TestStore : public QObject
{
    Q_OBJECT

private:
    EngineShop m_shop;

    RecordStore& store() { return m_shop.store(); }
    RecordStore& use(const QString& alias) { return useTable(store(), alias); }
    void fill(const QString& alias, const QStringList& firstFields)
    {
        RecordStore& s = use(alias);
        for (const QString& v : firstFields)
            s.appendRecord({v});
    }
    QStringList column(const QString& alias, int field)
    {
        RecordStore& s = use(alias);
        QStringList out;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            out << s.readField(field);
            s.skip();
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase_data() { addEngineRows(); }
    void init() { TW_OPEN_ENGINE_SHOP(m_shop); }
    void cleanup() { m_shop.close(); }

    void emptyTable()
    {
        RecordStore& s = use(QStringLiteral("book"));
        QCOMPARE(s.recordCount(), 0);
        QVERIFY(s.atEnd());
        QVERIFY(!s.findNext([] { return true; }));
        QCOMPARE(s.sumWhere([&] { return 1.0; }), 0.0);
        QCOMPARE(s.countWhere([] { return true; }), 0);
        QCOMPARE(s.readField(1), QString());
    }

    void findNextStaysOnMatchAndEndsAfterLast()
    {
        fill(QStringLiteral("leixing"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
        RecordStore& s = use(QStringLiteral("leixing"));
        auto isA = [&] { return s.readField(1) == QStringLiteral("a"); };
        QVERIFY(s.findNext(isA));
        QCOMPARE(s.recordNumber(), 1);
        QVERIFY(s.findNext(isA)); // the current record matches again
        QCOMPARE(s.recordNumber(), 1);
        s.skip();
        QVERIFY(s.findNext(isA));
        QCOMPARE(s.recordNumber(), 3);
        s.skip();
        QVERIFY(!s.findNext(isA));
        QVERIFY(s.atEnd());
        QCOMPARE(s.readField(1), QString());
        // the fast exact-text form behaves the same
        s.goFirst();
        QVERIFY(s.findNext(1, QStringLiteral("b")));
        QCOMPARE(s.recordNumber(), 2);
        QVERIFY(!s.findNext(1, QStringLiteral("B")));
    }

    // On a table large enough for the exact-text search to jump between matches, every search finds
    // what a record-by-record scan finds, from any cursor, after appends, changes, a rolled-back
    // action and a bulk deletion.
    void exactSearchOnLargeTablesFollowsEveryChange()
    {
        RecordStore& s = use(QStringLiteral("borrow"));
        {
            StoreAction action(s);
            for (int i = 0; i < 3000; ++i) {
                QStringList r(15);
                r[0] = QStringLiteral("book%1").arg(i % 7);
                r[6] = QStringLiteral("m%1").arg(i % 50);
                r[14] = i % 10 == 0 ? QStringLiteral("未还") : QStringLiteral("已还");
                s.appendRecord(r);
            }
            action.commit();
        }
        auto found = [&](int field, const QString& value, int from) {
            QList<int> out;
            s.goToRecord(from);
            while (s.findNext(field, value)) {
                out << s.recordNumber();
                s.skip();
            }
            out << (s.atEnd() ? -1 : -2); // the search ends after the last record
            return out;
        };
        // The reference: every record read in one pass, numbered as it goes.
        auto scanned = [&](int field, const QString& value, int from) {
            QList<int> out;
            int n = 0;
            s.forEach([&] {
                if (++n >= from && s.readField(field) == value)
                    out << n;
                return true;
            });
            out << -1;
            return out;
        };
        auto agree = [&](const char* step) {
            const QList<std::pair<int, QString>> keys = {
                {7, QStringLiteral("m7")},    {15, QStringLiteral("未还")},  {15, QStringLiteral("已还")},
                {1, QStringLiteral("book3")}, {7, QStringLiteral("nobody")}, {7, QString()}};
            for (const auto& [field, value] : keys) {
                for (int from : {1, 1500, s.recordCount()})
                    QVERIFY2(found(field, value, from) == scanned(field, value, from),
                             qPrintable(QStringLiteral("%1: field %2 = %3 from %4")
                                            .arg(step)
                                            .arg(field)
                                            .arg(value)
                                            .arg(from)));
            }
        };
        agree("loaded");
        s.goToRecord(100);
        s.modifyRecord({{7, QStringLiteral("m7")}, {15, QStringLiteral("未还")}});
        s.goToRecord(7 + 1); // a record of m7 leaves it
        s.modifyRecord({{7, QStringLiteral("m8")}});
        QStringList extra(15);
        extra[6] = QStringLiteral("m7");
        extra[14] = QStringLiteral("未还");
        s.appendRecord(extra);
        agree("changed");
        {
            StoreAction action(s);
            s.goToRecord(200);
            s.modifyRecord({{7, QStringLiteral("m7")}});
            s.appendRecord(extra);
            // no commit
        }
        QCOMPARE(s.recordCount(), 3001);
        agree("rolled back");
        s.deleteWhere([&] { return s.readField(7) == QStringLiteral("m3"); });
        agree("deleted");
        s.appendRecord(extra);
        agree("appended after the deletion");
        // In a run of reads or an action a server reads ahead of the cursor; a search that starts
        // again before the last one's place (a second pass in one action) still finds every match.
        {
            StoreReads reads(s);
            agree("in a run of reads");
        }
        {
            StoreAction action(s);
            agree("in an action");
            agree("in an action, again");
        }
    }

    void cursorSurvivesOtherTablesAndReopen()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                      QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")});
        RecordStore& s = use(QStringLiteral("hjwz"));
        QVERIFY(s.findNext([&] { return s.readField(1) == QStringLiteral("5"); }));
        use(QStringLiteral("book"));
        s.appendRecord({QStringLiteral("x")});
        s.selectTable(QStringLiteral("hjwz"));
        s.openTable(QStringLiteral("hjwz.bbr"));
        QCOMPARE(s.recordNumber(), 5);
        QCOMPARE(s.readField(1), QStringLiteral("5"));
        // after CloseAllTables SelectTable alone does nothing; OpenTable starts at record 1
        QVERIFY(s.closeAllTables());
        s.selectTable(QStringLiteral("hjwz"));
        QCOMPARE(s.currentAlias(), QString());
        s.openTable(QStringLiteral("hjwz.bbr"));
        QCOMPARE(s.recordNumber(), 1);
    }

    void appendModifyAndBooleans()
    {
        RecordStore& s = use(QStringLiteral("people"));
        s.appendRecord({QStringLiteral("未借书"), QStringLiteral("张三")});
        s.goFirst();
        QCOMPARE(s.readField(2), QStringLiteral("张三"));
        QCOMPARE(s.readField(16), QString());
        QVERIFY(!s.readBool(14));
        s.modifyRecord({{7, QStringLiteral("500")}, {14, QStringLiteral("1")}});
        s.modifyRecord({{2, QString()}});
        QCOMPARE(s.readField(7), QStringLiteral("500"));
        QCOMPARE(s.readField(2), QString());
        QVERIFY(s.readBool(14));
        // a predicate comparing with the empty text matches a field never written
        s.goFirst();
        QVERIFY(s.findNext([&] { return s.readField(13).isEmpty(); }));
        // reopened from disk, everything is there
        QVERIFY(s.closeAllTables());
        use(QStringLiteral("people"));
        QCOMPARE(s.readField(7), QStringLiteral("500"));
        QVERIFY(s.readBool(14));
        QCOMPARE(s.readField(1), QStringLiteral("未借书"));
    }

    // An append leaves the cursor where it was: on its record, or at the end before the new
    // record, also when the cursor had not been settled yet; searches and passes agree with it.
    void appendLeavesTheCursorWhereItWas()
    {
        RecordStore& s = use(QStringLiteral("hjwz"));
        s.appendRecord({QStringLiteral("A")}); // the cursor of an empty table is at its end
        QVERIFY(s.atEnd());
        QVERIFY(!s.findNext(1, QStringLiteral("A")));

        s.goFirst();
        s.appendRecord({QStringLiteral("B")});
        int passed = 0;
        s.forEach([&] { return ++passed > 0; }); // a pass does not move it either
        QCOMPARE(passed, 2);
        QCOMPARE(s.readField(1), QStringLiteral("A"));
        s.skip();
        QCOMPARE(s.readField(1), QStringLiteral("B"));
        s.skip(); // past the last record, not settled yet
        s.appendRecord({QStringLiteral("C")});
        s.appendRecord({QStringLiteral("B")});
        QVERIFY(s.atEnd());
        QCOMPARE(s.readField(1), QString());

        s.goFirst();
        s.skip();
        s.skip(); // unsettled, with C after it
        s.appendRecord({QStringLiteral("D")});
        QVERIFY(s.findNext(1, QStringLiteral("B"))); // the B appended after C
        s.skip();
        QCOMPARE(s.readField(1), QStringLiteral("D"));
        QCOMPARE(column(QStringLiteral("hjwz"), 1),
                 (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                              QStringLiteral("B"), QStringLiteral("D")}));
    }

    void deleteAndPurge_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("deleteAt");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("currentAfter");
        const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("first of three")
            << abc << 1 << QStringList{QStringLiteral("b"), QStringLiteral("c")} << QStringLiteral("b");
        QTest::newRow("middle") << abc << 2 << QStringList{QStringLiteral("a"), QStringLiteral("c")}
                                << QStringLiteral("c");
        QTest::newRow("last") << abc << 3 << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                              << QString();
    }
    void deleteAndPurge()
    {
        QFETCH(QStringList, records);
        QFETCH(int, deleteAt);
        QFETCH(QStringList, left);
        QFETCH(QString, currentAfter);
        fill(QStringLiteral("leixing"), records);
        RecordStore& s = use(QStringLiteral("leixing"));
        s.goToRecord(deleteAt);
        s.deleteRecord();
        s.purgeDeleted();
        QCOMPARE(s.recordCount(), int(left.size()));
        QCOMPARE(s.readField(1), currentAfter);
        QCOMPARE(column(QStringLiteral("leixing"), 1), left);
        QVERIFY(s.closeAllTables());
        QCOMPARE(column(QStringLiteral("leixing"), 1), left);
    }

    void bulkDeletion_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("three adjacent") << QStringList{"k", "x", "x", "x", "k"} << QStringList{"k", "k"};
        QTest::newRow("all") << QStringList{"x", "x"} << QStringList{};
        QTest::newRow("none") << QStringList{"k"} << QStringList{"k"};
        QTest::newRow("alternating") << QStringList{"x", "k", "x", "k", "x"} << QStringList{"k", "k"};
    }
    void bulkDeletion()
    {
        QFETCH(QStringList, records);
        QFETCH(QStringList, left);
        // the record-by-record idiom ...
        fill(QStringLiteral("leixing"), records);
        RecordStore& s = use(QStringLiteral("leixing"));
        auto isX = [&] { return s.readField(1) == QStringLiteral("x"); };
        while (s.findNext(isX)) {
            s.deleteRecord();
            s.purgeDeleted();
        }
        QCOMPARE(column(QStringLiteral("leixing"), 1), left);
        // ... and the one-commit form give the same table
        fill(QStringLiteral("hjwz"), records);
        use(QStringLiteral("hjwz"));
        QCOMPARE(s.deleteWhere([&] { return s.readField(1) == QStringLiteral("x"); }),
                 int(records.size() - left.size()));
        QVERIFY(s.closeAllTables());
        QCOMPARE(column(QStringLiteral("hjwz"), 1), left);
    }

    void sumAndCount()
    {
        RecordStore& s = use(QStringLiteral("borrow"));
        s.appendRecord({QStringLiteral("A"),
                        {},
                        {},
                        {},
                        QStringLiteral("12.5"),
                        {},
                        QStringLiteral("m"),
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        QStringLiteral("未还")});
        s.appendRecord({QStringLiteral("B"),
                        {},
                        {},
                        {},
                        QStringLiteral("30"),
                        {},
                        QStringLiteral("m"),
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        QStringLiteral("未还")});
        s.appendRecord({QStringLiteral("C"),
                        {},
                        {},
                        {},
                        QStringLiteral("7"),
                        {},
                        QStringLiteral("m"),
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        QStringLiteral("已还")});
        auto open = [&] { return s.readField(15) == QStringLiteral("未还"); };
        QCOMPARE(s.sumWhere([&] { return s.readField(5).toDouble(); }, open), 42.5);
        QCOMPARE(s.sumWhere([&] { return s.readField(5).toDouble(); }), 49.5);
        QCOMPARE(s.countWhere(open), 2);
    }

    // A predicate may use other tables, even scan them, while the store scans its own table: the
    // scanned table is current again for every record, and each table keeps its own cursor.
    void predicatesThatUseOtherTables()
    {
        RecordStore& s = store();
        for (const auto& [name, balance] :
             {std::pair{"甲", "5"}, std::pair{"乙", "50"}, std::pair{"丙", "8"}})
            use(QStringLiteral("people"))
                .appendRecord({QStringLiteral("借书中"),
                               QString::fromUtf8(name),
                               {},
                               {},
                               {},
                               {},
                               QString::fromUtf8(balance)});
        for (const char* member : {"甲", "乙", "丙", "乙", "甲", "丁"}) {
            QStringList rental(15);
            rental[6] = QString::fromUtf8(member);
            rental[14] = QStringLiteral("未还");
            use(QStringLiteral("borrow")).appendRecord(rental);
        }
        // rentals of members whose balance is below 10, looked up in `people` for each rental
        auto lowBalance = [&] {
            const QString member = s.readField(7);
            use(QStringLiteral("people"));
            const bool low =
                s.findNext([&] { return s.readField(2) == member; }) && s.readField(7).toDouble() < 10;
            // back to the rental: the store makes `borrow` current again in any case
            return low;
        };
        use(QStringLiteral("borrow"));
        QCOMPARE(s.countWhere(lowBalance), 3);
        QCOMPARE(s.currentAlias(), QStringLiteral("borrow"));
        QList<int> found;
        use(QStringLiteral("borrow"));
        while (s.findNext(lowBalance)) {
            QCOMPARE(s.currentAlias(), QStringLiteral("borrow"));
            found << s.recordNumber();
            s.skip();
        }
        QCOMPARE(found, (QList<int>{1, 3, 5}));
        // a total inside a predicate: rentals of members with more than one open rental
        RecordStore& b = use(QStringLiteral("borrow"));
        QCOMPARE(b.sumWhere([&] { return 1.0; },
                            [&] {
                                const QString member = s.readField(7);
                                return s.countWhere([&] { return s.readField(7) == member; }) > 1;
                            }),
                 4.0);
        // the people cursor stayed where the last lookup left it
        s.selectTable(QStringLiteral("people"));
        QCOMPARE(s.readField(2), QString());
        // a predicate that closes another table leaves the scan working
        use(QStringLiteral("borrow"));
        QCOMPARE(s.countWhere([&] {
            s.closeTable(QStringLiteral("people"));
            return s.readField(15) == QStringLiteral("未还");
        }),
                 6);
    }

    void groupedActionCommitsOrRollsBack()
    {
        use(QStringLiteral("people"))
            .appendRecord(
                {QStringLiteral("未借书"), QStringLiteral("m"), {}, {}, {}, {}, QStringLiteral("100")});
        {
            StoreAction action(store());
            RecordStore& s = use(QStringLiteral("people"));
            s.modifyRecord({{7, QStringLiteral("90")}});
            use(QStringLiteral("kalirun")).appendRecord({QStringLiteral("日租金收入"), QStringLiteral("m")});
            // another store sees nothing of an action before it commits
            QCOMPARE(m_shop.stored(QStringLiteral("people")).at(0).at(6), QStringLiteral("100"));
            QCOMPARE(m_shop.stored(QStringLiteral("kalirun")).size(), 0);
            // no commit: everything goes back, in memory and on disk
        }
        QCOMPARE(use(QStringLiteral("people")).readField(7), QStringLiteral("100"));
        QCOMPARE(use(QStringLiteral("kalirun")).recordCount(), 0);
        QCOMPARE(m_shop.stored(QStringLiteral("people")).at(0).at(6), QStringLiteral("100"));
        QCOMPARE(m_shop.stored(QStringLiteral("kalirun")).size(), 0);
        {
            StoreAction action(store());
            use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("90")}});
            use(QStringLiteral("kalirun")).appendRecord({QStringLiteral("日租金收入"), QStringLiteral("m")});
            action.commit();
        }
        QCOMPARE(m_shop.stored(QStringLiteral("people")).at(0).at(6), QStringLiteral("90"));
        QCOMPARE(m_shop.stored(QStringLiteral("kalirun")).size(), 1);
        QVERIFY(store().closeAllTables());
        QCOMPARE(use(QStringLiteral("people")).readField(7), QStringLiteral("90"));
        QCOMPARE(use(QStringLiteral("kalirun")).recordCount(), 1);
    }

    // An action that cannot be completed leaves nothing behind, in memory or stored: a write refused
    // at its end takes the earlier ones back, and an inner action left uncommitted fails the outer
    // commit rather than letting it pass for a success. The store goes on working afterwards.
    void unfinishedActionsLeaveNoTrace_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("last write refused") << QStringLiteral("refused");
        QTest::newRow("inner action left uncommitted") << QStringLiteral("inner");
    }
    void unfinishedActionsLeaveNoTrace()
    {
        QFETCH(QString, how);
        use(QStringLiteral("people"))
            .appendRecord(
                {QStringLiteral("未借书"), QStringLiteral("张三"), {}, {}, {}, {}, QStringLiteral("100")});
        use(QStringLiteral("book"))
            .appendRecord({QStringLiteral("978"), QStringLiteral("红楼梦"), {}, QStringLiteral("5")});
        const QStringList aliases{QStringLiteral("people"), QStringLiteral("kalirun"), QStringLiteral("book"),
                                  QStringLiteral("borrow")};
        QList<QList<QStringList>> before;
        for (const QString& alias : aliases)
            before << allRecords(store(), alias);
        if (how == QStringLiteral("refused"))
            QCOMPARE(m_shop.refuseWrites(QStringLiteral("borrow")), QString());
        bool committed = false;
        try {
            StoreAction action(store());
            use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("90")}});
            use(QStringLiteral("kalirun"))
                .appendRecord({QStringLiteral("日租金收入"), QStringLiteral("张三")});
            use(QStringLiteral("book")).modifyRecord({{4, QStringLiteral("4")}});
            if (how == QStringLiteral("inner")) {
                StoreAction inner(store());
                use(QStringLiteral("borrow")).appendRecord({QStringLiteral("红楼梦")});
            } else {
                use(QStringLiteral("borrow")).appendRecord({QStringLiteral("红楼梦")});
            }
            action.commit();
            committed = true;
        } catch (const StoreError& e) {
            QVERIFY2(e.kind() == StoreError::Kind::WriteFailed, qPrintable(e.userMessage()));
        }
        QVERIFY(!committed);
        QVERIFY(!store().inAction());
        for (int i = 0; i < aliases.size(); ++i) {
            QCOMPARE(allRecords(store(), aliases.at(i)), before.at(i));
            QCOMPARE(m_shop.stored(aliases.at(i)), before.at(i));
        }
        {
            StoreAction action(store());
            use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("80")}});
            use(QStringLiteral("kalirun"))
                .appendRecord({QStringLiteral("会员充值收入"), QStringLiteral("张三")});
            action.commit();
        }
        QCOMPARE(m_shop.stored(QStringLiteral("people")).at(0).at(6), QStringLiteral("80"));
        QCOMPARE(m_shop.stored(QStringLiteral("kalirun")).size(), 1);
    }

    // Whatever text a field is given comes back as it was written: from the store that wrote it,
    // read by its key, after the tables were closed, and in another store. Exact and partial
    // searches for it find its record. The server keeps no NUL character: it leaves it out.
    void textRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << QStringLiteral("红楼梦（脂评本）·第一回　甄士隐");
        QTest::newRow("quotes and SQL") << QStringLiteral("O'Brien \"书\"'); DROP TABLE book; --");
        QTest::newRow("backslashes and copy markers") << QStringLiteral("\\N \\. C:\\书\\ \\t end\\");
        QTest::newRow("line breaks and tabs") << QStringLiteral("甲\n乙\r\n丙\t丁\r");
        QTest::newRow("wildcards") << QStringLiteral("100%_*?[a]");
        QTest::newRow("beyond the basic plane") << QStringLiteral("😀𠀀𪚥");
        QTest::newRow("spaces around") << QStringLiteral("  张三  ");
        QTest::newRow("control characters") << QStringLiteral("\x01\x1b[31m\x7f");
        QTest::newRow("byte-order mark and noncharacters")
            << QStringLiteral("书") + QChar(0xFEFF) + QChar(0xFFFE) + QChar(0xFFFF);
        QTest::newRow("byte-order mark first") << QString(QChar(0xFEFF)) + QStringLiteral("书");
        QTest::newRow("repeated, 90 KB") << QString(30000, QChar(0x4E66)) + QStringLiteral("尾");
        QTest::newRow("NUL inside") << QStringLiteral("书") + QChar(0) + QStringLiteral("名");
    }
    void textRoundTrips()
    {
        QFETCH(QString, text);
        QString kept = text;
        if (m_shop.onServer())
            kept.remove(QChar(0));
        RecordStore& s = use(QStringLiteral("book"));
        s.appendRecord({QStringLiteral("前"), QStringLiteral("前")});
        s.appendRecord({text, QStringLiteral("中")});
        s.appendRecord({QStringLiteral("后"), QStringLiteral("后")});
        s.goToRecord(2);
        QEXPECT_FAIL("byte-order mark first",
                     "a field is decoded by QString::fromUtf8, which drops a U+FEFF at its start", Abort);
        QCOMPARE(s.readField(1), kept);
        const qint64 key = s.currentKey();
        s.goToRecord(3);
        s.modifyRecord({{2, text}});
        QCOMPARE(s.readField(2), kept);

        auto foundAt = [&](const std::function<bool()>& find) {
            s.goFirst();
            return find() ? s.recordNumber() : 0;
        };
        QCOMPARE(foundAt([&] { return s.findNext(1, text); }), 2);
        QCOMPARE(foundAt([&] { return s.findNext(2, text); }), 3);
        QCOMPARE(foundAt([&] { return s.findNextContaining({1, 2}, text); }), 2);
        QString part = text.right(3);
        if (part.front().isLowSurrogate())
            part.remove(0, 1);
        QCOMPARE(foundAt([&] { return s.findNextContaining({2}, part); }), 3);
        QStringList fields;
        QVERIFY(s.readByKey(QStringLiteral("book"), key, &fields));
        QCOMPARE(fields.value(0), kept);

        const QStringList none(9); // the book's other fields
        const QList<QStringList> expected{QStringList{QStringLiteral("前"), QStringLiteral("前")} + none,
                                          QStringList{kept, QStringLiteral("中")} + none,
                                          QStringList{QStringLiteral("后"), kept} + none};
        QCOMPARE(m_shop.stored(QStringLiteral("book")), expected);
        QVERIFY(store().closeAllTables());
        QCOMPARE(allRecords(store(), QStringLiteral("book")), expected);
    }

    // A long text of many different characters is kept whole and found, in a field that is only read
    // and in ones that are looked up by exact text (and so carry an index).
    void longTextsAreKeptWhole_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<int>("field");
        QTest::newRow("goods: note") << QStringLiteral("fwjg") << 3;
        QTest::newRow("book: title") << QStringLiteral("book") << 2;
        QTest::newRow("people: name") << QStringLiteral("people") << 2;
    }
    void longTextsAreKeptWhole()
    {
        QFETCH(QString, alias);
        QFETCH(int, field);
        QRandomGenerator random(7);
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QChar(char16_t(0x4E00 + random.bounded(0x5000)));
        RecordStore& s = use(alias);
        const TableLayout& layout = *findTable(alias);
        QStringList record(layout.fieldCount);
        for (int i = 1; i <= layout.fieldCount; ++i)
            record[i - 1] = layout.isBoolean(i) ? QStringLiteral("0") : QString();
        record[0] = QStringLiteral("第一");
        s.appendRecord(record);
        const QList<QStringList> before = m_shop.stored(alias);
        record[field - 1] = text;
        QString refusal;
        try {
            s.appendRecord(record);
        } catch (const StoreError& e) {
            refusal = e.userMessage();
            QCOMPARE(m_shop.stored(alias), before);
            use(alias).appendRecord({QStringLiteral("第二")}); // the store goes on working
        }
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QCOMPARE(m_shop.stored(alias), before + QList<QStringList>{record});
        s.goFirst();
        QVERIFY(s.findNext(field, text));
        QCOMPARE(s.recordNumber(), 2);
        QCOMPARE(s.readField(field), text);
    }

    // A boolean field holds "1" or "0" whatever it is given, written whole or changed, and the
    // exact search finds it by those.
    void booleanFieldsHoldOneOrZero_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read");
        QTest::newRow("1") << "1"
                           << "1";
        QTest::newRow("0") << "0"
                           << "0";
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("true") << "true"
                              << "0";
        QTest::newRow("1 with a space") << " 1"
                                        << "0";
        QTest::newRow("2") << "2"
                           << "0";
        QTest::newRow("-1") << "-1"
                            << "0";
        QTest::newRow("是") << "是"
                            << "0";
    }
    void booleanFieldsHoldOneOrZero()
    {
        QFETCH(QString, written);
        QFETCH(QString, read);
        const QString other = read == QStringLiteral("1") ? QStringLiteral("0") : QStringLiteral("1");
        RecordStore& s = use(QStringLiteral("people"));
        QStringList member(16);
        member[0] = QStringLiteral("未借书");
        member[13] = written;
        s.appendRecord(member); // written whole
        member[13] = other;
        s.appendRecord(member);
        s.goToRecord(2);
        s.modifyRecord({{14, written}}); // changed
        for (const QStringList& r : m_shop.stored(QStringLiteral("people")))
            QCOMPARE(r.at(13), read);
        QCOMPARE(s.readField(14), read);
        QCOMPARE(s.readBool(14), read == QStringLiteral("1"));
        s.goFirst();
        QVERIFY(s.findNext(14, read));
        QCOMPARE(s.recordNumber(), 1);
        s.skip();
        QVERIFY(s.findNext(14, read));
        QCOMPARE(s.recordNumber(), 2);
        s.goFirst();
        QVERIFY(!s.findNext(14, other));
    }

    // Reads that have no record or no such field never end the program: they give empty text.
    void readsWithoutARecord_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("goTo");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty table") << 0 << 1 << 1 << QString();
        QTest::newRow("after the last record") << 2 << 3 << 1 << QString();
        QTest::newRow("record 0") << 2 << 0 << 1 << QString();
        QTest::newRow("negative record") << 2 << -1 << 1 << QString();
        QTest::newRow("field 0") << 2 << 1 << 0 << QString();
        QTest::newRow("field beyond the layout") << 2 << 1 << 17 << QString();
        QTest::newRow("negative field") << 2 << 1 << -3 << QString();
        QTest::newRow("last field") << 2 << 2 << 16 << QStringLiteral("end2");
        QTest::newRow("boolean field as text") << 2 << 2 << 14 << QStringLiteral("1");
    }
    void readsWithoutARecord()
    {
        QFETCH(int, records);
        QFETCH(int, goTo);
        QFETCH(int, field);
        QFETCH(QString, text);
        RecordStore& s = use(QStringLiteral("people"));
        for (int i = 1; i <= records; ++i) {
            QStringList values(16);
            values[0] = QStringLiteral("未借书");
            values[13] = QStringLiteral("1");
            values[15] = QStringLiteral("end%1").arg(i);
            s.appendRecord(values);
        }
        s.goToRecord(goTo);
        QCOMPARE(s.readField(field), text);
        QCOMPARE(s.readBool(field), text == QStringLiteral("1"));
        // writes without a current record change nothing
        if (s.atEnd()) {
            s.modifyRecord({{1, QStringLiteral("借书中")}});
            s.deleteRecord();
            s.purgeDeleted();
            QCOMPARE(s.recordCount(), records);
            QCOMPARE(s.countWhere([&] { return s.readField(1) == QStringLiteral("借书中"); }), 0);
        }
    }

    // A run of reads shares one read transaction; a write in the run is still committed when it
    // returns, alone or with its action, and the run leaves no lock behind. Another store on the
    // shop (another program on the files, another counter on the server) is the witness.
    void writesInARunOfReadsAreCommitted()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("A")});
        auto countStored = [&] { return m_shop.stored(QStringLiteral("hjwz")).size(); };
        {
            const StoreReads reads(store());
            const StoreReads inner(store());
            RecordStore& s = use(QStringLiteral("hjwz"));
            QVERIFY(s.findNext(1, QStringLiteral("A")));
            s.appendRecord({QStringLiteral("B")});
            QCOMPARE(countStored(), 2);
            QVERIFY(s.findNext(1, QStringLiteral("A")));
            {
                StoreAction action(store());
                s.appendRecord({QStringLiteral("C")});
                action.commit();
            }
            QCOMPARE(countStored(), 3);
            QCOMPARE(column(QStringLiteral("hjwz"), 1), (QStringList{"A", "B", "C"}));
        }
        // nothing holds the table: another store may write it
        const std::unique_ptr<RecordStore> other = m_shop.openStore();
        useTable(*other, QStringLiteral("hjwz")).appendRecord({QStringLiteral("D")});
        QVERIFY(other->closeAllTables());
        QCOMPARE(countStored(), 4);
    }

    // The substring search in the table finds the records, in order, that the same search on the
    // texts finds: case-sensitive, Chinese, an empty text in every record, unwritten fields empty.
    void searchForTextInFields()
    {
        RecordStore& s = use(QStringLiteral("book"));
        const QList<QStringList> books = {{QStringLiteral("978A"), QStringLiteral("红楼梦")},
                                          {QStringLiteral("978b"), QStringLiteral("Abc 红楼")},
                                          {QString(), QString()},
                                          {QStringLiteral("x楼"), QStringLiteral("abc")}};
        for (const QStringList& b : books)
            s.appendRecord(b);
        for (const QString& text : {QStringLiteral("楼"), QStringLiteral("a"), QStringLiteral("A"),
                                    QStringLiteral("978"), QString(), QStringLiteral("无")}) {
            QList<int> expected;
            for (int i = 0; i < books.size(); ++i) {
                if (books[i][0].contains(text) || books[i][1].contains(text))
                    expected << i + 1;
            }
            QList<int> found;
            s.goFirst();
            while (s.findNextContaining({1, 2}, text)) {
                found << s.recordNumber();
                s.skip();
            }
            QCOMPARE(found, expected);
        }
        s.goFirst();
        QVERIFY(s.findNextContaining({3}, QString())); // a field never written holds the empty text
        QVERIFY(!s.findNextContaining({3}, QStringLiteral("a")));
    }

    // One pass over a table with each record current, the cursor left alone; records read by key
    // without moving any cursor.
    void passesAndReadsByKey()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        RecordStore& s = use(QStringLiteral("hjwz"));
        s.skip();
        QStringList seen;
        QList<qint64> keys;
        s.forEach([&] {
            seen << s.readField(1);
            keys << s.currentKey();
            return seen.size() < 2;
        });
        QCOMPARE(seen, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(s.readField(1), QStringLiteral("B"));
        QStringList fields;
        QVERIFY(store().readByKey(QStringLiteral("hjwz"), keys.at(0), &fields));
        QCOMPARE(fields, QStringList{QStringLiteral("A")});
        QVERIFY(!store().readByKey(QStringLiteral("hjwz"), 999, &fields));
        QCOMPARE(s.readField(1), QStringLiteral("B"));
        QCOMPARE(s.currentKey(), keys.at(1));
    }

    // A new record never gets the key of one removed before it: not after the last record went
    // (SQLite would give its key again), nor after every record went, nor in the program started
    // afresh, on the tables sharing one connection and on those with their own.
    void keysAreNeverGivenAgain_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("removal");
        QTest::addColumn<bool>("reopen");
        for (const char* alias : {"leixing", "hjwz"}) {
            for (const char* removal :
                 {"last", "last two at once", "all", "last, in the action that appends"}) {
                for (const bool reopen : {false, true}) {
                    if (reopen && QByteArrayView(removal).startsWith("last,"))
                        continue;
                    QTest::addRow("%s, %s%s", alias, removal, reopen ? ", started afresh" : "")
                        << alias << removal << reopen;
                }
            }
        }
    }
    void keysAreNeverGivenAgain()
    {
        QFETCH(QString, alias);
        QFETCH(QString, removal);
        QFETCH(bool, reopen);
        fill(alias, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        RecordStore& s = use(alias);
        QList<qint64> given;
        s.forEach([&] {
            given << s.currentKey();
            return true;
        });
        const auto appendD = [&](RecordStore& target) {
            RecordStore& t = useTable(target, alias);
            t.appendRecord({QStringLiteral("d")});
            t.goFirst();
            return t.findNext(1, QStringLiteral("d")) ? t.currentKey() : qint64(-1);
        };
        qint64 d = -1;
        if (removal == QLatin1String("last")) {
            s.goToRecord(3);
            s.deleteRecord();
            s.purgeDeleted();
        } else if (removal == QLatin1String("last two at once")) {
            QCOMPARE(s.deleteWhere([&] { return s.readField(1) != QStringLiteral("a"); }), 2);
        } else if (removal == QLatin1String("all")) {
            QCOMPARE(s.deleteWhere([] { return true; }), 3);
        } else {
            StoreAction action(store());
            s.goToRecord(3);
            s.deleteRecord();
            s.purgeDeleted();
            d = appendD(store());
            action.commit();
        }
        std::unique_ptr<RecordStore> afresh;
        if (reopen) {
            QVERIFY(store().closeAllTables());
            afresh = m_shop.openStore();
        }
        if (d < 0)
            d = appendD(afresh ? *afresh : store());
        QVERIFY2(d > given.last(), qPrintable(QStringLiteral("%1 after %2").arg(d).arg(given.last())));
        QStringList fields;
        QVERIFY(!(afresh ? *afresh : store()).readByKey(alias, given.last(), &fields));
    }

    // Writes taken back leave the keys as sound as writes committed: a removal taken back brings
    // its record back with its key, and a key given in an action taken back is not given again to a
    // record of another.
    void keysAfterActionsTakenBack()
    {
        fill(QStringLiteral("leixing"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        RecordStore& s = use(QStringLiteral("leixing"));
        const auto keyOf = [&](const QString& text) {
            s.goFirst();
            return s.findNext(1, text) ? s.currentKey() : qint64(-1);
        };
        const qint64 c = keyOf(QStringLiteral("c"));
        {
            StoreAction action(store());
            s.goToRecord(3);
            s.deleteRecord();
            s.purgeDeleted();
        }
        QCOMPARE(keyOf(QStringLiteral("c")), c);
        s.appendRecord({QStringLiteral("d")});
        const qint64 d = keyOf(QStringLiteral("d"));
        QVERIFY(d > c);
        {
            StoreAction action(store());
            QCOMPARE(s.deleteWhere([&] { return s.readField(1) == QStringLiteral("d"); }), 1);
            action.commit();
        }
        {
            StoreAction action(store());
            s.appendRecord({QStringLiteral("e")});
        }
        QCOMPARE(keyOf(QStringLiteral("e")), qint64(-1));
        s.appendRecord({QStringLiteral("f")});
        QVERIFY(keyOf(QStringLiteral("f")) > d);
        QCOMPARE(column(QStringLiteral("leixing"), 1),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                              QStringLiteral("f")}));
    }

    // A list reads its records as they were when it was loaded: a record changed since reads as it
    // was, one removed since reads as gone, and a list loaded after the change reads it as it is.
    // The store keeps what marks alive still need, through changes taken back too.
    void recordsReadAsLoaded()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        RecordStore& s = use(QStringLiteral("hjwz"));
        std::vector<qint64> keys;
        s.forEach([&] {
            keys.push_back(s.currentKey());
            return true;
        });
        const auto asLoaded = [&](const LoadMark& mark, qint64 key) {
            QStringList fields;
            return store().readAsLoaded(mark, key, &fields) ? fields.value(0) : QStringLiteral("-");
        };
        const quint64 before = store().changeCount(QStringLiteral("hjwz"));
        std::shared_ptr<const LoadMark> first = store().markLoad(QStringLiteral("hjwz"));
        s.goFirst();
        s.skip();
        s.modifyRecord({{1, QStringLiteral("B2")}});
        s.modifyRecord({{1, QStringLiteral("B3")}});
        QVERIFY(store().changeCount(QStringLiteral("hjwz")) != before);
        std::shared_ptr<const LoadMark> second = store().markLoad(QStringLiteral("hjwz"));
        s.goToRecord(3);
        s.deleteRecord();
        s.purgeDeleted();
        {
            StoreAction action(store());
            s.goToRecord(2);
            s.modifyRecord({{1, QStringLiteral("B4")}});
        }
        s.appendRecord({QStringLiteral("D")});
        QCOMPARE(asLoaded(*first, keys[0]), QStringLiteral("A"));
        QCOMPARE(asLoaded(*first, keys[1]), QStringLiteral("B"));
        QCOMPARE(asLoaded(*first, keys[2]), QStringLiteral("-"));
        QCOMPARE(asLoaded(*second, keys[1]), QStringLiteral("B3"));
        QCOMPARE(asLoaded(*second, keys[2]), QStringLiteral("-"));
        first.reset(); // the first list is gone: the second still reads its own
        s.goToRecord(2);
        s.modifyRecord({{1, QStringLiteral("B5")}});
        QCOMPARE(asLoaded(*second, keys[1]), QStringLiteral("B3"));
        const std::shared_ptr<const LoadMark> third = store().markLoad(QStringLiteral("hjwz"));
        QCOMPARE(asLoaded(*third, keys[1]), QStringLiteral("B5"));
        QCOMPARE(asLoaded(*third, keys[0]), QStringLiteral("A"));
    }

    // A pass reading some fields gives those fields as a full pass does and the others empty, in
    // record order, and leaves the cursor on its whole record.
    void passReadingSomeFields()
    {
        RecordStore& s = use(QStringLiteral("people"));
        s.appendRecord(
            {QStringLiteral("未借书"), QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("110")});
        s.appendRecord(
            {QStringLiteral("借书中"), QStringLiteral("李四"), QStringLiteral("女"), QStringLiteral("120")});
        s.goFirst();
        s.modifyRecord({{14, QStringLiteral("1")}, {7, QStringLiteral("50")}});
        QStringList seen;
        s.forEachReading({2, 14, 99, 0}, [&] {
            seen << s.readField(1) + QLatin1Char('|') + s.readField(2) + QLatin1Char('|') +
                        (s.readBool(14) ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char('|') +
                        s.readField(7);
            return true;
        });
        QCOMPARE(seen, (QStringList{QStringLiteral("|张三|1|"), QStringLiteral("|李四|0|")}));
        QCOMPARE(s.readField(1), QStringLiteral("未借书")); // the cursor's record is whole again
        QCOMPARE(s.readField(7), QStringLiteral("50"));
        int visited = 0;
        s.forEachReading({}, [&] { return ++visited < 1; }); // stops when told, no field read
        QCOMPARE(visited, 1);

        // A field read cut gives its first characters only; a short one whole.
        s.goFirst();
        s.modifyRecord({{2, QString(kCutCharacters + 500, QChar(0x4E09))}});
        seen.clear();
        s.forEachReading({2 | kFieldCut, 3}, [&] {
            seen << QString::number(s.readField(2).size()) + QLatin1Char('|') + s.readField(3);
            return true;
        });
        QCOMPARE(seen, (QStringList{QString::number(kCutCharacters) + QStringLiteral("|男"), QStringLiteral("2|女")}));
        QCOMPARE(s.readField(2).size(), kCutCharacters + 500); // the cursor's record is whole again
    }

    // A pass after a key visits the records appended after it, in order, whether or not the record
    // of that key is still there, and leaves the cursor where it was.
    void passAfterAKey()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                      QStringLiteral("D"), QStringLiteral("E")});
        RecordStore& s = use(QStringLiteral("hjwz"));
        std::vector<qint64> keys;
        s.forEach([&] {
            keys.push_back(s.currentKey());
            return true;
        });
        s.goToRecord(3);
        s.deleteRecord(); // C
        s.purgeDeleted();
        s.goToRecord(2);
        const auto after = [&](qint64 key) {
            QString seen;
            s.forEachAfter(key, [&] {
                seen += s.readField(1);
                return true;
            });
            return seen;
        };
        QCOMPARE(after(0), QStringLiteral("ABDE"));
        QCOMPARE(after(keys[1]), QStringLiteral("DE"));
        QCOMPARE(after(keys[2]), QStringLiteral("DE")); // C's key, removed
        QCOMPARE(after(keys[4]), QString());
        QCOMPARE(s.readField(1), QStringLiteral("B"));
        int visited = 0;
        s.forEachAfter(0, [&] { return ++visited < 2; });
        QCOMPARE(visited, 2);
    }

    // Records told to be read next read as they are: any order, a key that is gone, a record
    // changed after the hint, another table's key, and a hint for a table that does not exist.
    void prefetchedReadsAreTheRecords()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        RecordStore& s = use(QStringLiteral("hjwz"));
        std::vector<qint64> keys;
        s.forEach([&] {
            keys.push_back(s.currentKey());
            return true;
        });
        QCOMPARE(keys.size(), size_t(3));
        const auto read = [&](qint64 key) {
            QStringList fields;
            return store().readByKey(QStringLiteral("hjwz"), key, &fields) ? fields.value(0)
                                                                           : QStringLiteral("-");
        };
        store().prefetch(QStringLiteral("hjwz"), {keys[2], keys[0], 999, keys[1]});
        QCOMPARE(read(keys[0]), QStringLiteral("A"));
        QCOMPARE(read(999), QStringLiteral("-"));
        QCOMPARE(read(keys[0]), QStringLiteral("A")); // read twice
        // a write after the hint: the record is read as written
        s.goFirst();
        QVERIFY(s.findNext(1, QStringLiteral("C")));
        s.modifyRecord({{1, QStringLiteral("C2")}});
        QCOMPARE(read(keys[2]), QStringLiteral("C2"));
        QCOMPARE(read(keys[1]), QStringLiteral("B"));

        store().prefetch(QStringLiteral("hjwz"), keys);
        QStringList other;
        QVERIFY(!store().readByKey(QStringLiteral("yanse"), keys[1] + 1000, &other));
        s.goFirst();
        s.deleteRecord();
        s.purgeDeleted();
        QCOMPARE(read(keys[0]), QStringLiteral("-"));
        store().prefetch(QStringLiteral("没有"), keys);
        QCOMPARE(read(keys[1]), QStringLiteral("B"));
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
