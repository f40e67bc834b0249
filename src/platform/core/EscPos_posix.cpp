/*
 * On POSIX systems a printer address is refused only when it names a Windows printer, with a
 * Chinese reason quoting that name; every other kind gets an empty refusal.
 */
#include "platform/core/EscPos.h"

namespace tw {

QString printerAddressRefusal(const PrinterAddress& address)
{
    if (address.kind == PrinterAddress::Kind::WindowsPrinter)
        return QStringLiteral("Windows 打印机（windows:%1）只有在 Windows 上才能使用；这里请写 "
                              "tcp://地址:端口、/dev/usb/lp0 这样的设备或 serial:/dev/ttyUSB0:9600")
            .arg(address.name);
    return {};
}

QString printerAddressExamples()
{
    return QStringLiteral("tcp://192.168.1.100:9100、/dev/usb/lp0 或 serial:/dev/ttyUSB0:9600");
}

} // namespace tw
