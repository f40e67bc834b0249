#include "stock/core/StockTake.h"
#include "stock/core/SupplierList.h"
#include "support/EngineShop.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

QStringList book(const QString& barcode, const QString& name, const QString& stock)
{
    return {barcode, name, QString(), stock, QStringLiteral("小说"), QStringLiteral("20"), QStringLiteral("30"),
            QStringLiteral("A1"), QString(), QStringLiteral("此书还未出借"), QStringLiteral("2")};
}

} // namespace

// tarnwick --stocktake and --import-books on a shop in table files and on a server.
class TestStockCommands : public QObject
{
    Q_OBJECT

    EngineShop m_shop;
    QTemporaryDir m_files;

    void append(const QString& alias, const QStringList& values)
    {
        useTable(m_shop.store(), alias).appendRecord(values);
    }
    QString write(const QString& name, const QByteArray& data)
    {
        QFile f(m_files.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(data);
        return f.fileName();
    }
    ProgramRun run(const QStringList& args)
    {
        // The program opens the shop itself: the test's store lets go of it first.
        m_shop.store().closeAllTables();
        QStringList all = args;
        if (m_shop.onServer())
            all << QStringLiteral("--server") << m_shop.conninfo();
        all << QStringLiteral("--data") << m_shop.dir();
        return runProgram(QStringLiteral(TARNWICK_BINARY), all);
    }
    QStringList stocks()
    {
        QStringList out;
        for (const QStringList& r : m_shop.stored(QStringLiteral("book")))
            out << r.value(1) + QLatin1Char('=') + r.value(3);
        return out;
    }

private Q_SLOTS:
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        TW_OPEN_ENGINE_SHOP(m_shop);
        append(QStringLiteral("book"), book(QStringLiteral("A1"), QStringLiteral("甲"), QStringLiteral("3")));
        append(QStringLiteral("book"), book(QStringLiteral("B1"), QStringLiteral("乙"), QStringLiteral("2")));
        append(QStringLiteral("leixing"), {QStringLiteral("小说")});
        // 乙 has a copy out: two on record, one on the shelf after the rental.
        append(QStringLiteral("borrow"),
               {QStringLiteral("乙"), QStringLiteral("B1"), {}, QStringLiteral("1"), QStringLiteral("30"),
                QStringLiteral("金卡"), QStringLiteral("张三"), QStringLiteral("2014-10-8"), QStringLiteral("2"),
                QStringLiteral("110"), QStringLiteral("10:00:00"), QStringLiteral("待归还"), QStringLiteral("0"),
                QStringLiteral("0"), QStringLiteral("未还")});
    }
    void cleanup() { m_shop.close(); }

    void stockTakeListsAndAppliesOnlyWhenAsked()
    {
        const QString scans = write(QStringLiteral("scans.txt"), "A1,4\nB1\nB1\nNOPE,2\n");
        const QStringList before = stocks();
        const ProgramRun list = run({QStringLiteral("--stocktake"), scans});
        QCOMPARE(list.code, 0);
        QCOMPARE(list.out, QStringLiteral("条形码\t书名\t账面库存\t盘点数\t借出\t差异\n"
                                          "A1\t甲\t3\t4\t0\t多1\n"
                                          "NOPE\t未知条形码\t\t2\t\t\n"));
        QCOMPARE(stocks(), before);
        QVERIFY(m_shop.stored(QStringLiteral("audit")).isEmpty());

        const ProgramRun applied = run({QStringLiteral("--stocktake"), scans, QStringLiteral("--apply")});
        QCOMPARE(applied.code, 0);
        QCOMPARE(applied.out, list.out);
        QCOMPARE(stocks(), (QStringList{"甲=4", "乙=2"}));
        const QList<QStringList> audit = m_shop.stored(QStringLiteral("audit"));
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.first().value(1), QStringLiteral("命令行"));
        QCOMPARE(audit.first().value(2), auditStockTake());
        QCOMPARE(audit.first().value(3), QStringLiteral("甲"));
    }

    void stockTakeRefusesABadFile()
    {
        const QString scans = write(QStringLiteral("scans.txt"), "A1,4\nB1,zwei\n");
        const ProgramRun r = run({QStringLiteral("--stocktake"), scans, QStringLiteral("--apply")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), QStringLiteral("第2行：数量不是大于0的整数"));
        QCOMPARE(stocks(), (QStringList{"甲=3", "乙=2"}));
        QCOMPARE(run({QStringLiteral("--stocktake"), m_files.filePath("missing.txt")}).code, 1);
    }

    void importWithABadRowWritesNothing()
    {
        const QString list = write(QStringLiteral("list.csv"), QStringLiteral("条形码,书名,数量,定价,类型\n"
                                                                              "9787111111115,新书甲,3,25.5,小说\n"
                                                                              "9780306406157,新书乙,1,abc,小说\n")
                                                                   .toUtf8());
        const ProgramRun r = run({QStringLiteral("--import-books"), list});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("第3行 定价：不是数字：abc\n"));
        QCOMPARE(stocks(), (QStringList{"甲=3", "乙=2"}));
    }

    void importGbkList()
    {
        QStringEncoder gbk("GB18030");
        const QString list = write(QStringLiteral("list.csv"), gbk.encode(QStringLiteral("书名,ISBN,数量,类型\n"
                                                                                         "新书甲,9787111111115,3,小说\n"
                                                                                         "甲,A1,2,小说\n")));
        const ProgramRun r = run({QStringLiteral("--import-books"), list});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(stocks(), (QStringList{"甲=5", "乙=2", "新书甲=3"}));
    }
};

QTEST_GUILESS_MAIN(TestStockCommands)
#include "test_stock_commands.moc"
