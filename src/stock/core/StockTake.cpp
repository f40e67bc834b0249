#include "stock/core/StockTake.h"

#include "platform/core/Conversions.h"
#include "store/UseTable.h"

#include <QHash>

namespace tw {

namespace {

const QString kBook = QStringLiteral("book");
const QString kBorrow = QStringLiteral("borrow");
const QString kHead = QStringLiteral("盘点");
const QString kScan = QStringLiteral("扫描");

qint64 wholeStock(const QString& text)
{
    return wholePart(textToNumber(text));
}

QString stampText(const AuditStamp& stamp)
{
    return stamp.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

ScannerFile parseScannerFile(const QByteArray& data)
{
    ScannerFile file;
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QString lineName = QStringLiteral("第%1行：").arg(i + 1);
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        CountedScan scan;
        scan.barcode = (comma < 0 ? line : line.left(comma)).trimmed();
        if (scan.barcode.isEmpty()) {
            file.problems << lineName + QStringLiteral("没有条形码");
            continue;
        }
        if (comma >= 0) {
            const std::optional<double> copies =
                typedNumber(line.mid(comma + 1).trimmed(), TypedRange::WholeAboveZero);
            if (!copies || *copies > 1e9) {
                file.problems << lineName + QStringLiteral("数量不是大于0的整数");
                continue;
            }
            scan.copies = qint64(*copies);
        }
        file.scans << scan;
    }
    return file;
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
    book.forEachReading({1, 2, 4}, [&] {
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
        const StockTakeRow& row = result.titles.at(i);
        if (!row.barcode.isEmpty())
            byBarcode.insert(row.barcode, i);
        byName.insert(row.title, i);
    }

    RecordStore& borrow = useTable(store, kBorrow);
    const QString open = QStringLiteral("未还");
    while (borrow.findNext(15, open)) {
        const auto it = byName.constFind(borrow.readField(1));
        if (it != byName.constEnd())
            ++result.titles[*it].out;
        borrow.skip();
    }

    QHash<qsizetype, qint64> baseAtLastScan;
    QHash<QString, qsizetype> unknownAt;
    for (const CountedScan& scan : scans) {
        const auto it = byBarcode.constFind(scan.barcode);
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
        row.difference = row.counted - baseAtLastScan.value(i, row.onRecord);
    }
    return result;
}

QList<StockTakeRow> applyStockTake(RecordStore& store, const QList<CountedScan>& scans, const QSet<qint64>& chosen,
                                   const AuditStamp& stamp, qint64 countKey)
{
    QList<StockTakeRow> changed;
    StoreAction action(store);
    const StockTakeResult result = stockTakeResult(store, scans);
    RecordStore& book = useTable(store, kBook);
    for (const StockTakeRow& row : result.titles) {
        if (row.difference == 0 || (!chosen.isEmpty() && !chosen.contains(row.bookKey)))
            continue;
        if (!book.goToKey(row.bookKey))
            continue;
        modifyCurrentLogged(book, stamp, auditStockTake(), row.title,
                            {{4, QString::number(row.adjusted())}}, {4});
        changed << row;
    }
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
    if (!barcode.isEmpty() && book.findNext(1, barcode)) {
        out.known = true;
        out.title = book.readField(2);
        stock = QString::number(wholeStock(book.readField(4)));
    }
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
    if (take.goToKey(countKey))
        take.modifyRecord({{9, stockTakeDropped()}});
    action.commit();
}

QString stockTakeText(const StockTakeResult& result)
{
    QString text = QStringLiteral("条形码\t书名\t账面库存\t盘点数\t借出\t差异\n");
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
