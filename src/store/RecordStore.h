#pragma once

#include "store/StoreError.h"
#include "store/Tables.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tw {

class TableEngine;

// The moment a list of one table's records was loaded (RecordStore::markLoad).
struct LoadMark
{
    QString alias;
    quint64 changes = 0; // the table's change count then
};

using Predicate = std::function<bool()>;
using Expression = std::function<double()>;
// Fields to change by ModifyRecord: (field position from 1, new text); positions left out keep
// their value. Boolean fields take "1" or "0".
using FieldChanges = QList<std::pair<int, QString>>;

// One record held in memory: the rowid in its file and the texts of its fields packed into one
// buffer (field end offsets, then the UTF-8 bytes), so that a million records stay small.
class PackedRecord
{
public:
    PackedRecord() = default;
    PackedRecord(qint64 rowid, const QStringList& fields, int fieldCount);
    static PackedRecord fromUtf8(qint64 rowid, const std::vector<QByteArrayView>& fields);
    // The same in place, reusing this record's buffer when it is its own and big enough.
    void assignUtf8(qint64 rowid, const std::vector<QByteArrayView>& fields);

    qint64 rowid() const { return m_rowid; }
    int fieldCount() const;
    QString field(int index0) const;
    bool fieldEquals(int index0, const QByteArray& utf8) const;
    // The UTF-8 bytes of one field, valid while the record is unchanged.
    QByteArrayView fieldView(int index0) const;
    QStringList fields() const;
    PackedRecord withChanges(const FieldChanges& changes) const;

private:
    qint64 m_rowid = 0;
    QByteArray m_data;
};

// The shop's record store: a current table and a cursor per open table over tables that stay in
// their database and are read through queries (one record, one indexed lookup or one ordered pass
// at a time; nothing is copied whole into memory). Every write is durable when it returns; a write
// that fails raises StoreError and leaves the records as they were.
class RecordStore
{
public:
    explicit RecordStore(const QString& dataDir);
    // A store over another engine (a database server); `dataDir` is then this counter's own folder.
    RecordStore(const QString& dataDir, std::unique_ptr<TableEngine> engine);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    QString dataDir() const { return m_dataDir; }
    QString filePath(const QString& fileName) const;

    // Table set and cursors.
    void selectTable(const QString& alias);
    void openTable(const QString& fileName);
    void closeTable(const QString& alias);
    // Makes every table of the shop ready for use now rather than on its first use: a table file
    // that may have changed since the program last closed it is checked whole here, so that the
    // first action after the start does not wait for it. Returns what was found wrong, one error
    // per table; such a table is refused whenever it is used, as before.
    QList<StoreError> checkTables();
    // Closes every table (cursors and marks), keeping the files open for the next use.
    void closeTables();
    // Closes every table and every file handle; false when a file could not be closed cleanly.
    bool closeAllTables();
    bool isOpen(const QString& alias) const;
    QString currentAlias() const { return m_current; }

    int recordCount() const;
    void goFirst();
    void skip();
    void goToRecord(int number);
    bool findNext(const Predicate& predicate);
    // The common exact-text lookup, without decoding every record.
    bool findNext(int field, const QString& value);
    // The next record (from the current one) where one of the fields contains the text,
    // case-sensitive; an empty text matches every record.
    bool findNextContaining(const QList<int>& fields, const QString& text);
    bool atEnd() const;
    // 1-based number of the current record; 0 when there is none.
    int recordNumber() const;
    // The key of the current record (it grows with record order); 0 when there is none. Lists keep
    // keys and read a record by its key when a row is drawn.
    qint64 currentKey() const;
    // Reads one record of an open or closed table by its key without moving any cursor; false
    // when there is no such record.
    bool readByKey(const QString& alias, qint64 key, QStringList* fields);
    // Moves the current table's cursor to the record with that key; false, the cursor left where it
    // was, when there is none.
    bool goToKey(qint64 key);
    // A list shows its records as they were when it was loaded. While the mark it takes here lives,
    // each change made through this store keeps the record as it was before, in memory, until no
    // mark older than the change is left.
    std::shared_ptr<const LoadMark> markLoad(const QString& alias);
    // The record of that key as it was at the mark; false when there is no such record now (it was
    // removed since: keys are never given again).
    bool readAsLoaded(const LoadMark& mark, qint64 key, QStringList* fields);
    // Counts the changes and removals of the table's records made through this store (an action
    // taken back counts too): what a list showed may need another look when it moves.
    quint64 changeCount(const QString& alias) const;
    // These records of a table are about to be read by key: a server sends them in one go. Only a
    // hint, which never fails: a fault shows at the reads.
    void prefetch(const QString& alias, const std::vector<qint64>& keys);

    QString readField(int field) const;
    // The UTF-8 bytes of a field of the current record, without decoding them; valid until the
    // cursor moves or the record changes.
    QByteArrayView fieldBytes(int field) const;
    bool readBool(int field) const;
    bool fieldEquals(int field, const QString& value) const;

    // Returns the key of the new record (0 when no table is current).
    qint64 appendRecord(const QStringList& values);
    void modifyRecord(const FieldChanges& changes);
    void deleteRecord();
    void purgeDeleted();

    // Visits every record of the current table in record order, each as the current record, in one
    // pass, until `visit` returns false; the cursor is left where it was. The visit may read other
    // tables, but not write.
    void forEach(const Predicate& visit);
    // The same pass reading only `fields`: in it the other fields of the current record read as
    // empty. For passes over long records that need a few of their fields.
    void forEachReading(const QList<int>& fields, const Predicate& visit);
    // The same pass over the records whose key is above `key` only: what was appended after a
    // record, read without passing the older ones.
    void forEachAfter(qint64 key, const Predicate& visit);
    double sumWhere(const Expression& expression, const Predicate& condition = {});
    int countWhere(const Predicate& condition);
    // Bulk deletion: removes every record of the current table that satisfies the predicate in one
    // commit, the same records as the record-by-record loop; returns how many. Cursor: first record.
    int deleteWhere(const Predicate& predicate);

    // Grouped writes of one business action: all of them reach the disk together or none does.
    // Prefer StoreAction, which rolls back when it goes out of scope uncommitted.
    void beginAction();
    void commitAction();
    void rollbackAction();
    bool inAction() const { return m_actionDepth > 0; }
    // How long the last committed action took, from its start to its commit, in nanoseconds;
    // -1 before the first.
    qint64 lastActionNanoseconds() const { return m_lastActionNs; }

    // A run of many reads (a list filled, a table walked record by record): they share one read
    // transaction instead of locking the files for each. Writes in the run are unaffected. Prefer
    // StoreReads.
    void beginReads();
    void endReads();

    // Several counters on one shop: the tables other counters changed since the last call (their
    // aliases), without waiting; always empty for a shop of one counter.
    bool shared() const;
    QStringList changedTables();
    // False while the database server is known lost (see TableEngine::connected).
    bool serverConnected() const;

    // The engine underneath, for copying a whole shop (backup, restore, export).
    TableEngine& engine() { return *m_engine; }

private:
    struct OpenTable;
    struct History;

    // A record of the table is about to change (`before` as it is now) or records are removed
    // (`before` null).
    void noteChange(const QString& alias, const PackedRecord* before);

    OpenTable* current() { return m_currentTable; }
    const OpenTable* current() const { return m_currentTable; }
    void makeCurrent(const QString& alias);
    void restoreCurrent(const QString& alias, OpenTable* table);
    // Settles the cursor on a record (or the end) and loads that record when asked to.
    void resolve(OpenTable& table, bool load) const;
    void settleBeforeSearch(OpenTable& table) const;
    void passOver(const QList<int>* fields, const Predicate& visit, qint64 from);
    const PackedRecord* currentRecord() const;
    template <typename Visit>
    void scanCurrent(OpenTable* table, qint64 from, Visit visit, const QList<int>* fields = nullptr);
    void forgetCachedState();
    // Runs a write; a table that the write finds damaged is closed, so that it is opened (and
    // refused) afresh.
    void written(const OpenTable& table, const std::function<void()>& write);

    QString m_dataDir;
    std::unique_ptr<TableEngine> m_engine;
    QHash<QString, std::shared_ptr<OpenTable>> m_open;
    QString m_current;
    OpenTable* m_currentTable = nullptr; // the table of m_current, kept so that reads need no lookup
    QHash<QString, std::shared_ptr<History>> m_history; // by table, once a list marked it or it changed
    int m_actionDepth = 0;
    QElapsedTimer m_actionClock;
    qint64 m_lastActionNs = -1;
};

// Groups the writes of one business action into one all-or-nothing commit.
class StoreAction
{
public:
    explicit StoreAction(RecordStore& store);
    ~StoreAction();
    StoreAction(const StoreAction&) = delete;
    StoreAction& operator=(const StoreAction&) = delete;
    void commit();

private:
    RecordStore& m_store;
    bool m_done = false;
};

// Holds a run of reads together for its lifetime.
class StoreReads
{
public:
    explicit StoreReads(RecordStore& store) : m_store(store) { m_store.beginReads(); }
    ~StoreReads() { m_store.endReads(); }
    StoreReads(const StoreReads&) = delete;
    StoreReads& operator=(const StoreReads&) = delete;

private:
    RecordStore& m_store;
};

// The fields 1..fieldCount of the current record.
QStringList readRecord(const RecordStore& store, int fieldCount);

inline QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace tw
