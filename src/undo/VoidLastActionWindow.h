#pragma once

#include "platform/Window.h"

class QLabel;
class QPushButton;

namespace tw {

// "撤销上一笔": shows the counter's last rental, return, sale or top-up, and voids it after a
// confirmation, or says why it cannot be voided.
class VoidLastActionWindow : public Window
{
    Q_OBJECT
public:
    explicit VoidLastActionWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void showAction();
    void voidAction();

    QLabel* m_description = nullptr;
    QLabel* m_refusal = nullptr;
    QPushButton* m_void = nullptr;
};

} // namespace tw
