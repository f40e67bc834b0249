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
QString receiptMethodKey();    // "打印方式": "ESC/POS", or "PDF" / "系统打印机" as 保存目录 says
                               // (see receiptMethodOf)
QString receiptPrinterKey();   // "打印机": where the ESC/POS printer is, "tcp://HOST:PORT", ...
QString receiptDrawerKey();    // "钱箱": "接打印机" or "不用"
QString receiptBarcodeKey();   // "会员条码": "打印" puts the member under an ESC/POS receipt

ReceiptOptions readReceiptOptions(const Settings& settings);
// Writes the values. When one cannot be written, or does not read back as given (a character
// set.ini cannot hold in GBK), puts back the values this call already replaced and returns false
// with the reason. A PDF folder in the shop's automatic copies, or one that is a file of the shop, is
// refused before anything is written, and so is a 打印机 that is not one of its forms when the
// receipts or the drawer go through it.
bool writeReceiptOptions(Settings& settings, const ReceiptOptions& options, QString* error = nullptr);

} // namespace tw
