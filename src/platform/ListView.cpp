#include "platform/ListView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace tw {

namespace {

// Draws every cell on one line: a line break shows as a visible mark, so that a remark of several
// lines neither makes its row (and, with uniform row heights, every row) taller nor hides its
// further lines. A cell whose text does not show whole tells it in its tooltip.
class OneLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event && view && index.isValid() && event->type() == QEvent::ToolTip &&
            !index.data(Qt::ToolTipRole).isValid()) {
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            if (!opt.text.isEmpty() && sizeHint(option, index).width() > option.rect.width()) {
                QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                                   option.rect);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = ListModel::oneLine(option->text);
    }
};

} // namespace

ListView::ListView(const QString& objectName, const QStringList& titles, QWidget* parent)
    : QTreeView(parent), m_model(new ListModel(titles, this))
{
    setObjectName(objectName);
    setModel(m_model);
    setItemDelegate(new OneLineDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultSectionSize(90);
}

int ListView::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty())
        return rows.first().row();
    return -1;
}

void ListView::setColumnWidths(const QList<int>& widths)
{
    m_designed = widths;
    fitColumnsIntoView();
}

int ListView::leastWidthOf(int column) const
{
    const int designed = m_designed.value(column, header()->defaultSectionSize());
    int least = (designed * 6 + 9) / 10;
    const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int margin = header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    least = qMax(least, header()->fontMetrics().horizontalAdvance(title) + 4 * margin);
    for (const auto& [fitted, texts] : m_fittedColumns) {
        if (fitted != column)
            continue;
        for (const QString& text : texts)
            least = qMax(least, cellWidthFor(column, text));
    }
    return qMin(least, designed);
}

void ListView::fitColumnsIntoView()
{
    const int columns = m_model->columnCount();
    QList<int> designed;
    int total = 0;
    for (int c = 0; c < columns; ++c) {
        designed.append(m_designed.value(c, header()->defaultSectionSize()));
        total += designed.last();
    }
    const int room = viewport()->width();
    int over = total - room;
    QList<int> spare;
    int allSpare = 0;
    for (int c = 0; c < columns; ++c) {
        spare.append(over > 0 ? designed.at(c) - leastWidthOf(c) : 0);
        allSpare += spare.last();
    }
    over = qMin(over, allSpare);
    // Each column gives up its share of what is over, rounded up, until all of it is given up.
    for (int c = 0; c < columns; ++c) {
        int given = 0;
        if (over > 0 && allSpare > 0) {
            given = qMin(spare.at(c), int((qint64(over) * spare.at(c) + allSpare - 1) / allSpare));
            given = qMin(given, over);
            over -= given;
            allSpare -= spare.at(c);
        }
        if (columnWidth(c) != designed.at(c) - given)
            setColumnWidth(c, designed.at(c) - given);
    }
}

int ListView::cellWidthFor(int column, const QString& text) const
{
    // The option a row's cell gets from the delegate, with the icon and the check box the column
    // may show: the style then measures it exactly as it lays the cell out when painting.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    if (column == 0 && m_model->hasIcons()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = m_model->icons().constFirst();
    }
    if (column == 0 && m_model->isCheckable()) {
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = Qt::Checked;
    }
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
}

void ListView::widenToShow(int column, const QStringList& texts)
{
    while (m_designed.size() <= column)
        m_designed.append(header()->defaultSectionSize());
    int width = m_designed.at(column);
    for (const QString& text : texts)
        width = qMax(width, cellWidthFor(column, text));
    m_designed[column] = width;
    fitColumnsIntoView();
}

void ListView::fitColumnToTexts(int column, const QStringList& texts)
{
    widenToShow(column, texts);
    for (auto& fitted : m_fittedColumns) {
        if (fitted.first == column) {
            fitted.second = texts;
            return;
        }
    }
    m_fittedColumns.append({column, texts});
}

void ListView::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    // Back from a window that changed or removed records: the rows shown are looked at again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_model->recheck();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (const auto& [column, texts] : std::as_const(m_fittedColumns))
            widenToShow(column, texts);
    }
}

void ListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    fitColumnsIntoView();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    Q_EMIT rowDoubleClicked(index.isValid() ? index.row() : -1);
}

} // namespace tw
