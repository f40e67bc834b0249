#include "platform/ListModel.h"

#include <algorithm>

namespace tw {

ListModel::ListModel(const QStringList& titles, QObject* parent) : QAbstractTableModel(parent), m_titles(titles) {}

QString ListModel::oneLine(const QString& text)
{
    const auto isBreak = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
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
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        shown += QChar(0x21B5); // ↵
    }
    return shown;
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_titles.size())
        return {};
    const ListRow& r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() < r.cells.size() ? r.cells.at(index.column()) : QString();
    case Qt::ToolTipRole: {
        const QString text = index.column() < r.cells.size() ? r.cells.at(index.column()) : QString();
        if (oneLine(text) != text)
            return text;
        return {};
    }
    case Qt::DecorationRole:
        if (index.column() == 0 && r.icon >= 0 && r.icon < m_icons.size())
            return m_icons.at(r.icon);
        return {};
    case Qt::CheckStateRole:
        if (m_checkable && index.column() == 0)
            return r.checked ? Qt::Checked : Qt::Unchecked;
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
        index.row() >= m_rows.size())
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    const int r = index.row();
    if (m_rows[r].checked == checked)
        return true;
    m_rows[r].checked = checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT checkToggled(r, checked);
    return true;
}

QString ListModel::cell(int r, int c) const
{
    if (r < 0 || r >= m_rows.size() || c < 0 || c >= m_rows.at(r).cells.size())
        return {};
    return m_rows.at(r).cells.at(c);
}

void ListModel::setCell(int r, int c, const QString& text)
{
    if (r < 0 || r >= m_rows.size() || c < 0 || c >= m_titles.size())
        return;
    QStringList& cells = m_rows[r].cells;
    while (cells.size() <= c)
        cells << QString();
    cells[c] = text;
    Q_EMIT dataChanged(index(r, c), index(r, c), {Qt::DisplayRole});
}

bool ListModel::isChecked(int r) const
{
    return r >= 0 && r < m_rows.size() && m_rows.at(r).checked;
}

void ListModel::setChecked(int r, bool checked)
{
    if (r < 0 || r >= m_rows.size() || m_rows.at(r).checked == checked)
        return;
    m_rows[r].checked = checked;
    Q_EMIT dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
}

void ListModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void ListModel::insertAtTop(const ListRow& row)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.prepend(row);
    endInsertRows();
}

void ListModel::insertAtTop(const QStringList& cells, int icon)
{
    insertAtTop(ListRow{cells, icon, false});
}

void ListModel::setRows(QList<ListRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ListModel::insertBatchAtTop(const QList<ListRow>& batchInRecordOrder)
{
    if (batchInRecordOrder.isEmpty())
        return;
    const int n = int(batchInRecordOrder.size());
    beginInsertRows(QModelIndex(), 0, n - 1);
    QList<ListRow> rows;
    rows.reserve(n + m_rows.size());
    for (int i = n - 1; i >= 0; --i)
        rows.append(batchInRecordOrder.at(i));
    rows.append(m_rows);
    m_rows = std::move(rows);
    endInsertRows();
}

void ListModel::removeRowAt(int r)
{
    if (r < 0 || r >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), r, r);
    m_rows.removeAt(r);
    endRemoveRows();
}

} // namespace tw
