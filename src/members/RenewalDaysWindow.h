#pragma once

#include "platform/Window.h"

#include <QPointer>

class QComboBox;
class QLineEdit;

namespace tw {

class MemberCardWindow;

// "续费天数": extends the card of the member a member card window shows and takes the fee off the
// card's balance. It reads and updates that window's boxes.
class RenewalDaysWindow : public Window
{
    Q_OBJECT
public:
    RenewalDaysWindow(AppContext& ctx, MemberCardWindow* card);

private:
    void confirm();

    QPointer<MemberCardWindow> m_card;
    QComboBox* m_days = nullptr;
    QLineEdit* m_amount = nullptr;
};

} // namespace tw
