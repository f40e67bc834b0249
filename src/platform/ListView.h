#pragma once

#include "platform/ListModel.h"

#include <QTreeView>

namespace tw {

// A report-style list over a ListModel: whole-row selection, fixed row height, no per-row sizing,
// so that 100,000 rows stay instant.
class ListView : public QTreeView
{
    Q_OBJECT
public:
    ListView(const QString& objectName, const QStringList& titles, QWidget* parent = nullptr);

    ListModel* listModel() const { return m_model; }
    // The selected row, -1 when none.
    int selectedRow() const;
    void setColumnWidths(const QList<int>& widths);

Q_SIGNALS:
    // Double-click anywhere on the list (row is -1 when not on a row).
    void rowDoubleClicked(int row);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ListModel* m_model;
};

} // namespace tw
