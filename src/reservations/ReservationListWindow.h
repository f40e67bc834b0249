#pragma once

#include "platform/Window.h"

#include <QList>

class QLineEdit;

namespace tw {

class ListView;

// 预约列表: every reservation, newest first, with its state; a waiting or held one may be cancelled.
// Above the list a reservation is added for a book (barcode or title) and a member (ID number or
// name), also of a title the rent window does not offer. Below the list the days a returned copy is
// held (set.ini or the server's settings).
class ReservationListWindow : public Window
{
    Q_OBJECT
public:
    explicit ReservationListWindow(AppContext& ctx, QWidget* parent = nullptr);

    void reload();

private:
    void cancelSelected();
    void addReservation();
    void saveHoldDays();

    ListView* m_list = nullptr;
    QLineEdit* m_holdDays = nullptr;
    QLineEdit* m_book = nullptr;
    QLineEdit* m_member = nullptr;
    QList<qint64> m_keys;
    QList<bool> m_open;
};

} // namespace tw
