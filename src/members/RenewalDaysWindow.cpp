/*
 * Renews the card of the member a member card window shows, and charges the fee against the card
 * balance. The days box and the amount box feed confirm. It checks both, asks the clerk, positions
 * `people` on the shown member through the card window, books the renewal with renewCard and hands
 * the new days and balance back through showRenewal. The card window is held in a QPointer and
 * checked before each use, since it can close while this window or its message boxes are open.
 */
#include "members/RenewalDaysWindow.h"

#include "members/MemberCardWindow.h"
#include "platform/Boxes.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/core/Conversions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tw {

RenewalDaysWindow::RenewalDaysWindow(AppContext& ctx, MemberCardWindow* card)
    : Window(ctx, QStringLiteral("RenewalDaysWindow"), QStringLiteral("续费天数"), card), m_card(card)
{
    m_days = new QComboBox(this);
    m_days->setObjectName(QStringLiteral("续费天数"));
    m_days->setEditable(true);
    // Typed day counts stay in the edit text without joining the list. The last item is a prompt,
    // not a number; only text that passes the WholeAboveZero check in confirm is booked.
    m_days->setInsertPolicy(QComboBox::NoInsert);
    m_days->addItems({QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("120"),
                      QStringLiteral("365"), QStringLiteral("可自定义随意填写")});
    m_days->setEditText(QStringLiteral("30"));
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("编辑框1"));
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("按钮1"));
    // Enter is handled by the onEnter hooks below, not by a default button.
    ok->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("请选择续费天数:"), this), 0, 0);
    grid->addWidget(m_days, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("需缴纳金额:"), this), 1, 0);
    grid->addWidget(m_amount, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("续费金额将直接从会员卡金额里扣除"), this), 2, 0, 1, 2);
    grid->addWidget(ok, 3, 1, Qt::AlignRight);

    connect(ok, &QPushButton::clicked, this, &RenewalDaysWindow::confirm);
    // From the days on to the amount, and Enter there confirms, as the button does.
    onEnter(m_days, [this] {
        m_amount->setFocus();
        m_amount->selectAll();
    });
    onEnter(m_amount, [this] { confirm(); });
    // The days box starts filled in, so the clerk begins with the amount.
    m_amount->setFocus();
}

void RenewalDaysWindow::confirm()
{
    if (!m_card)
        return;
    if (m_amount->text().isEmpty()) {
        MessageBox::error(this, QStringLiteral("请填写续费的金额！"));
        m_amount->setFocus();
        return;
    }
    if (!numbersTyped(this, {{m_days->lineEdit(), QStringLiteral("续费天数"), TypedRange::WholeAboveZero},
                             {m_amount, QStringLiteral("续费金额"), TypedRange::AtLeastZero}}))
        return;
    // The question and the booking use the numbers as numberToText writes them, not the raw
    // typing.
    const QString days = numberToText(*typedNumber(m_days->currentText(), TypedRange::WholeAboveZero));
    const QString amount = numberToText(*typedNumber(m_amount->text(), TypedRange::AtLeastZero));
    if (!MessageBox::question(this, QStringLiteral("是否真的续费") + days +
                                        QStringLiteral("天？ 缴纳金额:￥") + amount)) {
        m_amount->setFocus();
        m_amount->selectAll();
        return;
    }
    // The question box waits for the clerk, and the card window may close meanwhile.
    if (!m_card)
        return;
    const MemberCard card = m_card->shownCard();
    safely(this, [&] {
        if (!m_card->positionOnShownMember()) {
            MessageBox::error(this, QStringLiteral("找不到会员") + card.name + QStringLiteral("，无法续费"));
            return;
        }
        // The new days are the days shown in the card window plus the added ones: 30 shown and 60
        // added give 90. The stored balance drops by the amount.
        const RenewalResult result = renewCard(store(), card.rentableDays, days, amount, card.name, card.sex,
                                               card.mobile, ctx().today());
        MessageBox::information(this, card.name + QStringLiteral("续费成功！"));
        if (m_card)
            m_card->showRenewal(result.rentableDays, result.balance);
        // Only a finished renewal closes the window; after a failure it stays open for another
        // try.
        close();
    });
}

} // namespace tw
