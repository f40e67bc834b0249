/*
 * Runs the stock core without windows: the scanner-file parser, stock-take results and
 * adjustments, counts kept across store reopenings, text and CSV decoding, barcode normalizing,
 * and supplier-list import from CSV rows and .xlsx files. Each test gets a fresh shop from init
 * with three titles (甲 3 copies, 乙 2, 丙 1), the type 小说 and its rate 1.5. The engine rows from
 * initTestCase_data make every test run once per engine. Sales and rentals go through the same
 * calls the program uses, so stock moves the way a clerk's actions would move it. Results are read
 * back from stored rows by column position: title at 1 and stock at 3 in book rows, and kind at 2
 * in audit rows.
 */
#include "desk/core/DeskRules.h"
#include "operators/core/AuditLog.h"
#include "platform/core/ChineseText.h"
#include "sales/core/Sale.h"
#include "stock/core/StockTake.h"
#include "stock/core/SupplierList.h"
#include "store/SystemFiles.h"
#include "support/EngineShop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <minizip/zip.h>

using namespace tw;
using namespace tw::test;

namespace {

// A fixed moment and clerk stamp, so every rental, sale, scan and audit entry in a test carries
// the same values.
const QDateTime kNow(QDate(2014, 10, 9), QTime(10, 0));
const AuditStamp kClerk{QStringLiteral("小王"), kNow};

// Builds an 11-field book row in stored order. The barcode is at 0, the title at 1 and the stock
// at 3, which are the positions storedStock and the tests read.
QStringList book(const QString& barcode, const QString& name, const QString& stock)
{
    return {barcode, name, QString(), stock, QStringLiteral("小说"), QStringLiteral("20"), QStringLiteral("30"),
            QStringLiteral("A1"), QString(), QStringLiteral("此书还未出借"), QStringLiteral("2")};
}

const StockTakeRow* rowOf(const StockTakeResult& result, const QString& title)
{
    for (const StockTakeRow& row : result.titles) {
        if (row.title == title)
            return &row;
    }
    return nullptr;
}

// Writes an .xlsx by hand with inline strings and a number cell, the way some programs do.
bool writeInlineXlsx(const QString& path)
{
    // The four members are the least the reader needs. The sheet's relationship id is rId7 and its
    // file is books.xml, so the reader has to follow workbook.xml.rels rather than assume a sheet
    // path. Row 2 is absent and column B is skipped. The C1 text is split over two runs, and the
    // barcode is a number in exponent form.
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    const QList<std::pair<QString, QByteArray>> members{
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {QStringLiteral("xl/workbook.xml"),
         "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"list\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId7\" Type=\"worksheet\" Target=\"worksheets/books.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/books.xml"),
         "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>书名</t></is></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><r><t>条</t></r><r><t>形码</t></r></is></c></row>"
         "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>新书甲</t></is></c>"
         "<c r=\"C3\"><v>9.7871111111150E12</v></c></row></sheetData></worksheet>"}};
    bool ok = true;
    for (const auto& [name, data] : members) {
        // The && chain stops writing members after the first failure, but zipClose below still
        // runs so the handle is released; either failure makes the result false.
        ok = ok &&
             zipOpenNewFileInZip64(zip, name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace

// Holds one EngineShop, reopened per test by init and closed by cleanup; the helpers below act on
// its store.
class TestStockCore : public QObject
{
    Q_OBJECT

    EngineShop m_shop;
    RecordStore& store() { return m_shop.store(); }
    void append(const QString& alias, const QStringList& values)
    {
        // useTable selects the table by alias first, so the append lands in that table and not in
        // whatever table was last used.
        useTable(store(), alias).appendRecord(values);
    }
    QList<QStringList> stored(const QString& alias) { return m_shop.stored(alias); }
    // Returns "(none)" for a missing title, so a failed comparison prints a value that no stock
    // could have.
    QString storedStock(const QString& title)
    {
        for (const QStringList& r : stored(QStringLiteral("book"))) {
            if (r.value(1) == title)
                return r.value(3);
        }
        return QStringLiteral("(none)");
    }
    void rent(const QString& title)
    {
        // findNext positions the store on the title's record, and bookRowCells then reads that
        // record. A QVERIFY failure here returns only from this helper, so the calling test goes
        // on but is marked failed.
        RecordStore& s = useTable(store(), QStringLiteral("book"));
        QVERIFY(s.findNext(2, title));
        const QStringList cells = bookRowCells(s);
        // An empty refusal means the rental was recorded; it takes one copy out of stock, which
        // the stock-take tests depend on.
        const QString refusal = recordRental(store(), cells, {QStringLiteral("张三"), QStringLiteral("金卡"),
                                                             QStringLiteral("110")}, kNow);
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    }
    void sell(const QString& barcode, const QString& title, qint64 copies)
    {
        const SaleLine line{barcode, title, QStringLiteral("￥30"), copies};
        recordSale(store(), line, figureSale(line, false, {}), false, {}, {}, kNow.date());
    }
    // Keeps the audit rows whose column 2 matches the kind; column 1 holds the clerk name, 3 the
    // title and 4 the detail, as the assertions below read them.
    QList<QStringList> auditOf(const QString& what)
    {
        QList<QStringList> out;
        for (const QStringList& r : stored(QStringLiteral("audit"))) {
            if (r.value(2) == what)
                out << r;
        }
        return out;
    }

private Q_SLOTS:
    // Each test function then runs once per engine row, each time through init on a freshly opened
    // shop.
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        TW_OPEN_ENGINE_SHOP(m_shop);
        append(QStringLiteral("book"), book(QStringLiteral("A1"), QStringLiteral("甲"), QStringLiteral("3")));
        append(QStringLiteral("book"), book(QStringLiteral("B1"), QStringLiteral("乙"), QStringLiteral("2")));
        append(QStringLiteral("book"), book(QStringLiteral("C1"), QStringLiteral("丙"), QStringLiteral("1")));
        append(QStringLiteral("leixing"), {QStringLiteral("小说")});
        append(QStringLiteral("zujin"), {QStringLiteral("小说"), QStringLiteral("1.5"), QString()});
    }
    // Closing after each test lets init open the next one empty.
    void cleanup() { m_shop.close(); }

    void scannerFileLines_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("barcodes");
        QTest::addColumn<QList<qint64>>("copies");
        QTest::addColumn<QStringList>("problems");
        // Leading byte-order mark, CRLF and LF endings, a blank line, and spaces around the code
        // and the count are all accepted. A line without a count means one copy.
        QTest::newRow("plain and counted") << QByteArray("\xEF\xBB\xBF" "A1\r\nB1,3\n\n C1 , 2 \n")
                                           << QStringList{"A1", "B1", "C1"} << QList<qint64>{1, 3, 2}
                                           << QStringList();
        // The first bad line refuses the file; each of these is one.
        const QList<QByteArray> bad{"B1,-1", "C1,1.5", "D1,x", "E1,", "F1,1000001"};
        for (const QByteArray& line : bad)
            QTest::newRow(line.constData()) << QByteArray("A1\n" + line + "\nG1,0\n") << QStringList()
                                            << QList<qint64>() << QStringList{"第2行：数量不是大于0的整数"};
        QTest::newRow("no barcode") << QByteArray("A1\n\n,4\n") << QStringList() << QList<qint64>()
                                    << QStringList{"第3行：没有条形码"};
        // 1000000 is accepted while 1000001 in the bad list is not, so this is the upper bound.
        QTest::newRow("largest count") << QByteArray("A1,1000000") << QStringList{"A1"} << QList<qint64>{1000000}
                                       << QStringList();
    }
    void scannerFileLines()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, barcodes);
        QFETCH(QList<qint64>, copies);
        QFETCH(QStringList, problems);
        const ScannerFile file = parseScannerFile(data);
        QCOMPARE(file.problems, problems);
        QStringList gotCodes;
        QList<qint64> gotCopies;
        // The scans are flattened into two parallel lists so that order, codes and counts are all
        // compared.
        for (const CountedScan& s : file.scans) {
            gotCodes << s.barcode;
            gotCopies << s.copies;
        }
        QCOMPARE(gotCodes, barcodes);
        QCOMPARE(gotCopies, copies);
    }

    // A copy out on rental is not on the shelf and not in the stock, yet it is no loss.
    void rentalOutCountsPresentAndUnscannedTitleIsMissing()
    {
        rent(QStringLiteral("乙")); // stock 2 -> 1, one copy out
        // X9 is scanned twice, as 2 and then 1, and comes back as one unknown entry of 3. 丙 is
        // never scanned but still gets a row, so there are three titles. For 乙 the rental has
        // already lowered the stock to 1, so the count of 1 matches and the one copy out is only
        // reported.
        const StockTakeResult r = stockTakeResult(
            store(), {{QStringLiteral("A1"), 3, {}}, {QStringLiteral("B1"), 1, {}}, {QStringLiteral("X9"), 2, {}},
                      {QStringLiteral("X9"), 1, {}}});
        QCOMPARE(r.titles.size(), 3);
        const StockTakeRow* b = rowOf(r, QStringLiteral("乙"));
        QVERIFY(b);
        QCOMPARE(b->onRecord, 1);
        QCOMPARE(b->out, 1);
        QCOMPARE(b->difference, 0);
        QCOMPARE(differenceText(rowOf(r, QStringLiteral("甲"))->difference), QStringLiteral("相符"));
        QCOMPARE(differenceText(rowOf(r, QStringLiteral("丙"))->difference), QStringLiteral("缺1"));
        QCOMPARE(r.unknown.size(), 1);
        QCOMPARE(r.unknown.first().barcode, QStringLiteral("X9"));
        QCOMPARE(r.unknown.first().copies, 3);
        // The text lists only the rows that differ and the unknown codes: 甲 and 乙 are left out,
        // and an unknown code has empty stock, out and difference fields.
        QCOMPARE(stockTakeText(r),
                 QStringLiteral("条形码\t书名\t账面库存\t盘点数\t借出\t差异\n"
                                "C1\t丙\t1\t0\t0\t缺1\n"
                                "X9\t未知条形码\t\t3\t\t\n"));
    }

    // Sales and rentals during a count: what moves a title's stock after its last scan concerns the
    // copies counted; what moved it before is already in the count.
    void movesDuringTheCount()
    {
        // Trace: 甲 is sold down to 2 and then scanned twice with 2 in stock, so 0. 乙 is scanned
        // twice with 2 in stock and sold afterwards, so 0. 丙 is scanned twice with 1 in stock, so
        // +1.
        const qint64 count = startStockTake(store(), kClerk);
        sell(QStringLiteral("A1"), QStringLiteral("甲"), 1); // before 甲 is scanned: 2 left on the shelf
        for (int i = 0; i < 2; ++i)
            QVERIFY(recordScan(store(), count, QStringLiteral("A1"), 1, kClerk).known);
        for (int i = 0; i < 2; ++i)
            recordScan(store(), count, QStringLiteral("B1"), 1, kClerk);
        sell(QStringLiteral("B1"), QStringLiteral("乙"), 1); // a counted copy sold: 1 left
        rent(QStringLiteral("甲"));                          // a counted copy rented out: 1 on the shelf
        recordScan(store(), count, QStringLiteral("C1"), 1, kClerk);
        recordScan(store(), count, QStringLiteral("C1"), 1, kClerk); // one more than on record

        const StockTakeResult r = stockTakeResult(store(), storedScans(store(), count));
        QCOMPARE(rowOf(r, QStringLiteral("甲"))->difference, 0);
        QCOMPARE(rowOf(r, QStringLiteral("甲"))->out, 1);
        QCOMPARE(rowOf(r, QStringLiteral("乙"))->difference, 0);
        QCOMPARE(rowOf(r, QStringLiteral("丙"))->difference, 1);

        // Passing the count id ends this count. Only 丙 changes, to its count of 2, because nothing
        // moved its stock after its scans. 甲 and 乙 keep the stock the sale and the rental left
        // them.
        const QList<StockTakeRow> changed = applyStockTake(store(), storedScans(store(), count), {}, kClerk, count);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(storedStock(QStringLiteral("甲")), QStringLiteral("1"));
        QCOMPARE(storedStock(QStringLiteral("乙")), QStringLiteral("1"));
        QCOMPARE(storedStock(QStringLiteral("丙")), QStringLiteral("2"));
    }

    // The stock set to the count, per chosen title, each with its log entry; an unknown barcode is
    // listed but never becomes a book.
    void applySetsChosenTitlesWithAuditAndNeverUnknown()
    {
        // NEW1 has no book, so it can only ever be an unknown entry.
        const QList<CountedScan> scans{{QStringLiteral("A1"), 5, {}}, {QStringLiteral("B1"), 1, {}},
                                       {QStringLiteral("NEW1"), 4, {}}};
        const StockTakeResult r = stockTakeResult(store(), scans);
        QSet<qint64> chosen{rowOf(r, QStringLiteral("甲"))->bookKey, rowOf(r, QStringLiteral("丙"))->bookKey};
        // 丙 is chosen but not scanned, so its count is 0 and its stock is set to 0. 乙 differs (1
        // counted against 2) but stays at 2 because it is not chosen.
        const QList<StockTakeRow> changed = applyStockTake(store(), scans, chosen, kClerk);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(storedStock(QStringLiteral("甲")), QStringLiteral("5"));
        QCOMPARE(storedStock(QStringLiteral("乙")), QStringLiteral("2")); // differs, not chosen
        QCOMPARE(storedStock(QStringLiteral("丙")), QStringLiteral("0"));
        QCOMPARE(stored(QStringLiteral("book")).size(), 3);
        const QList<QStringList> entries = auditOf(auditStockTake());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).value(1), QStringLiteral("小王"));
        QCOMPARE(entries.at(0).value(3), QStringLiteral("甲"));
        // 甲's detail holds its stock before the change, 3, between the separators.
        QVERIFY2(entries.at(0).value(4).contains(QStringLiteral(" | 3 | ")), qPrintable(entries.at(0).value(4)));
        QCOMPARE(entries.at(1).value(3), QStringLiteral("丙"));

        // Everything differing when nothing is chosen; a title already right gets no entry.
        applyStockTake(store(), scans, {}, kClerk);
        // Called again with the same scans: 甲 is already 5 and 丙 already 0, so only 乙 changes and
        // only one audit entry is added, for three in all.
        QCOMPARE(storedStock(QStringLiteral("乙")), QStringLiteral("1"));
        QCOMPARE(auditOf(auditStockTake()).size(), 3);
    }

    // A count is kept between sessions: the program started afresh finds it open with its scans.
    void countIsResumedAndEnded()
    {
        // Zero means no count is open.
        QCOMPARE(openStockTake(store()), 0);
        const qint64 count = startStockTake(store(), kClerk);
        recordScan(store(), count, QStringLiteral("A1"), 2, kClerk);
        // An unknown code is still stored as a scan, which is why two scans come back below.
        QVERIFY(!recordScan(store(), count, QStringLiteral("ZZ"), 1, kClerk).known);
        {
            // A second store on the same files stands for a restarted program. Its tables are
            // closed before it goes out of scope, while the first store stays open.
            std::unique_ptr<RecordStore> again = m_shop.openStore();
            QCOMPARE(openStockTake(*again), count);
            const QList<CountedScan> scans = storedScans(*again, count);
            QCOMPARE(scans.size(), 2);
            QCOMPARE(scans.at(0).copies, 2);
            // stockAtScan records 甲's stock of 3 when it was scanned; the unknown code has none.
            QCOMPARE(scans.at(0).stockAtScan.value_or(-1), 3);
            QVERIFY(!scans.at(1).stockAtScan);
            again->closeAllTables();
        }
        // A second count's scans are its own.
        dropStockTake(store(), count);
        QCOMPARE(openStockTake(store()), 0);
        const qint64 next = startStockTake(store(), kClerk);
        QVERIFY(storedScans(store(), next).isEmpty());
        recordScan(store(), next, QStringLiteral("A1"), 3, kClerk);
        applyStockTake(store(), storedScans(store(), next), {}, kClerk, next);
        QCOMPARE(openStockTake(store()), 0);
        // The first count's head is row 0 and its two scans are rows 1 and 2, so the second
        // count's head is row 3. Field 8 of each head holds how that count ended.
        const QList<QStringList> heads = stored(stockTakeTable());
        QCOMPARE(heads.value(0).value(8), stockTakeDropped());
        QCOMPARE(heads.value(3).value(8), stockTakeApplied());
    }

    void listTextDecoding()
    {
        const QString text = QStringLiteral("条形码,书名\n9787111111115,三国演义\n");
        QCOMPARE(decodeListText(text.toUtf8()), text);
        QCOMPARE(decodeListText(QByteArray("\xEF\xBB\xBF") + text.toUtf8()), text);
        const QByteArray gbkBytes = toGbk(text);
        // This confirms the text really encodes differently in GBK, so the last check tests GBK
        // decoding and not UTF-8 again.
        QVERIFY(gbkBytes != text.toUtf8());
        QCOMPARE(decodeListText(gbkBytes), text);
    }

    void csvFields()
    {
        // The blank line and the ",," line (only empty fields) are both dropped, which leaves two
        // rows. A quoted newline stays inside its field, and the trailing comma yields a final
        // empty field.
        const QList<QStringList> rows =
            parseCsv(QStringLiteral("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\r\n,,\n\"two\nlines\",x,\n"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QStringList{"a", "b,c", "say \"hi\""}));
        QCOMPARE(rows.at(1), (QStringList{"two\nlines", "x", ""}));
    }

    void barcodes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("EAN-13") << "9787111111115" << "9787111111115";
        // Hyphens are stripped before the EAN-13 check digit is tested.
        QTest::newRow("hyphens") << "978-7-111-11111-5" << "9787111111115";
        QTest::newRow("wrong check digit") << "9787111111114" << "";
        // An ISBN-10 that fails its own check comes back empty, like any other invalid code.
        QTest::newRow("ISBN-10") << "7-111-11111-X" << "";
        // A valid ISBN-10 is stored as its 978 EAN-13, with the check digit worked out again.
        QTest::newRow("ISBN-10 valid") << "0306406152" << "9780306406157";
        // A code of letters and digits only is kept as typed. Punctuation or an empty string gives
        // the empty result.
        QTest::newRow("shop code") << "B12" << "B12";
        QTest::newRow("punctuation") << "B1/2" << "";
        QTest::newRow("empty") << "" << "";
    }
    void barcodes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(normalizedBarcode(typed), stored);
    }

    // Any row with a problem: nothing is written, every problem named by row and column.
    void importWithProblemsWritesNothing()
    {
        // Rows are numbered with the header as row 1. The headers ISBN and 单价 match the barcode
        // and price columns, and the problems name them 条形码 and 定价. Row 3 reports its four
        // problems in column order. Row 4's empty price is not a problem; only its duplicate
        // barcode is.
        const QList<QStringList> rows{
            {"ISBN", "书名", "数量", "单价", "类型"},
            {"9787111111115", "新书甲", "3", "25.5", "小说"},
            {"9787111111114", "新书乙", "two", "abc", "诗歌"},
            {"9787111111115", "新书丙", "1", "", "小说"},
            {"C1", "新书丁", "1", "", "小说"},
        };
        const QList<QStringList> before = stored(QStringLiteral("book"));
        const ImportOutcome out = importRows(store(), rows, matchColumns(rows.first()), kClerk);
        QCOMPARE(out.problems, (QStringList{"第3行 条形码：条形码不正确：9787111111114",
                                            "第3行 数量：不是大于0的整数：two", "第3行 定价：不是数字：abc",
                                            "第3行 类型：没有这个图书类型：诗歌", "第4行 条形码：与第2行重复",
                                            "第5行 条形码：条形码已属于《丙》"}));
        // The whole list is checked before anything is written, so a single bad row leaves the
        // books and the audit untouched.
        QCOMPARE(stored(QStringLiteral("book")), before);
        QVERIFY(stored(QStringLiteral("audit")).isEmpty());
    }

    // A new title is stocked in as the stock-in window does; a title in stock gets the copies added.
    void importAddsNewTitlesAndRaisesStock()
    {
        const QList<QStringList> rows{
            {"备注", "条形码", "书名", "数量", "定价", "类型", "进货价格"},
            {"", "9787111111115", "新书甲", "3", "￥25.5", "小说", "12"},
            {"", "A1", "甲", "4", "", "小说", ""},
        };
        // Columns are matched by header name, so the unrelated 备注 column and the changed order do
        // not matter.
        const QList<int> columns = matchColumns(rows.first());
        const QList<ImportRow> preview = previewImport(store(), rows, columns);
        QCOMPARE(preview.size(), 2);
        QVERIFY(!preview.at(0).existing);
        QVERIFY(preview.at(1).existing);
        QCOMPARE(preview.at(1).stockBefore, QStringLiteral("3"));

        const ImportOutcome out = importRows(store(), rows, columns, kClerk);
        QVERIFY2(out.problems.isEmpty(), qPrintable(out.problems.join('\n')));
        QCOMPARE(out.added, 1);
        QCOMPARE(out.raised, 1);
        const QList<QStringList> books = stored(QStringLiteral("book"));
        QCOMPARE(books.size(), 4);
        // The new title stores its price with the ￥ sign removed (25.5) and the purchase price 12.
        // Its last field is 1.5, the rate init set for 小说.
        QCOMPARE(books.last(), (QStringList{"9787111111115", "新书甲", "", "3", "小说", "12", "25.5", "", "",
                                            "此书还未出借", "1.5"}));
        // 甲's stock is raised from 3 to 3 + 4 = 7.
        QCOMPARE(storedStock(QStringLiteral("甲")), QStringLiteral("7"));
        const QList<QStringList> entries = auditOf(auditListStockIn());
        // Only the raised title gets a list-stock-in audit entry here.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().value(3), QStringLiteral("甲"));
    }

    void xlsxWithInlineStringsAndNumbers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.xlsx"));
        QVERIFY(writeInlineXlsx(path));
        QList<QStringList> rows;
        QString error;
        QVERIFY2(readXlsxRows(path, &rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 3);
        // The skipped column B becomes an empty string and the two runs join into one text.
        QCOMPARE(rows.at(0), (QStringList{"书名", "", "条形码"}));
        QVERIFY(rows.at(1).isEmpty());
        // The missing row 2 comes back as an empty row, and the number cell as a 13-digit barcode.
        QCOMPARE(rows.at(2), (QStringList{"新书甲", "", "9787111111115"}));

        QFile notZip(dir.filePath(QStringLiteral("bad.xlsx")));
        QVERIFY(notZip.open(QIODevice::WriteOnly));
        // A CSV text under an .xlsx name is not a zip file, so reading fails with an error
        // message.
        notZip.write("条形码,书名\n");
        notZip.close();
        QVERIFY(!readXlsxRows(notZip.fileName(), &rows, &error));
        QVERIFY(!error.isEmpty());
    }

    // A workbook saved by LibreOffice: shared strings, a barcode column of numbers. One kept in
    // tests/stock/data (LibreOffice 7.4 saved it from the list below) is read on every system; on
    // Debian a fresh one is made as well. A Windows program (the Windows tests run under Wine)
    // cannot start Debian's LibreOffice, so there the kept one is the check.
    void xlsxFromLibreOffice()
    {
        const QString kept = QFINDTESTDATA("data/libreoffice-list.xlsx");
        QVERIFY(!kept.isEmpty());
        // The kept workbook's two titles are new to the fresh shop, so two are added.
        checkLibreOfficeRows(kept, 2);
        // Returns early if the kept-file check failed or if file names compare without case.
        if (QTest::currentTestFailed() || fileNameCase() == Qt::CaseInsensitive)
            return;
        // scripts/setup.sh --tests installs LibreOffice; without it the check would prove nothing.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(),
                 "LibreOffice (soffice) is missing: run scripts/setup.sh --tests");
        QTemporaryDir dir;
        QFile csv(dir.filePath(QStringLiteral("list.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(QStringLiteral("条形码,书名,数量,定价,类型\n9787111111115,新书甲,3,25.5,小说\n"
                                 "9780306406157,新书乙,2,18,小说\n")
                      .toUtf8());
        csv.close();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The run gets its own profile inside the temporary directory, and the list is converted
        // headless to xlsx in that directory.
        p.start(QStringLiteral("soffice"),
                {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath("profile")).toString(),
                 QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--infilter=CSV:44,34,76"),
                 QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"), dir.path(),
                 csv.fileName()});
        // Allows up to 180000 ms, three minutes, for the conversion. The merged output is printed
        // if no workbook appears.
        QVERIFY(p.waitForFinished(180000));
        const QString xlsx = dir.filePath(QStringLiteral("list.xlsx"));
        QVERIFY2(QFile::exists(xlsx), p.readAll().constData());
        // The kept workbook's titles are in the shop now: the fresh one adds none and raises stock.
        checkLibreOfficeRows(xlsx, 0);
    }

private:
    void checkLibreOfficeRows(const QString& xlsx, int added)
    {
        QList<QStringList> rows;
        QString error;
        QVERIFY2(readSupplierFile(xlsx, &rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(1).value(0), QStringLiteral("9787111111115"));
        QCOMPARE(rows.at(2).value(0), QStringLiteral("9780306406157"));
        QCOMPARE(rows.at(1).value(3), QStringLiteral("25.5"));
        const ImportOutcome out = importRows(store(), rows, matchColumns(rows.first()), kClerk);
        QVERIFY2(out.problems.isEmpty(), qPrintable(out.problems.join('\n')));
        QCOMPARE(out.added, added);
    }
};

// No widgets are made here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestStockCore)
#include "test_stock_core.moc"
