#pragma once

#include "desk/core/OverdueCalls.h"
#include "store/OutputFiles.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tw {

// The overdue call list as a PDF of A4 pages (a table, repeated titles on each page), written whole
// or not at all. Returns an error text, empty on success.
QString writeOverduePdf(const QString& file, const QList<OverdueRental>& rows, const QDateTime& made);
// The same list as a workbook.
QString writeOverdueWorkbook(const QString& file, const QList<OverdueRental>& rows);

// tarnwick --overdue --pdf FILE | --xlsx FILE: the list of the shop in `dataDir` or on `server`.
OutputOutcome writeOverdueCommand(const QString& dataDir, const QString& server, const QString& pdfFile,
                                  const QString& xlsxFile);

} // namespace tw
