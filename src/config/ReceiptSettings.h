#pragma once

#include "config/Settings.h"
#include "platform/core/Receipt.h"

namespace tw {

// The shop's receipt choices, in set.ini's section "小票" beside the alarm thresholds (on a server
// shop, with the shop's other settings). Read afresh at each use, like the thresholds.
QString receiptSection();      // "小票"
QString receiptShopNameKey();  // "店名"
QString receiptPaperKey();     // "纸宽": "58" or "80"
QString receiptWhenKey();      // "打印": "总是打印", "每次询问" or "不打印"
QString receiptPdfFolderKey(); // "保存目录": a folder for PDF receipts instead of the printer

ReceiptOptions readReceiptOptions(const Settings& settings);
// Writes the four values. When one cannot be written, or does not read back as given (a character
// set.ini cannot hold in GBK), puts back the values this call already replaced and returns false
// with the reason. A PDF folder in the shop's automatic copies, or one that is a file of the shop, is
// refused before anything is written.
bool writeReceiptOptions(Settings& settings, const ReceiptOptions& options, QString* error = nullptr);

} // namespace tw
