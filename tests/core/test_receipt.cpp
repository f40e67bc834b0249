// Receipts: what each action's receipt says, and how its text is laid out in the character columns
// of a 58 mm or 80 mm receipt printer.

#include "platform/core/Receipt.h"

#include <QRegularExpression>
#include <QTest>

using namespace tw;

// Registering Receipt lets it serve as a QTest column type in amountsOfEachAction_data.
Q_DECLARE_METATYPE(tw::Receipt)

namespace {

// A fixed header: the shop, 2014-10-09 10:05 and the operator. An empty member name also empties
// the id, which makes the walk-in receipts below print "散客".
ReceiptHeader header(const QString& member = QStringLiteral("张三"))
{
    return {QStringLiteral("书香书屋"), QDateTime(QDate(2014, 10, 9), QTime(10, 5)), QStringLiteral("老板"),
            member, member.isEmpty() ? QString() : QStringLiteral("110101")};
}

using Pairs = QList<std::pair<QString, QString>>;

// The value set flush right after the label on its line; a null string when no line has the label.
QString valueAfter(const QStringList& lines, const QString& label)
{
    // The first line whose trimmed text starts with the label wins, so a label must not be the
    // start of an earlier label.
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(label))
            return t.mid(label.size()).trimmed();
    }
    // A null result, not an empty one, lets the absent checks tell a missing line from an empty
    // value.
    return QString();
}

} // namespace

class TestReceipt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnsOfTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("latin") << "ISBN 978-7" << 10;
        QTest::newRow("chinese") << "红楼梦" << 6;
        QTest::newRow("full-width yuan") << "￥25" << 4;
        QTest::newRow("mixed") << "a红b" << 4;
        QTest::newRow("outside the basic plane") << QString::fromUcs4(U"\U00020000x") << 3;
        QTest::newRow("combining accent") << QString::fromUtf8("e\u0301") << 1;
        QTest::newRow("full-width letters") << "ＡＢ" << 4;
    }
    void columnsOfTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QCOMPARE(receiptTextColumns(text), columns);
    }

    void storedChoices()
    {
        // Each choice must survive being stored as text and read back.
        for (ReceiptWhen when : {ReceiptWhen::Always, ReceiptWhen::Ask, ReceiptWhen::Never})
            QCOMPARE(receiptWhenFromText(receiptWhenText(when)), when);
        QCOMPARE(receiptWhenText(ReceiptWhen::Always), QStringLiteral("总是打印"));
        QCOMPARE(receiptWhenText(ReceiptWhen::Ask), QStringLiteral("每次询问"));
        QCOMPARE(receiptWhenText(ReceiptWhen::Never), QStringLiteral("不打印"));
        // A shop that never chose, or a value typed by hand, prints nothing and uses 58 mm.
        QCOMPARE(receiptWhenFromText(QString()), ReceiptWhen::Never);
        QCOMPARE(receiptWhenFromText(QStringLiteral("yes")), ReceiptWhen::Never);
        QCOMPARE(receiptPaperFromText(QStringLiteral("80")), ReceiptPaper::Mm80);
        QCOMPARE(receiptPaperFromText(QStringLiteral("58")), ReceiptPaper::Mm58);
        QCOMPARE(receiptPaperFromText(QString()), ReceiptPaper::Mm58);
        // An unknown width such as "120" falls back to 58 mm, like the empty text.
        QCOMPARE(receiptPaperFromText(QStringLiteral("120")), ReceiptPaper::Mm58);
        // 58 mm paper gives 32 character columns and 80 mm gives 48.
        QCOMPARE(receiptColumns(ReceiptPaper::Mm58), 32);
        QCOMPARE(receiptColumns(ReceiptPaper::Mm80), 48);
    }

    void amountsOfEachAction_data()
    {
        QTest::addColumn<Receipt>("receipt");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("member");
        QTest::addColumn<Pairs>("expected");
        QTest::addColumn<QStringList>("absent");

        // The amounts arrive as texts. Those already carrying "￥" keep a single sign, while bare
        // ones such as "55.5" and "100" gain it.
        QTest::newRow("rental") << rentalReceipt(header(),
                                                 {QStringLiteral("红楼梦"), QStringLiteral("9787000000001"),
                                                  QStringLiteral("￥2"), QStringLiteral("￥30"),
                                                  QStringLiteral("￥50"), QStringLiteral("2/5"),
                                                  QStringLiteral("55.5"), QStringLiteral("100")})
                                << "租借小票"
                                << "张三" << Pairs{{"条形码:", "9787000000001"}, {"日租金:", "￥2"},
                                                   {"售出价格:", "￥30"},        {"押金:", "￥50"},
                                                   {"已租借本数:", "2/5"},       {"已租借总价:", "￥55.5"},
                                                   {"卡内余额:", "￥100"}}
                                << QStringList();
        // Three days are printed as "3天", and the numeric rent 6 as "￥6".
        QTest::newRow("return with rent and damage")
            << returnReceipt(header(), {QStringLiteral("红楼梦"), QStringLiteral("2014-10-6"), 3, true,
                                        QStringLiteral("2"), 6, QStringLiteral("10"), QStringLiteral("16"),
                                        QStringLiteral("84")})
            << "还书小票"
            << "张三" << Pairs{{"出借日:", "2014-10-6"}, {"租借天数:", "3天"},    {"日租金:", "￥2"},
                               {"租金合计:", "￥6"},     {"损坏赔偿金:", "￥10"}, {"总计扣款:", "￥16"},
                               {"卡内余额:", "￥84"}}
            << QStringList();
        // Without daily rent and without damage the window hands " 0" (a blank before the zero).
        QTest::newRow("return without rent")
            << returnReceipt(header(), {QStringLiteral("红楼梦"), QStringLiteral("2014-10-6"), 1, false,
                                        QStringLiteral("1.5"), 0, QStringLiteral(" 0"), QStringLiteral(" 0"),
                                        QStringLiteral("100")})
            << "还书小票"
            << "张三"
            << Pairs{{"租借天数:", "1天"},
                     {"损坏赔偿金:", "￥0"},
                     {"总计扣款:", "￥0"},
                     {"卡内余额:", "￥100"}}
            << QStringList{"日租金:", "租金合计:"};
        // A member sale prints the discount "0.8" and the points 60 without "￥", and the numeric
        // amounts 75 and 60 with it.
        QTest::newRow("member purchase")
            << saleReceipt(header(), {QStringLiteral("红楼梦"), 3, QStringLiteral("￥25"), 75,
                                      QStringLiteral("0.8"), 60, 60, QStringLiteral("140")})
            << "消费小票"
            << "张三"
            << Pairs{{"数量:", "3"},        {"单价:", "￥25"},   {"金额:", "￥75"},     {"折扣:", "0.8"},
                     {"实收金额:", "￥60"}, {"获得积分:", "60"}, {"卡内余额:", "￥140"}}
            << QStringList();
        // An empty discount prints "非会员无折扣". The points and balance lines are left out, not
        // printed as zero.
        QTest::newRow("walk-in purchase")
            << saleReceipt(header(QString()), {QStringLiteral("笔记本"), 2, QStringLiteral("￥7.5"), 15,
                                               QString(), 15, 0, QString()})
            << "消费小票"
            << "散客"
            << Pairs{{"数量:", "2"},
                     {"单价:", "￥7.5"},
                     {"金额:", "￥15"},
                     {"折扣:", "非会员无折扣"},
                     {"实收金额:", "￥15"}}
            << QStringList{"获得积分:", "卡内余额:"};
        // A basket prints one "合计:" line for all its items. The cash and change lines come from
        // the texts passed in, here 50 and 15.
        QTest::newRow("walk-in basket with change")
            << basketReceipt(header(QString()),
                             {{{QStringLiteral("笔记本"), 2, QStringLiteral("￥7.5"), 15, QString(), 15, 0, QString()},
                               {QStringLiteral("钢笔"), 1, QStringLiteral("￥20"), 20, QString(), 20, 0, QString()}},
                              35,
                              QString(),
                              35,
                              0,
                              QString(),
                              QStringLiteral("50"),
                              QStringLiteral("15")})
            << "消费小票"
            << "散客"
            << Pairs{{"合计:", "￥35"},
                     {"折扣:", "非会员无折扣"},
                     {"实收金额:", "￥35"},
                     {"实收现金:", "￥50"},
                     {"找零:", "￥15"}}
            << QStringList{"获得积分:", "卡内余额:"};
        // Empty cash and change texts leave both lines out of a member's basket.
        QTest::newRow("member basket")
            << basketReceipt(header(), {{{QStringLiteral("红楼梦"), 3, QStringLiteral("￥25"), 75,
                                          QStringLiteral("0.8"), 60, 60, QString()}},
                                        75,
                                        QStringLiteral("0.8"),
                                        60,
                                        60,
                                        QStringLiteral("40"),
                                        QString(),
                                        QString()})
            << "消费小票"
            << "张三"
            << Pairs{{"合计:", "￥75"}, {"折扣:", "0.8"}, {"实收金额:", "￥60"}, {"获得积分:", "60"},
                     {"卡内余额:", "￥40"}}
            << QStringList{"实收现金:", "找零:"};
        QTest::newRow("top-up") << topUpReceipt(header(), {QStringLiteral("100"), QStringLiteral("150")})
                                << "充值小票"
                                << "张三" << Pairs{{"充值金额:", "￥100"}, {"卡内余额:", "￥150"}}
                                << QStringList();
        // The card got the number of what was typed.
        QTest::newRow("top-up of nothing")
            << topUpReceipt(header(), {QString(), QStringLiteral("50")}) << "充值小票"
            << "张三" << Pairs{{"充值金额:", "￥0"}, {"卡内余额:", "￥50"}} << QStringList();
        // A negative amount was taken off the card: the slip says so, with the amount taken.
        QTest::newRow("deduction")
            << topUpReceipt(header(), {QStringLiteral("-20.50"), QStringLiteral("29.5")}) << "扣款小票"
            << "张三" << Pairs{{"扣款金额:", "￥20.5"}, {"卡内余额:", "￥29.5"}} << QStringList{"充值金额:"};
    }
    // Each row is laid out on both paper widths, and the content must be the same either way.
    void amountsOfEachAction()
    {
        QFETCH(Receipt, receipt);
        QFETCH(QString, title);
        QFETCH(QString, member);
        QFETCH(Pairs, expected);
        QFETCH(QStringList, absent);
        for (ReceiptPaper paper : {ReceiptPaper::Mm58, ReceiptPaper::Mm80}) {
            const QStringList lines = receiptLines(receipt, receiptColumns(paper));
            // The shop name and the title are centred, so they are compared trimmed.
            QCOMPARE(lines.value(0).trimmed(), QStringLiteral("书香书屋"));
            QCOMPARE(lines.value(1).trimmed(), title);
            QCOMPARE(valueAfter(lines, QStringLiteral("时间:")), QStringLiteral("2014-10-09 10:05"));
            QCOMPARE(valueAfter(lines, QStringLiteral("操作员:")), QStringLiteral("老板"));
            QCOMPARE(valueAfter(lines, QStringLiteral("会员:")), member);
            for (const auto& [label, value] : expected)
                QCOMPARE(valueAfter(lines, label), value);
            for (const QString& label : absent)
                QVERIFY2(valueAfter(lines, label).isNull(), qPrintable(label));
        }
    }

    // Every line fits the paper; labelled amounts end exactly at the right edge, so that a column of
    // amounts lines up; long names wrap without losing or splitting a character.
    void layoutFitsThePaper_data()
    {
        // The paper travels as an int and is cast back to ReceiptPaper when the test reads it.
        QTest::addColumn<int>("paper");
        QTest::addColumn<QString>("name");
        QTest::newRow("58 mm, short name") << int(ReceiptPaper::Mm58) << "红楼梦";
        QTest::newRow("80 mm, short name") << int(ReceiptPaper::Mm80) << "红楼梦";
        QTest::newRow("58 mm, long chinese name")
            << int(ReceiptPaper::Mm58) << "中国古典文学名著丛书之红楼梦脂砚斋重评石头记甲戌本影印";
        // Thirty-one single-column characters come before 红. A break can leave one free column,
        // which a two-column character cannot fill. The line must then end short, not run past 32.
        QTest::newRow("58 mm, odd columns before a wide character")
            << int(ReceiptPaper::Mm58) << "ABCDEFGHIJKLMNOPQRSTUVWXYZ12345红楼梦";
        QTest::newRow("80 mm, long latin name")
            << int(ReceiptPaper::Mm80)
            << "The Story of the Stone, a Chinese Novel in Five Volumes, translated by David Hawkes";
        // The newline in the name must become a line break, because no output line may contain
        // one.
        QTest::newRow("58 mm, line break in the name") << int(ReceiptPaper::Mm58) << "红楼梦\n上册";
    }
    void layoutFitsThePaper()
    {
        QFETCH(int, paper);
        QFETCH(QString, name);
        const int columns = receiptColumns(ReceiptPaper(paper));
        // The name is also the member's name, so it wraps in the header too. The sale uses an
        // amount of 12 columns ("￥" takes 2, the digits 10) and a negative balance to test the
        // widest values.
        const QList<Receipt> receipts = {
            rentalReceipt(header(name), {name, QStringLiteral("9787000000001"), QStringLiteral("￥2"),
                                         QStringLiteral("￥30"), QStringLiteral("￥50"),
                                         QStringLiteral("1/5"), QStringLiteral("30"), QStringLiteral("100")}),
            returnReceipt(header(name), {name, QStringLiteral("2014-10-6"), 3, true, QStringLiteral("2"), 6,
                                         QStringLiteral("0"), QStringLiteral("6"), QStringLiteral("94")}),
            saleReceipt(header(name),
                        {name, 1, QStringLiteral("￥12345678.25"), 12345678.25, QStringLiteral("1"),
                         12345678.25, 12345678, QStringLiteral("-12345578.25")}),
            topUpReceipt(header(name), {QStringLiteral("100"), QStringLiteral("150")})};
        for (const Receipt& receipt : receipts) {
            const QStringList lines = receiptLines(receipt, columns);
            QString all;
            for (const QString& line : lines) {
                // A labelled amount line, found by its "￥", must fill all the columns exactly, so
                // a column of amounts lines up on its right edge.
                QVERIFY2(receiptTextColumns(line) <= columns, qPrintable(line));
                QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
                all += line;
                if (line.contains(QStringLiteral("￥")))
                    QVERIFY2(receiptTextColumns(line) == columns, qPrintable(line));
            }
            // The name is all there, in order, whatever the wrapping.
            QString squeezed = all;
            // Blanks are dropped on both sides because padding and wrapping add them. The newline
            // is dropped from the name because it becomes a line break.
            squeezed.remove(QLatin1Char(' '));
            QString wanted = name;
            wanted.remove(QLatin1Char(' '));
            wanted.remove(QLatin1Char('\n'));
            QVERIFY2(squeezed.contains(wanted), qPrintable(name));
        }
    }

    void exactLines()
    {
        // The whole 32-column top-up receipt is pinned down text for text.
        const Receipt receipt = topUpReceipt(header(), {QStringLiteral("100"), QStringLiteral("150")});
        const QStringList lines = receiptLines(receipt, 32);
        const QString rule(32, QLatin1Char('-'));
        // Worked widths: "书香书屋" takes 8 columns, so (32-8)/2 gives 12 leading blanks and no
        // trailing ones. "充值金额:" takes 9 and "￥100" takes 5, so 32-9-5 leaves 18 blanks between
        // them. Rules of 32 dashes separate the header, the member and the amounts.
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("            书香书屋"), QStringLiteral("            充值小票"),
                              rule, QStringLiteral("时间:           2014-10-09 10:05"),
                              QStringLiteral("操作员:                     老板"),
                              QStringLiteral("会员:                       张三"), rule,
                              QStringLiteral("充值金额:                  ￥100"),
                              QStringLiteral("卡内余额:                  ￥150"), rule}));
    }

    // A shop without a name starts with the title; a name too long for one line wraps, centred.
    void shopName()
    {
        ReceiptHeader h = header();
        // A name of blanks only counts as no name.
        h.shopName = QStringLiteral("  ");
        QCOMPARE(receiptLines(topUpReceipt(h, {}), 32).value(0).trimmed(), QStringLiteral("充值小票"));
        // The name has 21 CJK characters, 42 columns, which is too wide for 32. It wraps onto two
        // centred lines, and the title moves to the third line.
        h.shopName = QStringLiteral("北京市海淀区中关村大街书香阁图书租借连锁店");
        const QStringList lines = receiptLines(topUpReceipt(h, {}), 32);
        QCOMPARE(lines.value(0).trimmed() + lines.value(1).trimmed(), h.shopName);
        QCOMPARE(lines.value(2).trimmed(), QStringLiteral("充值小票"));
    }
};

// The appless main creates no application object, unlike the guiless main of the password test,
// which creates a core one.
QTEST_APPLESS_MAIN(TestReceipt)
#include "test_receipt.moc"
