#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QObject;

namespace tw {

// Sends bytes to a receipt printer at an address of parsePrinterAddress (platform/core/EscPos.h):
// over TCP, into a character device, down a serial line, or (on Windows) into an installed printer's
// queue. Every wait is bounded, and one send never takes more than the total time in all, so that a
// printer that is off or unplugged costs the counter about a second at most. What differs between
// the systems is in PrinterLine.h's pairs of files.
namespace ReceiptDevice {

struct Timeouts
{
    int connectMs = 800;
    int writeMs = 800;
    int statusMs = 400; // the printer's answer to the status query
    int totalMs = 1000; // the whole send, connecting and every answer included
    int probeMs = 2000; // between two probes of a printer that failed
};

struct Outcome
{
    // Empty when every byte went out and, where the printer can answer (TCP, serial), it answered
    // the status query that follows them; for a Windows printer, when its queue took the whole job.
    // Otherwise the reason, in Chinese.
    QString problem;
    // The printer could not be reached or said nothing in time (rather than: it answered, out of
    // paper; or the address is wrong).
    bool noResponse = false;
    bool ok() const { return problem.isEmpty(); }
};

// Writes all of `bytes`, then asks the printer for its paper sensor (DLE EOT 4) where it can answer:
// a printer that does not answer in time has not confirmed the job, which counts as not done. With
// `checkPaper`, the printer is asked first too, and one out of paper (or one that does not answer)
// gets nothing.
Outcome sendJob(const QString& printer, const QByteArray& bytes, bool checkPaper);
// sendJob's reason for a failure, empty when the bytes went out and were confirmed.
QString send(const QString& printer, const QByteArray& bytes, bool checkPaper);

// Asks, without blocking, whether the printer answers again: for TCP and serial it must answer the
// status query within a second; a device must open; a Windows printer's queue must not call it
// offline or paused. `done` is called once, in `context`'s thread,
// unless `context` is gone by then.
void probe(const QString& printer, QObject* context, std::function<void(bool answers)> done);

// The reason, in Chinese, for an error of a printer's device or serial line: an errno ("设备已断开",
// ...; file errors as fileErrorText, store/OutputFiles.h, says them), or on Windows a Win32 error
// code (GetLastError), "系统错误（错误号 N）" for one without a text of its own.
QString deviceErrorText(int error);

// For tests: other waits (or the defaults again with Timeouts{}).
void setTimeouts(const Timeouts& timeouts);
Timeouts currentTimeouts();

} // namespace ReceiptDevice

} // namespace tw
