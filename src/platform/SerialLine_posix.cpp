// The serial line through QSerialPort.

#include "platform/PrinterLine.h"

#include <QSerialPort>
#include <QTimer>

namespace tw {

namespace ReceiptDevice {

namespace {

// Maps QSerialPort's error enum to Chinese text; any error not listed here comes out by its
// number, as "串口错误（错误号 N）".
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

// Opens the serial line with the address's settings; the reason when it cannot.
QString openSerial(QSerialPort& port, const PrinterAddress& address)
{
    port.setPortName(address.path);
    if (!port.open(QIODevice::ReadWrite))
        return QStringLiteral("无法打开串口") + address.path + QStringLiteral("（") +
               serialErrorText(port.error()) + QStringLiteral("）");
    // Only the baud rate comes from the address; the line is always 8 data bits, no parity and one
    // stop bit, set after the port has opened.
    if (!port.setBaudRate(address.baud) || !port.setDataBits(QSerialPort::Data8) ||
        !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop))
        return QStringLiteral("无法设置串口") + address.path + QStringLiteral("（") +
               serialErrorText(port.error()) + QStringLiteral("）");
    return {};
}

} // namespace

Outcome sendSerial(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper)
{
    // The deadline starts before the port is opened, so opening and the whole exchange share one
    // totalMs budget.
    const QDeadlineTimer deadline(currentTimeouts().totalMs);
    QSerialPort port;
    // A port that cannot be opened or set up counts as noResponse: the printer could not be
    // reached.
    if (const QString problem = openSerial(port, address); !problem.isEmpty())
        return {problem, true};
    // The lambda reads port.error() each time it runs, so the text matches the port's latest
    // error.
    IoDeviceLine line(port, [&port] { return serialErrorText(port.error()); });
    return talk(line, bytes, checkPaper, deadline, QStringLiteral("串口打印机") + address.path);
}

void probeSerial(const PrinterAddress& address, Probe* run)
{
    // Parented to `run`, the port is deleted with the probe.
    auto* port = new QSerialPort(run);
    if (!openSerial(*port, address).isEmpty())
        return run->finishLater(false);
    run->watch(port);
    // Only the paper-status query is written, so a probe never prints anything.
    port->write(escPosPaperStatusQuery());
}

} // namespace ReceiptDevice

} // namespace tw
