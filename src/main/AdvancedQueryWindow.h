#pragma once

#include "platform/Window.h"

#include <QPointer>

class QDateEdit;

namespace tw {

class RentalListPage;

// "高级查询": lists the rentals of a date range in the main window's rental list, and removes the
// returned rentals of a range for good.
class AdvancedQueryWindow : public Window
{
    Q_OBJECT
public:
    // The range listing goes to `rentals` (the main window's query page); the window is opened
    // without an owner.
    AdvancedQueryWindow(AppContext& ctx, RentalListPage* rentals);

private:
    void query();
    void purgeReturned();

    QPointer<RentalListPage> m_rentals;
    QDateEdit* m_from; // 日期框1
    QDateEdit* m_to;   // 日期框2
};

} // namespace tw
