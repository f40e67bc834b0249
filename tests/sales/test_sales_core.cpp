#include "SalesFixture.h"

#include "sales/core/Sale.h"
#include "support/EngineShop.h"

#include <QTest>

using namespace tw;
using namespace tw::test;

// A purchase written through the store, on table files and on the server alike: the sale, the
// card and the stock in one commit.
class TestSalesCore : public QObject
{
    Q_OBJECT

private:
    EngineShop m_shop;
    const QDate m_today{2014, 10, 9};

    RecordStore& store() { return m_shop.store(); }
    void append(const QString& alias, const QStringList& values)
    {
        useTable(store(), alias).appendRecord(values);
    }
    // 张三 with 100 on the card and a discount of 0.8; goods 书签 (3 in stock) and 三国演义 (7); books
    // 红楼梦 twice (5 and 9 in stock: the first carries the stock) and 三国演义 (4).
    void fillShop()
    {
        append(QStringLiteral("people"),
               memberRecord(QStringLiteral("张三"), QStringLiteral("110"), QStringLiteral("100"),
                            QStringLiteral("0.8"), QStringLiteral("男"), QStringLiteral("5")));
        append(QStringLiteral("fwjg"),
               {QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("3"), QStringLiteral("3")});
        append(QStringLiteral("fwjg"),
               {QStringLiteral("F2"), QStringLiteral("三国演义"), QStringLiteral("40"), QStringLiteral("7")});
        append(QStringLiteral("book"),
               bookRecord(QStringLiteral("B1"), QStringLiteral("红楼梦"), QStringLiteral("HLM"),
                          QStringLiteral("5"), QStringLiteral("30")));
        append(QStringLiteral("book"),
               bookRecord(QStringLiteral("B2"), QStringLiteral("红楼梦"), QStringLiteral("HLM"),
                          QStringLiteral("9"), QStringLiteral("30")));
        append(QStringLiteral("book"),
               bookRecord(QStringLiteral("B3"), QStringLiteral("三国演义"), QStringLiteral("SGYY"),
                          QStringLiteral("4"), QStringLiteral("35")));
    }

private Q_SLOTS:
    void initTestCase_data() { addEngineRows(); }
    void init() { TW_OPEN_ENGINE_SHOP(m_shop); }
    void cleanup() { m_shop.close(); }

    void purchases_data()
    {
        QTest::addColumn<QString>("buyer"); // empty: a walk-in customer
        QTest::addColumn<QString>("goods");
        QTest::addColumn<QString>("price");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("stock"); // whose stock is lowered: goods, book or none
        QTest::addColumn<bool>("charged");
        QTest::addColumn<QString>("card"); // balance and points after
        QTest::addColumn<QStringList>("goodsStock");
        QTest::addColumn<QStringList>("bookStock");
        QTest::newRow("member buys goods") << "张三"
                                           << "书签"
                                           << "￥3" << qint64(2) << "goods" << true << "95.2,9"
                                           << QStringList{"1", "7"} << QStringList{"5", "9", "4"};
        QTest::newRow("walk-in buys a book: the first of its title")
            << ""
            << "红楼梦"
            << "￥30" << qint64(2) << "book" << false << "100,5" << QStringList{"3", "7"}
            << QStringList{"3", "9", "4"};
        QTest::newRow("goods go before a book of the same name")
            << "张三"
            << "三国演义"
            << "￥40" << qint64(1) << "goods" << true << "68,37" << QStringList{"3", "6"}
            << QStringList{"5", "9", "4"};
        QTest::newRow("stock below zero") << ""
                                          << "书签"
                                          << "￥3" << qint64(5) << "goods" << false << "100,5"
                                          << QStringList{"-2", "7"} << QStringList{"5", "9", "4"};
        QTest::newRow("member no longer on file") << "王五"
                                                  << "红楼梦"
                                                  << "￥30" << qint64(1) << "book" << false << "100,5"
                                                  << QStringList{"3", "7"} << QStringList{"4", "9", "4"};
        QTest::newRow("nothing of that name in stock") << "张三"
                                                       << "无此书"
                                                       << "￥10" << qint64(1) << "none" << true << "92,13"
                                                       << QStringList{"3", "7"} << QStringList{"5", "9", "4"};
    }
    void purchases()
    {
        QFETCH(QString, buyer);
        QFETCH(QString, goods);
        QFETCH(QString, price);
        QFETCH(qint64, quantity);
        QFETCH(QString, stock);
        QFETCH(bool, charged);
        QFETCH(QString, card);
        QFETCH(QStringList, goodsStock);
        QFETCH(QStringList, bookStock);
        fillShop();
        const bool member = !buyer.isEmpty();
        const QString discount = QStringLiteral("0.8");
        const SaleLine line{QStringLiteral("X1"), goods, price, quantity};
        const SaleFigures figures = figureSale(line, member, discount);
        const SaleOutcome out = recordSale(store(), line, figures, member, discount, buyer, m_today);
        QCOMPARE(out.charged, charged);
        QCOMPARE(out.stockFound, stock != QStringLiteral("none"));
        QCOMPARE(out.soldBook, stock == QStringLiteral("book"));
        if (charged) {
            QCOMPARE(out.balanceBefore, QStringLiteral("100"));
            QCOMPARE(out.balanceAfter, card.section(QLatin1Char(','), 0, 0));
        }

        QStringList sale = sellRecord(line, figures, m_today, member, discount, buyer);
        while (sale.size() < findTable(QStringLiteral("sell"))->fieldCount)
            sale << QString();
        QCOMPARE(m_shop.stored(QStringLiteral("sell")), QList<QStringList>{sale});
        const QStringList zhang = m_shop.stored(QStringLiteral("people")).at(0);
        QCOMPARE(zhang.at(6) + QLatin1Char(',') + zhang.at(15), card);
        QCOMPARE(column(m_shop.stored(QStringLiteral("fwjg")), 4), goodsStock);
        QCOMPARE(column(m_shop.stored(QStringLiteral("book")), 4), bookStock);
    }

    // The stock is the purchase's last write: refused, it takes the sale and the card back with it.
    void failedSaleLeavesNothing()
    {
        fillShop();
        const QStringList aliases{QStringLiteral("sell"), QStringLiteral("people"), QStringLiteral("book")};
        QList<QList<QStringList>> before;
        for (const QString& alias : aliases)
            before << m_shop.stored(alias);
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("book")), QString());
        const SaleLine line{QStringLiteral("B1"), QStringLiteral("红楼梦"), QStringLiteral("￥30"), 3};
        const QString discount = QStringLiteral("0.8");
        QVERIFY_THROWS_EXCEPTION(StoreError, recordSale(store(), line, figureSale(line, true, discount), true,
                                                        discount, QStringLiteral("张三"), m_today));
        for (int i = 0; i < aliases.size(); ++i) {
            QCOMPARE(m_shop.stored(aliases.at(i)), before.at(i));
            QCOMPARE(allRecords(store(), aliases.at(i)), before.at(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestSalesCore)
#include "test_sales_core.moc"
