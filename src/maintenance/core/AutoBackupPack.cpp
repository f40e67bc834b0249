/*
 * Streams a table file through zstd, either into a new compressed file or back out of one, reading
 * and writing through the SystemFile handles held in a Files guard. open creates the pair, a loop
 * fills the target block by block, and finish syncs and closes it. The guard keeps the target only
 * after finish succeeds, so every early return or error deletes the half-written file.
 */
#include "maintenance/core/AutoBackupPack.h"

#include "store/OutputFiles.h"
#include "store/SystemFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <zstd.h>

namespace tw {

namespace {

// Fast enough to keep up with a day's changes at the close; the pages of a table squeeze well.
constexpr int level = 1;

// Owns the two handles of one pack or unpack. Its destructor is what removes an unfinished target,
// so every path that returns before finish leaves no partial file behind.
struct Files
{
    SystemFile in;
    SystemFile out;
    QString target;
    bool keep = false;
    ~Files()
    {
        in.close();
        out.close();
        if (!keep && !target.isEmpty())
            removeFile(target);
    }
};

QString open(Files& f, const QString& source, const QString& target)
{
    if (!f.in.open(source, SystemFile::Mode::Read))
        return QStringLiteral("无法读取 %1：%2").arg(QFileInfo(source).fileName(), f.in.errorText());
    if (!f.out.open(target, SystemFile::Mode::WriteNew)) // 0600
        return QStringLiteral("无法写入 %1：%2").arg(QFileInfo(target).fileName(), f.out.errorText());
    // Set only after the target is opened. A failure to create it, for instance because a file of
    // that name already exists, then never removes that existing file.
    f.target = target;
    return {};
}

QString finish(Files& f)
{
    // A failed sync or close leaves keep false, so the destructor deletes the target. The extra
    // close covers the case where sync failed and the handle is still open.
    if (!f.out.sync() || !f.out.close()) {
        f.out.close();
        return QStringLiteral("无法写入：") + f.out.errorText();
    }
    f.keep = true;
    return {};
}

} // namespace

QString packedName(const QString& tableFile)
{
    return tableFile + QStringLiteral(".zst");
}

QString packFile(const QString& source, const QString& target, const std::function<bool()>& keepGoing)
{
    Files f;
    if (const QString error = open(f, source, target); !error.isEmpty())
        return error;
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (!cctx)
        return QStringLiteral("内存不足");
    // The checksum flag is what lets unpackFile notice a damaged frame. The result of the worker
    // setting is not checked, so a library that refuses it simply compresses without workers.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 2); // refused by a library built without threads
    // Reads eight of zstd's suggested input blocks at a time, so keepGoing is asked once per large
    // read rather than once per small block.
    QByteArray in(int(ZSTD_CStreamInSize()) * 8, Qt::Uninitialized);
    QByteArray out(int(ZSTD_CStreamOutSize()), Qt::Uninitialized);
    QString error;
    for (bool last = false; !last && error.isEmpty();) {
        // Asked before each read, so a stop falls between blocks. The guard then removes the
        // partly written target.
        if (keepGoing && !keepGoing()) {
            error = QStringLiteral("没有时间了");
            break;
        }
        const qint64 n = f.in.read(in.data(), in.size());
        if (n < 0) {
            error = QStringLiteral("无法读取：") + f.in.errorText();
            break;
        }
        // A zero-byte read marks the end, and the same pass flushes with ZSTD_e_end. An empty
        // source therefore still ends in a closed frame.
        last = n == 0;
        ZSTD_inBuffer input{in.constData(), size_t(n), 0};
        for (;;) {
            ZSTD_outBuffer output{out.data(), size_t(out.size()), 0};
            const size_t left =
                ZSTD_compressStream2(cctx, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left)) {
                error = QString::fromLatin1(ZSTD_getErrorName(left));
                break;
            }
            if (!f.out.writeAll(out.constData(), qint64(output.pos))) {
                error = QStringLiteral("无法写入：") + f.out.errorText();
                break;
            }
            // With ZSTD_e_end, left counts the bytes zstd still holds, and the frame is whole only
            // at 0. Otherwise a block is done once all its input is taken, even if some output is
            // still buffered.
            if (last ? left == 0 : input.pos == input.size)
                break;
        }
    }
    ZSTD_freeCCtx(cctx);
    return error.isEmpty() ? finish(f) : error;
}

QString unpackFile(const QString& source, const QString& target)
{
    Files f;
    if (const QString error = open(f, source, target); !error.isEmpty())
        return error;
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    if (!dctx)
        return QStringLiteral("内存不足");
    QByteArray in(int(ZSTD_DStreamInSize()), Qt::Uninitialized);
    QByteArray out(int(ZSTD_DStreamOutSize()), Qt::Uninitialized);
    QString error;
    // Starts nonzero so that a source with no bytes still goes through the drain loop below
    // instead of counting as a whole frame.
    size_t pending = 1; // 0 once a whole frame has been read and its checksum matched
    for (;;) {
        const qint64 n = f.in.read(in.data(), in.size());
        if (n < 0) {
            error = QStringLiteral("无法读取：") + f.in.errorText();
            break;
        }
        if (n == 0)
            break;
        ZSTD_inBuffer input{in.constData(), size_t(n), 0};
        while (input.pos < input.size && error.isEmpty()) {
            ZSTD_outBuffer output{out.data(), size_t(out.size()), 0};
            pending = ZSTD_decompressStream(dctx, &output, &input);
            if (ZSTD_isError(pending))
                error = QStringLiteral("备份文件已损坏（%1）")
                            .arg(QString::fromLatin1(ZSTD_getErrorName(pending)));
            else if (!f.out.writeAll(out.constData(), qint64(output.pos)))
                error = QStringLiteral("无法写入：") + f.out.errorText();
        }
        if (!error.isEmpty())
            break;
    }
    // What the decoder still holds once the input is done.
    while (error.isEmpty() && pending != 0) {
        ZSTD_inBuffer input{nullptr, 0, 0};
        ZSTD_outBuffer output{out.data(), size_t(out.size()), 0};
        pending = ZSTD_decompressStream(dctx, &output, &input);
        if (ZSTD_isError(pending))
            error =
                QStringLiteral("备份文件已损坏（%1）").arg(QString::fromLatin1(ZSTD_getErrorName(pending)));
        else if (!f.out.writeAll(out.constData(), qint64(output.pos)))
            error = QStringLiteral("无法写入：") + f.out.errorText();
        else if (output.pos == 0 && pending != 0)
            error = QStringLiteral("备份文件不完整");
    }
    ZSTD_freeDCtx(dctx);
    return error.isEmpty() ? finish(f) : error;
}

} // namespace tw
