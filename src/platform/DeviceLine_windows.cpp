// A port or device Windows opens as a file (LPT1, \\.\LPT1), written with overlapped I/O: a write
// the device does not take in time is cancelled, so that no wait outlasts the send's time.

#include "platform/PrinterLine.h"
#include "store/SystemFiles.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace tw {

namespace ReceiptDevice {

namespace {

// The name CreateFileW opens: LPT1 as \\.\LPT1, the form that reaches the ports above 9 too.
std::wstring deviceName(const QString& path)
{
    return (path.startsWith(QStringLiteral("\\\\")) ? path : QStringLiteral("\\\\.\\") + path).toStdWString();
}

// The device opened for overlapped writing, or INVALID_HANDLE_VALUE with the reason.
HANDLE openDevice(const PrinterAddress& address, QString* problem, bool* noResponse)
{
    *noResponse = false;
    if (address.path.startsWith(QLatin1Char('/'))) {
        *problem =
            QStringLiteral("这是 Linux 的设备路径，Windows 上请写 LPT1 这样的端口，或 windows:打印机名");
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring name = deviceName(address.path);
    const HANDLE device = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *problem = deviceErrorText(int(error));
        *noResponse = error != ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    // A file or a disk by that name is no printer: the receipt would land in it.
    if (GetFileType(device) == FILE_TYPE_DISK) {
        CloseHandle(device);
        *problem = QStringLiteral("这是文件或磁盘，不是打印机端口");
        return INVALID_HANDLE_VALUE;
    }
    return device;
}

// Writes all of `bytes`, each piece waited for at most writeMs and never past `deadline`. A piece
// not done in time is cancelled, and its end waited for before its buffer goes.
QString writeBounded(HANDLE device, const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return deviceErrorText(int(GetLastError()));
    QString problem;
    qsizetype done = 0;
    while (done < bytes.size() && problem.isEmpty()) {
        OVERLAPPED pending = {};
        pending.hEvent = event;
        ResetEvent(event);
        const auto piece = DWORD(qMin<qsizetype>(bytes.size() - done, 1 << 20));
        if (!WriteFile(device, bytes.constData() + done, piece, nullptr, &pending)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                problem = deviceErrorText(int(error));
                break;
            }
        }
        const int left = timeLeft(deadline, currentTimeouts().writeMs);
        const bool late = WaitForSingleObject(event, DWORD(left)) != WAIT_OBJECT_0;
        if (late)
            CancelIoEx(device, &pending);
        DWORD written = 0;
        if (!GetOverlappedResult(device, &pending, &written, TRUE)) {
            const DWORD error = GetLastError();
            problem = late || error == ERROR_OPERATION_ABORTED ? QStringLiteral("发送超时")
                                                               : deviceErrorText(int(error));
        } else if (written == 0) {
            problem = QStringLiteral("设备不再接收数据");
        }
        done += qsizetype(written);
    }
    CloseHandle(event);
    return problem;
}

} // namespace

// Win32 error codes (GetLastError) here.
QString deviceErrorText(int error)
{
    switch (DWORD(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return QStringLiteral("找不到这个设备");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("没有使用这个设备的权限，或设备正被别的程序使用");
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return QStringLiteral("设备正被别的程序使用");
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
        return QStringLiteral("设备不存在或已断开");
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_WRITE_FAULT:
        return QStringLiteral("读写错误，打印机可能已断开或关机");
    case ERROR_NOT_READY:
        return QStringLiteral("设备没有就绪，打印机可能没有开机");
    case ERROR_OUT_OF_PAPER:
        return QStringLiteral("打印机缺纸");
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
        return QStringLiteral("发送超时");
    case ERROR_OPERATION_ABORTED:
        return QStringLiteral("发送被取消");
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
        return QStringLiteral("系统资源不足");
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
        return QStringLiteral("设备不支持这项操作");
    default:
        return fileErrorText(error);
    }
}

Outcome sendDevice(const PrinterAddress& address, const QByteArray& bytes)
{
    const QDeadlineTimer deadline(currentTimeouts().totalMs);
    auto failed = [&address](const QString& why, bool noResponse) -> Outcome {
        return {QStringLiteral("无法写入打印机") + address.path + QStringLiteral("（") + why +
                    QStringLiteral("）"),
                noResponse};
    };
    QString problem;
    bool noResponse = true;
    const HANDLE device = openDevice(address, &problem, &noResponse);
    if (device == INVALID_HANDLE_VALUE)
        return failed(problem, noResponse);
    problem = writeBounded(device, bytes, deadline);
    CloseHandle(device);
    return problem.isEmpty() ? Outcome() : failed(problem, true);
}

bool deviceOpens(const PrinterAddress& address)
{
    QString problem;
    bool noResponse = true;
    const HANDLE device = openDevice(address, &problem, &noResponse);
    if (device == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(device);
    return true;
}

} // namespace ReceiptDevice

} // namespace tw
