// A character device (/dev/usb/lp0): opened without blocking, every write waited for with poll.

#include "platform/PrinterLine.h"
#include "store/OutputFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace ReceiptDevice {

namespace {

// The device opened for writing, or -1 with the reason.
int openDevice(const PrinterAddress& address, QString* problem, bool* noResponse)
{
    // LPT1 or \\.\LPT1 would be looked for in the present folder here.
    if (!address.path.startsWith(QLatin1Char('/'))) {
        *problem = QStringLiteral("这是 Windows 的端口名，这里请写 /dev/usb/lp0 这样的设备");
        *noResponse = false;
        return -1;
    }
    // The path is converted to local 8-bit encoding for stat and open.
    const QByteArray path = address.path.toLocal8Bit();
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0) {
        *problem = deviceErrorText(errno);
        *noResponse = true;
        // A path that cannot be stat'ed counts as no response, while a Windows port name or a
        // non-device path is reported as a wrong setting.
        return -1;
    }
    // A plain file by that name is no printer: the receipt would land in it.
    if (!S_ISCHR(info.st_mode)) {
        *problem = QStringLiteral("不是字符设备");
        *noResponse = false;
        return -1;
    }
    // O_NONBLOCK keeps open and write from hanging on a stalled printer, O_NOCTTY stops the device
    // from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *problem = deviceErrorText(errno);
        *noResponse = true;
    }
    // On failure this is -1 with `problem` and `noResponse` already set.
    return fd;
}

} // namespace

QString deviceErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("设备不再接收数据");
    case ENODEV:
    case ENXIO:
        return QStringLiteral("设备不存在或已断开");
    case EIO:
        return QStringLiteral("读写错误，打印机可能已断开或关机");
    case EBUSY:
        return QStringLiteral("设备正被别的程序使用");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有使用这个设备的权限");
    case EAGAIN:
        return QStringLiteral("设备暂时不能接收数据");
    case EPIPE:
        return QStringLiteral("设备已关闭连接");
    default:
        // Any errno not listed here gets the general file error text.
        return fileErrorText(error);
    }
}

Outcome sendDevice(const PrinterAddress& address, const QByteArray& bytes)
{
    // One deadline covers the whole send, from opening the device to the last write.
    const QDeadlineTimer deadline(currentTimeouts().totalMs);
    auto failed = [&address](const QString& why, bool noResponse) -> Outcome {
        return {QStringLiteral("无法写入打印机") + address.path + QStringLiteral("（") + why +
                    QStringLiteral("）"),
                noResponse};
    };
    QString problem;
    // This starts as true, and openDevice overwrites it on every failure path.
    bool noResponse = true;
    const int fd = openDevice(address, &problem, &noResponse);
    if (fd < 0)
        return failed(problem, noResponse);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A partial write advances `done`, and the loop repeats until every byte is written.
        if (n > 0) {
            done += n;
            continue;
        }
        // A write interrupted by a signal is retried at once.
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0, EAGAIN or EWOULDBLOCK does not fail here, but goes on to wait for the
        // device to become writable.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            problem = deviceErrorText(errno);
            break;
        }
        // Each wait is bounded by timeLeft, using the overall deadline and the per-write time.
        const int left = timeLeft(deadline, currentTimeouts().writeMs);
        pollfd ready = {fd, POLLOUT, 0};
        // A deadline already passed, a poll timeout (0) or a poll error (-1) all end the send as a
        // timeout.
        if (left <= 0 || ::poll(&ready, 1, left) <= 0) {
            problem = QStringLiteral("发送超时");
            break;
        }
    }
    // The descriptor is closed on every path, and a close error is reported only when nothing
    // failed before it, so the first problem is kept.
    if (::close(fd) != 0 && problem.isEmpty())
        problem = deviceErrorText(errno);
    // Any failure after opening is reported as the printer not responding.
    return problem.isEmpty() ? Outcome() : failed(problem, true);
}

bool deviceOpens(const PrinterAddress& address)
{
    QString problem;
    bool noResponse = true;
    // Only whether the device opens matters here, so the reason is dropped and the descriptor is
    // closed at once.
    const int fd = openDevice(address, &problem, &noResponse);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace ReceiptDevice

} // namespace tw
