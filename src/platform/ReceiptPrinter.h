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
} // namespace ReceiptPrinter

// After an action has been recorded and its own boxes shown: prints the receipt as the shop chose
// (never, after asking "是否打印小票？", or always), into a PDF file when the shop keeps receipts in a
// folder. A failure is told in an error box "小票打印失败：…"; the action stands as it is.
void offerReceipt(QWidget* parent, const ReceiptOptions& options, const Receipt& receipt);

} // namespace tw
