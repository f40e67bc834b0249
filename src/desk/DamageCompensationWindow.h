#pragma once

#include "platform/Window.h"

class QLineEdit;

namespace tw {

// Asks for the damage compensation of one return and hands it back in the context's damageAmount.
// Closed by its title bar it leaves damageAmount as it was.
class DamageCompensationWindow : public Window
{
    Q_OBJECT
public:
    explicit DamageCompensationWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void confirm();

    QLineEdit* m_amount = nullptr;
};

} // namespace tw
