#pragma once

#include "store/OutputFiles.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QWidget;

namespace tw {

class AppContext;

// Labels for books: each barcode as many times as its count, in the window "打印标签" opened over
// `parent`. A barcode that no book carries is named in a box
// and left out. Returns false when nothing was offered.
bool offerBookLabels(QWidget* parent, AppContext& ctx, const QList<QPair<QString, int>>& barcodesAndCopies);

// The command `--labels books [BARCODE...] --pdf FILE`: one label of each named book, or of every
// book with a barcode, on A4 sheets of 3 x 8. Exit 2 for a refused target, 1 for an unknown barcode,
// a shop that cannot be read or a failed write (named in the message).
OutputOutcome writeBookLabelsCommand(const QString& dataDir, const QString& server, const QStringList& barcodes,
                                     const QString& pdfFile);

} // namespace tw
