#include "store/RecordStore.h"

#include "store/TableEngine.h"

#include <QDir>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace tw {

// ---- PackedRecord: [count][end offset of each field][UTF-8 bytes of the fields]

namespace {

using Offset = quint32;

qsizetype packedSize(const std::vector<QByteArrayView>& parts)
{
    qsizetype bytes = qsizetype(sizeof(Offset) * (parts.size() + 1));
    for (const auto& p : parts)
        bytes += p.size();
    return bytes;
}

// Writes the packed form into `out`, which holds packedSize(parts) bytes.
void writePacked(char* out, const std::vector<QByteArrayView>& parts)
{
    const auto n = Offset(parts.size());
    std::memcpy(out, &n, sizeof n);
    char* text = out + sizeof(Offset) * (n + 1);
    Offset end = 0;
    for (Offset i = 0; i < n; ++i) {
        const auto& p = parts[i];
        if (p.size())
            std::memcpy(text + end, p.data(), size_t(p.size()));
        end += Offset(p.size());
        std::memcpy(out + sizeof(Offset) * (i + 1), &end, sizeof end);
    }
}

QByteArray pack(const std::vector<QByteArrayView>& parts)
{
    QByteArray data(packedSize(parts), Qt::Uninitialized);
    writePacked(data.data(), parts);
    return data;
}

} // namespace

PackedRecord::PackedRecord(qint64 rowid, const QStringList& fields, int fieldCount) : m_rowid(rowid)
{
    std::vector<QByteArray> utf8;
    utf8.reserve(size_t(fieldCount));
    for (int i = 0; i < fieldCount; ++i)
        utf8.push_back(i < fields.size() ? fields.at(i).toUtf8() : QByteArray());
    std::vector<QByteArrayView> views(utf8.begin(), utf8.end());
    m_data = pack(views);
}

PackedRecord PackedRecord::fromUtf8(qint64 rowid, const std::vector<QByteArrayView>& fields)
{
    PackedRecord r;
    r.m_rowid = rowid;
    r.m_data = pack(fields);
    return r;
}

void PackedRecord::assignUtf8(qint64 rowid, const std::vector<QByteArrayView>& fields)
{
    m_rowid = rowid;
    const qsizetype bytes = packedSize(fields);
    if (!m_data.isDetached() || m_data.capacity() < bytes) {
        m_data = pack(fields);
        return;
    }
    m_data.resize(bytes);
    writePacked(m_data.data(), fields);
}

int PackedRecord::fieldCount() const
{
    if (m_data.isEmpty())
        return 0;
    Offset n;
    std::memcpy(&n, m_data.constData(), sizeof n);
    return int(n);
}

namespace {
QByteArrayView fieldBytes(const QByteArray& data, int index0)
{
    if (data.isEmpty())
        return {};
    Offset n;
    std::memcpy(&n, data.constData(), sizeof n);
    if (index0 < 0 || Offset(index0) >= n)
        return {};
    Offset begin = 0;
    Offset end;
    if (index0 > 0)
        std::memcpy(&begin, data.constData() + sizeof(Offset) * Offset(index0), sizeof begin);
    std::memcpy(&end, data.constData() + sizeof(Offset) * (Offset(index0) + 1), sizeof end);
    const char* text = data.constData() + sizeof(Offset) * (n + 1);
    return QByteArrayView(text + begin, qsizetype(end - begin));
}
} // namespace

QString PackedRecord::field(int index0) const
{
    const QByteArrayView bytes = fieldBytes(m_data, index0);
    return QString::fromUtf8(bytes);
}

QByteArrayView PackedRecord::fieldView(int index0) const
{
    return fieldBytes(m_data, index0);
}

bool PackedRecord::fieldEquals(int index0, const QByteArray& utf8) const
{
    return fieldBytes(m_data, index0) == QByteArrayView(utf8);
}

QStringList PackedRecord::fields() const
{
    QStringList out;
    const int n = fieldCount();
    for (int i = 0; i < n; ++i)
        out << field(i);
    return out;
}

PackedRecord PackedRecord::withChanges(const FieldChanges& changes) const
{
    QStringList values = fields();
    for (const auto& change : changes) {
        if (change.first >= 1 && change.first <= values.size())
            values[change.first - 1] = change.second;
    }
    return PackedRecord(m_rowid, values, int(values.size()));
}

// ---- RecordStore

// The cursor of an open table. It is kept lazily as "the first record whose key is at least
// `from`" until something needs to know which record that is, so that GoFirst and Skip cost no
// query of their own; a search starts straight from `from`.
struct RecordStore::OpenTable
{
    const TableLayout* layout = nullptr;
    qint64 from = TableEngine::kNone; // while unresolved
    // While unresolved: records from this key on were appended after the cursor was placed, and
    // are not where it settles.
    qint64 below = std::numeric_limits<qint64>::max();
    bool resolved = false;
    qint64 key = TableEngine::kNone; // when resolved: the current record, kNone at the end
    PackedRecord record;             // the current record, when loaded
    bool loaded = false;
    std::vector<qint64> marked; // records marked by DeleteRecord
    qint64 count = -1;          // the table's record count, when known

    void moveTo(qint64 k)
    {
        resolved = true;
        key = k;
        loaded = false;
    }
    void seekFrom(qint64 k)
    {
        resolved = false;
        from = k;
        below = std::numeric_limits<qint64>::max();
        loaded = false;
    }
    bool atEnd() const { return resolved && key == TableEngine::kNone; }
};

// What a table's lists need to show their records as loaded: the marks of the lists alive, and
// the records as they were before each change made since the oldest of them.
struct RecordStore::History
{
    quint64 changes = 0;
    std::vector<std::weak_ptr<const LoadMark>> marks;
    // key -> (the change count the change raised the table to, the record before it), oldest first
    std::unordered_map<qint64, std::vector<std::pair<quint64, PackedRecord>>> before;

    // Forgets the marks of lists gone and what no mark alive needs.
    void forgetUnneeded()
    {
        const auto gone = std::remove_if(marks.begin(), marks.end(),
                                         [](const std::weak_ptr<const LoadMark>& m) { return m.expired(); });
        if (gone == marks.end())
            return;
        marks.erase(gone, marks.end());
        if (marks.empty()) {
            before.clear();
            return;
        }
        quint64 oldest = std::numeric_limits<quint64>::max();
        for (const auto& m : marks) {
            if (const auto mark = m.lock())
                oldest = std::min(oldest, mark->changes);
        }
        // a mark reads the first record kept after it: those kept at or before the oldest are unread
        for (auto it = before.begin(); it != before.end();) {
            auto& kept = it->second;
            kept.erase(std::remove_if(kept.begin(), kept.end(),
                                      [oldest](const auto& entry) { return entry.first <= oldest; }),
                       kept.end());
            it = kept.empty() ? before.erase(it) : std::next(it);
        }
    }
};

RecordStore::RecordStore(const QString& dataDir) : m_dataDir(dataDir), m_engine(makeSqliteEngine(dataDir)) {}

RecordStore::RecordStore(const QString& dataDir, std::unique_ptr<TableEngine> engine)
    : m_dataDir(dataDir), m_engine(std::move(engine))
{
}

RecordStore::~RecordStore()
{
    if (inAction())
        rollbackAction();
    m_open.clear();
    m_engine->closeAll();
}

QString RecordStore::filePath(const QString& fileName) const
{
    return QDir(m_dataDir).filePath(fileName);
}

void RecordStore::makeCurrent(const QString& alias)
{
    auto it = m_open.find(alias);
    m_current = it == m_open.end() ? QString() : alias;
    m_currentTable = it == m_open.end() ? nullptr : it->get();
}

// A predicate may select another table; the scan puts its own back before it goes on.
void RecordStore::restoreCurrent(const QString& alias, OpenTable* table)
{
    if (m_currentTable != table) {
        m_current = alias;
        m_currentTable = table;
    }
}

void RecordStore::resolve(OpenTable& t, bool load) const
{
    if (!t.resolved) {
        t.key = m_engine->next(*t.layout, t.from);
        if (t.key != TableEngine::kNone && t.key >= t.below)
            t.key = TableEngine::kNone;
        t.resolved = true;
        t.loaded = false;
    }
    if (load && !t.loaded && t.key != TableEngine::kNone) {
        if (m_engine->read(*t.layout, t.key, &t.record)) {
            t.loaded = true;
        } else {
            // The record went away under the cursor: the cursor moves to the one that followed.
            t.key = t.key == std::numeric_limits<qint64>::max() ? TableEngine::kNone
                                                                : m_engine->next(*t.layout, t.key + 1);
            if (t.key != TableEngine::kNone)
                t.loaded = m_engine->read(*t.layout, t.key, &t.record);
        }
    }
}

void RecordStore::settleBeforeSearch(OpenTable& t) const
{
    // A search from an unsettled cursor starts where it would settle, unless records appended
    // since must be kept out: then it settles first.
    if (!t.resolved && t.below != std::numeric_limits<qint64>::max())
        resolve(t, false);
}

const PackedRecord* RecordStore::currentRecord() const
{
    OpenTable* t = m_currentTable;
    if (!t)
        return nullptr;
    resolve(*t, true);
    return t->loaded && t->key != TableEngine::kNone ? &t->record : nullptr;
}

void RecordStore::selectTable(const QString& alias)
{
    if (m_open.contains(alias))
        makeCurrent(alias);
}

void RecordStore::openTable(const QString& fileName)
{
    const TableLayout* layout = findTable(fileName);
    if (!layout || !fileName.endsWith(QStringLiteral(".bbr")))
        throw StoreError(StoreError::Kind::BadFile, fileName, QStringLiteral("未知的数据表"));
    if (!m_open.contains(layout->alias)) {
        m_engine->open(*layout);
        auto table = std::make_shared<OpenTable>();
        table->layout = layout;
        m_open.insert(layout->alias, table);
    }
    makeCurrent(layout->alias);
}

void RecordStore::closeTable(const QString& alias)
{
    m_open.remove(alias);
    makeCurrent(m_current); // forgets the current table when it was this one
}

void RecordStore::closeTables()
{
    if (inAction())
        rollbackAction();
    m_open.clear();
    makeCurrent(QString());
}

bool RecordStore::closeAllTables()
{
    if (inAction())
        rollbackAction();
    m_open.clear();
    makeCurrent(QString());
    return m_engine->closeAll();
}

bool RecordStore::isOpen(const QString& alias) const
{
    return m_open.contains(alias);
}

int RecordStore::recordCount() const
{
    OpenTable* t = m_currentTable;
    if (!t)
        return 0;
    if (t->count >= 0)
        return int(t->count);
    const qint64 n = m_engine->count(*t->layout);
    // Other counters append and remove too: their count is asked afresh each time.
    if (!m_engine->shared())
        t->count = n;
    return int(n);
}

void RecordStore::goFirst()
{
    if (OpenTable* t = current())
        t->seekFrom(TableEngine::kNone);
}

void RecordStore::skip()
{
    OpenTable* t = current();
    if (!t)
        return;
    resolve(*t, false);
    if (t->key == TableEngine::kNone)
        return;
    if (t->key == std::numeric_limits<qint64>::max())
        t->moveTo(TableEngine::kNone);
    else
        t->seekFrom(t->key + 1);
}

void RecordStore::goToRecord(int number)
{
    if (OpenTable* t = current())
        t->moveTo(number >= 1 ? m_engine->nth(*t->layout, number) : TableEngine::kNone);
}

template <typename Visit>
void RecordStore::scanCurrent(OpenTable* t, qint64 from, Visit visit, const QList<int>* fields)
{
    const QString alias = m_current;
    const std::shared_ptr<OpenTable> keep = m_open.value(alias); // alive while the predicate runs
    const TableEngine::Visitor each = [&](PackedRecord& record) {
        t->resolved = true;
        t->key = record.rowid();
        std::swap(t->record, record); // the two buffers take turns, no allocation a record
        t->loaded = true;
        const bool goOn = visit();
        restoreCurrent(alias, t);
        return goOn;
    };
    if (fields)
        m_engine->scanFields(*t->layout, from, *fields, each);
    else
        m_engine->scan(*t->layout, from, each);
}

bool RecordStore::findNext(const Predicate& predicate)
{
    OpenTable* t = current();
    if (!t)
        return false;
    settleBeforeSearch(*t);
    const qint64 from = t->resolved ? t->key : t->from;
    if (t->atEnd())
        return false;
    bool found = false;
    scanCurrent(t, from, [&] {
        found = predicate();
        return !found;
    });
    if (!found)
        t->moveTo(TableEngine::kNone);
    return found;
}

bool RecordStore::findNext(int field, const QString& value)
{
    OpenTable* t = current();
    if (!t)
        return false;
    settleBeforeSearch(*t);
    if (t->atEnd())
        return false;
    if (field < 1 || field > t->layout->fieldCount) {
        // No such field reads as empty text in every record.
        if (!value.isEmpty()) {
            t->moveTo(TableEngine::kNone);
            return false;
        }
        resolve(*t, false);
        return t->key != TableEngine::kNone;
    }
    const qint64 from = t->resolved ? t->key : t->from;
    t->moveTo(m_engine->nextEqual(*t->layout, from, field, value));
    return t->key != TableEngine::kNone;
}

bool RecordStore::findNextContaining(const QList<int>& fields, const QString& text)
{
    OpenTable* t = current();
    if (!t)
        return false;
    settleBeforeSearch(*t);
    if (t->atEnd())
        return false;
    const qint64 from = t->resolved ? t->key : t->from;
    t->moveTo(m_engine->nextContaining(*t->layout, from, fields, text));
    return t->key != TableEngine::kNone;
}

bool RecordStore::atEnd() const
{
    return currentRecord() == nullptr;
}

int RecordStore::recordNumber() const
{
    const PackedRecord* r = currentRecord();
    return r ? int(m_engine->numberOf(*m_currentTable->layout, r->rowid())) : 0;
}

qint64 RecordStore::currentKey() const
{
    const PackedRecord* r = currentRecord();
    return r ? r->rowid() : 0;
}

bool RecordStore::readByKey(const QString& alias, qint64 key, QStringList* fields)
{
    const TableLayout* layout = findTable(alias);
    if (!layout)
        return false;
    m_engine->open(*layout);
    PackedRecord record;
    if (!m_engine->read(*layout, key, &record))
        return false;
    *fields = record.fields();
    return true;
}

bool RecordStore::goToKey(qint64 key)
{
    OpenTable* t = current();
    if (!t)
        return false;
    PackedRecord record;
    if (!m_engine->read(*t->layout, key, &record))
        return false;
    t->moveTo(key);
    t->record = std::move(record);
    t->loaded = true;
    return true;
}

std::shared_ptr<const LoadMark> RecordStore::markLoad(const QString& alias)
{
    std::shared_ptr<History>& history = m_history[alias];
    if (!history)
        history = std::make_shared<History>();
    history->forgetUnneeded();
    auto mark = std::make_shared<const LoadMark>(LoadMark{alias, history->changes});
    history->marks.push_back(mark);
    return mark;
}

bool RecordStore::readAsLoaded(const LoadMark& mark, qint64 key, QStringList* fields)
{
    if (!readByKey(mark.alias, key, fields))
        return false;
    const std::shared_ptr<History> history = m_history.value(mark.alias);
    if (!history)
        return true;
    const auto it = history->before.find(key);
    if (it == history->before.end())
        return true;
    for (const auto& [changes, record] : it->second) {
        if (changes > mark.changes) {
            *fields = record.fields();
            break;
        }
    }
    return true;
}

quint64 RecordStore::changeCount(const QString& alias) const
{
    const auto it = m_history.constFind(alias);
    return it == m_history.cend() ? 0 : (*it)->changes;
}

void RecordStore::noteChange(const QString& alias, const PackedRecord* before)
{
    std::shared_ptr<History>& history = m_history[alias];
    if (!history)
        history = std::make_shared<History>();
    ++history->changes;
    if (!before)
        return;
    history->forgetUnneeded();
    if (!history->marks.empty())
        history->before[before->rowid()].emplace_back(history->changes, *before);
}

void RecordStore::prefetch(const QString& alias, const std::vector<qint64>& keys)
{
    const TableLayout* layout = findTable(alias);
    if (!layout || keys.empty())
        return;
    try {
        m_engine->open(*layout);
        m_engine->prefetch(*layout, keys);
    } catch (const StoreError&) {
    }
}

QString RecordStore::readField(int field) const
{
    const PackedRecord* r = currentRecord();
    return r ? r->field(field - 1) : QString();
}

QByteArrayView RecordStore::fieldBytes(int field) const
{
    const PackedRecord* r = currentRecord();
    return r ? r->fieldView(field - 1) : QByteArrayView();
}

bool RecordStore::readBool(int field) const
{
    return readField(field) == QStringLiteral("1");
}

bool RecordStore::fieldEquals(int field, const QString& value) const
{
    const PackedRecord* r = currentRecord();
    if (!r)
        return value.isEmpty();
    // Predicates call this once per record: encode short texts on the stack, not on the heap.
    char buffer[256];
    if (value.size() * 3 > qsizetype(sizeof buffer))
        return r->fieldEquals(field - 1, value.toUtf8());
    QStringEncoder utf8(QStringEncoder::Utf8);
    const char* end = utf8.appendToBuffer(buffer, value);
    return r->fieldEquals(field - 1, QByteArray::fromRawData(buffer, end - buffer));
}

namespace {
QStringList normalized(const TableLayout& layout, const QStringList& values)
{
    QStringList out;
    for (int i = 1; i <= layout.fieldCount; ++i) {
        const QString v = i <= values.size() ? values.at(i - 1) : QString();
        out << (layout.isBoolean(i) ? flagText(v == QStringLiteral("1")) : v);
    }
    return out;
}
} // namespace

qint64 RecordStore::appendRecord(const QStringList& values)
{
    OpenTable* t = current();
    if (!t)
        return 0;
    // A cursor at the end stays after the new record; one on a record stays on it. A cursor not
    // settled yet settles among the records before it, without a query now.
    const QStringList fields = normalized(*t->layout, values);
    qint64 key = TableEngine::kNone;
    written(*t, [&] { key = m_engine->insert(*t->layout, fields); });
    if (!t->resolved && key != TableEngine::kNone)
        t->below = std::min(t->below, key);
    if (t->count >= 0)
        ++t->count;
    return key == TableEngine::kNone ? 0 : key;
}

bool RecordStore::shared() const
{
    return m_engine->shared();
}

bool RecordStore::serverConnected() const
{
    return m_engine->connected();
}

QStringList RecordStore::changedTables()
{
    return m_engine->takeChangedTables();
}

void RecordStore::modifyRecord(const FieldChanges& changes)
{
    OpenTable* t = current();
    const PackedRecord* r = currentRecord();
    if (!t || !r)
        return;
    FieldChanges valid;
    for (const auto& change : changes) {
        if (change.first < 1 || change.first > t->layout->fieldCount)
            continue;
        valid.append({change.first, t->layout->isBoolean(change.first)
                                        ? flagText(change.second == QStringLiteral("1"))
                                        : change.second});
    }
    noteChange(t->layout->alias, r);
    written(*t, [&] { m_engine->update(*t->layout, r->rowid(), valid); });
    // A server may store a text otherwise than given (it holds no NUL): its record is read again.
    if (m_engine->shared())
        t->loaded = false;
    else
        t->record = r->withChanges(valid);
}

void RecordStore::deleteRecord()
{
    OpenTable* t = current();
    const PackedRecord* r = currentRecord();
    if (!t || !r)
        return;
    if (std::find(t->marked.begin(), t->marked.end(), r->rowid()) == t->marked.end())
        t->marked.push_back(r->rowid());
}

void RecordStore::purgeDeleted()
{
    OpenTable* t = current();
    if (!t || t->marked.empty())
        return;
    const std::shared_ptr<OpenTable> keep = m_open.value(m_current); // alive if the write drops it
    std::vector<qint64> keys;
    keys.swap(t->marked);
    std::sort(keys.begin(), keys.end());
    resolve(*t, false);
    try {
        written(*t, [&] { m_engine->remove(*t->layout, keys); });
    } catch (...) {
        t->marked.swap(keys);
        throw;
    }
    t->count = -1;
    noteChange(t->layout->alias, nullptr);
    // The cursor moves to the record that followed a removed one.
    if (t->key != TableEngine::kNone && std::binary_search(keys.begin(), keys.end(), t->key))
        t->seekFrom(t->key + 1);
}

void RecordStore::forEach(const Predicate& visit)
{
    passOver(nullptr, visit, TableEngine::kNone);
}

void RecordStore::forEachReading(const QList<int>& fields, const Predicate& visit)
{
    passOver(&fields, visit, TableEngine::kNone);
}

void RecordStore::forEachAfter(qint64 key, const Predicate& visit)
{
    passOver(nullptr, visit, key < 0 ? TableEngine::kNone : key + 1);
}

void RecordStore::passOver(const QList<int>* fields, const Predicate& visit, qint64 from)
{
    OpenTable* t = current();
    if (!t)
        return;
    const bool wasResolved = t->resolved;
    const qint64 savedKey = t->key;
    const qint64 savedFrom = t->from;
    const qint64 savedBelow = t->below;
    scanCurrent(
        t, from, [&] { return visit(); }, fields);
    // the cursor goes back; a record read in part is not kept as its record
    if (wasResolved) {
        t->moveTo(savedKey);
    } else {
        t->seekFrom(savedFrom);
        t->below = savedBelow;
    }
}

double RecordStore::sumWhere(const Expression& expression, const Predicate& condition)
{
    OpenTable* t = current();
    double sum = 0;
    forEach([&] {
        if (!condition || condition()) {
            restoreCurrent(m_current, t); // the condition may have selected another table
            sum += expression();
        }
        return true;
    });
    return sum;
}

int RecordStore::countWhere(const Predicate& condition)
{
    int count = 0;
    forEach([&] {
        if (condition())
            ++count;
        return true;
    });
    return count;
}

int RecordStore::deleteWhere(const Predicate& predicate)
{
    OpenTable* t = current();
    if (!t)
        return 0;
    std::vector<qint64> keys;
    scanCurrent(t, TableEngine::kNone, [&] {
        if (predicate())
            keys.push_back(t->key);
        return true;
    });
    t->marked.clear();
    t->seekFrom(TableEngine::kNone);
    if (!keys.empty()) {
        written(*t, [&] { m_engine->remove(*t->layout, keys); });
        t->count = -1;
        noteChange(t->layout->alias, nullptr);
    }
    t->seekFrom(TableEngine::kNone);
    return int(keys.size());
}

QList<StoreError> RecordStore::checkTables()
{
    QList<StoreError> errors;
    for (const TableLayout& layout : allTables()) {
        try {
            m_engine->open(layout);
        } catch (const StoreError& e) {
            if (e.kind() == StoreError::Kind::Unreachable)
                throw;
            errors << e;
        }
    }
    return errors;
}

void RecordStore::written(const OpenTable& table, const std::function<void()>& write)
{
    try {
        write();
    } catch (const StoreError& e) {
        if (e.kind() == StoreError::Kind::BadFile ||
            e.kind() == StoreError::Kind::Missing) { // a lost server is no bad file: the table stays
            const QString alias = table.layout->alias;
            m_open.remove(alias);
            if (m_current == alias)
                makeCurrent(QString());
        }
        throw;
    }
}

void RecordStore::forgetCachedState()
{
    for (const auto& table : std::as_const(m_open)) {
        OpenTable& t = *table;
        t.marked.clear();
        t.count = -1;
        // A record written by the action may be gone: the cursor settles again from its key.
        if (t.resolved && t.key != TableEngine::kNone)
            t.seekFrom(t.key);
        t.loaded = false;
    }
}

void RecordStore::beginAction()
{
    if (m_actionDepth++ == 0) {
        m_actionClock.start();
        try {
            m_engine->begin();
        } catch (...) {
            m_actionDepth = 0;
            throw;
        }
        // What the action reads, it reads inside its transaction: a record held from before may
        // have been changed since by another counter. The cursors stay where they are.
        for (const auto& table : std::as_const(m_open)) {
            table->loaded = false;
            table->count = -1;
        }
    }
}

void RecordStore::commitAction()
{
    if (m_actionDepth == 0)
        return;
    if (--m_actionDepth > 0)
        return;
    try {
        m_engine->commit();
    } catch (...) {
        ++m_actionDepth;
        rollbackAction();
        throw;
    }
    m_lastActionNs = m_actionClock.nsecsElapsed();
}

void RecordStore::rollbackAction()
{
    if (m_actionDepth == 0)
        return;
    m_actionDepth = 0;
    m_engine->rollback();
    forgetCachedState();
    // what the action changed is back as it was
    for (const auto& history : std::as_const(m_history))
        ++history->changes;
}

void RecordStore::beginReads()
{
    m_engine->beginReads();
}

void RecordStore::endReads()
{
    m_engine->endReads();
}

QStringList readRecord(const RecordStore& store, int fieldCount)
{
    QStringList fields;
    fields.reserve(fieldCount);
    for (int f = 1; f <= fieldCount; ++f)
        fields << store.readField(f);
    return fields;
}

StoreAction::StoreAction(RecordStore& store) : m_store(store)
{
    m_store.beginAction();
}

StoreAction::~StoreAction()
{
    if (!m_done) {
        try {
            m_store.rollbackAction();
        } catch (...) {
        }
    }
}

void StoreAction::commit()
{
    m_done = true;
    // An inner action that went out of scope uncommitted has already taken the whole action back:
    // its writes are gone, so this commit must not pass for a success.
    if (!m_store.inAction())
        throw StoreError(StoreError::Kind::WriteFailed, QString(),
                         QStringLiteral("操作已撤销，未保存任何更改"));
    m_store.commitAction();
}

} // namespace tw
