#pragma once

// What the ways to a receipt printer share (ReceiptDevice.cpp), and the ways that differ between
// the systems, each a pair of files: SerialLine_posix.cpp / SerialLine_windows.cpp,
// DeviceLine_*.cpp, SpoolPrinter_*.cpp.

#include "platform/ReceiptDevice.h"
#include "platform/core/EscPos.h"

#include <QDeadlineTimer>
#include <QObject>
#include <functional>
#include <optional>

class QIODevice;

namespace tw {

namespace ReceiptDevice {

// What is left of the send's time, at most `stepMs`.
int timeLeft(const QDeadlineTimer& deadline, qint64 stepMs);

// A way to a printer that answers the paper query (TCP, a serial line), as talk() uses it.
class AnsweringLine
{
public:
    virtual ~AnsweringLine() = default;
    // Writes all of `bytes`, within writeMs and before `deadline`; the reason, in Chinese, when not.
    virtual QString writeAll(const QByteArray& bytes, const QDeadlineTimer& deadline) = 0;
    // One byte the printer sent: at once when one is there, else waiting at most `ms`.
    virtual std::optional<char> readByte(int ms) = 0;
};

// A QIODevice that buffers (a socket, a serial port), with the reason for its errors.
class IoDeviceLine : public AnsweringLine
{
public:
    IoDeviceLine(QIODevice& device, std::function<QString()> errorText);
    QString writeAll(const QByteArray& bytes, const QDeadlineTimer& deadline) override;
    std::optional<char> readByte(int ms) override;

private:
    QIODevice& m_device;
    std::function<QString()> m_errorText;
};

// The steps after the connection, alike for every line that answers: the paper first where asked,
// the bytes, then the answer that confirms them. `where` names the printer in the reasons.
Outcome talk(AnsweringLine& line, const QByteArray& bytes, bool checkPaper, const QDeadlineTimer& deadline,
             const QString& where);

// One probe under way: ends once, with the first answer, a failure or the time running out, and is
// deleted then, with its children.
class Probe : public QObject
{
public:
    Probe(QObject* context, std::function<void(bool)> done);
    // Ends with true on the first answer to the paper query that `device` reads.
    void watch(QIODevice* device);
    // Ends with true when `got` holds an answer to the paper query.
    void heard(const QByteArray& got);
    // Ends, from the event loop: the caller's `done` is never called before probe() returns.
    void finishLater(bool answers);
    void finish(bool answers);

private:
    std::function<void(bool)> m_done;
    bool m_finished = false;
};

// SerialLine_*.cpp: the serial line, 8 data bits, no parity, one stop bit, at the address's speed.
Outcome sendSerial(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper);
void probeSerial(const PrinterAddress& address, Probe* run);

// DeviceLine_*.cpp: a device that takes the bytes and says nothing back; the bytes written counts as
// done. deviceErrorText (ReceiptDevice.h) is defined there too.
Outcome sendDevice(const PrinterAddress& address, const QByteArray& bytes);
bool deviceOpens(const PrinterAddress& address);

// SpoolPrinter_*.cpp: a printer installed in Windows, through its print queue.
Outcome sendSpooled(const PrinterAddress& address, const QByteArray& bytes, bool checkPaper);
bool spoolerReady(const PrinterAddress& address);

} // namespace ReceiptDevice

} // namespace tw
