// Printers installed in Windows exist only there: parsePrinterAddress refuses them elsewhere
// before a send gets here, and so does the settings check.

#include "platform/PrinterLine.h"

namespace tw {

namespace ReceiptDevice {

Outcome sendSpooled(const PrinterAddress& address, const QByteArray&, bool)
{
    return {printerAddressRefusal(address), false};
}

bool spoolerReady(const PrinterAddress&)
{
    return false;
}

} // namespace ReceiptDevice

} // namespace tw
