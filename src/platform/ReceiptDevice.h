#pragma once

#include <QByteArray>
#include <QString>

namespace tw {

// Sends bytes to a receipt printer at an address of parsePrinterAddress (platform/core/EscPos.h):
// over TCP, into a character device, or down a serial line. Every wait is bounded, so that a
// printer that is off or unplugged costs the counter a few seconds at most.
namespace ReceiptDevice {

struct Timeouts
{
    int connectMs = 3000;
    int writeMs = 4000;
    int statusMs = 400; // a printer that says nothing about its paper in this time is not asked again
};

// Writes all of `bytes`. With `checkPaper`, first asks the printer for its paper sensor where it
// answers; a printer that does not answer is taken to have paper, one out of paper gets nothing.
// Returns the reason for a failure in Chinese, empty when every byte went out.
QString send(const QString& printer, const QByteArray& bytes, bool checkPaper);

// For tests: shorter waits (or the defaults again with Timeouts{}).
void setTimeouts(const Timeouts& timeouts);

} // namespace ReceiptDevice

} // namespace tw
