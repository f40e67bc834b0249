/*
 * Turns books found by barcode into label runs, either shown in the label print window for the
 * clerk or written as an A4 PDF by a command. Both paths look the books up with labelBooks and
 * stamp each with the shop name from the receipt options through toLabels. They then hand the list
 * to bookLabelRun. The window path repeats each label by its copy count, while the command path
 * prints one label per book found.
 */
#include "catalogue/BookLabelPrinting.h"

#include "platform/core/BookLabels.h"
#include "config/ReceiptSettings.h"
#include "maintenance/core/ShopTransfer.h"
#include "platform/LabelPrintWindow.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "config/AppContext.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

namespace {

// One label per book, in the order of `books`, each carrying the same shop name; an empty list
// gives an empty list.
QList<BookLabel> toLabels(const QList<LabelBook>& books, const QString& shopName)
{
    QList<BookLabel> labels;
    for (const LabelBook& book : books)
        labels << BookLabel{book.barcode, book.title, book.price, shopName};
    return labels;
}

} // namespace

bool offerBookLabels(QWidget* parent, AppContext& ctx, const QList<QPair<QString, int>>& barcodesAndCopies)
{
    QStringList barcodes;
    // Only barcodes with at least one copy are looked up, so a list holding only zero counts or
    // empty barcodes offers nothing and returns false.
    for (const auto& [barcode, copies] : barcodesAndCopies) {
        if (copies > 0 && !barcode.isEmpty())
            barcodes << barcode;
    }
    if (barcodes.isEmpty())
        return false;
    QList<LabelBook> books;
    QStringList unknown;
    // A false from safely means the books could not be read; nothing is offered.
    if (!safely(parent, [&] { books = labelBooks(ctx.store(), barcodes, &unknown); }))
        return false;
    // Unknown barcodes are reported in one box, but they do not stop the books that were found
    // from being offered.
    if (!unknown.isEmpty())
        MessageBox::error(parent, QStringLiteral("没有条码为 %1 的图书").arg(unknown.join(QStringLiteral("、"))));
    QList<BookLabel> labels;
    const QString shopName = readReceiptOptions(ctx.settings()).shopName;
    for (const BookLabel& label : toLabels(books, shopName)) {
        // The count comes from the first entry whose barcode matches the label, and a later entry
        // for the same barcode is never reached. Example: {("A", 2), ("B", 3)} with both books
        // found gives two labels of A and three of B.
        for (const auto& [barcode, copies] : barcodesAndCopies) {
            if (barcode == label.barcode) {
                for (int i = 0; i < copies; ++i)
                    labels << label;
                break;
            }
        }
    }
    if (labels.isEmpty())
        return false;
    openLabelPrintWindow(ctx, LabelPrintWindow::Kind::Books, bookLabelRun(labels), parent);
    return true;
}

OutputOutcome writeBookLabelsCommand(const QString& dataDir, const QString& server, const QStringList& barcodes,
                                     const QString& pdfFile)
{
    // The target is checked before the shop is read, so a refused path costs no store access and
    // writes nothing.
    const OutputTarget target = checkOutputTarget(dataDir, pdfFile, OutputKind::Pdf);
    if (!target.refusal.isEmpty())
        return OutputOutcome::refused(target.refusal);
    QList<LabelBook> books;
    QStringList unknown;
    QString shopName;
    if (const QString error = readShopForCommand(dataDir, server, {QStringLiteral("book.bbr")},
                                                 [&](AppContext& ctx) {
                                                     books = labelBooks(ctx.store(), barcodes, &unknown);
                                                     shopName = readReceiptOptions(ctx.settings()).shopName;
                                                 });
        !error.isEmpty())
        return OutputOutcome::failed(error);
    // Unlike the window, the command fails outright on any unknown barcode and writes no file.
    if (!unknown.isEmpty())
        return OutputOutcome::failed(QStringLiteral("没有条码为 %1 的图书").arg(unknown.join(QStringLiteral("、"))));
    if (books.isEmpty())
        return OutputOutcome::failed(QStringLiteral("没有带条码的图书，没有写入 %1").arg(pdfFile));
    QString error;
    const QByteArray pdf =
        labelsPdf(bookLabelRun(toLabels(books, shopName)), sheetLayout(LabelSheet::A4Labels3x8), 0,
                  QStringLiteral("图书标签"), &error);
    // An empty PDF stands for failure, and `error` then holds the reason passed on.
    if (pdf.isEmpty())
        return OutputOutcome::failed(error);
    if (const QString reason = writeWholeFile(target.path, pdf); !reason.isEmpty())
        return OutputOutcome::failed(writeFailureText(pdfFile, reason));
    return {};
}

} // namespace tw
