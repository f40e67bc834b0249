#include "platform/core/BookLabels.h"

#include "store/UseTable.h"

#include <QHash>

namespace tw {

QList<LabelBook> labelBooks(RecordStore& store, const QStringList& barcodes, QStringList* unknown)
{
    QList<LabelBook> all;
    QHash<QString, qsizetype> firstOfBarcode;
    useTable(store, QStringLiteral("book"));
    const int n = store.recordCount();
    for (int i = 0; i < n; ++i) {
        const LabelBook book{store.readField(1), store.readField(2), store.readField(7)};
        store.skip();
        if (book.barcode.isEmpty() || firstOfBarcode.contains(book.barcode))
            continue;
        firstOfBarcode.insert(book.barcode, all.size());
        all << book;
    }
    if (barcodes.isEmpty())
        return all;
    QList<LabelBook> asked;
    for (const QString& barcode : barcodes) {
        const auto found = firstOfBarcode.constFind(barcode);
        if (found == firstOfBarcode.constEnd()) {
            if (unknown)
                *unknown << barcode;
            continue;
        }
        asked << all.at(*found);
    }
    return asked;
}

} // namespace tw
