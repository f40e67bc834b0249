/*
 * Compares the copies counted with the shop's book table and writes the outcome. A batch scanner's
 * file becomes scans through readScannerFile and parseScannerFile, and recordScan and storedScans
 * keep and recover the scans of a count in the stocktake table. stockTakeResult matches scans to
 * titles by barcode and open rentals to titles by name, and applyStockTake sets stock from that
 * result. Each writing function opens a StoreAction and commits at its end. A count's head is
 * found by its state field, and its scans by their count field holding the head's key.
 */
#include "stock/core/StockTake.h"

#include "platform/core/Conversions.h"
#include "store/TableEngine.h"
#include "store/UseTable.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

namespace tw {

namespace {

const QString kBook = QStringLiteral("book");
const QString kBorrow = QStringLiteral("borrow");
// Values of field 1 that tell a count's head record from its scan records.
const QString kHead = QStringLiteral("盘点");
const QString kScan = QStringLiteral("扫描");

qint64 wholeStock(const QString& text)
{
    return wholePart(textToNumber(text));
}

QString stampText(const AuditStamp& stamp)
{
    // Used both for a head's start time in field 2 and for the record time in field 7.
    return stamp.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

ScannerFile parseScannerFile(const QByteArray& data)
{
    ScannerFile file;
    QByteArrayView bytes(data);
    // A UTF-8 byte-order mark is dropped, so the first barcode does not start with it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    int lineNumber = 0;
    qsizetype start = 0;
    // The first bad line refuses the file: it is no scanner's file, and the rest need not be read.
    const auto refuse = [&file](int number, const QString& reason) {
        file.scans.clear();
        file.problems = QStringList{QStringLiteral("第%1行：").arg(number) + reason};
    };
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView raw = bytes.sliced(start, end - start);
        start = end + 1;
        ++lineNumber;
        // A fresh stateless decoder for each line, so an error belongs to that line alone and no
        // bytes carry over.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // At most 4*64+64 = 320 bytes of a line are decoded. The cut may split a character, so a
        // decode error counts only on lines within that size; a longer line never passes the
        // printable check below.
        const QString line = QString(utf8.decode(raw.size() > 4 * kScannerBarcodeLength + 64
                                                     ? raw.first(4 * kScannerBarcodeLength + 64)
                                                     : raw))
                                 .trimmed();
        if (utf8.hasError() && raw.size() <= 4 * kScannerBarcodeLength + 64) {
            refuse(lineNumber, QStringLiteral("不是文本"));
            return file;
        }
        if (line.isEmpty())
            continue;
        // Checked before the line is parsed, so the 200001st non-blank line refuses the file.
        if (file.scans.size() >= kScannerMostLines) {
            refuse(lineNumber, QStringLiteral("盘点机文件超过%1行").arg(kScannerMostLines));
            return file;
        }
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        CountedScan scan;
        // Without a comma the whole line is the barcode, and copies keeps its default of 1.
        scan.barcode = (comma < 0 ? line : line.left(comma)).trimmed();
        if (scan.barcode.isEmpty()) {
            refuse(lineNumber, QStringLiteral("没有条形码"));
            return file;
        }
        bool printable = scan.barcode.size() <= kScannerBarcodeLength && raw.size() <= 4 * kScannerBarcodeLength + 64;
        for (const QChar c : std::as_const(scan.barcode))
            printable = printable && c.isPrint();
        if (!printable) {
            refuse(lineNumber, QStringLiteral("条形码不是%1个以内的可打印字符").arg(kScannerBarcodeLength));
            return file;
        }
        if (comma >= 0) {
            const std::optional<double> copies =
                typedNumber(line.mid(comma + 1).trimmed(), TypedRange::WholeAboveZero);
            // Counts above 1000000 are refused as well, so the conversion to qint64 stays in
            // range.
            if (!copies || *copies > kScannerMostCopies) {
                refuse(lineNumber, QStringLiteral("数量不是大于0的整数"));
                return file;
            }
            scan.copies = qint64(*copies);
        }
        file.scans << scan;
    }
    return file;
}

ScannerFile readScannerFile(const QString& path)
{
    ScannerFile out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.problems << QStringLiteral("无法读取 %1：%2").arg(path, file.errorString());
        return out;
    }
    // A line is a barcode and a count: a file far beyond the most lines is no scanner's file.
    if (file.size() > qint64(kScannerMostLines) * (kScannerBarcodeLength + 16)) {
        out.problems << QStringLiteral("盘点机文件太大");
        return out;
    }
    const QByteArray data = file.readAll();
    // A read that fails after opening is told like a failed open, and nothing is parsed.
    if (file.error() != QFileDevice::NoError) {
        out.problems << QStringLiteral("无法读取 %1：%2").arg(path, file.errorString());
        return out;
    }
    return parseScannerFile(data);
}

QString differenceText(qint64 difference)
{
    if (difference < 0)
        return QStringLiteral("缺") + QString::number(-difference);
    if (difference > 0)
        return QStringLiteral("多") + QString::number(difference);
    return QStringLiteral("相符");
}

QList<StockTakeRow> StockTakeResult::differing() const
{
    QList<StockTakeRow> out;
    for (const StockTakeRow& row : titles) {
        if (row.difference != 0)
            out << row;
    }
    return out;
}

StockTakeResult stockTakeResult(RecordStore& store, const QList<CountedScan>& scans)
{
    StockTakeResult result;
    const StoreReads reads(store);
    QHash<QString, qsizetype> byBarcode;
    QHash<QString, qsizetype> byName;
    RecordStore& book = useTable(store, kBook);
    // A title is read only as far as a list shows it: one stored before titles had a limit may be
    // enormous.
    book.forEachReading({1, 2 | kFieldCut, 4}, [&] {
        StockTakeRow row;
        row.bookKey = book.currentKey();
        row.barcode = book.readField(1);
        row.title = book.readField(2);
        row.onRecord = wholeStock(book.readField(4));
        result.titles << row;
        return true;
    });
    // Sales and rentals change the first title of a name, a scan finds the first of a barcode: going
    // backwards, the first one is inserted last.
    for (qsizetype i = result.titles.size() - 1; i >= 0; --i) {
        // Example: titles 3 and 7 share barcode X. Title 7 is inserted first and title 3
        // overwrites it, so scans of X count for title 3.
        const StockTakeRow& row = result.titles.at(i);
        if (!row.barcode.isEmpty())
            byBarcode.insert(row.barcode, i);
        byName.insert(row.title, i);
    }

    RecordStore& borrow = useTable(store, kBorrow);
    const QString open = QStringLiteral("未还");
    // Each open rental adds 1 to the first title whose name equals its field 1; a rental of a name
    // not on file is ignored.
    while (borrow.findNext(15, open)) {
        const auto it = byName.constFind(borrow.readField(1));
        if (it != byName.constEnd())
            ++result.titles[*it].out;
        borrow.skip();
    }

    // Keyed by title index. A later scan of the same title overwrites an earlier one, so the stock
    // at the last scan becomes the base.
    QHash<qsizetype, qint64> baseAtLastScan;
    QHash<QString, qsizetype> unknownAt;
    for (const CountedScan& scan : scans) {
        const auto it = byBarcode.constFind(scan.barcode);
        // Unknown barcodes are summed per barcode in order of first scan: X,2 then X,3 give one
        // entry with 5 copies.
        if (it == byBarcode.constEnd()) {
            auto u = unknownAt.constFind(scan.barcode);
            if (u == unknownAt.constEnd()) {
                u = unknownAt.insert(scan.barcode, result.unknown.size());
                result.unknown << UnknownBarcode{scan.barcode, 0};
            }
            result.unknown[*u].copies += scan.copies;
            continue;
        }
        result.titles[*it].counted += scan.copies;
        if (scan.stockAtScan)
            baseAtLastScan.insert(*it, *scan.stockAtScan);
    }
    for (qsizetype i = 0; i < result.titles.size(); ++i) {
        StockTakeRow& row = result.titles[i];
        // Example: stock 5 at the last scan and 4 counted give -1 (missing 1). If a sale later
        // lowers the stock on record to 4, the adjusted stock is 4 + (-1) = 3.
        row.difference = row.counted - baseAtLastScan.value(i, row.onRecord);
    }
    return result;
}

QList<StockTakeRow> StockTakeResult::uncounted() const
{
    QList<StockTakeRow> out;
    for (const StockTakeRow& row : titles) {
        // A title never scanned has difference 0 minus its stock now, so this keeps the unscanned
        // titles whose stock is not 0.
        if (row.counted == 0 && row.difference != 0)
            out << row;
    }
    return out;
}

QList<StockTakeRow> applyStockTake(RecordStore& store, const QList<CountedScan>& scans, const QSet<qint64>& chosen,
                                   const AuditStamp& stamp, qint64 countKey, Uncounted uncounted)
{
    QList<StockTakeRow> changed;
    StoreAction action(store);
    const StockTakeResult result = stockTakeResult(store, scans);
    RecordStore& book = useTable(store, kBook);
    for (const StockTakeRow& row : result.titles) {
        if (row.difference == 0)
            continue;
        // Example: with chosen {12} and SetToZero, title 12 and every unscanned title are set,
        // while counted titles outside the choice stay as they are.
        const bool wanted = chosen.contains(row.bookKey) ||
                            (row.counted > 0 ? chosen.isEmpty() : uncounted == Uncounted::SetToZero);
        if (!wanted)
            continue;
        // A title whose key is no longer found is skipped and not returned.
        if (!book.goToKey(row.bookKey))
            continue;
        // The new stock, field 4, is the stock on record now plus the difference.
        modifyCurrentLogged(book, stamp, auditStockTake(), row.title,
                            {{4, QString::number(row.adjusted())}}, {4});
        changed << row;
    }
    // The head's state becomes applied in the same commit as the stock changes.
    if (countKey != 0) {
        RecordStore& take = useTable(store, stockTakeTable());
        if (take.goToKey(countKey))
            take.modifyRecord({{9, stockTakeApplied()}});
    }
    action.commit();
    return changed;
}

qint64 openStockTake(RecordStore& store)
{
    RecordStore& take = useTable(store, stockTakeTable());
    qint64 key = 0;
    // Scan records leave field 9 empty, so only heads match; when several are open the last one
    // found is returned.
    while (take.findNext(9, stockTakeOpen())) {
        if (take.fieldEquals(1, kHead))
            key = take.currentKey();
        take.skip();
    }
    return key;
}

qint64 startStockTake(RecordStore& store, const AuditStamp& stamp)
{
    StoreAction action(store);
    // The start time goes in both field 2 and field 7; fields 3 to 6 stay empty.
    const qint64 key = useTable(store, stockTakeTable())
                           .appendRecord({kHead, stampText(stamp), {}, {}, {}, {}, stampText(stamp),
                                          stamp.operatorName, stockTakeOpen()});
    action.commit();
    return key;
}

ScanOutcome recordScan(RecordStore& store, qint64 countKey, const QString& barcode, qint64 copies,
                       const AuditStamp& stamp)
{
    ScanOutcome out;
    StoreAction action(store);
    QString stock;
    RecordStore& book = useTable(store, kBook);
    // An empty barcode is never looked up and is stored as an unknown scan; otherwise the first
    // title with the barcode gives the title and its whole stock now.
    if (!barcode.isEmpty() && book.findNext(1, barcode)) {
        out.known = true;
        out.title = book.readField(2);
        stock = QString::number(wholeStock(book.readField(4)));
    }
    // Field 6 stays empty for an unknown barcode, so storedScans gives that scan no stock at scan.
    useTable(store, stockTakeTable())
        .appendRecord({kScan, QString::number(countKey), barcode, QString::number(copies), out.title, stock,
                       stampText(stamp), stamp.operatorName, {}});
    action.commit();
    return out;
}

QList<CountedScan> storedScans(RecordStore& store, qint64 countKey)
{
    QList<CountedScan> scans;
    const StoreReads reads(store);
    RecordStore& take = useTable(store, stockTakeTable());
    const QString count = QString::number(countKey);
    while (take.findNext(2, count)) {
        // A head's field 2 holds its start time, not a key, yet only records of the scan kind are
        // kept.
        if (take.fieldEquals(1, kScan)) {
            CountedScan scan;
            scan.barcode = take.readField(3);
            scan.copies = wholeStock(take.readField(4));
            const QString stock = take.readField(6);
            if (!stock.isEmpty())
                scan.stockAtScan = wholeStock(stock);
            scans << scan;
        }
        take.skip();
    }
    return scans;
}

void dropStockTake(RecordStore& store, qint64 countKey)
{
    StoreAction action(store);
    RecordStore& take = useTable(store, stockTakeTable());
    // An unknown key changes nothing, and the action still commits.
    if (take.goToKey(countKey))
        take.modifyRecord({{9, stockTakeDropped()}});
    action.commit();
}

QString stockTakeText(const StockTakeResult& result)
{
    QString text = QStringLiteral("条形码\t书名\t账面库存\t盘点数\t借出\t差异\n");
    // Only differing titles are listed; unknown barcodes follow with their summed copies as the
    // count and empty stock, out and difference.
    for (const StockTakeRow& row : result.differing())
        text += QStringList{row.barcode,
                            row.title,
                            QString::number(row.onRecord),
                            QString::number(row.counted),
                            QString::number(row.out),
                            differenceText(row.difference)}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    for (const UnknownBarcode& u : result.unknown)
        text += QStringList{u.barcode, QStringLiteral("未知条形码"), {}, QString::number(u.copies), {}, {}}.join(
                    QLatin1Char('\t')) +
                QLatin1Char('\n');
    return text;
}

} // namespace tw
