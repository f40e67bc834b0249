#pragma once

#include "store/RecordStore.h"
#include "store/Tables.h"

#include <memory>
#include <vector>

namespace tw {

// What the record store needs of the files underneath it. The store keeps the records in memory;
// an engine loads a table once and writes every change through, durably, before it returns.
// SQLite files are the engine of a single counter; a database server could stand behind the same
// interface for a shop with several counters.
class TableEngine
{
public:
    virtual ~TableEngine() = default;

    // Every record of the table in rowid order. A missing file is created empty with its layout,
    // except `system`. Raises StoreError(BadFile) for a file that is not a valid table of its name.
    virtual std::vector<PackedRecord> load(const TableLayout& layout) = 0;
    // Returns the rowid of the new record.
    virtual qint64 insert(const TableLayout& layout, const QStringList& values) = 0;
    virtual void update(const TableLayout& layout, qint64 rowid, const FieldChanges& changes) = 0;
    virtual void remove(const TableLayout& layout, const std::vector<qint64>& rowids) = 0;

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Closes every file; false when one could not be closed cleanly.
    virtual bool closeAll() = 0;
};

std::unique_ptr<TableEngine> makeSqliteEngine(const QString& dataDir);

// Creates one empty table file of the given layout; fails if the file exists. Returns an error
// text, empty on success.
QString createTableFile(const QString& dataDir, const TableLayout& layout);
// Checks that a file is a valid table of the given layout without changing it. Returns an error
// text, empty when the file is a valid table.
QString checkTableFile(const QString& path, const TableLayout& layout);

} // namespace tw
