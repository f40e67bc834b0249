/*
 * Reads and writes the receipt options kept under their own keys in the 小票 section of the
 * settings. Reading turns each stored text into its option value and takes the data folder from
 * where the settings file lies. Writing first checks the printer address and the output folder. It
 * then writes key by key, restoring the earlier values when a write fails or does not read back
 * unchanged.
 */
#include "config/ReceiptSettings.h"

#include "platform/core/EscPos.h"
#include "store/OutputFiles.h"

#include <QFileInfo>
#include <QList>
#include <utility>

namespace tw {

QString receiptSection()
{
    return QStringLiteral("小票");
}

QString receiptShopNameKey()
{
    return QStringLiteral("店名");
}

QString receiptPaperKey()
{
    return QStringLiteral("纸宽");
}

QString receiptWhenKey()
{
    return QStringLiteral("打印");
}

QString receiptPdfFolderKey()
{
    return QStringLiteral("保存目录");
}

QString receiptMethodKey()
{
    return QStringLiteral("打印方式");
}

QString receiptPrinterKey()
{
    return QStringLiteral("打印机");
}

QString receiptDrawerKey()
{
    return QStringLiteral("钱箱");
}

QString receiptBarcodeKey()
{
    return QStringLiteral("会员条码");
}

namespace {
QString barcodeText(bool on)
{
    return on ? QStringLiteral("打印") : QStringLiteral("不打印");
}
} // namespace

ReceiptOptions readReceiptOptions(const Settings& settings)
{
    const QString section = receiptSection();
    ReceiptOptions options;
    options.shopName = settings.read(section, receiptShopNameKey());
    options.paper = receiptPaperFromText(settings.read(section, receiptPaperKey()));
    options.when = receiptWhenFromText(settings.read(section, receiptWhenKey()));
    options.pdfFolder = settings.read(section, receiptPdfFolderKey());
    // The data folder is not a stored value; it is the folder holding the settings file.
    options.dataDir = QFileInfo(settings.filePath()).absolutePath();
    // Other than ESC/POS, the way is the one a shop had before it could choose: its PDF folder
    // when it has one, the system's printer when not.
    options.method = receiptMethodFromText(settings.read(section, receiptMethodKey()))
                         .value_or(ReceiptMethod::System);
    options.method = receiptMethodOf(options);
    options.printer = settings.read(section, receiptPrinterKey()).trimmed();
    options.cashDrawer = cashDrawerFromText(settings.read(section, receiptDrawerKey()));
    // Only the exact trimmed text 打印 turns the barcode on. 不打印, an empty value or any other text
    // leaves it off.
    options.memberBarcode = settings.read(section, receiptBarcodeKey()).trimmed() == barcodeText(true);
    return options;
}

bool writeReceiptOptions(Settings& settings, const ReceiptOptions& options, QString* error)
{
    const QString section = receiptSection();
    // set.ini keeps a value on one line without blanks around it.
    auto clean = [](QString value) {
        value.replace(QLatin1Char('\r'), QLatin1Char(' '));
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return value.trimmed();
    };
    const QList<std::pair<QString, QString>> values = {
        {receiptShopNameKey(), clean(options.shopName)},
        {receiptPaperKey(), receiptPaperText(options.paper)},
        {receiptWhenKey(), receiptWhenText(options.when)},
        {receiptPdfFolderKey(), clean(options.pdfFolder)},
        {receiptMethodKey(), receiptMethodText(receiptMethodOf(options))},
        {receiptPrinterKey(), clean(options.printer)},
        {receiptDrawerKey(), cashDrawerText(options.cashDrawer)},
        {receiptBarcodeKey(), barcodeText(options.memberBarcode)},
    };
    // The address is checked whenever ESC/POS or the cash drawer is on. This uses options.method
    // as given, not receiptMethodOf's result.
    if (options.method == ReceiptMethod::EscPos || options.cashDrawer) {
        QString problem;
        if (!parsePrinterAddress(options.printer, &problem)) {
            if (error)
                *error = QStringLiteral("打印机：") + problem;
            return false;
        }
    }
    // An empty folder is written without a check.
    if (const QString folder = clean(options.pdfFolder); !folder.isEmpty()) {
        const QString refusal =
            checkOutputFolder(QFileInfo(settings.filePath()).absolutePath(), folder, true);
        if (!refusal.isEmpty()) {
            if (error)
                *error = refusal;
            return false;
        }
    }
    // All the old values are read before the first write, so the rollback can restore any key
    // already written.
    QList<QString> before;
    for (const auto& [key, value] : values)
        before.append(settings.read(section, key));

    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto& [key, value] = values.at(i);
        QString reason;
        bool ok = settings.write(section, key, value, &reason);
        // A write that reports success but reads back different text is treated as a failure.
        if (ok && settings.read(section, key) != value) {
            ok = false;
            reason = QStringLiteral("“") + value + QStringLiteral("”含有无法保存的字符");
        }
        if (!ok) {
            // Rewrites the old values from the failing key back to the first. Failures during this
            // rollback are not checked, and error gets only the first reason.
            for (qsizetype k = i; k >= 0; --k)
                settings.write(section, values.at(k).first, before.at(k));
            if (error)
                *error = reason;
            return false;
        }
    }
    return true;
}

} // namespace tw
