#pragma once

#include "catalogue/CatalogueCommon.h"
#include "catalogue/core/Catalogue.h"
#include "platform/Window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tw {

class ComboBox;

// Stock-in of new titles ("新增") and editing of the title the opener positioned ("修改").
class BookStockInWindow : public Window
{
    Q_OBJECT
public:
    explicit BookStockInWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    bool isEditMode() const { return m_editing; }
    void loadEditedBook();
    void fillFromTable(ComboBox* combo, const QString& alias);
    void typeChosen(int index);
    void typeLinkPressed();
    void shelfLinkPressed();
    void unlockCombo(ComboBox* combo);
    BookForm form() const;
    void save();
    void saveNew();
    void saveEdit();
    void remove();
    // Keeps the choice of "入库后打印标签" in the shop's settings.
    void labelsToggled(bool on);

    QLineEdit* m_name;
    QLineEdit* m_code;
    QLineEdit* m_barcode;
    ComboBox* m_type;
    QLabel* m_typeLink;
    QLineEdit* m_stock;
    QLineEdit* m_dailyRent;
    QLineEdit* m_purchasePrice;
    QLineEdit* m_salePrice;
    ComboBox* m_shelf;
    QLabel* m_shelfLink;
    QPlainTextEdit* m_remark;
    QPlainTextEdit* m_borrowers;
    QPushButton* m_save;
    QPushButton* m_delete;
    QCheckBox* m_labels;
    // The mode the window was opened in; another window may set the mode variable meanwhile.
    bool m_editing;
    PositionedRecord m_edited;
    NumberBoxes m_numbers;
};

} // namespace tw
