/*
 * Shows the counter's last remembered action from ctx().lastCounterAction together with the reason
 * it cannot be voided, and enables the void button only when that reason is empty. Voiding asks
 * for confirmation and hands the action to voidCounterAction, which repeats every check, so a
 * state that changed after the window opened is still refused. On success the remembered action is
 * dropped and the window closes; on refusal the warning is shown and the display is refreshed.
 */
#include "undo/VoidLastActionWindow.h"

#include "platform/MessageBox.h"
#include "undo/core/CounterVoid.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

VoidLastActionWindow::VoidLastActionWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("VoidLastActionWindow"), QStringLiteral("撤销上一笔"), parent)
{
    auto* group = new QGroupBox(QStringLiteral("本机上一笔业务"), this);
    m_description = new QLabel(group);
    m_description->setObjectName(QStringLiteral("业务说明"));
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setMinimumWidth(320);
    m_refusal = new QLabel(group);
    m_refusal->setObjectName(QStringLiteral("不能撤销"));
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #b00000;"));
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(m_description);
    inner->addWidget(m_refusal);

    auto* hint = new QLabel(
        QStringLiteral("10分钟内可由办理的操作员或老板撤销；撤销只追加冲销记录，不删除任何记录"), this);
    hint->setWordWrap(true);
    m_void = new QPushButton(QStringLiteral("撤销"), this);
    m_void->setObjectName(QStringLiteral("按钮1"));
    m_void->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("按钮2"));
    close->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(group, 0, 0, 1, 3);
    grid->addWidget(hint, 1, 0, 1, 3);
    grid->addWidget(m_void, 2, 1);
    grid->addWidget(close, 2, 2);
    grid->setColumnStretch(0, 1);

    connect(m_void, &QPushButton::clicked, this, &VoidLastActionWindow::voidAction);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Filled on opening, and again by voidAction after a refused void.
    showAction();
}

void VoidLastActionWindow::showAction()
{
    // Cleared and disabled first, so a refresh after a refused void drops the old reason, and the
    // button stays off if safely() aborts the checks.
    m_refusal->clear();
    m_void->setEnabled(false);
    if (!ctx().lastCounterAction) {
        m_description->setText(QStringLiteral("本机没有可以撤销的业务"));
        return;
    }
    const CounterAction action = *ctx().lastCounterAction;
    safely(this, [&] {
        m_description->setText(describeCounterAction(store(), action));
        const QString refusal = voidRefusal(store(), action, ctx().operatorName(), ctx().now());
        m_refusal->setText(refusal);
        m_void->setEnabled(refusal.isEmpty());
    });
}

void VoidLastActionWindow::voidAction()
{
    if (!ctx().lastCounterAction)
        return;
    const CounterAction action = *ctx().lastCounterAction;
    if (!MessageBox::question(this, QStringLiteral("是否撤销这笔业务？\n\n") + m_description->text(),
                              QStringLiteral("请确认")))
        return;
    VoidOutcome outcome;
    // When safely() reports failure nothing more happens here and the remembered action is kept.
    if (!safely(this, [&] {
            outcome = voidCounterAction(store(), action, {ctx().operatorName(), ctx().now()});
        }))
        return;
    // The store is checked again inside voidCounterAction, so a refusal can arrive here even
    // though the button was enabled.
    if (!outcome.done) {
        MessageBox::warning(this, outcome.text);
        showAction();
        return;
    }
    // Voided once: nothing of this counter is left to void.
    ctx().lastCounterAction.reset();
    MessageBox::information(this, outcome.text);
    close();
}

} // namespace tw
