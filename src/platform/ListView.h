#pragma once

#include "platform/ListModel.h"

#include <QList>
#include <QTreeView>
#include <utility>

namespace tw {

// A report-style list over a ListModel: whole-row selection, rows one line high whatever their
// texts hold, no per-row sizing, so that 100,000 rows stay instant.
class ListView : public QTreeView
{
    Q_OBJECT
public:
    ListView(const QString& objectName, const QStringList& titles, QWidget* parent = nullptr);

    ListModel* listModel() const { return m_model; }
    // The selected row, -1 when none.
    int selectedRow() const;
    // The columns' designed widths. When they are wider together than the view, each column gives
    // up part of its room beyond what its title and fitted texts need (it keeps at least 60% of its
    // designed width), in proportion, so that every column shows where that is enough; the view
    // scrolls only for what is left. Wider views get the designed widths back.
    void setColumnWidths(const QList<int>& widths);
    // Widens the column (never narrows it) so that each of the texts shows whole in a cell of it,
    // with the row's check box and icon where the column has them, in the view's font. The column
    // is widened again when the font changes, and never gives up room those texts need.
    void fitColumnToTexts(int column, const QStringList& texts);
    // The width a cell of the column needs to show the text whole.
    int cellWidthFor(int column, const QString& text) const;

Q_SIGNALS:
    // Double-click anywhere on the list (row is -1 when not on a row).
    void rowDoubleClicked(int row);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void widenToShow(int column, const QStringList& texts);
    // Sets the columns from their designed widths for the view's present width.
    void fitColumnsIntoView();
    // The least width a column is narrowed to: its title's and its fitted texts' needs, or 60% of
    // its designed width when that is more.
    int leastWidthOf(int column) const;

    QList<int> m_designed;

    ListModel* m_model;
    QList<std::pair<int, QStringList>> m_fittedColumns;
};

} // namespace tw
