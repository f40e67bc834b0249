/*
 * Holds a flat table whose rows are either stored texts or keys formatted on demand. Rows live in
 * m_slots bottom first: row 0 is the last slot, so inserting at the top is a push_back. Keyed rows
 * are turned into ListRows by the formatter given to insertKeysAtTop, optionally read in blocks by
 * the prefetcher, and kept in m_formatted until the change counter moves. noticeChanges detects
 * that move and recheck reports it to views. Each row's check state lives in its slot, not in the
 * cache, so clearing the cache never loses it.
 */
#include "platform/ListModel.h"

#include <algorithm>

namespace tw {

ListModel::ListModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent), m_titles(titles)
{
}

void ListModel::setNumberColumn(int column, const QString& prefix, const QString& suffix)
{
    // The title comes from m_titles, and is empty when the column is outside it.
    m_numberColumns.insert(column, SheetColumn{m_titles.value(column), true, prefix, suffix});
}

SheetColumn ListModel::sheetColumn(int column) const
{
    // Columns never passed to setNumberColumn get a SheetColumn carrying just their title.
    return m_numberColumns.value(column, SheetColumn{m_titles.value(column)});
}

// Each break becomes ↵, with a CR LF pair counting as one: "a\r\nb\nc" gives "a↵b↵c". data
// compares the result with the text to decide on a tooltip.
QString ListModel::oneLine(const QString& text)
{
    const auto isBreak = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    // Most cells have no break, so the common case returns the text without building a new string.
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isBreak(c)) {
            shown += c;
            continue;
        }
        // A CR followed by an LF is one break, so the LF is skipped.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        shown += QChar(0x21B5); // ↵
    }
    return shown;
}

// Only the root has children, which makes the model a flat table.
int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

// Gives the stored row for a plain slot, otherwise the cached or newly formatted row for its key.
// For keyed rows the reference points into m_formatted, so callers use it before anything clears
// that cache.
const ListRow& ListModel::shown(int r) const
{
    const Slot& slot = slotAt(r);
    if (!slot.lazy())
        return slot.row;
    // A moved change counter empties the cache first, so stale text is not returned.
    noticeChanges();
    if (ListRow* cached = m_formatted.object(slot.key))
        return *cached;
    if (m_prefetcher && m_formatter) {
        // A list is drawn and written out from the top down: the rows just below that are not
        // formatted yet are read with this one and formatted now.
        constexpr int block = 128;
        std::vector<qint64> keys{slot.key};
        // Example: for r = 10, the keys of rows 11 to 138 that are keyed and not yet cached join
        // row 10's key, and all go to the prefetcher in one call.
        for (int i = r + 1; i < count() && i <= r + block; ++i) {
            const Slot& below = slotAt(i);
            if (below.lazy() && !m_formatted.contains(below.key))
                keys.push_back(below.key);
        }
        m_prefetcher(keys);
        // Index 0 is row r itself; it is formatted below, which also covers the case with no
        // prefetcher.
        for (size_t i = 1; i < keys.size(); ++i)
            m_formatted.insert(keys[i], new ListRow(m_formatter(keys[i])));
    }
    // Without a formatter the row is empty.
    auto* formatted = new ListRow(m_formatter ? m_formatter(slot.key) : ListRow{});
    m_formatted.insert(slot.key, formatted);
    return *formatted;
}

// When the counter differs from the last value seen, records it and drops every formatted row.
// Returns whether it did, and always false with no counter.
bool ListModel::noticeChanges() const
{
    if (!m_changes)
        return false;
    const quint64 now = m_changes();
    if (now == m_seenChanges)
        return false;
    m_seenChanges = now;
    m_formatted.clear();
    return true;
}

void ListModel::recheck()
{
    // An empty model has no index range to report.
    if (m_slots.empty() || !noticeChanges())
        return;
    // Any cell may have new text, so the whole table is reported.
    Q_EMIT dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

// A row showing "已删除", without an icon and unchecked.
ListRow ListModel::goneRow()
{
    return ListRow{{QStringLiteral("已删除")}, -1, false};
}

ListRow ListModel::row(int r) const
{
    if (r < 0 || r >= count())
        return {};
    ListRow out = shown(r);
    // The check state comes from the slot, since the formatted copy does not carry it.
    out.checked = slotAt(r).row.checked;
    return out;
}

// Gives -1 for rows outside the table and for rows stored as text.
qint64 ListModel::keyOf(int r) const
{
    return r < 0 || r >= count() ? -1 : slotAt(r).key;
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || index.column() >= m_titles.size())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const ListRow& r = shown(index.row());
        return index.column() < r.cells.size() ? r.cells.at(index.column()) : QString();
    }
    case Qt::ToolTipRole: {
        const ListRow& r = shown(index.row());
        const QString text = index.column() < r.cells.size() ? r.cells.at(index.column()) : QString();
        // A tooltip appears only when the text has a line break, and then holds the whole text.
        if (oneLine(text) != text)
            return text;
        return {};
    }
    case Qt::DecorationRole: {
        if (index.column() != 0)
            return {};
        const ListRow& r = shown(index.row());
        // An icon index outside m_icons, such as -1, shows no icon.
        if (r.icon >= 0 && r.icon < m_icons.size())
            return m_icons.at(r.icon);
        return {};
    }
    case Qt::CheckStateRole:
        if (m_checkable && index.column() == 0)
            return slotAt(index.row()).row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_checkable && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_checkable || role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 ||
        index.row() >= count())
        return false;
    // Any value other than Qt::Checked, PartiallyChecked included, unchecks the row.
    const bool checked = value.toInt() == Qt::Checked;
    const int r = index.row();
    // Setting the state the row already has succeeds without any signal.
    if (slotAt(r).row.checked == checked)
        return true;
    slotAt(r).row.checked = checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    // checkToggled goes out only for changes made here; setChecked sends dataChanged alone.
    Q_EMIT checkToggled(r, checked);
    return true;
}

QString ListModel::cell(int r, int c) const
{
    if (r < 0 || r >= count())
        return {};
    // Reading a cell formats a keyed row if needed.
    const ListRow& row = shown(r);
    if (c < 0 || c >= row.cells.size())
        return {};
    return row.cells.at(c);
}

void ListModel::setCell(int r, int c, const QString& text)
{
    // Columns are bounded by the titles, not by the row's current cells, which are padded below.
    if (r < 0 || r >= count() || c < 0 || c >= m_titles.size())
        return;
    Slot& slot = slotAt(r);
    if (slot.lazy()) {
        // The row keeps its texts from now on.
        const bool checked = slot.row.checked;
        // The formatted texts are copied into the slot with its check state kept, and the cached
        // copy is dropped because the slot now holds them.
        slot.row = shown(r);
        slot.row.checked = checked;
        m_formatted.remove(slot.key);
    }
    QStringList& cells = slot.row.cells;
    // Example: setting column 3 of a row with one cell adds two empty cells before it.
    while (cells.size() <= c)
        cells << QString();
    cells[c] = text;
    Q_EMIT dataChanged(index(r, c), index(r, c), {Qt::DisplayRole});
}

bool ListModel::isChecked(int r) const
{
    return r >= 0 && r < count() && slotAt(r).row.checked;
}

void ListModel::setChecked(int r, bool checked)
{
    if (r < 0 || r >= count() || slotAt(r).row.checked == checked)
        return;
    slotAt(r).row.checked = checked;
    Q_EMIT dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
}

// Drops the key functions and the cache even when there are no rows; the reset signals go out only
// when rows existed.
void ListModel::clear()
{
    m_formatted.clear();
    m_formatter = {};
    m_prefetcher = {};
    m_changes = {};
    if (m_slots.empty())
        return;
    beginResetModel();
    m_slots.clear();
    m_slots.shrink_to_fit();
    endResetModel();
}

void ListModel::insertAtTop(const ListRow& row)
{
    beginInsertRows(QModelIndex(), 0, 0);
    // The last slot is row 0, so the new row appears above the others.
    m_slots.push_back(Slot{row, -1});
    endInsertRows();
}

void ListModel::insertAtTop(const QStringList& cells, int icon)
{
    insertAtTop(ListRow{cells, icon, false});
}

// Rows keep their given order: they are pushed last first, so rows[0] ends in the last slot, which
// is row 0. The key functions and cache go too.
void ListModel::setRows(QList<ListRow> rows)
{
    beginResetModel();
    m_formatted.clear();
    m_formatter = {};
    m_prefetcher = {};
    m_changes = {};
    m_slots.clear();
    m_slots.reserve(size_t(rows.size()));
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_slots.push_back(Slot{std::move(*it), -1});
    endResetModel();
}

// Example: a batch [a, b, c] over an existing row x stores x, a, b, c and shows c, b, a, x, with
// the last record on top.
void ListModel::insertBatchAtTop(const QList<ListRow>& batchInRecordOrder)
{
    if (batchInRecordOrder.isEmpty())
        return;
    const int n = int(batchInRecordOrder.size());
    beginInsertRows(QModelIndex(), 0, n - 1);
    m_slots.reserve(m_slots.size() + size_t(n));
    for (const ListRow& row : batchInRecordOrder)
        m_slots.push_back(Slot{row, -1});
    endInsertRows();
}

void ListModel::insertKeysAtTop(const std::vector<qint64>& keysInRecordOrder, RowFormatter formatter,
                                RowPrefetcher prefetcher, ChangeCount changes)
{
    // The new functions serve every keyed row, old and new, and the cache is emptied; they are set
    // even when no keys come.
    m_formatter = std::move(formatter);
    m_prefetcher = std::move(prefetcher);
    m_changes = std::move(changes);
    // The current count is recorded so that the first noticeChanges does not clear the fresh cache
    // at once.
    m_seenChanges = m_changes ? m_changes() : 0;
    m_formatted.clear();
    if (keysInRecordOrder.empty())
        return;
    const int n = int(keysInRecordOrder.size());
    beginInsertRows(QModelIndex(), 0, n - 1);
    m_slots.reserve(m_slots.size() + size_t(n));
    for (qint64 key : keysInRecordOrder)
        m_slots.push_back(Slot{ListRow{}, key});
    endInsertRows();
}

void ListModel::removeRowAt(int r)
{
    if (r < 0 || r >= count())
        return;
    beginRemoveRows(QModelIndex(), r, r);
    // Row r is counted from the end of the slots: with 5 slots, row 0 is slot 4 and row 4 is slot
    // 0.
    const size_t at = m_slots.size() - 1 - size_t(r);
    // Only keyed slots can have a cache entry.
    if (m_slots[at].key >= 0)
        m_formatted.remove(m_slots[at].key);
    m_slots.erase(m_slots.begin() + qsizetype(at));
    endRemoveRows();
}

} // namespace tw
