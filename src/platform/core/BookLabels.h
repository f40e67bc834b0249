#pragma once

#include "store/RecordStore.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

// What a book's label shows of its `book` record.
struct LabelBook
{
    QString barcode; // field 1
    QString title;   // field 2
    QString price;   // field 7, the sale price
};

// The books of those barcodes in the order asked, the first title of each barcode; without barcodes,
// every book that has one, in stored order. A barcode that no book carries goes to *unknown.
QList<LabelBook> labelBooks(RecordStore& store, const QStringList& barcodes, QStringList* unknown);

} // namespace tw
