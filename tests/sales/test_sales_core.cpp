#include "SalesFixture.h"

#include "platform/core/Conversions.h"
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

    // A basket: one `sell` record per line, the card charged the sum once with each line's points,
    // each stock lowered, and the keys of the records handed back in basket order.
    void basket()
    {
        fillShop();
        const QList<SaleLine> lines{
            {QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("￥3"), 2},
            {QStringLiteral("B2"), QStringLiteral("红楼梦"), QStringLiteral("￥30"), 1},
            {QStringLiteral("F2"), QStringLiteral("三国演义"), QStringLiteral("￥40"), 1}};
        const QString discount = QStringLiteral("0.8");
        const BasketFigures figures = figureBasket(lines, true, discount);
        QCOMPARE(figures.amount, 76.0);
        QCOMPARE(figures.received, 60.8);
        QCOMPARE(figures.points, qint64(4 + 24 + 32)); // each line's whole part
        const BasketOutcome out =
            recordBasketSale(store(), lines, figures, true, discount, QStringLiteral("张三"), m_today);
        QCOMPARE(out.refusal, QString());
        QVERIFY(out.charged);
        QCOMPARE(out.balanceAfter, QStringLiteral("39.2"));
        const QList<QStringList> sales = m_shop.stored(QStringLiteral("sell"));
        QCOMPARE(sales.size(), 3);
        QCOMPARE(out.sellKeys.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QStringList byKey;
            QVERIFY(store().readByKey(QStringLiteral("sell"), out.sellKeys[i], &byKey));
            QCOMPARE(byKey.mid(0, 9), sales[i].mid(0, 9));
            QCOMPARE(byKey.value(1), lines[i].name);
        }
        const QStringList zhang = m_shop.stored(QStringLiteral("people")).at(0);
        QCOMPARE(zhang.at(6) + QLatin1Char(',') + zhang.at(15), QStringLiteral("39.2,65"));
        QCOMPARE(column(m_shop.stored(QStringLiteral("fwjg")), 4), (QStringList{"1", "6"}));
        QCOMPARE(column(m_shop.stored(QStringLiteral("book")), 4), (QStringList{"4", "9", "4"}));
    }

    // Two counters sell the last copies at once. Each window asked about the stock it had read; the
    // sale reads it again inside its own transaction: when another counter's sale took copies
    // meanwhile, nothing is written and the shortage comes back to be asked about. Once agreed, the
    // sale goes through; should the stock fall again, it is asked again.
    void stockReadAgainInsideTheSale_data()
    {
        QTest::addColumn<bool>("basket");
        QTest::newRow("one line") << false;
        QTest::newRow("basket") << true;
    }
    void stockReadAgainInsideTheSale()
    {
        QFETCH(bool, basket);
        fillShop();
        const SaleLine bookmarks{QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("￥3"), 3};
        const SaleLine oneBookmark{QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("￥3"), 1};
        // This counter's window: 3 in stock, 3 wanted, nothing to ask.
        QVERIFY(stockShortages(store(), {bookmarks}).isEmpty());
        const std::unique_ptr<RecordStore> counter2 = m_shop.openStore();
        auto otherCounterSellsOne = [&] {
            const SaleOutcome other = recordSale(*counter2, oneBookmark, figureSale(oneBookmark, false, {}), false,
                                                 {}, {}, m_today, QList<StockShortage>());
            QVERIFY(other.shortages.isEmpty());
        };
        auto sell = [&](const QList<StockShortage>& accepted) {
            if (basket) {
                const BasketOutcome out = recordBasketSale(store(), {bookmarks}, figureBasket({bookmarks}, false, {}),
                                                           false, {}, {}, m_today, accepted);
                return std::make_pair(out.shortages, out.sellKeys.size());
            }
            const SaleOutcome out =
                recordSale(store(), bookmarks, figureSale(bookmarks, false, {}), false, {}, {}, m_today, accepted);
            return std::make_pair(out.shortages, qsizetype(out.sellKey != 0 ? 1 : 0));
        };
        otherCounterSellsOne();
        auto [shortages, written] = sell({});
        QCOMPARE(written, qsizetype(0));
        QCOMPARE(shortages.size(), 1);
        QCOMPARE(oversellQuestion(shortages.at(0)), QStringLiteral("《书签》库存只有2件，仍要卖出3件吗？"));
        QCOMPARE(m_shop.stored(QStringLiteral("sell")).size(), 1);
        QCOMPARE(column(m_shop.stored(QStringLiteral("fwjg")), 4), (QStringList{"2", "7"}));

        // Agreed at 2; the other counter sells again: 1 left, asked again.
        const QList<StockShortage> agreed = shortages;
        otherCounterSellsOne();
        std::tie(shortages, written) = sell(agreed);
        QCOMPARE(written, qsizetype(0));
        QCOMPARE(shortages.size(), 1);
        QCOMPARE(shortages.at(0).stock, QStringLiteral("1"));
        QCOMPARE(m_shop.stored(QStringLiteral("sell")).size(), 2);

        std::tie(shortages, written) = sell(agreed + shortages);
        QVERIFY(shortages.isEmpty());
        QCOMPARE(written, qsizetype(1));
        QCOMPARE(m_shop.stored(QStringLiteral("sell")).size(), 3);
        QCOMPARE(column(m_shop.stored(QStringLiteral("fwjg")), 4), (QStringList{"-2", "7"}));
    }

    // A card that cannot pay the whole basket, or a member gone from file, pays none of it.
    void basketRefusedWhole_data()
    {
        QTest::addColumn<QString>("buyer");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("one cent short")
            << "张三" << qint64(3) << "卡金额不足：实收金额￥100.8，卡金额只有￥100";
        QTest::newRow("member gone") << "王五" << qint64(1) << "没有找到会员 王五";
    }
    void basketRefusedWhole()
    {
        QFETCH(QString, buyer);
        QFETCH(qint64, quantity);
        QFETCH(QString, refusal);
        fillShop();
        const QList<SaleLine> lines{
            {QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("￥3"), 2},
            {QStringLiteral("B1"), QStringLiteral("红楼梦"), QStringLiteral("￥40"), quantity}};
        const QString discount = QStringLiteral("0.8");
        const QList<QStringList> people = m_shop.stored(QStringLiteral("people"));
        const BasketOutcome out = recordBasketSale(store(), lines, figureBasket(lines, true, discount), true,
                                                   discount, buyer, m_today);
        QCOMPARE(out.refusal, refusal);
        QVERIFY(out.sellKeys.isEmpty());
        QCOMPARE(m_shop.stored(QStringLiteral("sell")).size(), 0);
        QCOMPARE(m_shop.stored(QStringLiteral("people")), people);
        QCOMPARE(column(m_shop.stored(QStringLiteral("fwjg")), 4), (QStringList{"3", "7"}));
    }

    // The basket's last write refused: every record, the card and the stocks written before it are
    // taken back.
    void failedBasketLeavesNothing()
    {
        fillShop();
        const QStringList aliases{QStringLiteral("sell"), QStringLiteral("people"), QStringLiteral("fwjg"),
                                  QStringLiteral("book")};
        QList<QList<QStringList>> before;
        for (const QString& alias : aliases)
            before << m_shop.stored(alias);
        QCOMPARE(m_shop.refuseWrites(QStringLiteral("book")), QString());
        const QList<SaleLine> lines{
            {QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("￥3"), 1},
            {QStringLiteral("B1"), QStringLiteral("红楼梦"), QStringLiteral("￥30"), 1}};
        const QString discount = QStringLiteral("0.8");
        QVERIFY_THROWS_EXCEPTION(StoreError,
                                 recordBasketSale(store(), lines, figureBasket(lines, true, discount), true,
                                                  discount, QStringLiteral("张三"), m_today));
        for (int i = 0; i < aliases.size(); ++i) {
            QCOMPARE(m_shop.stored(aliases.at(i)), before.at(i));
            QCOMPARE(allRecords(store(), aliases.at(i)), before.at(i));
        }
    }

    // Short stock is found by the stock a sale lowers, lines of one name counted together.
    void shortages()
    {
        fillShop();
        const QList<SaleLine> lines{
            {QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("￥3"), 2},
            {QStringLiteral("F1x"), QStringLiteral("书签"), QStringLiteral("￥3"), 2},
            {QStringLiteral("B2"), QStringLiteral("红楼梦"), QStringLiteral("￥30"), 5},
            {QStringLiteral("B3"), QStringLiteral("三国演义"), QStringLiteral("￥35"), 7},
            {QStringLiteral("X"), QStringLiteral("无此书"), QStringLiteral("￥1"), 9}};
        const QList<StockShortage> found = stockShortages(store(), lines);
        QCOMPARE(found.size(), 1);
        QCOMPARE(oversellQuestion(found.at(0)), QStringLiteral("《书签》库存只有3件，仍要卖出4件吗？"));
        const QList<SaleLine> books{
            {QStringLiteral("B2"), QStringLiteral("红楼梦"), QStringLiteral("￥30"), 6}};
        QCOMPARE(oversellQuestion(stockShortages(store(), books).value(0)),
                 QStringLiteral("《红楼梦》库存只有5本，仍要卖出6本吗？"));
    }

    void change_data()
    {
        QTest::addColumn<double>("cash");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("change"); // empty: refused
        QTest::newRow("exact") << 65.0 << 65.0 << "0";
        QTest::newRow("more") << 100.0 << 74.9 << "25.1";
        QTest::newRow("a cent short") << 74.89 << 74.9 << "";
        QTest::newRow("nothing") << 0.0 << 0.5 << "";
    }
    void change()
    {
        QFETCH(double, cash);
        QFETCH(double, total);
        QFETCH(QString, change);
        const std::optional<double> got = changeFor(cash, total);
        QCOMPARE(got ? numberToText(*got) : QString(), change);
    }
};

QTEST_GUILESS_MAIN(TestSalesCore)
#include "test_sales_core.moc"
