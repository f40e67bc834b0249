// The day's copy at the close (writeAutoBackupOfFolder) beside `cp` of the same table files and
// `sync`, on a shop folder whose tables are closed, rounds interleaved. Each round times the first
// copy of a day with no earlier copy (every table written), the next day's copy with nothing changed
// (every table linked), and the reference. Prints one line a round and the medians as table rows.
//   bench_copy SHOP_DIR ROUNDS
//   bench_copy --generate N SHOP_DIR     makes the shop first, as `tarnwick --generate N` does
#include "generator/core/ShopGenerator.h"
#include "maintenance/core/AutoBackup.h"
#include "store/Tables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QStringLiteral("--generate")) {
        tw::ShopSize size;
        if (!tw::parseShopSize(args.at(2), &size))
            return 2;
        const QString error =
            tw::generateShop(args.at(3), QStringLiteral("bench"), size, QDateTime::currentDateTime());
        if (!error.isEmpty())
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return error.isEmpty() ? 0 : 1;
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_copy SHOP_DIR ROUNDS\n");
        return 2;
    }
    const QString shop = args.at(1);
    const int rounds = args.at(2).toInt();
    QStringList files;
    qint64 bytes = 0;
    QStringList names = tw::backupFileOrder();
    names << QStringLiteral("audit.bbr");
    for (const QString& name : std::as_const(names)) {
        const QString path = QDir(shop).filePath(name);
        if (QFileInfo::exists(path)) {
            files << path;
            bytes += QFileInfo(path).size();
        }
    }
    if (qEnvironmentVariableIsSet("TW_BENCH_PACK_MS"))
        tw::setAutoBackupPackingTime(qEnvironmentVariableIntValue("TW_BENCH_PACK_MS"));
    QTemporaryDir work(QDir(shop).filePath(QStringLiteral("../bench-copy-XXXXXX")));
    QList<double> full, linked, packing, worst, reference;
    const QDate day(2026, 12, 1);
    for (int r = 0; r < rounds; ++r) {
        QDir(tw::autoBackupRoot(shop)).removeRecursively();
        QProcess::execute(QStringLiteral("sync"), {});
        QElapsedTimer t;
        t.start();
        QString error = tw::writeAutoBackupOfFolder(shop, day);
        full << t.nsecsElapsed() / 1e6;
        if (!error.isEmpty()) {
            std::fprintf(stderr, "copy failed: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        t.start();
        error = tw::writeAutoBackupOfFolder(shop, day.addDays(1));
        linked << t.nsecsElapsed() / 1e6;
        if (!error.isEmpty()) {
            std::fprintf(stderr, "copy failed: %s\n", error.toLocal8Bit().constData());
            return 1;
        }

        // A third copy: the first one is now older than the two plain ones and is packed, as far as
        // the close's time for it goes.
        t.start();
        error = tw::writeAutoBackupOfFolder(shop, day.addDays(2));
        packing << t.nsecsElapsed() / 1e6;
        if (!error.isEmpty()) {
            std::fprintf(stderr, "copy failed: %s\n", error.toLocal8Bit().constData());
            return 1;
        }

        // A fourth copy after every table changed (its time moved on, which is what the stamp sees):
        // every table written, and the packing of the second copy after it.
        for (const QString& path : std::as_const(files)) {
            QFile f(path);
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        }
        QProcess::execute(QStringLiteral("sync"), {});
        t.start();
        error = tw::writeAutoBackupOfFolder(shop, day.addDays(3));
        worst << t.nsecsElapsed() / 1e6;
        if (!error.isEmpty()) {
            std::fprintf(stderr, "copy failed: %s\n", error.toLocal8Bit().constData());
            return 1;
        }

        const QString target = QDir(work.path()).filePath(QStringLiteral("ref"));
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        QProcess::execute(QStringLiteral("sync"), {});
        t.start();
        QProcess::execute(QStringLiteral("cp"), QStringList(files) << target);
        QProcess::execute(QStringLiteral("sync"), {});
        reference << t.nsecsElapsed() / 1e6;
        std::fprintf(
            stderr,
            "bench-copy: round %d: copy %.0f ms, unchanged next day %.0f ms, third day (packing) %.0f ms, "
            "fourth day (all changed, packing) %.0f ms, cp+sync %.0f ms\n",
            r + 1, full.last(), linked.last(), packing.last(), worst.last(), reference.last());
    }
    QDir(tw::autoBackupRoot(shop)).removeRecursively();
    const double f = median(full), l = median(linked), p = median(packing), w = median(worst),
                 ref = median(reference);
    std::printf("| day's copy, every table written (%.0f MB) | %.0f ms | %.0f ms | %.2fx |\n", bytes / 1e6, f,
                ref, f / ref);
    std::printf("| next day's copy, nothing changed (linked) | %.0f ms | %.0f ms | %.2fx |\n", l, ref,
                l / ref);
    std::printf("| third day's copy, nothing changed, packing the first | %.0f ms | %.0f ms | %.2fx |\n", p,
                ref, p / ref);
    std::printf(
        "| fourth day's copy, every table changed, packing the second | %.0f ms | %.0f ms | %.2fx |\n", w,
        ref, w / ref);
    return 0;
}
