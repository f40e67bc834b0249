// Receipts after a rental, a return, a sale and a top-up, driven through the real windows and
// printed into PDF files that pdftotext reads back; and the window that keeps the receipt settings.

#include "config/ReceiptSettings.h"
#include "desk/DeskFixture.h"
#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/ReceiptPrinter.h"
#include "platform/WindowRegistry.h"
#include "sales/SalesFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

using Pairs = QList<std::pair<QString, QString>>;

// 张三 rents and returns; 李四 has a card with a discount and buys.
Member zhang()
{
    // Balance and deposit are the only fields set here; every other member field keeps its
    // default, so the record depends on Member's defaults.
    Member m;
    m.balance = QStringLiteral("100");
    m.deposit = QStringLiteral("50");
    return m;
}
// Relies entirely on Book's default values; the receipt test expects a sale price of 30 and a
// daily rent of 2 from them.
Book rentedBook()
{
    Book b;
    return b; // 红楼梦, ￥30, daily rent 2, stock 5
}
// A second book, already lent to the first member by init, so the return flow has exactly one open
// rental to tick.
Book bookOut()
{
    Book b;
    b.barcode = QStringLiteral("9787000000002");
    b.name = QStringLiteral("水浒传");
    b.code = QStringLiteral("SHZ");
    // With the default book's 30, this sale price gives the rent receipt's total of rented prices:
    // 30 + 20 = 50.
    b.salePrice = QStringLiteral("20");
    // Rent for the return: 3 days at 1.5 makes 4.5, and with the 10 of damage typed in perform the
    // deduction is 14.5, so the balance of 100 drops to 85.5.
    b.dailyRent = QStringLiteral("1.5");
    return b;
}
// Barcode of the book sold in both sale actions; init adds it with a sale price of 25.
const QString kSoldBarcode = QStringLiteral("9787000000003");

// Runs a command-line tool and gives back its standard output as UTF-8, or an empty string if it
// does not finish within 30 seconds or exits non-zero. Callers test for that empty result.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestReceipts : public QObject
{
    Q_OBJECT

private:
    // Rebuilt for every test function in init and destroyed in cleanup, so no test sees another's
    // records, settings or receipt files.
    std::unique_ptr<Shop> m_shop;
    Shop& shop() { return *m_shop; }
    // Receipt PDF files go into a folder inside the shop's own directory, which neverPrintsNothing
    // expects not to exist unless a receipt was written.
    QString receiptFolder() const { return m_shop->dir() + QStringLiteral("/小票"); }

    // Writes the receipt options into the shop's settings the way the settings window would. A
    // refused write fails the calling test, with the error text as the message.
    void setReceipts(ReceiptWhen when, const QString& folder, ReceiptPaper paper = ReceiptPaper::Mm58)
    {
        ReceiptOptions options;
        options.shopName = QStringLiteral("书香书屋");
        options.paper = paper;
        options.when = when;
        options.pdfFolder = folder;
        QString error;
        // QVERIFY2 only returns from this helper, so a caller that goes on after a failed write
        // still stops at its next check.
        QVERIFY2(writeReceiptOptions(shop().ctx().settings(), options, &error), qPrintable(error));
    }
    // Only files ending in .pdf are listed, sorted by name, so value(0) is the same file on every
    // call.
    QStringList pdfFiles() const
    {
        return QDir(receiptFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }
    // The text as a reader of the PDF gets it. The CJK font draws a character and its Kangxi radical
    // (香 and ⾹) with one glyph, and the PDF names the glyph by the radical: compatibility
    // normalisation gives the character back (and turns ￥ into ¥, so expectations go through it too).
    static QString pdfText(const QString& file)
    {
        // -layout keeps a label and its value on one text line, which lineWith relies on, and "-"
        // sends the text to standard output.
        return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")})
            .normalized(QString::NormalizationForm_KC);
    }
    // Applied to every expected string before it is compared with PDF text, so both sides go
    // through the same normalisation.
    static QString asRead(const QString& text) { return text.normalized(QString::NormalizationForm_KC); }
    QWidget* open(const QString& className)
    {
        // qFatal ends the whole run: a missing registration means no row can do anything useful.
        QWidget* w = openWindow(shop().ctx(), className, false);
        if (!w)
            qFatal("%s is not registered", qPrintable(className));
        return w;
    }
    static void tick(QWidget* w)
    {
        // Checking row 0 of the list is the last step perform takes for rent, return and the
        // sales, so it is this check that triggers the action's own boxes and the receipt.
        ListModel* m = need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
        m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    }
    // Looks up a person record by the name in column 1. If there is no match it returns an empty
    // list, so value(6) yields an empty string and the comparison fails without a crash.
    QStringList person(const QString& name)
    {
        for (const QStringList& r : shop().records(QStringLiteral("people"))) {
            if (r.value(1) == name)
                return r;
        }
        return {};
    }

    // Drives one action through its window, answering its own boxes as a clerk would, and returns
    // the beginnings of the boxes the action shows of its own.
    QStringList perform(const QString& action, BoxWatcher& boxes)
    {
        // Rent needs a single confirmation, so only that question is expected, and the receipt box
        // (if any) comes after it.
        if (action == QLatin1String("rent")) {
            QWidget* w = open(QStringLiteral("RentBooksWindow"));
            typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), zhang().id, true);
            typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), rentedBook().barcode, true);
            tick(w);
            return {QStringLiteral("是否租借《红楼梦》这本书？")};
        }
        if (action == QLatin1String("return")) {
            // The damage dialog is answered before the window opens, because it appears while the
            // return is being processed; the 10 typed here is the damage charge on the receipt.
            boxes.onWindow(QStringLiteral("DamageCompensationWindow"), [](QWidget* dialog) {
                typeText(need<QLineEdit>(dialog, QStringLiteral("编辑框1")), QStringLiteral("10"), true);
            });
            QWidget* w = open(QStringLiteral("ReturnBooksWindow"));
            typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), zhang().id, true);
            // The return test sets this checkbox before ticking the only open rental.
            need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(true);
            tick(w);
            return {QStringLiteral("是否归还《水浒传》这本书？您已出借3天"),
                    QStringLiteral("归还成功，共租借3天，日租金:￥1.5，合计:￥4.5")};
        }
        // Both sales go through one window. Only the member sale types a card number, 220, which
        // init gave the discount member, and that is why the two success texts differ.
        if (action == QLatin1String("member sale") || action == QLatin1String("walk-in sale")) {
            // Quantity 3 at the unit price of 25 is the 75 in both success boxes. The member's 0.8
            // discount brings it to 60 received.
            boxes.onWindow(QStringLiteral("PurchaseQuantityWindow"), [](QWidget* dialog) {
                typeText(need<QComboBox>(dialog, QStringLiteral("组合框1")), QStringLiteral("3"), true);
            });
            QWidget* w = open(QStringLiteral("InStoreSalesWindow"));
            if (action == QLatin1String("member sale"))
                typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("220"), true);
            typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), kSoldBarcode, true);
            tick(w);
            return {QStringLiteral("是否要购买《西游记》？  单价:￥25"),
                    action == QLatin1String("member sale") ? QStringLiteral("购买成功，合计:￥75，折扣:0.8")
                                                           : QStringLiteral("购买成功，合计金额:￥75")};
        }
        // Any action not matched above is treated as a top-up. 50 on the first member's 100 gives
        // the 150 in the box.
        QWidget* w = open(QStringLiteral("TopUpWindow"));
        typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), zhang().id, true);
        typeText(need<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("50"), true);
        return {QStringLiteral("张三充值了￥50，卡内余额￥150")};
    }

    // The records the action writes are there, whatever became of its receipt.
    void verifyRecorded(const QString& action)
    {
        // Two borrow records: the open rental init added plus the new one, which goes last and is
        // marked not yet returned.
        if (action == QLatin1String("rent")) {
            const QList<QStringList> borrow = shop().records(QStringLiteral("borrow"));
            QCOMPARE(borrow.size(), 2);
            QCOMPARE(borrow.last().value(0), QStringLiteral("红楼梦"));
            QCOMPARE(borrow.last().value(14), QStringLiteral("未还"));
        } else if (action == QLatin1String("return")) {
            // The fixture's only rental is the one returned, so record 0 must now read returned,
            // and column 6 of the person record holds the balance after the deduction.
            QCOMPARE(shop().records(QStringLiteral("borrow")).value(0).value(14), QStringLiteral("已还"));
            QCOMPARE(person(QStringLiteral("张三")).value(6), QStringLiteral("85.5"));
        } else if (action == QLatin1String("member sale")) {
            QCOMPARE(shop().records(QStringLiteral("sell")).size(), 1);
            // 200 on the card minus the 60 received after the 0.8 discount.
            QCOMPARE(person(QStringLiteral("李四")).value(6), QStringLiteral("140"));
        } else if (action == QLatin1String("walk-in sale")) {
            QCOMPARE(shop().records(QStringLiteral("sell")).size(), 1);
            // With no member there is no discount, so the sale record keeps the full 75.
            QCOMPARE(shop().records(QStringLiteral("sell")).value(0).value(6), QStringLiteral("75"));
        } else {
            QCOMPARE(person(QStringLiteral("张三")).value(6), QStringLiteral("150"));
            // A top-up must leave exactly one record in this table as well as the new balance.
            QCOMPARE(shop().records(QStringLiteral("kalirun")).size(), 1);
        }
    }

    // Compares counts first, so an extra box (for example an unexpected receipt prompt) fails
    // here. Each box then only has to start with its expected text, because some boxes go on with
    // details after it.
    static void verifyStartsWith(const QList<SeenBox>& seen, const QStringList& beginnings)
    {
        QCOMPARE(seen.size(), beginnings.size());
        for (qsizetype i = 0; i < beginnings.size(); ++i)
            QVERIFY2(seen.at(i).text.startsWith(beginnings.at(i)), qPrintable(seen.at(i).text));
    }

    // Shared data function for the tests that take one row per action and no other column.
    static void actions()
    {
        QTest::addColumn<QString>("action");
        for (const char* a : {"rent", "return", "member sale", "walk-in sale", "top-up"})
            QTest::newRow(a) << QString::fromUtf8(a);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The test fails here instead of skipping, so a machine without the tools cannot pass the
        // receipt tests silently.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QFAIL("pdftotext and pdfinfo (poppler-utils) are needed to read the receipts back");
    }
    void init()
    {
        // A new shop first, then the window registrations, the login and the records; the operator
        // logged in here is the one every receipt must name.
        m_shop = std::make_unique<Shop>();
        registerMainWindows(shop().registry());
        registerDeskWindows(shop().registry());
        registerSalesWindows(shop().registry());
        registerMemberWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        // The threshold values set here are the ones settingsRoundTripThroughSetIni expects to
        // survive a save of the receipt section. The "5" matches the rent receipt's 2/5.
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("2"));
        shop().append(QStringLiteral("people"), zhang().record());
        shop().append(QStringLiteral("people"), memberRecord(QStringLiteral("李四"), QStringLiteral("220"),
                                                             QStringLiteral("200"), QStringLiteral("0.8")));
        shop().append(QStringLiteral("book"), rentedBook().record());
        shop().append(QStringLiteral("book"), bookOut().record());
        shop().append(QStringLiteral("book"),
                      bookRecord(kSoldBarcode, QStringLiteral("西游记"), QStringLiteral("XYJ"),
                                 QStringLiteral("10"), QStringLiteral("25")));
        // The open rental is dated three days before the fixture's clock, which gives the 3 days
        // in the return boxes and receipt.
        shop().append(QStringLiteral("borrow"), openRental(zhang(), bookOut(), QDate(2014, 10, 6)));
    }
    void cleanup()
    {
        // Windows are closed before the shop they were opened on is destroyed.
        closeAllWindows();
        m_shop.reset();
    }

    void receiptHoldsTheAmounts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("paper");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("member");
        QTest::addColumn<Pairs>("amounts");
        // Rented count 2/5 is the fixture's open rental plus this one, out of five. The total 50
        // is the two books' sale prices added together.
        QTest::newRow("rent") << "rent" << int(ReceiptPaper::Mm58) << "租借小票"
                              << "张三" << Pairs{{"日租金:", "￥2"},      {"售出价格:", "￥30"},
                                                 {"押金:", "￥50"},       {"已租借本数:", "2/5"},
                                                 {"已租借总价:", "￥50"}, {"卡内余额:", "￥100"}};
        // Rows alternate paper widths so both roll sizes get checked against the page size pdfinfo
        // reports.
        QTest::newRow("return") << "return" << int(ReceiptPaper::Mm80) << "还书小票"
                                << "张三" << Pairs{{"租借天数:", "3天"},    {"日租金:", "￥1.5"},
                                                   {"租金合计:", "￥4.5"},  {"损坏赔偿金:", "￥10"},
                                                   {"总计扣款:", "￥14.5"}, {"卡内余额:", "￥85.5"}};
        QTest::newRow("member sale") << "member sale" << int(ReceiptPaper::Mm58) << "消费小票"
                                     << "李四" << Pairs{{"数量:", "3"},        {"单价:", "￥25"},
                                                        {"金额:", "￥75"},     {"折扣:", "0.8"},
                                                        {"实收金额:", "￥60"}, {"获得积分:", "60"},
                                                        {"卡内余额:", "￥140"}};
        // A sale without a card names a walk-in customer and shows a text instead of a discount
        // rate, so the amount received equals the full amount.
        QTest::newRow("walk-in sale")
            << "walk-in sale" << int(ReceiptPaper::Mm80) << "消费小票"
            << "散客"
            << Pairs{{"数量:", "3"}, {"金额:", "￥75"}, {"折扣:", "非会员无折扣"}, {"实收金额:", "￥75"}};
        QTest::newRow("top-up") << "top-up" << int(ReceiptPaper::Mm58) << "充值小票"
                                << "张三" << Pairs{{"充值金额:", "￥50"}, {"卡内余额:", "￥150"}};
    }
    void receiptHoldsTheAmounts()
    {
        QFETCH(QString, action);
        QFETCH(int, paper);
        QFETCH(QString, title);
        QFETCH(QString, member);
        QFETCH(Pairs, amounts);
        // Always printing, so the only boxes are the action's own, and each row prints exactly one
        // file.
        setReceipts(ReceiptWhen::Always, receiptFolder(), ReceiptPaper(paper));

        BoxWatcher boxes;
        const QStringList own = perform(action, boxes);
        verifyStartsWith(boxes.boxes, own); // no box of the receipt's own
        verifyRecorded(action);
        // Polls rather than checking once, so a receipt written after the event loop has turned is
        // still found.
        QTRY_COMPARE(pdfFiles().size(), 1);
        const QString file = receiptFolder() + QLatin1Char('/') + pdfFiles().value(0);
        // The folder holds only one file here, so its name can be compared exactly. A second print
        // needs a different name, as reprintIsMarkedAsACopy shows.
        QCOMPARE(pdfFiles().value(0), QStringLiteral("小票-20141009-100000.pdf"));
        // Member names and balances: the file and the folder made for it are their user's alone.
        const QFile::Permissions ownerOnly =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        // Qt's User flags describe the current user's access, and these only equal the Owner flags
        // because the test runs as the file's owner.
        QCOMPARE(QFileInfo(file).permissions(), ownerOnly);
        // The folder also needs the execute bit for its owner, or its files could not be reached
        // at all.
        QCOMPARE(QFileInfo(receiptFolder()).permissions(), ownerOnly | QFile::ExeOwner | QFile::ExeUser);

        const QString text = pdfText(file);
        QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
        const QStringList lines = text.split(QLatin1Char('\n'));
        // A line matches only if it holds the label, whitespace and the value and nothing else.
        // Both are normalised and escaped, so characters like the dot in 1.5 or the parentheses of
        // a regex are taken literally.
        auto lineWith = [&](const QString& label, const QString& value) {
            const QRegularExpression re(QStringLiteral("^\\s*") + QRegularExpression::escape(asRead(label)) +
                                        QStringLiteral("\\s+") + QRegularExpression::escape(asRead(value)) +
                                        QStringLiteral("\\s*$"));
            for (const QString& line : lines) {
                if (re.match(line).hasMatch())
                    return true;
            }
            return false;
        };
        // value() returns an empty string past the end, so a short text fails these checks and
        // does not index out of range. The shop name has to be the first line and the title the
        // second.
        QVERIFY2(lines.value(0).trimmed() == QStringLiteral("书香书屋"), qPrintable(text));
        QVERIFY2(lines.value(1).trimmed() == asRead(title), qPrintable(text));
        QVERIFY2(lineWith(QStringLiteral("操作员:"), QStringLiteral("老板")), qPrintable(text));
        QVERIFY2(lineWith(QStringLiteral("会员:"), member), qPrintable(text));
        QVERIFY2(lineWith(QStringLiteral("时间:"), QStringLiteral("2014-10-09 10:00")), qPrintable(text));
        for (const auto& [label, value] : amounts)
            QVERIFY2(lineWith(label, value),
                     qPrintable(label + QLatin1Char(' ') + value + QLatin1Char('\n') + text));

        // One page as wide as the roll (in points: 58 mm or 80 mm), longer than wide.
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        // pdfinfo gives sizes in points. The width is turned into millimetres with 25.4/72: a 58
        // mm roll is about 164.4 pt and an 80 mm roll about 226.8 pt.
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))));
        const double widthMm = size.captured(1).toDouble() * 25.4 / 72;
        // Half a millimetre of tolerance covers rounding of the page size in points.
        QVERIFY2(qAbs(widthMm - receiptPaperWidthMm(ReceiptPaper(paper))) < 0.5, qPrintable(info));
        // Height greater than width: the receipt is one long page, not a sheet of standard paper.
        QVERIFY(size.captured(2).toDouble() > size.captured(1).toDouble());
    }

    // Asked after the action's own boxes; only Yes prints.
    void askAfterTheActionsBoxes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("yes");
        for (const char* a : {"rent", "return", "member sale", "walk-in sale", "top-up"}) {
            QTest::addRow("%s, yes", a) << QString::fromUtf8(a) << true;
            QTest::addRow("%s, no", a) << QString::fromUtf8(a) << false;
        }
    }
    void askAfterTheActionsBoxes()
    {
        QFETCH(QString, action);
        QFETCH(bool, yes);
        setReceipts(ReceiptWhen::Ask, receiptFolder());
        BoxWatcher boxes;
        // The action's own questions are answered Yes, the receipt's as the row says.
        const int ownQuestions = action == QLatin1String("top-up") ? 0 : 1;
        QList<QMessageBox::StandardButton> answers(ownQuestions, QMessageBox::Yes);
        answers << (yes ? QMessageBox::Yes : QMessageBox::No);
        boxes.queueAnswers(answers);

        QStringList expected = perform(action, boxes);
        expected << QStringLiteral("是否打印小票？");
        verifyStartsWith(boxes.boxes, expected);
        // The receipt question must be the last box, so it comes only after the action's own boxes
        // are done.
        QCOMPARE(boxes.boxes.last().text, QStringLiteral("是否打印小票？"));
        QCOMPARE(boxes.boxes.last().icon, QMessageBox::Question);
        QCOMPARE(boxes.boxes.last().title, QStringLiteral("请确认"));
        QCOMPARE(boxes.boxes.last().answer, yes ? QStringLiteral("Yes") : QStringLiteral("No"));
        // The records are checked whichever way the question is answered: declining the receipt
        // must not undo the action.
        verifyRecorded(action);
        QCOMPARE(pdfFiles().size(), yes ? 1 : 0);
    }

    // Never (also a shop that never chose): no question, no receipt, the boxes as they always were.
    void neverPrintsNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("chosen");
        for (const char* a : {"rent", "return", "member sale", "walk-in sale", "top-up"}) {
            QTest::addRow("%s, never chosen", a) << QString::fromUtf8(a) << false;
            QTest::addRow("%s, 不打印", a) << QString::fromUtf8(a) << true;
        }
    }
    void neverPrintsNothing()
    {
        QFETCH(QString, action);
        QFETCH(bool, chosen);
        // The row that never chose writes no receipt options at all, so it runs on whatever the
        // shop assumes when nothing is set.
        if (chosen)
            setReceipts(ReceiptWhen::Never, receiptFolder());
        BoxWatcher boxes;
        verifyStartsWith(boxes.boxes, perform(action, boxes));
        verifyRecorded(action);
        // Not even the folder may be created when nothing is printed.
        QVERIFY(!QFileInfo::exists(receiptFolder()));
    }

    // A receipt printed again is marked as a copy, with the time of the reprint, in a file of its
    // own; the first file stays as it was.
    void reprintIsMarkedAsACopy()
    {
        setReceipts(ReceiptWhen::Always, receiptFolder());
        BoxWatcher boxes;
        // Always printing, so the top-up writes the first receipt without asking.
        perform(QStringLiteral("top-up"), boxes);
        QTRY_COMPARE(pdfFiles().size(), 1);
        const QString first = receiptFolder() + QLatin1Char('/') + pdfFiles().value(0);
        QFile firstFile(first);
        QVERIFY(firstFile.open(QIODevice::ReadOnly));
        const QByteArray firstBytes = firstFile.readAll();
        firstFile.close();

        // The reprint is given a time 90 seconds after the fixture's clock, and the reprint-time
        // line is checked against that time. A null parent is passed and the options come from the
        // saved settings.
        QVERIFY(reprintLastReceipt(nullptr, readReceiptOptions(shop().ctx().settings()),
                                   shop().ctx().now().addSecs(90)));
        QCOMPARE(pdfFiles().size(), 2);
        QStringList names = pdfFiles();
        // Removing the first name leaves exactly the reprint's file, whatever it is called.
        names.removeAll(QFileInfo(first).fileName());
        QCOMPARE(names.size(), 1);
        const QString copy = receiptFolder() + QLatin1Char('/') + names.value(0);
        QFile copyFile(copy);
        QVERIFY(copyFile.open(QIODevice::ReadOnly));
        QVERIFY(copyFile.readAll() != firstBytes);
        QFile again(first);
        QVERIFY(again.open(QIODevice::ReadOnly));
        // Reread after the reprint: the first file's bytes must be unchanged.
        QCOMPARE(again.readAll(), firstBytes);

        const QString original = pdfText(first);
        const QString reprinted = pdfText(copy);
        QVERIFY2(!original.contains(asRead(QStringLiteral("重印"))), qPrintable(original));
        const QStringList lines = reprinted.split(QLatin1Char('\n'));
        // The copy mark sits on the third line, right after the shop name and the title, and the
        // original must not carry it.
        QVERIFY2(lines.value(2).trimmed() == asRead(QStringLiteral("重印")), qPrintable(reprinted));
        QVERIFY2(reprinted.contains(QRegularExpression(asRead(QStringLiteral("重印时间:")) +
                                                       QStringLiteral("\\s+2014-10-09 10:01:30"))),
                 qPrintable(reprinted));
        QVERIFY2(reprinted.contains(asRead(QStringLiteral("充值金额:"))), qPrintable(reprinted));
    }

    // A receipt that cannot be written is told after the action's boxes; the action stands.
    void failedPrintKeepsTheAction_data() { actions(); }
    void failedPrintKeepsTheAction()
    {
        QFETCH(QString, action);
        // An ordinary file is created and the receipt folder is placed beneath it, so the folder
        // can never be created and the print must fail.
        QFile plain(shop().dir() + QStringLiteral("/not-a-folder"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString folder = plain.fileName() + QStringLiteral("/小票");
        setReceipts(ReceiptWhen::Always, folder);

        BoxWatcher boxes;
        QStringList expected = perform(action, boxes);
        expected << QStringLiteral("小票打印失败：无法写入");
        verifyStartsWith(boxes.boxes, expected);
        QCOMPARE(boxes.boxes.last().icon, QMessageBox::Critical);
        // The error box has to name the folder in the platform's native separators, so the clerk
        // can see where the write failed.
        QVERIFY2(boxes.lastText().contains(QDir::toNativeSeparators(folder)), qPrintable(boxes.lastText()));
        verifyRecorded(action);
    }

    // Without a folder for PDF files the receipt goes to the default printer; a machine without
    // one says so. The machine's own printers are kept out of it: none is the default here.
    void noDefaultPrinter()
    {
        // Every default-printer lookup returns a null printer until the guard restores the normal
        // lookup. The guard also runs when a failed check returns early.
        ReceiptPrinter::setDefaultPrinterLookup([] { return QPrinterInfo(); });
        const auto restore = qScopeGuard([] { ReceiptPrinter::setDefaultPrinterLookup({}); });
        // An empty PDF folder sends the receipt to a printer, which is where the missing default
        // is found.
        setReceipts(ReceiptWhen::Always, QString());
        BoxWatcher boxes;
        QStringList expected = perform(QStringLiteral("top-up"), boxes);
        expected << QStringLiteral("小票打印失败：没有默认打印机");
        verifyStartsWith(boxes.boxes, expected);
        QCOMPARE(boxes.lastText(), QStringLiteral("小票打印失败：没有默认打印机"));
        verifyRecorded(QStringLiteral("top-up"));
    }

    // The receipt settings open from the alarm settings, for whoever holds the right "报警设置".
    void openedFromTheAlarmSettings_data()
    {
        QTest::addColumn<QStringList>("rights");
        QTest::addColumn<bool>("opens");
        QTest::newRow("with the right") << QStringList{QStringLiteral("报警设置")} << true;
        QTest::newRow("without it") << QStringList{QStringLiteral("收入明细")} << false;
    }
    void openedFromTheAlarmSettings()
    {
        QFETCH(QStringList, rights);
        QFETCH(bool, opens);
        // The new operator holds only the rights in the row, so the click tests the single right
        // the button needs.
        shop().addOperator(QStringLiteral("店员"), QStringLiteral("pw"), rights);
        shop().loginAs(QStringLiteral("店员"));
        QWidget* alarms = open(QStringLiteral("AlarmSettingsWindow"));
        auto* button = need<QPushButton>(alarms, QStringLiteral("按钮3"));
        QCOMPARE(button->text(), QStringLiteral("小票设置"));
        // Beside "保存", inside the window, over nothing.
        QVERIFY(alarms->rect().contains(button->geometry()));
        // Only direct children are compared. Their geometry is in the window's coordinates, like
        // the button's, so these rectangles can be compared directly.
        for (QWidget* other : alarms->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != button)
                QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
        }
        BoxWatcher boxes;
        QTest::mouseClick(button, Qt::LeftButton);
        if (opens) {
            QTRY_VERIFY(findWindow(QStringLiteral("ReceiptSettingsWindow")));
            QCOMPARE(findWindow(QStringLiteral("ReceiptSettingsWindow"))->windowTitle(),
                     QStringLiteral("小票设置"));
            // With the right, no message box may appear at all.
            QCOMPARE(boxes.texts(), QStringList());
        } else {
            QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("对不起，你没有操作权限，请联系老板！")});
            // Without the right, the refusal box is the only result and the settings window must
            // not open.
            QVERIFY(!findWindow(QStringLiteral("ReceiptSettingsWindow")));
        }
    }

    void settingsRoundTripThroughSetIni()
    {
        const QString ini = shop().ctx().settings().filePath();
        QWidget* w = open(QStringLiteral("ReceiptSettingsWindow"));
        auto* name = need<QLineEdit>(w, QStringLiteral("编辑框1"));
        auto* paper = need<QComboBox>(w, QStringLiteral("组合框1"));
        auto* when = need<QComboBox>(w, QStringLiteral("组合框2"));
        auto* folder = need<QLineEdit>(w, QStringLiteral("编辑框2"));
        // A shop that never chose: no name, 58 mm, never printed, the printer.
        QCOMPARE(name->text(), QString());
        QCOMPARE(paper->currentText(), QStringLiteral("58毫米"));
        QCOMPARE(when->currentText(), QStringLiteral("不打印"));
        // Three choices in the order asserted. The third is the never-print text shown as current
        // above.
        QCOMPARE(when->count(), 3);
        QCOMPARE(when->itemText(0), QStringLiteral("总是打印"));
        QCOMPARE(when->itemText(1), QStringLiteral("每次询问"));
        QCOMPARE(folder->text(), QString());

        typeText(name, QStringLiteral("书香书屋"));
        typeText(paper, QStringLiteral("80毫米"));
        typeText(when, QStringLiteral("每次询问"));
        typeText(folder, QStringLiteral("/srv/小票"));
        BoxWatcher boxes;
        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮2")), Qt::LeftButton);
        // A successful save shows one information box and closes the window.
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("小票设置已成功保存")});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Information);
        QTRY_VERIFY(!findWindow(QStringLiteral("ReceiptSettingsWindow")));

        // A section of its own, in GBK, after the thresholds that stay as they were.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The receipt section must be the last thing in the file, with CRLF line ends and GBK
        // encoding, including keys the window does not show.
        const QByteArray section =
            toGbk(QStringLiteral("[小票]\r\n店名=书香书屋\r\n纸宽=80\r\n打印=每次询问\r\n"
                                 "保存目录=/srv/小票\r\n打印方式=PDF\r\n打印机=\r\n钱箱=不用\r\n"
                                 "会员条码=不打印\r\n"));
        QVERIFY2(bytes.endsWith(section), bytes.toHex().constData());
        // The UTF-8 bytes of the name must not appear anywhere, so no part of the file was written
        // as UTF-8.
        QVERIFY(!bytes.contains(QStringLiteral("书香书屋").toUtf8()));
        // These are the thresholds init set; saving the receipt section must leave them unchanged.
        QCOMPARE(shop().ctx().settings().cardBalanceAlarmText(), QStringLiteral("10"));
        QCOMPARE(shop().ctx().settings().stockAlarmText(), QStringLiteral("2"));

        // Opening the window again reads the values back from the file that was just checked.
        w = open(QStringLiteral("ReceiptSettingsWindow"));
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("编辑框1"))->text(), QStringLiteral("书香书屋"));
        QCOMPARE(need<QComboBox>(w, QStringLiteral("组合框1"))->currentText(), QStringLiteral("80毫米"));
        QCOMPARE(need<QComboBox>(w, QStringLiteral("组合框2"))->currentText(), QStringLiteral("每次询问"));
        QCOMPARE(need<QLineEdit>(w, QStringLiteral("编辑框2"))->text(), QStringLiteral("/srv/小票"));
    }

    // Receipts are never kept among the shop's automatic copies.
    void receiptFolderAmongTheCopiesIsRefused()
    {
        ReceiptOptions options;
        options.when = ReceiptWhen::Always;
        // A folder under the shop's automatic copies has to be refused, with an error that names
        // that folder.
        options.pdfFolder = shop().dir() + QStringLiteral("/自动备份/2014-10-08");
        QString error;
        QVERIFY(!writeReceiptOptions(shop().ctx().settings(), options, &error));
        QVERIFY2(error.contains(QStringLiteral("自动备份")), qPrintable(error));
        // Nothing was written before, so the folder read back must still be empty.
        QCOMPARE(readReceiptOptions(shop().ctx().settings()).pdfFolder, QString());
    }

    // A value set.ini cannot hold, or a file that cannot be written: told, and nothing half-saved.
    void settingsThatCannotBeSaved_data()
    {
        QTest::addColumn<QString>("shopName");
        QTest::addColumn<bool>("iniIsAFolder");
        // The row's name says this name holds a character outside GBK.
        QTest::newRow("a character outside GBK") << QString::fromUtf8("书屋\xF0\x9F\x93\x9A") << false;
        QTest::newRow("set.ini cannot be written") << QStringLiteral("书香书屋") << true;
    }
    void settingsThatCannotBeSaved()
    {
        QFETCH(QString, shopName);
        QFETCH(bool, iniIsAFolder);
        const QString ini = shop().ctx().settings().filePath();
        // The settings are saved once first, so there is a known earlier value that must survive
        // the failed save.
        setReceipts(ReceiptWhen::Ask, QString());
        if (iniIsAFolder) {
            // The ini file is replaced with a folder of the same name, so opening it for writing
            // must fail.
            QVERIFY(QFile::remove(ini));
            QVERIFY(QDir().mkdir(ini));
        }
        QFile file(ini);
        // When the ini path is a folder it cannot be opened as a file, and the earlier content
        // counts as empty.
        const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();

        QWidget* w = open(QStringLiteral("ReceiptSettingsWindow"));
        typeText(need<QLineEdit>(w, QStringLiteral("编辑框1")), shopName);
        typeText(need<QComboBox>(w, QStringLiteral("组合框2")), QStringLiteral("总是打印"));
        BoxWatcher boxes;
        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮2")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
        QVERIFY2(boxes.lastText().startsWith(QStringLiteral("小票设置保存失败：")),
                 qPrintable(boxes.lastText()));
        // A failed save keeps the window open, so the clerk can correct the value.
        QVERIFY(findWindow(QStringLiteral("ReceiptSettingsWindow")));
        // Only the GBK row still has a file to compare: it must hold the same bytes and the
        // earlier Ask setting.
        if (!iniIsAFolder) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
            QCOMPARE(readReceiptOptions(shop().ctx().settings()).when, ReceiptWhen::Ask);
        }
    }
};

QTEST_MAIN(TestReceipts)
#include "test_receipts.moc"
