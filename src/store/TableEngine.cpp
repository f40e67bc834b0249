#include "store/TableEngine.h"

namespace tw {

void copyRecords(TableEngine& from, TableEngine& to, const TableLayout& layout)
{
    constexpr size_t kBatch = 20000;
    from.open(layout);
    to.open(layout);
    std::vector<QStringList> rows;
    from.scan(layout, TableEngine::kNone, [&](PackedRecord& record) {
        rows.push_back(record.fields());
        if (rows.size() >= kBatch) {
            to.appendMany(layout, rows);
            rows.clear();
        }
        return true;
    });
    to.appendMany(layout, rows);
}

} // namespace tw
