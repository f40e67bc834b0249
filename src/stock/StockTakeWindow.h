#pragma once

#include "platform/Window.h"
#include "stock/core/StockTake.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace tw {

class ScanLine;

// A count of the copies on the shelves: scans (or a batch scanner's file) against the stock,
// the result per title, and the stock set to the count.
class StockTakeWindow : public Window
{
    Q_OBJECT
public:
    explicit StockTakeWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void startOrResume();
    void scanned();
    void loadFile();
    void showResult();
    void adjust();
    void exportList();
    void printList();
    void drop();
    AuditStamp stamp();

    qint64 m_count = 0;
    bool m_allTitles = false; // the result: every title; the running count: the titles scanned
    StockTakeResult m_result;
    QLineEdit* m_scan;
    ScanLine* m_scanLine;
    QTableView* m_view;
    QStandardItemModel* m_model;
    QListWidget* m_unknown;
    QPushButton* m_adjust;
    QCheckBox* m_zeroUncounted; // the whole shop was counted: titles not counted go to 0
};

} // namespace tw
