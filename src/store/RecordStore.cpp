#include "store/RecordStore.h"

#include "store/TableEngine.h"

#include <QDir>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <map>

namespace tw {

// ---- PackedRecord: [count][end offset of each field][UTF-8 bytes of the fields]

namespace {

using Offset = quint32;

QByteArray pack(const std::vector<QByteArrayView>& parts)
{
    const auto n = Offset(parts.size());
    qsizetype bytes = 0;
    for (const auto& p : parts)
        bytes += p.size();
    QByteArray data(qsizetype(sizeof(Offset) * (n + 1)) + bytes, Qt::Uninitialized);
    char* out = data.data();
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

// The positions of the records holding each text of one field, in ascending order, by a hash of
// the text: the exact-text search jumps from one candidate to the next and compares only those
// (texts that share a hash share a list). Built on the first such search of a large table, kept up
// to date by appends and changes, dropped when records are removed or an action is rolled back
// (and built again when next needed).
struct FieldIndex
{
    static size_t keyOf(QByteArrayView bytes) { return qHash(bytes, 0); }
    QHash<size_t, std::vector<int>> positions;
};

struct RecordStore::OpenTable
{
    const TableLayout* layout = nullptr;
    std::vector<PackedRecord> records;
    int cursor = 0; // records.size() means after the last record
    std::vector<int> marked;
    std::map<int, FieldIndex> indexes; // by field position from 0

    // Tables smaller than this are searched record by record.
    static constexpr size_t kIndexFrom = 2000;

    const FieldIndex* indexFor(int index0)
    {
        auto it = indexes.find(index0);
        if (it != indexes.end())
            return &it->second;
        if (records.size() < kIndexFrom)
            return nullptr;
        FieldIndex& index = indexes[index0];
        for (size_t i = 0; i < records.size(); ++i)
            index.positions[FieldIndex::keyOf(records[i].fieldView(index0))].push_back(int(i));
        return &index;
    }

    void indexAppended(size_t i)
    {
        for (auto& [index0, index] : indexes)
            index.positions[FieldIndex::keyOf(records[i].fieldView(index0))].push_back(int(i));
    }

    void indexChanged(size_t i, const PackedRecord& before)
    {
        for (auto& [index0, index] : indexes) {
            const size_t old = FieldIndex::keyOf(before.fieldView(index0));
            const size_t now = FieldIndex::keyOf(records[i].fieldView(index0));
            if (old == now)
                continue;
            auto it = index.positions.find(old);
            if (it != index.positions.end()) {
                auto at = std::lower_bound(it->begin(), it->end(), int(i));
                if (at != it->end() && *at == int(i))
                    it->erase(at);
                if (it->empty())
                    index.positions.erase(it);
            }
            std::vector<int>& into = index.positions[now];
            into.insert(std::lower_bound(into.begin(), into.end(), int(i)), int(i));
        }
    }
};

struct RecordStore::UndoEntry
{
    enum class Kind { Append, Modify, Remove } kind;
    QString alias;
    int index = 0;
    std::vector<std::pair<int, PackedRecord>> records; // Modify: the old record; Remove: removed ones
};

RecordStore::RecordStore(const QString& dataDir) : m_dataDir(dataDir), m_engine(makeSqliteEngine(dataDir)) {}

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

const PackedRecord* RecordStore::currentRecord() const
{
    const OpenTable* t = current();
    if (!t || t->cursor < 0 || size_t(t->cursor) >= t->records.size())
        return nullptr;
    return &t->records[size_t(t->cursor)];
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
        auto table = std::make_shared<OpenTable>();
        table->layout = layout;
        table->records = m_engine->load(*layout);
        table->cursor = 0;
        m_open.insert(layout->alias, table);
    }
    makeCurrent(layout->alias);
}

void RecordStore::closeTable(const QString& alias)
{
    m_open.remove(alias);
    makeCurrent(m_current); // forgets the current table when it was this one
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
    const OpenTable* t = current();
    return t ? int(t->records.size()) : 0;
}

void RecordStore::goFirst()
{
    if (OpenTable* t = current())
        t->cursor = 0;
}

void RecordStore::skip()
{
    if (OpenTable* t = current()) {
        if (size_t(t->cursor) < t->records.size())
            ++t->cursor;
    }
}

void RecordStore::goToRecord(int number)
{
    if (OpenTable* t = current()) {
        if (number >= 1 && size_t(number) <= t->records.size())
            t->cursor = number - 1;
        else
            t->cursor = int(t->records.size());
    }
}

bool RecordStore::findNext(const Predicate& predicate)
{
    OpenTable* t = current();
    if (!t)
        return false;
    const QString alias = m_current;
    const std::shared_ptr<OpenTable> keep = m_open.value(alias); // alive while the predicate runs
    for (int i = t->cursor; size_t(i) < t->records.size(); ++i) {
        t->cursor = i;
        if (predicate()) {
            // The predicate reads through the store; it must leave the same table current.
            restoreCurrent(alias, t);
            return true;
        }
        restoreCurrent(alias, t);
    }
    t->cursor = int(t->records.size());
    return false;
}

bool RecordStore::findNext(int field, const QString& value)
{
    OpenTable* t = current();
    if (!t)
        return false;
    const QByteArray utf8 = value.toUtf8();
    const int index0 = field - 1;
    const bool boolean = t->layout->isBoolean(field);
    if (!boolean && field >= 1 && field <= t->layout->fieldCount) {
        if (const FieldIndex* index = t->indexFor(index0)) {
            const auto it = index->positions.constFind(FieldIndex::keyOf(utf8));
            if (it != index->positions.cend()) {
                for (auto at = std::lower_bound(it->begin(), it->end(), t->cursor); at != it->end(); ++at) {
                    if (t->records[size_t(*at)].fieldEquals(index0, utf8)) {
                        t->cursor = *at;
                        return true;
                    }
                }
            }
            t->cursor = int(t->records.size());
            return false;
        }
    }
    for (size_t i = size_t(t->cursor); i < t->records.size(); ++i) {
        const bool match = boolean ? ((t->records[i].field(index0) == QStringLiteral("1")) ==
                                      (value == QStringLiteral("1")))
                                   : t->records[i].fieldEquals(index0, utf8);
        if (match) {
            t->cursor = int(i);
            return true;
        }
    }
    t->cursor = int(t->records.size());
    return false;
}

bool RecordStore::atEnd() const
{
    return currentRecord() == nullptr;
}

int RecordStore::recordNumber() const
{
    return currentRecord() ? current()->cursor + 1 : 0;
}

QString RecordStore::readField(int field) const
{
    const PackedRecord* r = currentRecord();
    return r ? r->field(field - 1) : QString();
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

void RecordStore::appendRecord(const QStringList& values)
{
    OpenTable* t = current();
    if (!t)
        return;
    const QStringList fields = normalized(*t->layout, values);
    qint64 rowid = 0;
    written(*t, [&] { rowid = m_engine->insert(*t->layout, fields); });
    const bool atEndBefore = size_t(t->cursor) >= t->records.size();
    t->records.emplace_back(rowid, fields, t->layout->fieldCount);
    t->indexAppended(t->records.size() - 1);
    if (atEndBefore)
        t->cursor = int(t->records.size());
    if (inAction())
        m_undo.push_back({UndoEntry::Kind::Append, m_current, int(t->records.size()) - 1, {}});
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
    written(*t, [&] { m_engine->update(*t->layout, r->rowid(), valid); });
    if (inAction())
        m_undo.push_back({UndoEntry::Kind::Modify, m_current, t->cursor, {{t->cursor, *r}}});
    const PackedRecord before = *r;
    t->records[size_t(t->cursor)] = before.withChanges(valid);
    t->indexChanged(size_t(t->cursor), before);
}

void RecordStore::deleteRecord()
{
    OpenTable* t = current();
    if (!t || !currentRecord())
        return;
    if (std::find(t->marked.begin(), t->marked.end(), t->cursor) == t->marked.end())
        t->marked.push_back(t->cursor);
}

void RecordStore::purgeDeleted()
{
    OpenTable* t = current();
    if (!t || t->marked.empty())
        return;
    std::vector<int> indices;
    indices.swap(t->marked);
    removeIndices(*t, std::move(indices));
}

// A file found damaged on the way to a change is refused from then on: its records are no longer
// served from memory either, and opening the table again asks the engine, which refuses it.
void RecordStore::written(const OpenTable& table, const std::function<void()>& write)
{
    try {
        write();
    } catch (const StoreError& e) {
        if (e.kind() == StoreError::Kind::BadFile) {
            const QString alias = table.layout->alias;
            m_open.remove(alias);
            if (m_current == alias)
                makeCurrent(QString());
        }
        throw;
    }
}

void RecordStore::removeIndices(OpenTable& table, std::vector<int> indices)
{
    std::sort(indices.begin(), indices.end());
    std::vector<qint64> rowids;
    rowids.reserve(indices.size());
    for (int i : indices)
        rowids.push_back(table.records[size_t(i)].rowid());
    written(table, [&] { m_engine->remove(*table.layout, rowids); });

    UndoEntry undo{UndoEntry::Kind::Remove, table.layout->alias, 0, {}};
    std::vector<PackedRecord> kept;
    kept.reserve(table.records.size() - indices.size());
    size_t next = 0;
    int removedBeforeCursor = 0;
    for (size_t i = 0; i < table.records.size(); ++i) {
        if (next < indices.size() && size_t(indices[next]) == i) {
            if (int(i) < table.cursor)
                ++removedBeforeCursor;
            if (inAction())
                undo.records.emplace_back(int(i), std::move(table.records[i]));
            ++next;
        } else {
            kept.push_back(std::move(table.records[i]));
        }
    }
    table.records.swap(kept);
    table.indexes.clear();
    // The cursor moves to the record that followed the removed one.
    table.cursor = std::min(int(table.records.size()), table.cursor - removedBeforeCursor);
    if (inAction())
        m_undo.push_back(std::move(undo));
}

double RecordStore::sumWhere(const Expression& expression, const Predicate& condition)
{
    OpenTable* t = current();
    if (!t)
        return 0;
    const QString alias = m_current;
    const std::shared_ptr<OpenTable> keep = m_open.value(alias); // alive while the predicate runs
    const int saved = t->cursor;
    double sum = 0;
    for (size_t i = 0; i < t->records.size(); ++i) {
        t->cursor = int(i);
        if (!condition || condition()) {
            restoreCurrent(alias, t);
            sum += expression();
        }
        restoreCurrent(alias, t);
    }
    t->cursor = saved;
    return sum;
}

int RecordStore::countWhere(const Predicate& condition)
{
    OpenTable* t = current();
    if (!t)
        return 0;
    const QString alias = m_current;
    const std::shared_ptr<OpenTable> keep = m_open.value(alias); // alive while the predicate runs
    const int saved = t->cursor;
    int count = 0;
    for (size_t i = 0; i < t->records.size(); ++i) {
        t->cursor = int(i);
        if (condition())
            ++count;
        restoreCurrent(alias, t);
    }
    t->cursor = saved;
    return count;
}

int RecordStore::deleteWhere(const Predicate& predicate)
{
    OpenTable* t = current();
    if (!t)
        return 0;
    const QString alias = m_current;
    const std::shared_ptr<OpenTable> keep = m_open.value(alias); // alive while the predicate runs
    std::vector<int> indices;
    for (size_t i = 0; i < t->records.size(); ++i) {
        t->cursor = int(i);
        if (predicate())
            indices.push_back(int(i));
        restoreCurrent(alias, t);
    }
    t->cursor = 0;
    t->marked.clear();
    const int n = int(indices.size());
    if (n > 0)
        removeIndices(*t, std::move(indices));
    t->cursor = 0;
    return n;
}

void RecordStore::beginAction()
{
    if (m_actionDepth++ == 0) {
        m_undo.clear();
        try {
            m_engine->begin();
        } catch (...) {
            m_actionDepth = 0;
            throw;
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
    m_undo.clear();
}

void RecordStore::rollbackAction()
{
    if (m_actionDepth == 0)
        return;
    m_actionDepth = 0;
    m_engine->rollback();
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
        auto tableIt = m_open.find(it->alias);
        if (tableIt == m_open.end())
            continue;
        OpenTable& t = **tableIt;
        t.indexes.clear();
        switch (it->kind) {
        case UndoEntry::Kind::Append:
            if (!t.records.empty())
                t.records.pop_back();
            break;
        case UndoEntry::Kind::Modify:
            if (size_t(it->index) < t.records.size())
                t.records[size_t(it->index)] = it->records.front().second;
            break;
        case UndoEntry::Kind::Remove:
            for (auto& [index, record] : it->records)
                t.records.insert(t.records.begin() + std::min<qsizetype>(index, qsizetype(t.records.size())),
                                 std::move(record));
            break;
        }
        t.cursor = std::min(t.cursor, int(t.records.size()));
        t.marked.clear();
    }
    m_undo.clear();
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
        throw StoreError(StoreError::Kind::WriteFailed, QString(), QStringLiteral("操作已撤销，未保存任何更改"));
    m_store.commitAction();
}

} // namespace tw
