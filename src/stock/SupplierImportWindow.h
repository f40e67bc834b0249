#pragma once

#include "platform/Window.h"
#include "stock/core/SupplierList.h"

#include <QPair>

class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace tw {

// A supplier's list into stock: the file, its columns, a preview of every row as it would be
// stored with its problems, and the import of the rows ticked.
class SupplierImportWindow : public Window
{
    Q_OBJECT
public:
    explicit SupplierImportWindow(AppContext& ctx, QWidget* parent = nullptr);

    // Opens a list as the file button does (for a path given from outside).
    void openList(const QString& path);

    // Labels for the copies just stocked in: one barcode per title with its number of copies. They
    // wait for the button "打印本次入库的标签", which asks nothing and opens the label window.
    void offerLabels(const QStringList& barcodes, const QList<qint64>& copies);

private:
    void chooseFile();
    void columnChosen();
    void refreshPreview();
    void updateButton();
    void excludeBad();
    void import();
    QList<int> chosenColumns() const;

    QList<QStringList> m_rows;
    QList<ImportRow> m_preview;
    QLabel* m_file;
    QList<QComboBox*> m_columns;
    QTableView* m_view;
    QStandardItemModel* m_model;
    QPushButton* m_exclude;
    QPushButton* m_import;
    QPushButton* m_labelsButton;
    QList<QPair<QString, int>> m_labels; // of the last import
    bool m_filling = false;
};

} // namespace tw
