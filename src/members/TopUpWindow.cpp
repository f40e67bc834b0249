/*
 * Looks up a member in `people` by ID number or name, shows the card, and books a signed amount on
 * it. A positive amount tops up the balance; a negative one deducts from it after a cover check
 * and a confirmation. lookUp fills the read-only boxes and remembers the stored name. topUp
 * positions `people` on that name again, books through topUpCard or deductFromCard, records the
 * entry with rememberTopUp, then clears the form and offers a receipt. m_hasMember and
 * m_memberName carry the member from lookUp to topUp, and clearAll resets both.
 */
#include "members/TopUpWindow.h"

#include "config/ReceiptSettings.h"
#include "members/core/MemberCards.h"
#include "platform/Boxes.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/ReceiptPrinter.h"
#include "platform/ScanLine.h"
#include "undo/core/CounterVoid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

TopUpWindow::TopUpWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("TopUpWindow"), QStringLiteral("会员充值"), parent)
{
    auto* group = new QGroupBox(QStringLiteral("会员充值"), this);
    auto edit = [group](const QString& name, bool readOnly) {
        auto* e = new QLineEdit(group);
        e->setObjectName(name);
        setReadOnlyBox(e, readOnly);
        return e;
    };
    m_searchBy = new QComboBox(group);
    m_searchBy->setObjectName(QStringLiteral("组合框1"));
    m_searchBy->addItems({QStringLiteral("按证件号码"), QStringLiteral("按姓名")});
    m_searchBy->setCurrentIndex(0);
    m_search = edit(QStringLiteral("会员查找"), false);
    m_amount = edit(QStringLiteral("充值金额"), false);
    m_name = edit(QStringLiteral("姓名"), true);
    m_sex = edit(QStringLiteral("性别"), true);
    m_idNumber = edit(QStringLiteral("证件号码"), true);
    m_mobile = edit(QStringLiteral("手机"), true);
    m_cardType = edit(QStringLiteral("卡类型"), true);
    m_balance = edit(QStringLiteral("卡金额"), true);
    m_deposit = edit(QStringLiteral("押金"), true);
    // The search box is sized like the ID number box, because searching by ID number is the
    // starting choice.
    fitBoxToTexts(m_idNumber, idNumberSamples());
    fitBoxToTexts(m_search, idNumberSamples());

    auto* grid = new QGridLayout(group);
    grid->addWidget(m_searchBy, 0, 0);
    grid->addWidget(m_search, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("充值金额:"), group), 1, 0);
    grid->addWidget(m_amount, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("按回车确认"), group), 1, 2);
    const QList<std::pair<QString, QLineEdit*>> shown = {
        {QStringLiteral("姓  名:"), m_name},       {QStringLiteral("性 别:"), m_sex},
        {QStringLiteral("证件号码:"), m_idNumber}, {QStringLiteral("手机:"), m_mobile},
        {QStringLiteral("卡 类 型:"), m_cardType}, {QStringLiteral("卡金额:"), m_balance},
        {QStringLiteral("押金:"), m_deposit}};
    // The pairs run two to a row from row 2. Pair 0 goes to row 2 column 0, pair 1 to row 2 column
    // 2, and the seventh, the deposit, to row 5 column 0.
    int i = 0;
    for (const auto& [label, box] : shown) {
        const int row = 2 + i / 2;
        const int column = (i % 2) * 2;
        grid->addWidget(new QLabel(label, group), row, column);
        grid->addWidget(box, row, column + 1);
        ++i;
    }
    m_scanLine = new ScanLine(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_scanLine);

    onEnter(m_search, [this] { lookUp(); });
    onEnter(m_amount, [this] { topUp(); });
    // The clerk (or the card reader) starts with the member.
    m_search->setFocus();
}

void TopUpWindow::lookUp()
{
    const int by = m_searchBy->currentIndex();
    if (by != 0 && by != 1)
        return;
    const QString text = m_search->text();
    m_scanLine->clear();
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("people"));
        // Field 4 holds the ID number and field 2 the name, matching the two search choices.
        if (!s.findNext(by == 0 ? 4 : 2, text)) {
            // The next scan or typing replaces what found nobody.
            m_search->selectAll();
            // An empty search shows no not-found message.
            if (!text.isEmpty())
                m_scanLine->notFound(QStringLiteral("没有找到会员 ") + text);
            return;
        }
        // topUp later finds the record by this stored name, not by the box text.
        m_memberName = s.readField(2);
        m_hasMember = true;
        m_name->setText(m_memberName);
        m_sex->setText(s.readField(3));
        m_idNumber->setText(s.readField(4));
        m_mobile->setText(s.readField(5));
        m_cardType->setText(s.readField(6));
        m_balance->setText(QStringLiteral("￥") + s.readField(7));
        m_deposit->setText(QStringLiteral("￥") + s.readField(8));
        m_amount->setFocus();
    });
}

void TopUpWindow::topUp()
{
    // With nobody shown there is no card to put the money on.
    if (!m_hasMember)
        return;
    // Zero is refused, and the sign picks top-up or deduction: a typed -20 books a deduction of
    // 20.
    if (!numbersTyped(this, {{m_amount, QStringLiteral("充值金额"), TypedRange::NonZero}}))
        return;
    const double value = *typedNumber(m_amount->text(), TypedRange::NonZero);
    const QString member = m_name->text();
    const QString memberId = m_idNumber->text();
    const QString amount = numberToText(std::fabs(value));
    // The cover check and the confirmation come before any write, and a refusal there has already
    // put focus back on the amount.
    if (value < 0 && !deductionAllowed(-value))
        return;
    QString balance;
    // Stays false when the member is gone, when the booking refuses the deduction, or when safely
    // catches a failure. Each of these leads back to the amount box.
    bool written = false;
    safely(this, [&] {
        // The bookings act on the current `people` record, and the member may have changed or gone
        // since lookUp.
        if (!positionOnMember(store(), m_memberName)) {
            MessageBox::error(this,
                              QStringLiteral("找不到会员") + m_memberName + QStringLiteral("，无法充值"));
            return;
        }
        if (value > 0) {
            qint64 journalKey = 0;
            balance = topUpCard(store(), member, m_sex->text(), m_mobile->text(), amount, ctx().today(),
                                &journalKey);
            rememberTopUp(ctx(), member, journalKey, balance);
            written = true;
            // Only a top-up opens the cash drawer.
            openCashDrawer(this, readReceiptOptions(ctx().settings()));
            MessageBox::information(this, member + QStringLiteral("充值了￥") + amount +
                                              QStringLiteral("，卡内余额￥") + balance);
            return;
        }
        qint64 journalKey = 0;
        // deductFromCard checks the cover again inside its commit, because the balance may have
        // changed since deductionAllowed read it.
        const std::optional<QString> left =
            deductFromCard(store(), member, m_sex->text(), m_mobile->text(), -value, ctx().today(),
                           {ctx().operatorName(), ctx().now()}, &journalKey);
        if (!left) {
            refuseDeduction(amount);
            return;
        }
        balance = *left;
        rememberTopUp(ctx(), member, journalKey, balance);
        written = true;
        MessageBox::information(this, member + QStringLiteral("卡上扣款￥") + amount +
                                          QStringLiteral("，卡内余额￥") + balance);
    });
    if (!written) {
        backToAmount();
        return;
    }
    // The form is cleared before the receipt is offered.
    clearAll();
    const ReceiptOptions receipt = readReceiptOptions(ctx().settings());
    offerReceipt(this, receipt,
                 topUpReceipt({receipt.shopName, ctx().now(), ctx().operatorName(), member, memberId},
                              {numberToText(value), balance}));
}

bool TopUpWindow::deductionAllowed(double value)
{
    const QString amount = numberToText(value);
    QString balance;
    bool found = false;
    // A store failure while reading the balance refuses the deduction.
    if (!safely(this, [&] {
            found = positionOnMember(store(), m_memberName);
            if (found)
                balance = store().readField(7);
        }))
        return false;
    // A card gone meanwhile is reported by the booking itself.
    if (found && !coversDeduction(balance, value)) {
        // A balance of 50 against a deduction of 80 is refused; the message shows both numbers and
        // focus returns to the amount.
        refuseDeduction(amount, numberToText(textToNumber(balance)));
        backToAmount();
        return false;
    }
    // The clerk is asked even when the member was not found.
    if (!MessageBox::question(this,
                              QStringLiteral("这是从卡上扣款￥") + amount + QStringLiteral("，确定吗？"))) {
        backToAmount();
        return false;
    }
    return true;
}

void TopUpWindow::refuseDeduction(const QString& amount, const QString& balance)
{
    QString text = QStringLiteral("卡内余额不足，不能扣款￥") + amount;
    // A null balance leaves the balance out of the message; topUp passes none when the booking
    // itself refuses.
    if (!balance.isNull())
        text += QStringLiteral("（余额￥") + balance + QStringLiteral("）");
    MessageBox::error(this, text);
}

void TopUpWindow::backToAmount()
{
    m_amount->setFocus();
    m_amount->selectAll();
}

void TopUpWindow::clearAll()
{
    for (QLineEdit* box :
         {m_search, m_amount, m_name, m_sex, m_idNumber, m_mobile, m_cardType, m_balance, m_deposit})
        box->clear();
    // With no member shown, Enter in the amount box does nothing until the next successful lookUp.
    m_hasMember = false;
    m_memberName.clear();
    m_search->setFocus();
}

} // namespace tw
