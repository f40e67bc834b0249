/*
 * Copies one table's records from one engine to another in fixed batches, and builds the column
 * list of a pass that reads only some fields.
 */
#include "store/TableEngine.h"

namespace tw {

void copyRecords(TableEngine& from, TableEngine& to, const TableLayout& layout, const RecordCheck& check)
{
    // Holds at most this many rows in memory before they are appended.
    constexpr size_t kBatch = 20000;
    from.open(layout);
    to.open(layout);
    std::vector<QStringList> rows;
    qint64 number = 0;
    from.scan(layout, TableEngine::kNone, [&](PackedRecord& record) {
        if (check)
            check(record, ++number);
        rows.push_back(record.fields());
        if (rows.size() >= kBatch) {
            to.appendMany(layout, rows);
            rows.clear();
        }
        return true;
    });
    // Appends the last, partly filled batch.
    to.appendMany(layout, rows);
}

QString columnsReading(const TableLayout& layout, const QList<int>& fields)
{
    QStringList columns;
    for (int i = 1; i <= layout.fieldCount; ++i) {
        // Example: fields {2, 3|kFieldCut} of a three-field table give "'',f2,substr(f3,1,1024)".
        if (fields.contains(i))
            columns << QStringLiteral("f%1").arg(i);
        else if (i <= 16 && fields.contains(i | kFieldCut) && !layout.isBoolean(i))
            columns << QStringLiteral("substr(f%1,1,%2)").arg(i).arg(kCutCharacters);
        else
            columns << (layout.isBoolean(i) ? QStringLiteral("0") : QStringLiteral("''"));
    }
    return columns.join(QLatin1Char(','));
}

} // namespace tw
