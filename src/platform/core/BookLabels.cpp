#include "platform/core/BookLabels.h"

#include "platform/core/TextFields.h"
#include "store/TableEngine.h"
#include "store/UseTable.h"

#include <QSet>

namespace tw {

QList<LabelBook> labelBooks(RecordStore& store, const QStringList& barcodes, QStringList* unknown)
{
    QList<LabelBook> out;
    RecordStore& books = useTable(store, QStringLiteral("book"));
    // A label shows a line of the title: a title stored before titles had a limit is read only as far
    // as a label could show, so that the labels of the whole shop stay small.
    auto current = [&] {
        QString title = books.readField(2);
        if (title.size() > textFieldLength(TextField::Title))
            title = title.left(textFieldLength(TextField::Title) + 1);
        return LabelBook{books.readField(1), title, books.readField(7)};
    };
    if (barcodes.isEmpty()) {
        QSet<QString> seen;
        books.forEachReading({1, 2 | kFieldCut, 7}, [&] {
            const LabelBook book = current();
            if (!book.barcode.isEmpty() && !seen.contains(book.barcode)) {
                seen.insert(book.barcode);
                out << book;
            }
            return true;
        });
        return out;
    }
    // A few chosen books of a long list: each found through the barcode's index, not by a pass.
    for (const QString& barcode : barcodes) {
        books.goFirst();
        if (!barcode.isEmpty() && books.findNext(1, barcode))
            out << current();
        else if (unknown)
            *unknown << barcode;
    }
    return out;
}

} // namespace tw
