#pragma once

#include "platform/core/Receipt.h"

#include <QPrinterInfo>
#include <QString>
#include <functional>

class QWidget;

namespace tw {

// Puts receipts on paper: on the system's default printer (CUPS), on a roll of the chosen width and
// as long as the receipt, or into a PDF file of the same page for shops without a receipt printer.
namespace ReceiptPrinter {
// False, with the reason, when there is no default printer or it refuses the job.
bool print(const Receipt& receipt, ReceiptPaper paper, QString* error = nullptr);
// Writes the receipt as a PDF file, whole or not at all, readable by its owner only; a missing folder
// is made (0700). False, with the reason, when the file is refused (a file of the shop in `dataDir`,
// or an existing file other than a PDF) or cannot be written.
bool savePdf(const Receipt& receipt, ReceiptPaper paper, const QString& file, const QString& dataDir,
             QString* error = nullptr);
// A file name in the folder for the receipt that does not exist yet: 小票-<date>-<time>[-n].pdf.
QString pdfFileFor(const Receipt& receipt, const QString& folder);
// Where print() finds the default printer: the system's, or for tests a stand-in (empty function:
// the system's again).
void setDefaultPrinterLookup(std::function<QPrinterInfo()> lookup);
// Sends the receipt as ESC/POS commands to options.printer, after asking the printer for paper.
bool printEscPos(const Receipt& receipt, const ReceiptOptions& options, QString* error = nullptr);
} // namespace ReceiptPrinter

// After an action has been recorded and its own boxes shown: prints the receipt as the shop chose
// (never, after asking "是否打印小票？", or always) in the chosen way: on the system's printer, into a
// PDF file, or straight to an ESC/POS receipt printer. The action stands as it is whatever becomes of
// the receipt. A failure on the system's printer or a PDF file is told in an error box
// "小票打印失败：…". The receipt printer's trouble with this action (its drawer included) is told in
// one box ("小票打印机没有响应，小票和钱箱都没有打开"), and a red line (StatusLines' "打印机状态")
// stays until a print succeeds. A receipt printer that failed is not waited for again: receipts and
// drawer pulses for it are left out until it answers a probe in the background. The receipt is kept
// for reprintLastReceipt.
void offerReceipt(QWidget* parent, const ReceiptOptions& options, const Receipt& receipt);

// Prints the last receipt offered in this session once more, without asking, marked as a copy
// printed `now` ("重印"); a box says when there is none yet. It tries a receipt printer even when
// it is marked down. False when nothing was printed.
bool reprintLastReceipt(QWidget* parent, const ReceiptOptions& options, const QDateTime& now);
bool hasLastReceipt();
void forgetLastReceipt();    // for tests: a session that has offered no receipt
void forgetPrinterTrouble(); // for tests: a printer never marked down, no red line

// Prints a page with the options and a ruler of the paper's columns in the chosen way. A failure is
// told in a box "小票打印失败：…". False when nothing was printed.
bool printTestPage(QWidget* parent, const ReceiptOptions& options);
// The options as the test page lists them: label and value.
QList<std::pair<QString, QString>> receiptOptionLines(const ReceiptOptions& options);

// Called after an action that took cash has committed: opens the cash drawer when the shop has one
// on its receipt printer, whether or not a receipt is printed. A drawer that cannot be reached
// changes nothing else; it is told with the receipt's trouble in one box after the action's own
// boxes. True when the pulse went out and the printer answered after it.
bool openCashDrawer(QWidget* parent, const ReceiptOptions& options);
// The same, asked for by hand: tried even when the printer is marked down, its failure told at once.
bool openCashDrawerNow(QWidget* parent, const ReceiptOptions& options);

} // namespace tw
