#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// Receipt printers take paper rolls of two widths. Their fonts fit 32 half-width characters on a
// line of 58 mm paper and 48 on 80 mm; a Chinese character takes two.
enum class ReceiptPaper { Mm58, Mm80 };
enum class ReceiptWhen { Never, Ask, Always };
// How a receipt reaches paper: the system's printer (a page image), a PDF file in a folder, or
// the commands of a thermal receipt printer sent straight to it.
enum class ReceiptMethod { System, Pdf, EscPos };

int receiptColumns(ReceiptPaper paper);
double receiptPaperWidthMm(ReceiptPaper paper);

// The stored forms of the choices: "58" / "80"; "总是打印", "每次询问", "不打印". Anything else
// reads as 58 mm and as never printing, so that a shop that never chose keeps working as before.
QString receiptPaperText(ReceiptPaper paper);
ReceiptPaper receiptPaperFromText(const QString& text);
QString receiptWhenText(ReceiptWhen when);
ReceiptWhen receiptWhenFromText(const QString& text);
// "系统打印机", "PDF", "ESC/POS"; nothing for any other text.
QString receiptMethodText(ReceiptMethod method);
std::optional<ReceiptMethod> receiptMethodFromText(const QString& text);
// "接打印机" / "不用"; anything else reads as no drawer.
QString cashDrawerText(bool onPrinter);
bool cashDrawerFromText(const QString& text);

// What the shop chose for its receipts.
struct ReceiptOptions
{
    QString shopName;
    ReceiptPaper paper = ReceiptPaper::Mm58;
    ReceiptWhen when = ReceiptWhen::Never;
    // Receipts are saved there as PDF files instead of being printed; empty: the default printer.
    QString pdfFolder;
    // The shop's data folder, whose own files a receipt never replaces.
    QString dataDir;
    ReceiptMethod method = ReceiptMethod::System;
    // Where the receipt printer is (see parsePrinterAddress in platform/core/EscPos.h).
    QString printer;
    // The cash drawer hangs on the receipt printer's drawer port.
    bool cashDrawer = false;
    // The member printed as a barcode under an ESC/POS receipt.
    bool memberBarcode = false;
};

// One line of a receipt's body: a text of its own (wrapped when long), a label with its value set
// flush right, or a dividing rule.
struct ReceiptRow
{
    enum class Kind { Text, Pair, Rule };
    Kind kind = Kind::Text;
    QString left;
    QString right;
    int indent = 0; // columns
};

struct Receipt
{
    QString shopName;
    QString title;
    QDateTime time;
    QString operatorName;
    QString member;   // empty: a walk-in customer
    QString memberId; // the member's ID number, which an ESC/POS receipt can print as a barcode
    QList<ReceiptRow> rows;
    // Set on a copy printed again: the receipt says "重印" under its title and when it was printed.
    QDateTime reprintedAt;
};

// Who and when: the same on every receipt.
struct ReceiptHeader
{
    QString shopName;
    QDateTime time;
    QString operatorName;
    QString member;
    QString memberId;
};

// The builders take the figures the windows have already worked out and shown; amount texts are
// shown as "￥" + the text (a "￥" already there is kept).

// One rented book, with the card's standing after the rental.
struct RentalSlip
{
    QString book;
    QString barcode;
    QString dailyRent; // as listed, "￥2"
    QString salePrice; // as listed, "￥30"
    QString deposit;   // the card's deposit as shown
    QString booksOut;  // "2/5": books out after this one, of the card's most
    QString totalOut;  // total sale price of the books out
    QString balance;   // the card balance, which a rental leaves unchanged
};
Receipt rentalReceipt(const ReceiptHeader& header, const RentalSlip& slip);

struct ReturnSlip
{
    QString book;
    QString rentalDay;
    qint64 days = 1;
    bool byDailyRent = false;
    QString dailyRent; // without "￥"
    double rent = 0;
    QString damage;
    QString charge; // what the card paid
    QString balance;
};
Receipt returnReceipt(const ReceiptHeader& header, const ReturnSlip& slip);

struct SaleSlip
{
    QString goods;
    qint64 quantity = 0;
    QString unitPrice; // as listed, "￥25"
    double amount = 0;
    QString discount; // the member's discount; a walk-in customer has none
    double received = 0;
    qint64 points = 0;
    QString balance; // after the purchase; empty when no card paid
};
Receipt saleReceipt(const ReceiptHeader& header, const SaleSlip& slip);

// Several goods sold together: each line as on a one-line sale, then the totals; a walk-in
// customer's cash and change when they were asked for.
struct BasketSlip
{
    QList<SaleSlip> lines; // discount, received, points and balance of a line are not shown
    double amount = 0;
    QString discount;
    double received = 0;
    qint64 points = 0;
    QString balance; // after the purchase; empty when no card paid
    QString cash;    // empty when none was asked for
    QString change;
};
Receipt basketReceipt(const ReceiptHeader& header, const BasketSlip& slip);

struct TopUpSlip
{
    QString amount; // as typed
    QString balance;
};
Receipt topUpReceipt(const ReceiptHeader& header, const TopUpSlip& slip);

// The way receipts go: ESC/POS when chosen; otherwise, as before that choice existed, into PDF files
// when a folder is set and to the system's printer when none is.
ReceiptMethod receiptMethodOf(const ReceiptOptions& options);

// Half-width columns the text takes on a receipt printer: two for a wide (Chinese, full-width)
// character, one for any other.
int receiptTextColumns(const QString& text);
// The receipt as lines of at most `columns` columns; long texts wrap, never inside a character.
QStringList receiptLines(const Receipt& receipt, int columns);

} // namespace tw
