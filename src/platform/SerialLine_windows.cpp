// The serial line through the Win32 port calls: the port opened as \\.\COM3, set to the address's
// speed, 8 data bits, no parity, one stop bit, no flow control; every write and read bounded by the
// port's own timeouts (SetCommTimeouts), set from the send's time before each.

#include "platform/PrinterLine.h"

#include <QTimer>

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

QString serialErrorText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return QStringLiteral("找不到这个串口");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return QStringLiteral("没有使用串口的权限，或串口正被别的程序使用");
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
        return QStringLiteral("串口不支持这项设置");
    case ERROR_SEM_TIMEOUT:
        return QStringLiteral("串口超时");
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:
        return QStringLiteral("串口已断开");
    default:
        return deviceErrorText(int(error));
    }
}

// Sets how long the next read and write may wait: a read returns at once with what is there, or
// waits up to `readMs` for the first byte (none when `readMs` is 0); a write takes up to `writeMs`.
bool setLimits(HANDLE port, int readMs, int writeMs)
{
    COMMTIMEOUTS limits = {};
    limits.ReadIntervalTimeout = MAXDWORD;
    if (readMs > 0) {
        limits.ReadTotalTimeoutMultiplier = MAXDWORD;
        limits.ReadTotalTimeoutConstant = DWORD(readMs);
    }
    limits.WriteTotalTimeoutConstant = DWORD(qMax(writeMs, 1)); // 0 would be no limit at all
    return SetCommTimeouts(port, &limits);
}

// The port opened and set up, or INVALID_HANDLE_VALUE with the reason.
HANDLE openSerial(const PrinterAddress& address, QString* problem)
{
    if (address.path.startsWith(QLatin1Char('/'))) {
        *problem = QStringLiteral("无法打开串口") + address.path +
                   QStringLiteral("（这是 Linux 的串口路径，Windows 上请写 serial:COM3:9600 这样的端口）");
        return INVALID_HANDLE_VALUE;
    }
    // \\.\COM3 reaches the ports above 9 too.
    const std::wstring name =
        (address.path.startsWith(QStringLiteral("\\\\")) ? address.path
                                                         : QStringLiteral("\\\\.\\") + address.path)
            .toStdWString();
    const HANDLE port =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        *problem = QStringLiteral("无法打开串口") + address.path + QStringLiteral("（") +
                   serialErrorText(GetLastError()) + QStringLiteral("）");
        return INVALID_HANDLE_VALUE;
    }
    DCB settings = {};
    settings.DCBlength = sizeof settings;
    bool set = GetCommState(port, &settings);
    if (set) {
        settings.BaudRate = DWORD(address.baud);
        settings.ByteSize = 8;
        settings.Parity = NOPARITY;
        settings.StopBits = ONESTOPBIT;
        settings.fBinary = TRUE;
        settings.fParity = FALSE;
        settings.fOutxCtsFlow = FALSE;
        settings.fOutxDsrFlow = FALSE;
        settings.fDsrSensitivity = FALSE;
        settings.fOutX = FALSE;
        settings.fInX = FALSE;
        settings.fNull = FALSE;
        settings.fAbortOnError = FALSE;
        settings.fDtrControl = DTR_CONTROL_ENABLE;
        settings.fRtsControl = RTS_CONTROL_ENABLE;
        set = SetCommState(port, &settings);
    }
    // An answer left over from an earlier send is no answer to this one.
    if (set)
        set = PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    if (!set) {
        *problem = QStringLiteral("无法设置串口") + address.path + QStringLiteral("（") +
                   serialErrorText(GetLastError()) + QStringLiteral("）");
        CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}

class PortLine : public AnsweringLine
{
public:
    explicit PortLine(HANDLE port) : m_port(port) {}
    ~PortLine() override { CloseHandle(m_port); }
    PortLine(const PortLine&) = delete;
    PortLine& operator=(const PortLine&) = delete;

    QString writeAll(const QByteArray& bytes, const QDeadlineTimer& deadline) override
    {
        const QDeadlineTimer step(currentTimeouts().writeMs);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const int left = timeLeft(deadline, step.remainingTime());
            if (left <= 0)
                return QStringLiteral("发送超时");
            if (!setLimits(m_port, 0, left))
                return serialErrorText(GetLastError());
            DWORD written = 0;
            if (!WriteFile(m_port, bytes.constData() + done, DWORD(bytes.size() - done), &written, nullptr))
                return serialErrorText(GetLastError());
            if (written == 0) // the port's time ran out
                return QStringLiteral("发送超时");
            done += qsizetype(written);
        }
        return {};
    }

    std::optional<char> readByte(int ms) override
    {
        char c = 0;
        DWORD got = 0;
        if (!setLimits(m_port, ms, currentTimeouts().writeMs) || !ReadFile(m_port, &c, 1, &got, nullptr) ||
            got != 1)
            return std::nullopt;
        return c;
    }

private:
    HANDLE m_port;
};

// The port of a probe, closed with it.
class ProbedPort : public QObject
{
public:
    ProbedPort(HANDLE port, QObject* parent) : QObject(parent), m_port(port) {}
    ~ProbedPort() override { CloseHandle(m_port); }
    HANDLE handle() const { return m_port; }

private:
    HANDLE m_port;
};

} // namespace

Outcome sendSerial(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    const QDeadlineTimer deadline(currentTimeouts().totalMs);
    QString problem;
    const HANDLE port = openSerial(address, &problem);
    if (port == INVALID_HANDLE_VALUE)
        return {problem, true};
    PortLine line(port);
    return talk(line, bytes, checkPaper, deadline, QStringLiteral("串口打印机") + address.path);
}

// The query goes out with a short bounded write; the answer is read without waiting, every 50 ms,
// until the probe ends, so that the counter is never held.
void probeSerial(const PrinterAddress& address, Probe* run)
{
    QString problem;
    const HANDLE handle = openSerial(address, &problem);
    if (handle == INVALID_HANDLE_VALUE)
        return run->finishLater(false);
    auto* port = new ProbedPort(handle, run);
    const QByteArray query = escPosPaperStatusQuery();
    DWORD written = 0;
    if (!setLimits(handle, 0, qMin(currentTimeouts().writeMs, 100)) ||
        !WriteFile(handle, query.constData(), DWORD(query.size()), &written, nullptr) ||
        written != DWORD(query.size()))
        return run->finishLater(false);
    auto* poll = new QTimer(port);
    QObject::connect(poll, &QTimer::timeout, port, [run, port] {
        char got[16];
        DWORD n = 0;
        if (!ReadFile(port->handle(), got, DWORD(sizeof got), &n, nullptr))
            return run->finish(false);
        run->heard(QByteArray(got, qsizetype(n)));
    });
    poll->start(50);
}

} // namespace ReceiptDevice

} // namespace tw
