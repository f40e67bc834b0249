#include "maintenance/core/AutoBackupPack.h"

#include "store/OutputFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

namespace tw {

namespace {

// Fast enough to keep up with a day's changes at the close; the pages of a table squeeze well.
constexpr int level = 1;

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

struct Files
{
    int in = -1;
    int out = -1;
    QByteArray target;
    bool keep = false;
    ~Files()
    {
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        if (!keep && !target.isEmpty())
            ::unlink(target.constData());
    }
};

QString open(Files& f, const QString& source, const QString& target)
{
    f.in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (f.in < 0)
        return QStringLiteral("无法读取 %1：%2").arg(QFileInfo(source).fileName(), fileErrorText(errno));
    f.out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   S_IRUSR | S_IWUSR);
    if (f.out < 0)
        return QStringLiteral("无法写入 %1：%2").arg(QFileInfo(target).fileName(), fileErrorText(errno));
    f.target = QFile::encodeName(target);
    ::fchmod(f.out, S_IRUSR | S_IWUSR);
    return {};
}

QString finish(Files& f)
{
    if (::fsync(f.out) != 0 || ::close(f.out) != 0) {
        f.out = -1;
        return QStringLiteral("无法写入：") + fileErrorText(errno);
    }
    f.out = -1;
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
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 2); // refused by a library built without threads
    QByteArray in(int(ZSTD_CStreamInSize()) * 8, Qt::Uninitialized);
    QByteArray out(int(ZSTD_CStreamOutSize()), Qt::Uninitialized);
    QString error;
    for (bool last = false; !last && error.isEmpty();) {
        if (keepGoing && !keepGoing()) {
            error = QStringLiteral("没有时间了");
            break;
        }
        const ssize_t n = ::read(f.in, in.data(), size_t(in.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("无法读取：") + fileErrorText(errno);
            break;
        }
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
            if (!writeAll(f.out, out.constData(), output.pos)) {
                error = QStringLiteral("无法写入：") + fileErrorText(errno);
                break;
            }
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
    size_t pending = 1; // 0 once a whole frame has been read and its checksum matched
    for (;;) {
        const ssize_t n = ::read(f.in, in.data(), size_t(in.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("无法读取：") + fileErrorText(errno);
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
            else if (!writeAll(f.out, out.constData(), output.pos))
                error = QStringLiteral("无法写入：") + fileErrorText(errno);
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
        else if (!writeAll(f.out, out.constData(), output.pos))
            error = QStringLiteral("无法写入：") + fileErrorText(errno);
        else if (output.pos == 0 && pending != 0)
            error = QStringLiteral("备份文件不完整");
    }
    ZSTD_freeDCtx(dctx);
    return error.isEmpty() ? finish(f) : error;
}

} // namespace tw
