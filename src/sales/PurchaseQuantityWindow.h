#pragma once

#include "platform/Window.h"

class QComboBox;

namespace tw {

// "购买数量": asks how many of the goods are bought. Enter with a whole number of one or more hands
// it back in the context's purchaseQuantity and closes; anything else is refused naming the field,
// the window staying open. Closing without that leaves it at "0".
class PurchaseQuantityWindow : public Window
{
    Q_OBJECT
public:
    explicit PurchaseQuantityWindow(AppContext& ctx, QWidget* parent = nullptr);
    // Starts from this quantity instead of 1 (changing a line of the basket).
    void setQuantity(qint64 quantity);

private:
    void confirm();

    QComboBox* m_quantity;
};

} // namespace tw
