#pragma once

#include "catalogue/CatalogueCommon.h"
#include "platform/Window.h"

class QLineEdit;

namespace tw {

class ComboBox;

// Adds the daily rent of a book type, or edits the one its opener positioned ("修改").
class NewRentSettingWindow : public Window
{
    Q_OBJECT
public:
    explicit NewRentSettingWindow(AppContext& ctx, QWidget* parent = nullptr);

Q_SIGNALS:
    // A rent was written; the list shows it after a refill.
    void saved();

private:
    bool isEditMode() const { return m_editing; }
    void fillTypes();
    void save();

    ComboBox* m_type;
    QLineEdit* m_rent;
    QLineEdit* m_note;
    bool m_editing; // the mode the window was opened in
    PositionedRecord m_edited;
    NumberBoxes m_numbers;
};

} // namespace tw
