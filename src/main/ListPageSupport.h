#pragma once

#include "main/ListPages.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QList>

class QWidget;

namespace tw {

// The icons of the main window's lists (see ListIcon).
QList<QIcon> listIcons();

// SelectTable, OpenTable and, unless a positioned record is taken over, GoFirst.
RecordStore& useTable(AppContext& ctx, const QString& alias, bool goFirst = true);

// A list of a table's records reads the records of the rows it formats together.
RowPrefetcher recordPrefetcher(AppContext& ctx, const QString& alias);
// The count of changes to a table's records that such a list watches.
ChangeCount recordChanges(AppContext& ctx, const QString& alias);

// The shared progress bar and loading label while a list loads. The bar and the label are
// refreshed a few dozen times a second, not per record, so that drawing never dominates a load.
class LoadProgress
{
public:
    explicit LoadProgress(const ListPageHost& host) : m_host(host) {}
    // Shows the bar; a maximum of 0 leaves its position alone.
    void begin(int maximum = 0);
    // Record `counter` of `total` is being loaded: "<prefix><counter>/<total>" in the label.
    void step(int counter, int total, const QString& prefix);
    // Empties the label and hides the bar.
    void end();

private:
    ListPageHost m_host;
    QElapsedTimer m_sinceRefresh;
};

} // namespace tw
