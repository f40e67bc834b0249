#pragma once

#include "platform/core/Receipt.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tw {

// Receipts as the commands of a thermal receipt printer (ESC/POS): the printer is initialised and
// put in Chinese mode, the text goes in GB18030, the heading and the totals in bold, and the paper
// is fed and partly cut at the end. Pure functions: the bytes only, sent by platform/ReceiptDevice.

// Where the printer is: "tcp://HOST[:PORT]" (port 9100 when left out); a character device such as
// "/dev/usb/lp0", or a Windows port such as "LPT1" or "\\.\LPT1"; "serial:/dev/ttyUSB0[:BAUD]" or
// "serial:COM3[:BAUD]" (9600 when left out); or "windows:NAME", a printer installed in Windows, sent
// the bytes as they are through its print queue.
struct PrinterAddress
{
    enum class Kind { Tcp, Device, Serial, WindowsPrinter };
    Kind kind = Kind::Tcp;
    QString host; // Tcp
    quint16 port = 9100;
    QString path; // Device, Serial
    qint32 baud = 9600;
    QString name; // WindowsPrinter
};

// The address, or nothing with the reason in `problem` when the text is none of the forms, or names
// a printer this system has no way to (printerAddressRefusal).
std::optional<PrinterAddress> parsePrinterAddress(const QString& text, QString* problem = nullptr);
// The forms alone, alike on every system.
std::optional<PrinterAddress> parsePrinterAddressForm(const QString& text, QString* problem = nullptr);

// Defined per system (EscPos_posix.cpp, EscPos_windows.cpp): why this system cannot reach such an
// address, in Chinese, empty when it can; and the forms to show a user as examples.
QString printerAddressRefusal(const PrinterAddress& address);
QString printerAddressExamples();

// The receipt's lines at `columns` columns (32 or 48), as receiptLines lays them out; with
// `memberBarcode`, a member's ID number as a CODE128 barcode under the lines when it can be one.
QByteArray escPosReceipt(const Receipt& receipt, int columns, bool memberBarcode);

// A page that shows the settings (one "label value" line each) and a ruler of the columns, so that
// a shop sees whether 32 or 48 columns fit its paper and whether Chinese prints.
QByteArray escPosTestPage(const QString& shopName, const QList<std::pair<QString, QString>>& settings,
                          int columns);

// The pulse that opens a cash drawer on the printer's drawer port: ESC p 0 25 250.
QByteArray escPosDrawerKick();

// Asks the printer for its paper sensor (DLE EOT 4).
QByteArray escPosPaperStatusQuery();
// The answer to escPosPaperStatusQuery: true when the roll is out, false when paper is there,
// nothing when the byte is not such an answer.
std::optional<bool> escPosPaperOut(char answer);

// Building blocks, for the page builders and their tests.
QByteArray escPosInit();                    // ESC @, then FS & (Chinese mode)
QByteArray escPosText(const QString& text); // GB18030; what it cannot hold becomes "?"
QByteArray escPosBold(bool on);             // ESC E n
QByteArray escPosFeedAndCut();              // ESC d 3, GS V 66 0
// GS k 73 (CODE128, code set B) with the text printed under it; empty when the text is empty,
// longer than 40 characters, or holds anything but printable ASCII.
QByteArray escPosCode128(const QString& data);

} // namespace tw
