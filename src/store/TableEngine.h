#pragma once

#include "store/RecordStore.h"
#include "store/Tables.h"

#include <QSet>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace tw {

// What the record store needs of the database underneath: the records stay there and are read
// through queries, one record or one ordered pass at a time. Records are identified by a key that
// grows with every append (SQLite's rowid), so that key order is record order. SQLite files are
// the engine of a single counter; a database server stands behind the same interface for a shop
// with several counters.
class TableEngine
{
public:
    // No record: the end of a table, or "from the first record" as a starting key.
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    // The visitor may take the record's contents (swap them out); the engine refills it.
    using Visitor = std::function<bool(PackedRecord&)>;

    virtual ~TableEngine() = default;

    // Makes a table ready for use. A missing file is created empty with its layout only in a folder
    // that holds no shop (and the log of changes in any); otherwise it raises StoreError(Missing).
    // Raises StoreError(BadFile) for a file that is not a valid, undamaged table.
    virtual void open(const TableLayout& layout) = 0;

    virtual qint64 count(const TableLayout& layout) = 0;
    // The key of the first record whose key is at least `from` (kNone: the first record); kNone
    // when there is none. nextEqual looks only at records whose field holds exactly `value`.
    virtual qint64 next(const TableLayout& layout, qint64 from) = 0;
    virtual qint64 nextEqual(const TableLayout& layout, qint64 from, int field, const QString& value) = 0;
    // The same for records where one of the fields contains `text` (case-sensitive; an empty text
    // is in every field, an unwritten one included).
    virtual qint64 nextContaining(const TableLayout& layout, qint64 from, const QList<int>& fields,
                                  const QString& text) = 0;
    // The key of the record with that 1-based number in record order, and the reverse.
    virtual qint64 nth(const TableLayout& layout, qint64 number) = 0;
    virtual qint64 numberOf(const TableLayout& layout, qint64 key) = 0;
    // False when no record has that key.
    virtual bool read(const TableLayout& layout, qint64 key, PackedRecord* record) = 0;
    // Hands every record from `from` on, in record order, to `visit` until it returns false. The
    // visitor may read other tables, but must not write.
    virtual void scan(const TableLayout& layout, qint64 from, const Visitor& visit) = 0;
    // The same pass reading only `fields` (numbered from 1); the other fields of the records
    // handed over are empty. A pass that needs a few fields of long records reads less.
    virtual void scanFields(const TableLayout& layout, qint64 from, const QList<int>& fields,
                            const Visitor& visit)
    {
        Q_UNUSED(fields);
        scan(layout, from, visit);
    }

    // Returns the key of the new record.
    virtual qint64 insert(const TableLayout& layout, const QStringList& values) = 0;
    virtual void update(const TableLayout& layout, qint64 key, const FieldChanges& changes) = 0;
    // Removes the records in one statement.
    virtual void remove(const TableLayout& layout, const std::vector<qint64>& keys) = 0;

    // A run of reads that need not see each other's locks taken and dropped: between these the
    // engine may hold one read transaction, which any write ends first. They nest.
    virtual void beginReads() = 0;
    virtual void endReads() = 0;

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Closes every file; false when one could not be closed cleanly.
    virtual bool closeAll() = 0;

    // Appends many records at once, in order: copying a whole shop.
    virtual void appendMany(const TableLayout& layout, const std::vector<QStringList>& rows)
    {
        for (const QStringList& row : rows)
            insert(layout, row);
    }

    // These records are about to be read by key, one after another: an engine may read them in
    // one go. Only a hint; the reads themselves say what is there.
    virtual void prefetch(const TableLayout& layout, const std::vector<qint64>& keys)
    {
        Q_UNUSED(layout);
        Q_UNUSED(keys);
    }

    // True when other programs write the same tables at the same time (several counters on one
    // server): what was read before may have changed since.
    virtual bool shared() const { return false; }
    // The tables that other programs changed since the last call, without waiting.
    virtual QStringList takeChangedTables() { return {}; }
    // Whether the engine holds a working connection to its server (always, for files): false from a
    // lost connection until one is made again.
    virtual bool connected() const { return true; }

    // Whether the shop's settings live with its tables rather than in the data folder's set.ini,
    // and reading and writing them there.
    virtual bool keepsSettings() const { return false; }
    virtual QString readSetting(const QString& section, const QString& key)
    {
        Q_UNUSED(section);
        Q_UNUSED(key);
        return {};
    }
    virtual void writeSetting(const QString& section, const QString& key, const QString& value)
    {
        Q_UNUSED(section);
        Q_UNUSED(key);
        Q_UNUSED(value);
    }
};

// The tables of a data folder. `readOnly`: the folder is only read, nothing at all is written into
// it (no table made, no index, no record of a clean close, no mode changed); a table the shop never
// had reads as empty, and a folder with writes a stopped program left pending is refused.
std::unique_ptr<TableEngine> makeSqliteEngine(const QString& dataDir, bool readOnly = false);

// The table files added since the first twelve that a shop's system.bbr says it has had: the ones
// it records (each is recorded in the commit that makes it, or when first seen) and the ones a
// write left pending names. Read only; `ok` is false when system.bbr cannot be read.
QSet<QString> shopTablesRecorded(const QString& dataDir, bool* ok);

// Creates one empty table file of the given layout; fails if the file exists. Returns an error
// text, empty on success.
QString createTableFile(const QString& dataDir, const TableLayout& layout);
// Checks that a file is a valid table of the given layout without changing it. Returns an error
// text, empty when the file is a valid table.
QString checkTableFile(const QString& path, const TableLayout& layout);

// Appends every record of the table in `from` to the same table in `to`, in record order and in
// batches: copying a shop from one engine to another. `to` should be inside a transaction. `check`,
// when given, sees each record and its number in record order before it is copied, and may stop
// the copy by raising StoreError.
using RecordCheck = std::function<void(const PackedRecord& record, qint64 number)>;
void copyRecords(TableEngine& from, TableEngine& to, const TableLayout& layout, const RecordCheck& check = {});

// The fields of a table that are looked up by exact text, and so carry an index in the file.
QList<int> indexedFields(const TableLayout& layout);

// A field of a pass listed as `field | kFieldCut` is read only as far as its first
// kCutCharacters characters: what a list or a label shows of a text that may be enormous (one
// stored before texts had limits). Only the first 16 fields can be cut.
constexpr int kFieldCut = 0x10000;
constexpr int kCutCharacters = 1024;
// The columns of a pass reading only `fields`, f1..fN in order: the fields left out are read as
// constants (empty text, 0 for a yes/no field), so that a record is filled as by a full pass.
QString columnsReading(const TableLayout& layout, const QList<int>& fields);

} // namespace tw
