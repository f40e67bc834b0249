#pragma once

#include "catalogue/CatalogueCommon.h"
#include "catalogue/core/Catalogue.h"
#include "platform/Window.h"

class QCheckBox;
class QLineEdit;

namespace tw {

// Adds a card type, or edits the one its opener positioned ("修改").
class NewRentalPlanWindow : public Window
{
    Q_OBJECT
public:
    explicit NewRentalPlanWindow(AppContext& ctx, QWidget* parent = nullptr);

Q_SIGNALS:
    // A card type was written; the list shows it after a refill.
    void saved();

private:
    RentalPlanForm form() const;
    void save();

    QLineEdit* m_name;
    QLineEdit* m_prepaid;
    QLineEdit* m_deposit;
    QLineEdit* m_days;
    QLineEdit* m_maxBooks;
    QLineEdit* m_maxValue;
    QLineEdit* m_discount;
    QCheckBox* m_dailyRent;
    bool m_editing; // the mode the window was opened in
    PositionedRecord m_edited;
    NumberBoxes m_numbers;
};

} // namespace tw
