#include "platform/core/EscPos.h"

namespace tw {

// Every form is tried on Windows; a device path of another system fails with its reason when sent to.
QString printerAddressRefusal(const PrinterAddress&)
{
    return {};
}

QString printerAddressExamples()
{
    return QStringLiteral("windows:打印机名、tcp://192.168.1.100:9100、LPT1 或 serial:COM3:9600");
}

} // namespace tw
