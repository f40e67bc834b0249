#pragma once

#include "platform/Window.h"

class QComboBox;

namespace tw {

// "购买数量": asks how many of the goods are bought. Enter with a quantity of one or more hands it
// back in the context's purchaseQuantity and closes; closing without that leaves it at "0".
class PurchaseQuantityWindow : public Window
{
    Q_OBJECT
public:
    explicit PurchaseQuantityWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void confirm();

    QComboBox* m_quantity;
};

} // namespace tw
