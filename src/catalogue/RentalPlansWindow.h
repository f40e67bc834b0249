#pragma once

#include "platform/Window.h"

namespace tw {

class ListView;

// The card types (rental plans) with their prices and limits.
class RentalPlansWindow : public Window
{
    Q_OBJECT
public:
    explicit RentalPlansWindow(AppContext& ctx, QWidget* parent = nullptr);

    void fillList();

private:
    void addPlan();
    void editPlan(bool fromDoubleClick);
    void deletePlan();

    ListView* m_list;
};

} // namespace tw
