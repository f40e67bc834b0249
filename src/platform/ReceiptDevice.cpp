#include "platform/ReceiptDevice.h"

#include "platform/core/EscPos.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

const QString kPaperOut = QStringLiteral("打印机缺纸");

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes everything to a QIODevice that buffers (a socket, a serial port), waiting at most the
// write timeout in all.
QString writeAll(QIODevice& device, const QByteArray& bytes)
{
    if (device.write(bytes) != bytes.size())
        return device.errorString();
    QElapsedTimer clock;
    clock.start();
    while (device.bytesToWrite() > 0) {
        const qint64 left = timeouts().writeMs - clock.elapsed();
        if (left <= 0 || !device.waitForBytesWritten(int(left)))
            return device.bytesToWrite() > 0 ? QStringLiteral("发送超时") : QString();
    }
    return {};
}

// Asks for the paper sensor and reads the answer, if one comes in time. True when the roll is out.
bool paperOut(QIODevice& device)
{
    if (!writeAll(device, escPosPaperStatusQuery()).isEmpty())
        return false;
    if (device.bytesAvailable() == 0 && !device.waitForReadyRead(timeouts().statusMs))
        return false;
    const QByteArray answer = device.read(1);
    return !answer.isEmpty() && escPosPaperOut(answer.at(0)).value_or(false);
}

QString sendTcp(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    QTcpSocket socket;
    socket.connectToHost(address.host, address.port);
    const QString where = address.host + QLatin1Char(':') + QString::number(address.port);
    if (!socket.waitForConnected(timeouts().connectMs)) {
        const bool late = socket.error() == QAbstractSocket::SocketTimeoutError;
        return QStringLiteral("无法连接打印机") + where + QStringLiteral("（") +
               (late ? QStringLiteral("连接超时") : socket.errorString()) + QStringLiteral("）");
    }
    if (checkPaper && paperOut(socket))
        return kPaperOut;
    if (const QString problem = writeAll(socket, bytes); !problem.isEmpty())
        return QStringLiteral("发送到打印机") + where + QStringLiteral("失败（") + problem +
               QStringLiteral("）");
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeouts().statusMs);
    return {};
}

QString sendDevice(const PrinterAddress& address, const QByteArray& bytes)
{
    const QByteArray path = address.path.toLocal8Bit();
    auto failed = [&address](const QString& why) {
        return QStringLiteral("无法写入打印机") + address.path + QStringLiteral("（") + why +
               QStringLiteral("）");
    };
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return failed(systemError(errno));
    // A plain file by that name is no printer: the receipt would land in it.
    if (!S_ISCHR(info.st_mode))
        return failed(QStringLiteral("不是字符设备"));
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed(systemError(errno));
    QElapsedTimer clock;
    clock.start();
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
            problem = systemError(errno);
            break;
        }
        const qint64 left = timeouts().writeMs - clock.elapsed();
        pollfd wait = {fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&wait, 1, int(left)) <= 0) {
            problem = QStringLiteral("发送超时");
            break;
        }
    }
    if (::close(fd) != 0 && problem.isEmpty())
        problem = systemError(errno);
    return problem.isEmpty() ? QString() : failed(problem);
}

QString sendSerial(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    QSerialPort port;
    port.setPortName(address.path);
    if (!port.open(QIODevice::ReadWrite))
        return QStringLiteral("无法打开串口") + address.path + QStringLiteral("（") + port.errorString() +
               QStringLiteral("）");
    if (!port.setBaudRate(address.baud) || !port.setDataBits(QSerialPort::Data8) ||
        !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop))
        return QStringLiteral("无法设置串口") + address.path + QStringLiteral("（") + port.errorString() +
               QStringLiteral("）");
    if (checkPaper && paperOut(port))
        return kPaperOut;
    if (const QString problem = writeAll(port, bytes); !problem.isEmpty())
        return QStringLiteral("发送到串口") + address.path + QStringLiteral("失败（") + problem +
               QStringLiteral("）");
    return {};
}

} // namespace

void setTimeouts(const Timeouts& t)
{
    timeouts() = t;
}

QString send(const QString& printer, const QByteArray& bytes, bool checkPaper)
{
    QString problem;
    const std::optional<PrinterAddress> address = parsePrinterAddress(printer, &problem);
    if (!address)
        return QStringLiteral("打印机设置不对：") + problem;
    switch (address->kind) {
    case PrinterAddress::Kind::Tcp:
        return sendTcp(*address, bytes, checkPaper);
    case PrinterAddress::Kind::Device:
        return sendDevice(*address, bytes);
    case PrinterAddress::Kind::Serial:
        return sendSerial(*address, bytes, checkPaper);
    }
    return problem;
}

} // namespace ReceiptDevice

} // namespace tw
