#include "platform/ReceiptDevice.h"

#include "platform/core/EscPos.h"
#include "store/OutputFiles.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace ReceiptDevice {

namespace {

Timeouts& timeouts()
{
    static Timeouts t;
    return t;
}

// What is left of the send's time, at most `stepMs`.
int wait(const QDeadlineTimer& deadline, int stepMs)
{
    return int(qBound(qint64(0), deadline.remainingTime(), qint64(stepMs)));
}

Outcome failure(const QString& problem, bool noResponse)
{
    return {problem, noResponse};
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

QString serialErrorText(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("找不到这个串口");
    case QSerialPort::PermissionError:
        return QStringLiteral("没有使用串口的权限，或串口正被别的程序使用");
    case QSerialPort::OpenError:
        return QStringLiteral("串口已经打开");
    case QSerialPort::WriteError:
        return QStringLiteral("写入串口出错");
    case QSerialPort::ReadError:
        return QStringLiteral("读取串口出错");
    case QSerialPort::ResourceError:
        return QStringLiteral("串口已断开");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("串口不支持这项设置");
    case QSerialPort::TimeoutError:
        return QStringLiteral("串口超时");
    default:
        return QStringLiteral("串口错误（错误号 %1）").arg(int(error));
    }
}

// What went wrong with a device that buffers (a socket, a serial port), in Chinese.
QString ioErrorText(QIODevice& device)
{
    if (auto* socket = qobject_cast<QTcpSocket*>(&device))
        return socketErrorText(*socket);
    if (auto* port = qobject_cast<QSerialPort*>(&device))
        return serialErrorText(port->error());
    return QStringLiteral("写入出错");
}

// Writes everything to a QIODevice that buffers, within the send's time.
QString writeAll(QIODevice& device, const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    if (device.write(bytes) != bytes.size())
        return ioErrorText(device);
    QDeadlineTimer step(timeouts().writeMs);
    while (device.bytesToWrite() > 0) {
        const int left = wait(deadline, int(qMin<qint64>(step.remainingTime(), timeouts().writeMs)));
        if (left <= 0 || !device.waitForBytesWritten(left))
            return device.bytesToWrite() > 0 ? QStringLiteral("发送超时") : QString();
    }
    return {};
}

enum class Status { NoAnswer, PaperOut, Ready };

// Sends the status query and reads the answer, if one comes in time.
Status askStatus(QIODevice& device, const QDeadlineTimer& deadline)
{
    if (!writeAll(device, escPosPaperStatusQuery(), deadline).isEmpty())
        return Status::NoAnswer;
    QDeadlineTimer step(timeouts().statusMs);
    for (;;) {
        while (device.bytesAvailable() > 0) {
            const QByteArray got = device.read(1);
            if (const std::optional<bool> out = got.isEmpty() ? std::nullopt : escPosPaperOut(got.at(0)))
                return *out ? Status::PaperOut : Status::Ready;
        }
        const int left = wait(deadline, int(step.remainingTime()));
        if (left <= 0 || !device.waitForReadyRead(left))
            return Status::NoAnswer;
    }
}

// The steps after the connection, alike for TCP and serial: the paper first where asked, the bytes,
// then the answer that confirms them.
Outcome talk(QIODevice& device, const QByteArray& bytes, bool checkPaper, const QDeadlineTimer& deadline,
             const QString& where)
{
    if (checkPaper) {
        switch (askStatus(device, deadline)) {
        case Status::NoAnswer:
            return failure(where + QStringLiteral("没有回应"), true);
        case Status::PaperOut:
            return failure(QStringLiteral("打印机缺纸"), false);
        case Status::Ready:
            break;
        }
    }
    if (const QString problem = writeAll(device, bytes, deadline); !problem.isEmpty())
        return failure(QStringLiteral("发送到") + where + QStringLiteral("失败（") + problem + QStringLiteral("）"),
                       true);
    switch (askStatus(device, deadline)) {
    case Status::NoAnswer:
        return failure(where + QStringLiteral("收下了数据但没有回应，不能确认已打印"), true);
    case Status::PaperOut:
        return failure(QStringLiteral("打印机缺纸，可能没有打全"), false);
    case Status::Ready:
        break;
    }
    return {};
}

Outcome sendTcp(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    const QDeadlineTimer deadline(timeouts().totalMs);
    QTcpSocket socket;
    socket.connectToHost(address.host, address.port);
    const QString where =
        QStringLiteral("打印机") + address.host + QLatin1Char(':') + QString::number(address.port);
    if (!socket.waitForConnected(wait(deadline, timeouts().connectMs))) {
        const bool late = socket.state() != QAbstractSocket::UnconnectedState ||
                          socket.error() == QAbstractSocket::SocketTimeoutError;
        const QString why = late ? QStringLiteral("连接超时") : socketErrorText(socket);
        socket.abort();
        return failure(QStringLiteral("无法连接") + where + QStringLiteral("（") + why + QStringLiteral("）"), true);
    }
    const Outcome outcome = talk(socket, bytes, checkPaper, deadline, where);
    socket.abort();
    return outcome;
}

Outcome sendDevice(const PrinterAddress& address, const QByteArray& bytes)
{
    const QDeadlineTimer deadline(timeouts().totalMs);
    const QByteArray path = address.path.toLocal8Bit();
    auto failed = [&address](const QString& why, bool noResponse) {
        return failure(QStringLiteral("无法写入打印机") + address.path + QStringLiteral("（") + why +
                           QStringLiteral("）"),
                       noResponse);
    };
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return failed(deviceErrorText(errno), true);
    // A plain file by that name is no printer: the receipt would land in it.
    if (!S_ISCHR(info.st_mode))
        return failed(QStringLiteral("不是字符设备"), false);
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed(deviceErrorText(errno), true);
    qsizetype done = 0;
    QString problem;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            problem = deviceErrorText(errno);
            break;
        }
        const int left = wait(deadline, timeouts().writeMs);
        pollfd ready = {fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&ready, 1, left) <= 0) {
            problem = QStringLiteral("发送超时");
            break;
        }
    }
    if (::close(fd) != 0 && problem.isEmpty())
        problem = deviceErrorText(errno);
    return problem.isEmpty() ? Outcome() : failed(problem, true);
}

// Opens the serial line with the address's settings; the reason when it cannot.
QString openSerial(QSerialPort& port, const PrinterAddress& address)
{
    port.setPortName(address.path);
    if (!port.open(QIODevice::ReadWrite))
        return QStringLiteral("无法打开串口") + address.path + QStringLiteral("（") + serialErrorText(port.error()) +
               QStringLiteral("）");
    if (!port.setBaudRate(address.baud) || !port.setDataBits(QSerialPort::Data8) ||
        !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop))
        return QStringLiteral("无法设置串口") + address.path + QStringLiteral("（") + serialErrorText(port.error()) +
               QStringLiteral("）");
    return {};
}

Outcome sendSerial(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    const QDeadlineTimer deadline(timeouts().totalMs);
    QSerialPort port;
    if (const QString problem = openSerial(port, address); !problem.isEmpty())
        return failure(problem, true);
    return talk(port, bytes, checkPaper, deadline, QStringLiteral("串口打印机") + address.path);
}

// One probe under way: ends once, with the first answer, the error or the time running out.
class Probe : public QObject
{
public:
    Probe(QObject* context, std::function<void(bool)> done) : QObject(context), m_done(std::move(done))
    {
        QTimer::singleShot(qMax(timeouts().totalMs, 200), this, [this] { finish(false); });
    }
    void watch(QIODevice* device)
    {
        connect(device, &QIODevice::readyRead, this, [this, device] {
            for (const char c : device->readAll()) {
                if (escPosPaperOut(c).has_value())
                    return finish(true);
            }
        });
    }
    void finish(bool answers)
    {
        if (m_finished)
            return;
        m_finished = true;
        const auto done = std::move(m_done);
        deleteLater();
        done(answers);
    }

private:
    std::function<void(bool)> m_done;
    bool m_finished = false;
};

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
        return fileErrorText(error);
    }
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
    const std::optional<PrinterAddress> address = parsePrinterAddress(printer, &problem);
    if (!address)
        return failure(QStringLiteral("打印机设置不对：") + problem, false);
    switch (address->kind) {
    case PrinterAddress::Kind::Tcp:
        return sendTcp(*address, bytes, checkPaper);
    case PrinterAddress::Kind::Device:
        return sendDevice(*address, bytes);
    case PrinterAddress::Kind::Serial:
        return sendSerial(*address, bytes, checkPaper);
    }
    return failure(problem, false);
}

QString send(const QString& printer, const QByteArray& bytes, bool checkPaper)
{
    return sendJob(printer, bytes, checkPaper).problem;
}

void probe(const QString& printer, QObject* context, std::function<void(bool answers)> done)
{
    auto* run = new Probe(context, std::move(done));
    const std::optional<PrinterAddress> address = parsePrinterAddress(printer);
    if (!address) {
        QTimer::singleShot(0, run, [run] { run->finish(false); });
        return;
    }
    switch (address->kind) {
    case PrinterAddress::Kind::Tcp: {
        auto* socket = new QTcpSocket(run);
        run->watch(socket);
        QObject::connect(socket, &QTcpSocket::connected, run,
                         [socket] { socket->write(escPosPaperStatusQuery()); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, run, [run] { run->finish(false); });
        socket->connectToHost(address->host, address->port);
        return;
    }
    case PrinterAddress::Kind::Serial: {
        auto* port = new QSerialPort(run);
        if (!openSerial(*port, *address).isEmpty()) {
            QTimer::singleShot(0, run, [run] { run->finish(false); });
            return;
        }
        run->watch(port);
        port->write(escPosPaperStatusQuery());
        return;
    }
    case PrinterAddress::Kind::Device: {
        const QByteArray path = address->path.toLocal8Bit();
        struct stat info = {};
        bool opens = false;
        if (::stat(path.constData(), &info) == 0 && S_ISCHR(info.st_mode)) {
            const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            opens = fd >= 0;
            if (opens)
                ::close(fd);
        }
        QTimer::singleShot(0, run, [run, opens] { run->finish(opens); });
        return;
    }
    }
}

} // namespace ReceiptDevice

} // namespace tw
