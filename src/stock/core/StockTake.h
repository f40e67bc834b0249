#pragma once

#include "operators/core/AuditLog.h"
#include "store/RecordStore.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// A count of the copies on the shelves (盘点). Its scans are kept in the table `stocktake`, one record
// each, beside a head record per count, so that a count can be left and taken up again:
//   1 kind ("盘点" head, "扫描" scan)   2 count (head: its start time; scan: the head's key)
//   3 barcode   4 copies   5 title (empty: unknown barcode)   6 stock on record at the scan
//   7 time   8 operator   9 state of a head (盘点中 / 已调整 / 已放弃)
//
// Sales and rentals go on during a count. Each scan keeps the title's stock on record at that
// moment; the count of a title is compared with its stock as it was at the title's last scan, and
// what moved the stock after that scan (a sale, a rental, a return, a stock-in) is taken to concern
// the copies just counted. So a copy scanned and then sold or rented out is not reported as extra,
// and the adjusted stock is the count plus the moves since: the stock on record now plus the
// difference. A title never scanned is compared with its stock now. Copies out on rental are not on
// the shelves and not in the stock on record (renting lowers it): they count as present without
// being scanned, and the list shows them.

inline QString stockTakeTable()
{
    return QStringLiteral("stocktake");
}
inline QString stockTakeOpen()
{
    return QStringLiteral("盘点中");
}
inline QString stockTakeApplied()
{
    return QStringLiteral("已调整");
}
inline QString stockTakeDropped()
{
    return QStringLiteral("已放弃");
}
// What the log calls a stock set by a count.
inline QString auditStockTake()
{
    return QStringLiteral("盘点调整库存");
}

// One scan or one line of a batch scanner's file.
struct CountedScan
{
    QString barcode;
    qint64 copies = 1;
    // The title's stock on record when it was scanned; empty: compared with the stock now.
    std::optional<qint64> stockAtScan;
};

// A batch scanner's file: UTF-8 text, one barcode a line (at most 64 printable characters),
// optionally followed by a comma and the number of copies (a whole number from 1 to 1000000).
// Blank lines are skipped. The first line that is none of these refuses the whole file, named in
// the one problem ("第3行：数量不是大于0的整数", "第1行：不是文本"), and no scan is kept.
constexpr int kScannerBarcodeLength = 64;
constexpr int kScannerMostLines = 200000;
constexpr double kScannerMostCopies = 1000000;
struct ScannerFile
{
    QList<CountedScan> scans;
    QStringList problems;
};
ScannerFile parseScannerFile(const QByteArray& data);
// The file read and parsed; a file that cannot be read, or far larger than a scanner's file, is a
// problem.
ScannerFile readScannerFile(const QString& path);

// One title of the result.
struct StockTakeRow
{
    qint64 bookKey = 0;
    QString barcode;
    QString title;
    qint64 onRecord = 0; // book field 4 now
    qint64 counted = 0;  // copies scanned
    qint64 out = 0;      // open rentals of the title
    qint64 difference = 0; // counted minus the stock at the last scan: below 0 missing, above extra
    qint64 adjusted() const { return onRecord + difference; }
};
// "缺2", "多1" or "相符".
QString differenceText(qint64 difference);

struct UnknownBarcode
{
    QString barcode;
    qint64 copies = 0;
};

struct StockTakeResult
{
    QList<StockTakeRow> titles; // every title on file, in file order
    QList<UnknownBarcode> unknown; // in the order first scanned
    QList<StockTakeRow> differing() const;
    // The titles not counted at all whose stock on record is not 0.
    QList<StockTakeRow> uncounted() const;
};

// The result of the scans against the shop's books and open rentals as they are now.
StockTakeResult stockTakeResult(RecordStore& store, const QList<CountedScan>& scans);

// What becomes of the titles a count did not find at all: a count of one shelf leaves them as they
// are; a count of the whole shop sets their stock to 0.
enum class Uncounted { Keep, SetToZero };
// Sets the stock of the chosen titles (book keys; all differing counted titles when empty) to the
// count, and with SetToZero the stock of every title not counted to 0 too, one log entry per
// title whose stock changes, in one commit. The result is worked out again inside the action, so
// that a sale meanwhile is not lost. A head key other than 0 marks that count adjusted in the same
// commit. Unknown barcodes are never applied. Returns the titles changed (those not counted have
// `counted` 0).
QList<StockTakeRow> applyStockTake(RecordStore& store, const QList<CountedScan>& scans, const QSet<qint64>& chosen,
                                   const AuditStamp& stamp, qint64 countKey = 0,
                                   Uncounted uncounted = Uncounted::Keep);

// The open count's head key, 0 when none is open.
qint64 openStockTake(RecordStore& store);
// Starts a count (one commit); returns its head key.
qint64 startStockTake(RecordStore& store, const AuditStamp& stamp);
// What a scan found: the title, empty for an unknown barcode.
struct ScanOutcome
{
    bool known = false;
    QString title;
};
// Stores one scan of the count with the title's stock on record now (one commit).
ScanOutcome recordScan(RecordStore& store, qint64 countKey, const QString& barcode, qint64 copies,
                       const AuditStamp& stamp);
// The scans stored for the count, in scan order.
QList<CountedScan> storedScans(RecordStore& store, qint64 countKey);
// Ends a count without adjusting anything.
void dropStockTake(RecordStore& store, qint64 countKey);

// The difference list as tab-separated lines with a header: barcode, title, stock, count, out,
// difference; unknown barcodes follow with "未知条形码".
QString stockTakeText(const StockTakeResult& result);

} // namespace tw
