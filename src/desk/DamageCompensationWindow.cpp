/*
 * A one-box window: the operator types an amount, and confirm checks it, turns it into canonical
 * number text in ctx().damageAmount and closes the window. Enter in the box and the 确定 button both
 * lead to confirm.
 */
#include "desk/DamageCompensationWindow.h"

#include "platform/Boxes.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/core/Conversions.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tw {

DamageCompensationWindow::DamageCompensationWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("DamageCompensationWindow"), QStringLiteral("损坏赔偿"), parent)
{
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("编辑框1"));
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("按钮1"));
    // Keeps the button from becoming the default, so Enter in the box reaches confirm only through
    // onEnter and not a second time as a click.
    ok->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("需赔偿金额:"), this), 0, 0);
    layout->addWidget(m_amount, 0, 1);
    layout->addWidget(ok, 0, 2);
    layout->addWidget(new QLabel(QStringLiteral("赔偿金额将直接从会员卡金额里扣除"), this), 1, 0, 1, 3);

    connect(ok, &QPushButton::clicked, this, &DamageCompensationWindow::confirm);
    // Typing the amount and pressing Enter is the same as pressing "确定".
    onEnter(m_amount, [this] { confirm(); });
    m_amount->setFocus();
}

void DamageCompensationWindow::confirm()
{
    const QString text = m_amount->text();
    // An empty box gets its own message before the number check runs.
    if (text.isEmpty()) {
        MessageBox::error(this, QStringLiteral("请输入损坏赔偿金！"));
        return;
    }
    // Text that is no amount would be charged as 0 and booked as a damage of 0.
    if (!numbersTyped(this, {{m_amount, QStringLiteral("需赔偿金额"), TypedRange::AtLeastZero}}))
        return;
    // The text is parsed and formatted again, so the context holds the number as numberToText
    // writes it, not the spelling that was typed.
    ctx().damageAmount = numberToText(textToNumber(text));
    close();
}

} // namespace tw
