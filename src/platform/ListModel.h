#pragma once

#include "platform/core/XlsxWriter.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <functional>
#include <vector>

namespace tw {

// One row of a list: its cell texts, an icon (index into the model's icons, -1 none) and, on the
// lists that have them, its check box.
struct ListRow
{
    QStringList cells;
    int icon = -1;
    bool checked = false;
};

// Formats the row of one record, given its key in its table.
using RowFormatter = std::function<ListRow(qint64 key)>;
// Told the keys of the rows about to be formatted, so that their records can be read together.
using RowPrefetcher = std::function<void(const std::vector<qint64>& keys)>;
// A count that moves whenever the records behind the rows may format otherwise (changed or
// removed): the rows formatted before are formatted again.
using ChangeCount = std::function<quint64()>;

// The model behind every list view: it holds the rows, not one widget per cell. Lists show the
// newest record on top, so windows insert at the top; a row goes on top in constant time.
// A long list holds only record keys and formats a row when it is drawn or asked for (a few
// thousand formatted rows are kept), so that a reload costs a key a record.
// A cell's display text is its text as stored; a text of several lines is also its tooltip, since
// the list shows every row on one line.
class ListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ListModel(const QStringList& titles, QObject* parent = nullptr);

    void setCheckable(bool on) { m_checkable = on; }
    bool isCheckable() const { return m_checkable; }
    void setIcons(const QList<QIcon>& icons) { m_icons = icons; }
    bool hasIcons() const { return !m_icons.isEmpty(); }
    const QList<QIcon>& icons() const { return m_icons; }

    // The text as a list shows it, on one line: each line break becomes a visible mark.
    static QString oneLine(const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Changing the check state here is a click on the row's box: checkToggled follows.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    QStringList titles() const { return m_titles; }
    // Declares a column of money, a count or points, whose cells read as a number between the prefix
    // and the suffix ("￥", "本"): an export writes them as numbers (SheetColumn). Columns are text
    // unless declared, so that ID numbers, barcodes and phone numbers stay text.
    void setNumberColumn(int column, const QString& prefix = QString(), const QString& suffix = QString());
    // The column as an export writes it.
    SheetColumn sheetColumn(int column) const;
    int count() const { return int(m_slots.size()); }
    // The row as shown (formatted now if it is a record's key).
    ListRow row(int r) const;
    // The key of a row put in by insertKeysAtTop; -1 for other rows.
    qint64 keyOf(int r) const;
    QString cell(int r, int c) const;
    void setCell(int r, int c, const QString& text);
    bool isChecked(int r) const;
    // Sets the box from code: not a click, no checkToggled.
    void setChecked(int r, bool checked);

    void clear();
    // Inserts one row at index 0; it becomes the top row.
    void insertAtTop(const ListRow& row);
    void insertAtTop(const QStringList& cells, int icon = -1);
    // Replaces all rows at once (one reset, for big lists).
    void setRows(QList<ListRow> rows);
    // Puts a batch above the current rows, the last of the batch on top: the same order as
    // inserting each at the top in turn, with one notification.
    void insertBatchAtTop(const QList<ListRow>& batchInRecordOrder);
    // The same for rows given by record keys, formatted by `formatter` when drawn. The formatter
    // serves every keyed row of the list until the list is cleared; with a prefetcher, rows are
    // formatted a block at a time, the block's keys told to the prefetcher first.
    // With `changes`, the formatted rows are dropped when it moves.
    void insertKeysAtTop(const std::vector<qint64>& keysInRecordOrder, RowFormatter formatter,
                         RowPrefetcher prefetcher = {}, ChangeCount changes = {});
    void removeRowAt(int r);
    // Looks whether the records behind the keyed rows changed since their rows were formatted, and
    // if so has every row drawn again. The views call it when their window becomes active again.
    void recheck();

    // The row of a record that is gone: it shows as such, and opens nothing.
    static ListRow goneRow();

Q_SIGNALS:
    void checkToggled(int row, bool checked);

private:
    // A row: its texts, or the key of a record whose texts are formatted on demand (key >= 0 and
    // no texts). The check box is the row's own either way.
    struct Slot
    {
        ListRow row;
        qint64 key = -1;
        bool lazy() const { return key >= 0 && row.cells.isEmpty(); }
    };
    // Rows are kept bottom first: display row r is m_slots[count - 1 - r].
    const Slot& slotAt(int r) const { return m_slots[m_slots.size() - 1 - size_t(r)]; }
    Slot& slotAt(int r) { return m_slots[m_slots.size() - 1 - size_t(r)]; }
    const ListRow& shown(int r) const;
    // Drops the formatted rows when the change count moved; true when it did.
    bool noticeChanges() const;

    QStringList m_titles;
    QHash<int, SheetColumn> m_numberColumns;
    std::vector<Slot> m_slots;
    RowFormatter m_formatter;
    RowPrefetcher m_prefetcher;
    ChangeCount m_changes;
    mutable quint64 m_seenChanges = 0;
    mutable QCache<qint64, ListRow> m_formatted{4096};
    QList<QIcon> m_icons;
    bool m_checkable = false;
};

} // namespace tw
