/*
 * Tests the tarnwick program's stocktake and book-import commands end to end, once for each engine
 * row, by running the built binary on a shop the test fills itself. Each test gets a fresh shop
 * from init with two books, one category and one open rental. Input files are written into a
 * temporary directory, and the program is started through run(), which closes the test store's
 * tables and passes the shop's location. After each run the test reads back book stocks and audit
 * rows, so refused input can be shown to change nothing. writeZip builds small workbooks,
 * including ones whose zip directory states a false size.
 */
#include "stock/core/StockTake.h"
#include "stock/core/SupplierList.h"
#include "support/EngineShop.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <minizip/zip.h>
#include <zlib.h>

using namespace tw;
using namespace tw::test;

namespace {

// Builds an 11-field book record with the barcode at index 0, the name at 1 and the stock at 3,
// which are the fields stocks() reads. The category 小说 matches the one row init puts in leixing.
QStringList book(const QString& barcode, const QString& name, const QString& stock)
{
    return {barcode, name, QString(), stock, QStringLiteral("小说"), QStringLiteral("20"), QStringLiteral("30"),
            QStringLiteral("A1"), QString(), QStringLiteral("此书还未出借"), QStringLiteral("2")};
}

// A workbook of the parts given (name, bytes); a part with a stated size other than its own is
// written deflated by hand, with that size in the zip's directory.
struct Part
{
    QString name;
    QByteArray data;
    qint64 statedSize = -1;
};
// Returns false if the file cannot be created. Later failures are collected in ok so that zipClose
// still runs on the handle.
bool writeZip(const QString& path, const QList<Part>& parts)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const Part& part : parts) {
        zip_fileinfo info{};
        const QByteArray name = part.name.toUtf8();
        // Ordinary parts go through minizip's own deflate at level 9, with zip64 enabled by the
        // last argument.
        if (part.statedSize < 0) {
            ok = ok && zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                             9, 1) == ZIP_OK;
            // Written in 1 MiB pieces because the write call takes an unsigned length. A 40 MiB
            // sheet plus its XML wrapper goes in 41 writes: 40 full pieces and one short one.
            for (qsizetype at = 0; ok && at < part.data.size(); at += 1 << 20) {
                const QByteArray piece = part.data.mid(at, 1 << 20);
                ok = zipWriteInFileInZip(zip, piece.constData(), unsigned(piece.size())) == ZIP_OK;
            }
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
            continue;
        }
        // Raw deflate of the whole part, stored with a size it does not have.
        z_stream z{};
        // A window of -15 gives raw deflate with no zlib header, which is the form a zip entry
        // stores.
        ok = ok && deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        // deflateBound is the worst-case output size, so the single Z_FINISH call below has room
        // to end the stream in one go.
        QByteArray packed(int(deflateBound(&z, uLong(part.data.size()))), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data.constData()));
        z.avail_in = uInt(part.data.size());
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = uInt(packed.size());
        ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
        packed.truncate(qsizetype(z.total_out));
        deflateEnd(&z);
        // The checksum is taken over the real uncompressed bytes, so only the stated size is
        // false.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(part.data.constData()), uInt(part.data.size()));
        // The final argument opens the entry raw, so minizip stores the already-deflated bytes as
        // given.
        ok = ok && zipOpenNewFileInZip2(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                        1) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, packed.constData(), unsigned(packed.size())) == ZIP_OK;
        // Records statedSize as the entry's uncompressed size. For example, 4000 is recorded for a
        // sheet that inflates to about 40 MiB.
        ok = ok && zipCloseFileInZipRaw(zip, uLong(part.statedSize), crc) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Wraps row XML in a minimal worksheet. The tests' workbooks hold only the parts each data row
// lists.
QByteArray sheetXml(const QByteArray& rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

} // namespace

// Lets QList<Part> be used as a QTest data column in the workbook tests.
Q_DECLARE_METATYPE(QList<Part>)

// tarnwick --stocktake and --import-books on a shop in table files and on a server.
class TestStockCommands : public QObject
{
    Q_OBJECT

    EngineShop m_shop;
    // Holds the input files that write() creates. The directory is removed with the test object.
    QTemporaryDir m_files;

    void append(const QString& alias, const QStringList& values)
    {
        // Appends one row of values, in column order, to the table under the given alias in the
        // test's own store.
        useTable(m_shop.store(), alias).appendRecord(values);
    }
    QString write(const QString& name, const QByteArray& data)
    {
        // WriteOnly truncates, so writing the same name again replaces the earlier contents. The
        // returned full path is what the program is given.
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
        // Server connection details are passed only for the server engine. The data directory is
        // passed for every engine.
        if (m_shop.onServer())
            all << QStringLiteral("--server") << m_shop.conninfo();
        all << QStringLiteral("--data") << m_shop.dir();
        return runProgram(QStringLiteral(TARNWICK_BINARY), all);
    }
    QStringList stocks()
    {
        // Gives one "name=stock" entry per book row in stored order, for example 甲=3. Tests can
        // then compare the whole stock state in one check.
        QStringList out;
        for (const QStringList& r : m_shop.stored(QStringLiteral("book")))
            out << r.value(1) + QLatin1Char('=') + r.value(3);
        return out;
    }

private Q_SLOTS:
    // Qt runs every test function once for each row that addEngineRows adds.
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        // Each test starts from a freshly opened shop, so changes made by one test never reach the
        // next.
        TW_OPEN_ENGINE_SHOP(m_shop);
        append(QStringLiteral("book"), book(QStringLiteral("A1"), QStringLiteral("甲"), QStringLiteral("3")));
        append(QStringLiteral("book"), book(QStringLiteral("B1"), QStringLiteral("乙"), QStringLiteral("2")));
        // The category row matches the category that book() gives every title.
        append(QStringLiteral("leixing"), {QStringLiteral("小说")});
        // 乙 has a copy out: two on record, one on the shelf after the rental.
        append(QStringLiteral("borrow"),
               {QStringLiteral("乙"), QStringLiteral("B1"), {}, QStringLiteral("1"), QStringLiteral("30"),
                QStringLiteral("金卡"), QStringLiteral("张三"), QStringLiteral("2014-10-8"), QStringLiteral("2"),
                QStringLiteral("110"), QStringLiteral("10:00:00"), QStringLiteral("待归还"), QStringLiteral("0"),
                QStringLiteral("0"), QStringLiteral("未还")});
    }
    // Closes the shop so that the next init can open a fresh one.
    void cleanup() { m_shop.close(); }

    void stockTakeListsAndAppliesOnlyWhenAsked()
    {
        // A1 is counted as 4. B1 appears twice with no count, which the expected listing shows
        // matching its book stock of 2. NOPE is a barcode the shop does not hold.
        const QString scans = write(QStringLiteral("scans.txt"), "A1,4\nB1\nB1\nNOPE,2\n");
        const QStringList before = stocks();
        const ProgramRun list = run({QStringLiteral("--stocktake"), scans});
        QCOMPARE(list.code, 0);
        // Only titles whose count differs from the book are listed. A1 has 3 on the book and 4
        // counted, which gives 多1. The unknown barcode is listed with empty book and rental
        // columns.
        QCOMPARE(list.out, QStringLiteral("条形码\t书名\t账面库存\t盘点数\t借出\t差异\n"
                                          "A1\t甲\t3\t4\t0\t多1\n"
                                          "NOPE\t未知条形码\t\t2\t\t\n"));
        // Without --apply nothing is stored: stocks and audit are both unchanged.
        QCOMPARE(stocks(), before);
        QVERIFY(m_shop.stored(QStringLiteral("audit")).isEmpty());

        const ProgramRun applied = run({QStringLiteral("--stocktake"), scans, QStringLiteral("--apply")});
        QCOMPARE(applied.code, 0);
        // Applying prints the same listing, then writes the new stock and one audit row for the
        // only changed title.
        QCOMPARE(applied.out, list.out);
        QCOMPARE(stocks(), (QStringList{"甲=4", "乙=2"}));
        const QList<QStringList> audit = m_shop.stored(QStringLiteral("audit"));
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit.first().value(1), QStringLiteral("命令行"));
        QCOMPARE(audit.first().value(2), auditStockTake());
        QCOMPARE(audit.first().value(3), QStringLiteral("甲"));
    }

    // A count of one shelf changes only the titles it counted; a count of the whole shop (--all)
    // also sets the titles it did not find to 0 and says how many.
    void stockTakeAppliesToTheUncountedOnlyWithAll()
    {
        append(QStringLiteral("book"), book(QStringLiteral("C1"), QStringLiteral("丙"), QStringLiteral("5")));
        append(QStringLiteral("book"), book(QStringLiteral("D1"), QStringLiteral("丁"), QStringLiteral("0")));
        const QString scans = write(QStringLiteral("shelf.txt"), "A1,1\n");

        // The shelf holds only A1 with 1, so 甲 becomes 1. The message counts 2 uncounted titles, 乙
        // and 丙, because 丁 already stands at 0.
        const ProgramRun partial = run({QStringLiteral("--stocktake"), scans, QStringLiteral("--apply")});
        QCOMPARE(partial.code, 0);
        QCOMPARE(stocks(), (QStringList{"甲=1", "乙=2", "丙=5", "丁=0"}));
        QCOMPARE(partial.err, QStringLiteral("已调整 1 种图书的库存\n"
                                             "未盘点的 2 种图书没有改变（整店盘点时用 --apply --all 把它们设为0）\n"));
        QCOMPARE(m_shop.stored(QStringLiteral("audit")).size(), 1);

        const ProgramRun whole =
            run({QStringLiteral("--stocktake"), scans, QStringLiteral("--apply"), QStringLiteral("--all")});
        QCOMPARE(whole.code, 0);
        // 乙's copy out on rental is not on the shelf nor in the stock on record: 0 is its stock.
        QCOMPARE(stocks(), (QStringList{"甲=1", "乙=0", "丙=0", "丁=0"}));
        // 甲 is already 1, so no counted title changes. 乙 and 丙 go to 0, while 丁 was already 0 and
        // is not counted.
        QCOMPARE(whole.err, QStringLiteral("已调整 0 种图书的库存\n未盘点的 2 种图书库存设为0\n"));
        QStringList logged;
        for (const QStringList& entry : m_shop.stored(QStringLiteral("audit")))
            logged << entry.value(3);
        // One audit row for 甲 from the first run, then one each for 乙 and 丙 from the second;
        // nothing for 丁.
        QCOMPARE(logged, (QStringList{"甲", "乙", "丙"}));

        // --all without --apply is a usage error and exits with 2.
        QCOMPARE(run({QStringLiteral("--stocktake"), scans, QStringLiteral("--all")}).code, 2);
    }

    // A file that is no scanner's file is refused whole, naming its first bad line, and changes
    // nothing.
    void stockTakeRefusesABadFile_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");
        QTest::newRow("count no number") << QByteArray("A1,4\nB1,zwei\n") << "第2行：数量不是大于0的整数";
        QTest::newRow("count zero") << QByteArray("A1,0\n") << "第1行：数量不是大于0的整数";
        QTest::newRow("count huge") << QByteArray("A1,4\nB1,99999999999\n") << "第2行：数量不是大于0的整数";
        QTest::newRow("count negative") << QByteArray("A1,-3\n") << "第1行：数量不是大于0的整数";
        QTest::newRow("no barcode") << QByteArray("A1\n,3\n") << "第2行：没有条形码";
        QTest::newRow("barcode of 65") << QByteArray("A1\n" + QByteArray(65, '7') + "\n")
                                       << "第2行：条形码不是64个以内的可打印字符";
        // The third line is a single 5 MiB run of bytes with no line break.
        QTest::newRow("enormous line") << QByteArray("A1\n\n" + QByteArray(5 << 20, 'x')) << "第3行：条形码不是64个以内的可打印字符";
        // The explicit length keeps the embedded NUL, which would otherwise end the literal. The
        // data is A, 1, newline, B, NUL, 1, newline.
        QTest::newRow("NUL") << QByteArray("A1\nB\0001\n", 7) << "第2行：条形码不是64个以内的可打印字符";
        QTest::newRow("control character") << QByteArray("A1\x07\n") << "第1行：条形码不是64个以内的可打印字符";
        // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
        QTest::newRow("invalid UTF-8") << QByteArray("A1\nB1\n\xC3\x28\n") << "第3行：不是文本";
        QByteArray random;
        // A fixed seed makes the same 4096 bytes on every run. Only the error's form is checked,
        // because which line fails first depends on those bytes.
        quint32 seed = 7;
        for (int i = 0; i < 4096; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The top byte of the state is taken because the low bits of this generator repeat
            // after a short cycle.
            random += char(seed >> 24);
        }
        QTest::newRow("random bytes") << random << QString();
    }
    void stockTakeRefusesABadFile()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        const QString scans = write(QStringLiteral("scans.txt"), data);
        // --apply --all is the form that changes the most, so any bad line let through would show
        // in the stocks.
        const ProgramRun r = run({QStringLiteral("--stocktake"), scans, QStringLiteral("--apply"), QStringLiteral("--all")});
        QCOMPARE(r.code, 1);
        if (error.isEmpty())
            QVERIFY2(QRegularExpression(QStringLiteral("^第\\d+行：[^\n]+\n$")).match(r.err).hasMatch(), qPrintable(r.err));
        else
            QCOMPARE(r.err, error + QLatin1Char('\n'));
        QCOMPARE(r.out, QString());
        QCOMPARE(stocks(), (QStringList{"甲=3", "乙=2"}));
        QVERIFY(m_shop.stored(QStringLiteral("audit")).isEmpty());
    }
    void stockTakeOfAMissingFile() { QCOMPARE(run({QStringLiteral("--stocktake"), m_files.filePath("missing.txt")}).code, 1); }

    // A list holding what no shop holds is refused with its row and field, and nothing is written.
    void importRefusesWhatNoShopHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");
        const QByteArray header = QStringLiteral("条形码,书名,数量,类型,备注\n9787111111115,新书甲,3,小说,\n").toUtf8();
        const auto row = [](const QByteArray& title, const QByteArray& remark = {}) {
            return "9780306406157," + title + ",1,\xE5\xB0\x8F\xE8\xAF\xB4," + remark + "\n"; // 小说
        };
        QTest::newRow("long title") << "list.csv" << header + row(QByteArray(201, 'x')) << "第3行 书名：超过200个字";
        // A 3 MiB title gets the same message as the 201-character one.
        QTest::newRow("enormous title") << "list.csv" << header + row(QByteArray(3 << 20, 'x'))
                                        << "第3行 书名：超过200个字";
        QTest::newRow("control character") << "list.csv" << header + row("a\x1b[2Jb") << "第3行 书名：含有控制字符（U+001B）";
        QTest::newRow("NUL") << "list.csv" << header + row(QByteArray("a\0b", 3)) << "第3行 书名：含有空字符（NUL）";
        // A quoted line break is refused in a title, while importKeepsARemarkOfSeveralLines shows
        // it is kept in a remark.
        QTest::newRow("line break in a title") << "list.csv" << header + row("\"a\nb\"") << "第3行 书名：含有控制字符（U+000A）";
        QTest::newRow("long remark") << "list.csv" << header + row("x", QByteArray(2001, 'r')) << "第3行 备注：超过2000个字";
        QTest::newRow("long barcode") << "list.csv" << QByteArray(header + QByteArray(65, '7') + ",新书乙,1,小说,\n")
                                      << "第3行 条形码：超过64个字";
        // The byte-order mark makes the file read as UTF-8, so the bad bytes are reported as
        // invalid UTF-8 rather than GBK.
        QTest::newRow("invalid UTF-8 after a byte-order mark")
            << "list.csv" << QByteArray("\xEF\xBB\xBF" + header + row("\xC3\x28")) << "第3行：不是有效的UTF-8文本";
        // GB18030 encodes these characters with the same bytes as GBK.
        QStringEncoder gbk("GB18030");
        QTest::newRow("invalid GBK") << "list.csv"
                                     << QByteArray(gbk.encode(QStringLiteral("条形码,书名,数量,类型\n新书甲,9787111111115,3,小说\n")) +
                                                   "9780306406157,\xFF\xFF,1,x\n")
                                     << "第3行：不是有效的GBK文本";
        // The file ends on the lead byte 0xD0 without the trail byte that should follow it.
        QTest::newRow("GBK cut at the end") << "list.csv"
                                            << QByteArray(gbk.encode(QStringLiteral("条形码,书名,数量,类型\n新书甲,9787111111115,3,小说\n")) +
                                                          "9780306406157,\xD0")
                                            << "第3行：不是有效的GBK文本";
        // Seventy commas followed by x make 71 columns, above the limit of 64.
        QTest::newRow("too many columns") << "list.csv" << QByteArray(header + QByteArray(70, ',') + "x\n")
                                          << "第3行：超过64列";
    }
    void importRefusesWhatNoShopHolds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        // write() is called inline, so the program is handed the path of the file just written.
        const ProgramRun r = run({QStringLiteral("--import-books"), write(name, data)});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, error + QLatin1Char('\n'));
        QCOMPARE(stocks(), (QStringList{"甲=3", "乙=2"}));
        QVERIFY(m_shop.stored(QStringLiteral("audit")).isEmpty());
    }

    // A workbook that unpacks to far more than a list is refused before it is unpacked, or as soon
    // as it unpacks more than its directory says; never as a workbook without a sheet.
    void importRefusesAWorkbookBomb_data()
    {
        QTest::addColumn<QList<Part>>("parts");
        QTest::addColumn<QString>("error");
        const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
        // Forty MiB of spaces inside sheetData, far beyond any real list.
        const QByteArray big = sheetXml(QByteArray(40 << 20, ' '));
        QTest::newRow("one large sheet") << QList<Part>{{sheet, big}} << "工作簿太大，不是一张进货单";
        QList<Part> many;
        for (int i = 0; i < 20; ++i)
            many << Part{QStringLiteral("xl/media/image%1.png").arg(i), QByteArray(2 << 20, 'z')};
        many << Part{sheet, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>书名</t></is></c></row>")};
        QTest::newRow("many parts") << many << "工作簿太大，不是一张进货单";
        QTest::newRow("a sheet larger than its directory says")
            << QList<Part>{{sheet, big, 4000}} << QString();
        // The second row's number is one billion, so filling every row up to it would make a huge
        // sheet. It is refused by the 20000-row limit instead.
        QTest::newRow("rows far down") << QList<Part>{{sheet, sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>书名</t></is></c></row>"
                                                                     "<row r=\"1000000000\"><c r=\"A1\"><v>1</v></c></row>")}}
                                       << "进货单超过20000行";
        // XFD is the last spreadsheet column, column 16384, far past the 64-column limit.
        QTest::newRow("a cell far right") << QList<Part>{{sheet, sheetXml("<row r=\"1\"><c r=\"XFD1\" t=\"inlineStr\"><is><t>书名</t></is></c></row>")}}
                                          << "第1行：超过64列";
    }
    void importRefusesAWorkbookBomb()
    {
        QFETCH(QList<Part>, parts);
        QFETCH(QString, error);
        const QString path = m_files.filePath(QStringLiteral("bomb.xlsx"));
        // Every data row writes the same path, so each one starts from no file.
        QFile::remove(path);
        QVERIFY(writeZip(path, parts));
        const ProgramRun r = run({QStringLiteral("--import-books"), path});
        QCOMPARE(r.code, 1);
        if (error.isEmpty()) {
            QVERIFY2(r.err.startsWith(QStringLiteral("工作簿")) && !r.err.contains(QStringLiteral("没有工作表")),
                     qPrintable(r.err));
        } else {
            QCOMPARE(r.err, error + QLatin1Char('\n'));
        }
        QCOMPARE(stocks(), (QStringList{"甲=3", "乙=2"}));
    }

    // A remark may hold line breaks.
    void importKeepsARemarkOfSeveralLines()
    {
        const QString list = write(QStringLiteral("list.csv"), QStringLiteral("条形码,书名,数量,类型,备注\n"
                                                                              "9787111111115,新书甲,3,小说,\"上册\n下册\"\n")
                                                                   .toUtf8());
        const ProgramRun r = run({QStringLiteral("--import-books"), list});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The imported book is the last row stored. Its field 8 holds the remark with the line
        // break kept.
        QCOMPARE(m_shop.stored(QStringLiteral("book")).last().value(8), QStringLiteral("上册\n下册"));
    }

    void importWithABadRowWritesNothing()
    {
        // The first row is valid. The second has a price of abc, and the price column sits before
        // the type column, unlike in the other lists.
        const QString list = write(QStringLiteral("list.csv"), QStringLiteral("条形码,书名,数量,定价,类型\n"
                                                                              "9787111111115,新书甲,3,25.5,小说\n"
                                                                              "9780306406157,新书乙,1,abc,小说\n")
                                                                   .toUtf8());
        const ProgramRun r = run({QStringLiteral("--import-books"), list});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("第3行 定价：不是数字：abc\n"));
        // Because one row is bad, the valid 新书甲 is not written either.
        QCOMPARE(stocks(), (QStringList{"甲=3", "乙=2"}));
    }

    void importGbkList()
    {
        QStringEncoder gbk("GB18030");
        // Here the title comes first and the barcode column is headed ISBN.
        const QString list = write(QStringLiteral("list.csv"), gbk.encode(QStringLiteral("书名,ISBN,数量,类型\n"
                                                                                         "新书甲,9787111111115,3,小说\n"
                                                                                         "甲,A1,2,小说\n")));
        const ProgramRun r = run({QStringLiteral("--import-books"), list});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The row for A1 adds 2 to 甲's existing 3, giving 5. 新书甲 is a new title with 3 and is
        // stored last.
        QCOMPARE(stocks(), (QStringList{"甲=5", "乙=2", "新书甲=3"}));
    }
};

// Builds a main function that runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestStockCommands)
#include "test_stock_commands.moc"
