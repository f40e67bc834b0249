#include "sales/PurchaseQuantityWindow.h"

#include "platform/MessageBox.h"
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

void PurchaseQuantityWindow::confirm()
{
    const qint64 quantity = purchaseQuantityFromText(m_quantity->currentText());
    if (!isSaleableQuantity(quantity)) {
        MessageBox::error(this, QStringLiteral("请输入正确的购买数量"));
        m_quantity->setFocus();
        m_quantity->lineEdit()->selectAll();
        return;
    }
    ctx().purchaseQuantity = QString::number(quantity);
    accept();
}

} // namespace tw
