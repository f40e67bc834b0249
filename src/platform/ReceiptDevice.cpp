/*
 * Sends receipt jobs and probes printers. sendJob parses the printer text and hands the job to TCP
 * here, or to the serial, device or spool code. For a line that answers, talk runs the exchange:
 * an optional paper query, the bytes, then a status query that confirms them, all against one
 * deadline. probe creates a Probe that ends exactly once through finish, which deletes it. The
 * Timeouts are shared by the whole process; each send or probe reads them as it starts.
 */
#include "platform/ReceiptDevice.h"

#include "platform/PrinterLine.h"
#include "platform/core/EscPos.h"

#include <QTcpSocket>
#include <QTimer>

namespace tw {

namespace ReceiptDevice {

namespace {

// Default-constructed until setTimeouts replaces it.
Timeouts& timeouts()
{
    static Timeouts t;
    return t;
}

QString socketErrorText(const QTcpSocket& socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝，打印机可能没有开机");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("打印机断开了连接");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("找不到这个主机");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("没有使用网络的权限");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("系统资源不足");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("连接超时");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("网络不通");
    default:
        return QStringLiteral("网络错误（错误号 %1）").arg(int(socket.error()));
    }
}

enum class Status { NoAnswer, PaperOut, Ready };

// Sends the status query and reads the answer, if one comes in time. Bytes after the answer stay
// unread, for the next query.
Status askStatus(AnsweringLine& line, const QDeadlineTimer& deadline)
{
    // A failed write counts as no answer; its reason is dropped.
    if (!line.writeAll(escPosPaperStatusQuery(), deadline).isEmpty())
        return Status::NoAnswer;
    // Started once, so it bounds the whole wait for an answer, not each byte. Bytes that
    // escPosPaperOut does not recognise are skipped within that time.
    const QDeadlineTimer step(timeouts().statusMs);
    for (;;) {
        // With 0 ms left, a byte already buffered is still read; only an empty buffer ends the
        // loop.
        const std::optional<char> got = line.readByte(timeLeft(deadline, step.remainingTime()));
        if (!got)
            return Status::NoAnswer;
        if (const std::optional<bool> out = escPosPaperOut(*got))
            return *out ? Status::PaperOut : Status::Ready;
    }
}

Outcome sendTcp(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    // One deadline covers connecting, the paper check, the write and the confirmation.
    const QDeadlineTimer deadline(timeouts().totalMs);
    QTcpSocket socket;
    socket.connectToHost(address.host, address.port);
    const QString where =
        QStringLiteral("打印机") + address.host + QLatin1Char(':') + QString::number(address.port);
    if (!socket.waitForConnected(timeLeft(deadline, timeouts().connectMs))) {
        // Still connecting after the wait, or a timeout error: the socket's own text would not say
        // it ran late.
        const bool late = socket.state() != QAbstractSocket::UnconnectedState ||
                          socket.error() == QAbstractSocket::SocketTimeoutError;
        const QString why = late ? QStringLiteral("连接超时") : socketErrorText(socket);
        socket.abort();
        return {QStringLiteral("无法连接") + where + QStringLiteral("（") + why + QStringLiteral("）"), true};
    }
    IoDeviceLine line(socket, [&socket] { return socketErrorText(socket); });
    const Outcome outcome = talk(line, bytes, checkPaper, deadline, where);
    // The outcome is already decided; abort closes at once, dropping anything unread.
    socket.abort();
    return outcome;
}

} // namespace

int timeLeft(const QDeadlineTimer& deadline, qint64 stepMs)
{
    // Example: 5000 ms remaining with a 2000 ms step gives 2000; 300 remaining gives 300; a passed
    // deadline gives 0.
    return int(qBound(qint64(0), deadline.remainingTime(), stepMs));
}

IoDeviceLine::IoDeviceLine(QIODevice& device, std::function<QString()> errorText)
    : m_device(device), m_errorText(std::move(errorText))
{
}

QString IoDeviceLine::writeAll(const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    // A short or failed write (-1) is reported with the device's error text.
    if (m_device.write(bytes) != bytes.size())
        return m_errorText();
    // writeMs bounds the whole drain, not each wait.
    const QDeadlineTimer step(timeouts().writeMs);
    while (m_device.bytesToWrite() > 0) {
        const int left = timeLeft(deadline, step.remainingTime());
        if (left <= 0 || !m_device.waitForBytesWritten(left))
            return m_device.bytesToWrite() > 0 ? QStringLiteral("发送超时") : QString();
    }
    return {};
}

std::optional<char> IoDeviceLine::readByte(int ms)
{
    // A byte already buffered is returned at once; otherwise it waits only when ms is positive.
    if (m_device.bytesAvailable() <= 0 && (ms <= 0 || !m_device.waitForReadyRead(ms)))
        return std::nullopt;
    char c = 0;
    if (m_device.read(&c, 1) != 1)
        return std::nullopt;
    return c;
}

Outcome talk(AnsweringLine& line, const QByteArray& bytes, bool checkPaper, const QDeadlineTimer& deadline,
             const QString& where)
{
    // Checking first means a printer without paper gets no bytes.
    if (checkPaper) {
        switch (askStatus(line, deadline)) {
        case Status::NoAnswer:
            return {where + QStringLiteral("没有回应"), true};
        case Status::PaperOut:
            return {QStringLiteral("打印机缺纸"), false};
        case Status::Ready:
            break;
        }
    }
    if (const QString problem = line.writeAll(bytes, deadline); !problem.isEmpty())
        return {QStringLiteral("发送到") + where + QStringLiteral("失败（") + problem + QStringLiteral("）"),
                true};
    // Only an answer after the bytes confirms that the printer took them.
    switch (askStatus(line, deadline)) {
    case Status::NoAnswer:
        return {where + QStringLiteral("收下了数据但没有回应，不能确认已打印"), true};
    case Status::PaperOut:
        return {QStringLiteral("打印机缺纸，可能没有打全"), false};
    case Status::Ready:
        break;
    }
    // The empty problem of a default Outcome is what send() returns on success.
    return {};
}

Probe::Probe(QObject* context, std::function<void(bool)> done) : QObject(context), m_done(std::move(done))
{
    // The timer is a child of the probe, so it dies with it; it waits at least 200 ms, even when
    // totalMs is smaller.
    QTimer::singleShot(qMax(timeouts().totalMs, 200), this, [this] { finish(false); });
}

void Probe::watch(QIODevice* device)
{
    // Each readyRead hands over everything buffered. The connection goes with the probe when it is
    // deleted.
    connect(device, &QIODevice::readyRead, this, [this, device] { heard(device->readAll()); });
}

void Probe::heard(const QByteArray& got)
{
    for (const char c : got) {
        // Any status answer counts, with paper or without: the printer answered.
        if (escPosPaperOut(c).has_value())
            return finish(true);
    }
}

void Probe::finishLater(bool answers)
{
    // Queued on the event loop, so done never runs inside probe().
    QTimer::singleShot(0, this, [this, answers] { finish(answers); });
}

void Probe::finish(bool answers)
{
    // The timer, a socket error and an answer can all arrive; only the first ends the probe.
    if (m_finished)
        return;
    m_finished = true;
    // Moved out first; deleteLater defers deletion, so this object stays valid while done runs.
    const auto done = std::move(m_done);
    deleteLater();
    done(answers);
}

void setTimeouts(const Timeouts& t)
{
    timeouts() = t;
}

Timeouts currentTimeouts()
{
    return timeouts();
}

Outcome sendJob(const QString& printer, const QByteArray& bytes, bool checkPaper)
{
    QString problem;
    // A Windows printer elsewhere than on Windows is refused here, the bytes going nowhere.
    const std::optional<PrinterAddress> address = parsePrinterAddress(printer, &problem);
    if (!address)
        return {QStringLiteral("打印机设置不对：") + problem, false};
    switch (address->kind) {
    case PrinterAddress::Kind::Tcp:
        return sendTcp(*address, bytes, checkPaper);
    case PrinterAddress::Kind::Device:
        return sendDevice(*address, bytes);
    case PrinterAddress::Kind::Serial:
        return sendSerial(*address, bytes, checkPaper);
    case PrinterAddress::Kind::WindowsPrinter:
        return sendSpooled(*address, bytes, checkPaper);
    }
    // Reached only for a kind outside the cases above.
    return {problem, false};
}

QString send(const QString& printer, const QByteArray& bytes, bool checkPaper)
{
    return sendJob(printer, bytes, checkPaper).problem;
}

void probe(const QString& printer, QObject* context, std::function<void(bool answers)> done)
{
    auto* run = new Probe(context, std::move(done));
    const std::optional<PrinterAddress> address = parsePrinterAddress(printer);
    // Finished later, not at once, so done is never called before probe returns.
    if (!address)
        return run->finishLater(false);
    switch (address->kind) {
    case PrinterAddress::Kind::Tcp: {
        auto* socket = new QTcpSocket(run);
        run->watch(socket);
        // The query goes out only once the socket is connected; watch catches the answer.
        QObject::connect(socket, &QTcpSocket::connected, run,
                         [socket] { socket->write(escPosPaperStatusQuery()); });
        // Any socket error, refusal included, ends the probe with false.
        QObject::connect(socket, &QTcpSocket::errorOccurred, run, [run] { run->finish(false); });
        socket->connectToHost(address->host, address->port);
        return;
    }
    case PrinterAddress::Kind::Serial:
        return probeSerial(*address, run);
    case PrinterAddress::Kind::Device:
        return run->finishLater(deviceOpens(*address));
    case PrinterAddress::Kind::WindowsPrinter:
        return run->finishLater(spoolerReady(*address));
    }
}

} // namespace ReceiptDevice

} // namespace tw
