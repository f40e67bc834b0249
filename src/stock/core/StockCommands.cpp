/*
 * Runs the command-line stock take and supplier import against a shop. Each command first reads
 * and checks its input file without opening the shop, then hands a closure to onShop. onShop
 * checks the shop, takes the folder lock only for writes, runs the closure and closes the tables.
 * Failures come back as an outcome with exit code 1 and a message on standard error, and a
 * StoreError thrown inside the closure becomes such a failure.
 */
#include "stock/core/StockCommands.h"

#include "store/DataFolderLock.h"
#include "maintenance/core/ShopTransfer.h"
#include "config/AppContext.h"
#include "platform/core/Clock.h"
#include "stock/core/StockTake.h"
#include "stock/core/SupplierList.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>

namespace tw {

namespace {

// Operator name put in the audit stamp of every change these commands write.
const QString kCommandOperator = QStringLiteral("命令行");

CommandOutcome failed(const QString& message)
{
    // Exit code 1, nothing on standard output, and the message with its line break on standard
    // error.
    return {1, {}, message + QLatin1Char('\n')};
}

// Opens the shop (the folder's tables need book.bbr; a server shop must be there), holds the
// folder's lock while `work` runs when it writes, and turns a store error into a failure.
CommandOutcome onShop(const QString& dataDir, const QString& server, bool writes,
                      const std::function<CommandOutcome(AppContext&)>& work)
{
    // Declared before ctx, so the lock of a writing local shop is released only after the context
    // is gone and its tables are closed.
    std::unique_ptr<DataFolderLock> lock;
    if (server.isEmpty()) {
        const QString shown = QDir::toNativeSeparators(dataDir);
        if (!QFileInfo(QDir(dataDir).filePath(QStringLiteral("book.bbr"))).isFile())
            return failed(QStringLiteral("无法读取店的数据：%1 中没有 book.bbr").arg(shown));
        if (writes) {
            lock = std::make_unique<DataFolderLock>(dataDir);
            const DataFolderLock::State state = lock->tryLock();
            if (state != DataFolderLock::State::Locked)
                return failed(lock->message(state));
        }
    } else if (const QString error = checkServerShop(server); !error.isEmpty()) {
        return failed(error);
    }
    // The context is built only once the checks have passed, so a refused shop is never opened.
    AppContext ctx(dataDir, std::make_shared<SystemClock>(), server);
    CommandOutcome outcome;
    try {
        outcome = work(ctx);
    } catch (const StoreError& e) {
        outcome = failed(QStringLiteral("数据保存失败：") + e.userMessage());
    }
    // Reached both after success and after a caught StoreError, so the tables are closed in either
    // case.
    ctx.store().closeAllTables();
    return outcome;
}

} // namespace

CommandOutcome stockTakeCommand(const QString& dataDir, const QString& server, const QString& file, bool apply,
                                bool all)
{
    // The scanner file is parsed before the shop is opened; a refused file exits with its one
    // problem and the shop is never touched.
    const ScannerFile scans = readScannerFile(file);
    if (!scans.problems.isEmpty())
        return {1, {}, scans.problems.join(QLatin1Char('\n')) + QLatin1Char('\n')};
    // The lock is taken only with apply; a plain difference list only reads.
    return onShop(dataDir, server, apply, [&](AppContext& ctx) {
        CommandOutcome out;
        out.output = stockTakeText(stockTakeResult(ctx.store(), scans.scans));
        if (apply) {
            // An empty chosen set means every differing counted title, and count key 0 means no
            // stored count head is marked.
            const QList<StockTakeRow> changed =
                applyStockTake(ctx.store(), scans.scans, {}, {kCommandOperator, ctx.now()}, 0,
                               all ? Uncounted::SetToZero : Uncounted::Keep);
            // Only titles that were never scanned have counted 0, because each scan adds at least
            // 1 copy. For example, 5 changed rows of which 2 were unscanned report 3 adjusted and
            // 2 set to 0.
            qsizetype zeroed = 0;
            for (const StockTakeRow& row : changed)
                zeroed += row.counted == 0 ? 1 : 0;
            // Summaries go to standard error, so standard output holds only the tab-separated
            // list.
            out.errors = QStringLiteral("已调整 %1 种图书的库存\n").arg(changed.size() - zeroed);
            if (all) {
                out.errors += QStringLiteral("未盘点的 %1 种图书库存设为0\n").arg(zeroed);
            } else if (const qsizetype left = stockTakeResult(ctx.store(), scans.scans).uncounted().size(); left > 0) {
                // Without --all the result is worked out again after applying, and the titles
                // still unscanned whose stock is not 0 are told, with the hint.
                out.errors += QStringLiteral("未盘点的 %1 种图书没有改变（整店盘点时用 --apply --all 把它们设为0）\n")
                                  .arg(left);
            }
        }
        return out;
    });
}

CommandOutcome importBooksCommand(const QString& dataDir, const QString& server, const QString& file)
{
    QList<QStringList> rows;
    QString error;
    if (!readSupplierFile(file, &rows, &error))
        return failed(error);
    if (rows.isEmpty())
        return failed(QStringLiteral("进货单是空的"));
    // The first row is taken as the header; the preview reads data from the second row on.
    const QList<int> columns = matchColumns(rows.first());
    return onShop(dataDir, server, true, [&](AppContext& ctx) {
        // The rows are checked inside the write, and nothing is written when any row has a
        // problem.
        const ImportOutcome outcome = importRows(ctx.store(), rows, columns, {kCommandOperator, ctx.now()});
        if (!outcome.problems.isEmpty())
            return CommandOutcome{1, {}, outcome.problems.join(QLatin1Char('\n')) + QLatin1Char('\n')};
        return CommandOutcome{
            0, QStringLiteral("新入库 %1 种，加库存 %2 种\n").arg(outcome.added).arg(outcome.raised), {}};
    });
}

} // namespace tw
