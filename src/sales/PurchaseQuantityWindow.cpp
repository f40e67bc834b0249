/*
 * Asks for a purchase quantity in an editable box prefilled with 1 to 10. Enter runs confirm,
 * which refuses anything but a whole number above zero. Otherwise it stores the quantity as text
 * in the context and accepts the window.
 */
#include "sales/PurchaseQuantityWindow.h"

#include "platform/Boxes.h"
#include "platform/Platform.h"
#include "sales/core/Sale.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace tw {

PurchaseQuantityWindow::PurchaseQuantityWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("PurchaseQuantityWindow"), QStringLiteral("购买数量"), parent),
      m_quantity(new QComboBox(this))
{
    m_quantity->setObjectName(QStringLiteral("组合框1"));
    m_quantity->setEditable(true);
    // Typed quantities are not added to the box's list.
    m_quantity->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= 10; ++i)
        m_quantity->addItem(QString::number(i));
    m_quantity->setCurrentIndex(0);
    m_quantity->setMinimumWidth(120);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("数量:"), this));
    layout->addWidget(m_quantity);

    onEnter(m_quantity, [this] { confirm(); });
    m_quantity->setFocus();
}

void PurchaseQuantityWindow::setQuantity(qint64 quantity)
{
    m_quantity->setEditText(QString::number(quantity));
    // Selecting the text lets the first keystroke replace the starting quantity.
    m_quantity->lineEdit()->selectAll();
}

void PurchaseQuantityWindow::confirm()
{
    if (!numbersTyped(this, {{m_quantity->lineEdit(), QStringLiteral("数量"), TypedRange::WholeAboveZero}}))
        return;
    ctx().purchaseQuantity = QString::number(purchaseQuantityFromText(m_quantity->currentText()));
    accept();
}

} // namespace tw
