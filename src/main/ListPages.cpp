/*
 * Lays out a list page, with search controls at their design places that can grow and a list
 * filling the space below, and creates the three real pages. refresh runs the same reload with the
 * refreshing flag set.
 */
#include "main/ListPages.h"

#include <QScopedValueRollback>

#include "main/BookListPage.h"
#include "main/MemberListPage.h"
#include "main/RentalListPage.h"

#include <QResizeEvent>

namespace tw {

namespace {
constexpr int margin = 4;
constexpr int designListTop = 56;
} // namespace

void ListPage::refresh()
{
    // The rollback puts the previous flag back when reload returns or throws.
    const QScopedValueRollback<bool> quiet(m_refreshing, true);
    reload();
}

void ListPage::addToSearchRow(QWidget* control, const QRect& design)
{
    m_searchRow.append({control, design});
    control->setGeometry(design);
}

void ListPage::placeSearchRow()
{
    int right = 0;
    int bottom = 0;
    for (const auto& [control, design] : std::as_const(m_searchRow)) {
        const QSize hint = control->sizeHint();
        const int width = qMax(design.width(), hint.width());
        const int height = qMax(design.height(), hint.height());
        // Example: a first control at x 10 that grows to width 120 ends at 130, so a next control
        // designed at x 100 moves to 134.
        const int x = right > 0 ? qMax(design.x(), right + margin) : design.x();
        // Each control stays centred on its design row, but never above the page's top edge.
        const int y = qMax(0, design.center().y() - height / 2);
        control->setGeometry(x, y, width, height);
        right = x + width;
        bottom = qMax(bottom, y + height);
    }
    // The list keeps its design top of 56 unless the row has grown taller; then it starts 4 below
    // the row.
    m_listTop = qMax(designListTop, bottom + margin);
    placeList();
}

void ListPage::placeList()
{
    if (ListView* list = listView())
        list->setGeometry(margin, m_listTop, qMax(0, width() - 2 * margin),
                          qMax(0, height() - m_listTop - margin));
}

void ListPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeList();
}

void ListPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font or style change alters the size hints, so the row and the list are placed again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeSearchRow();
}

ListPage* createMemberListPage(const ListPageHost& host, QWidget* parent)
{
    return new MemberListPage(host, parent);
}

ListPage* createRentalListPage(const ListPageHost& host, QWidget* parent)
{
    return new RentalListPage(host, parent);
}

ListPage* createBookListPage(const ListPageHost& host, QWidget* parent)
{
    return new BookListPage(host, parent);
}

} // namespace tw
