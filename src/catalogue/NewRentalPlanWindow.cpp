/*
 * A form that adds a rental plan to the kaleixing table or edits the record its opener positioned,
 * with the mode read from the context at construction. Edit mode reads eight fields of the record
 * into seven boxes and the daily-rent check box, then snapshots the number boxes. save runs
 * rentalPlanProblem, fills an empty discount and checks the changed numbers. It then writes
 * through saveRentalPlanEdit or appends rentalPlanRecord, emits saved and closes.
 */
#include "catalogue/NewRentalPlanWindow.h"

#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {
QLineEdit* lineEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}
QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    return label;
}
} // namespace

NewRentalPlanWindow::NewRentalPlanWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("NewRentalPlanWindow"), QStringLiteral("新增租借方案"), parent),
      m_name(lineEdit(QStringLiteral("卡名称"), this)), m_prepaid(lineEdit(QStringLiteral("预存金额"), this)),
      m_deposit(lineEdit(QStringLiteral("押金"), this)), m_days(lineEdit(QStringLiteral("可租借天数"), this)),
      m_maxBooks(lineEdit(QStringLiteral("可租借本数"), this)),
      m_maxValue(lineEdit(QStringLiteral("外借图书"), this)),
      m_discount(lineEdit(QStringLiteral("折扣"), this)),
      m_dailyRent(new QCheckBox(QStringLiteral("按日租金计费"), this)),
      m_editing(ctx.rentalPlanMode == modeEdit())
{
    m_dailyRent->setObjectName(QStringLiteral("选择框1"));
    // New plans start with a discount of 1.
    m_discount->setText(QStringLiteral("1"));
    // Every box but the discount is required (its own message comes first); an empty discount
    // is stored as "1".
    m_numbers = NumberBoxes({
        {m_prepaid, QStringLiteral("预存金额"), TypedRange::AtLeastZero},
        {m_deposit, QStringLiteral("押金"), TypedRange::AtLeastZero},
        {m_days, QStringLiteral("可租借天数"), TypedRange::WholeAboveZero},
        {m_maxBooks, QStringLiteral("最多可租借本数"), TypedRange::WholeAtLeastZero},
        {m_maxValue, QStringLiteral("最多可外借图书总价"), TypedRange::AtLeastZero},
        {m_discount, QStringLiteral("折扣"), TypedRange::Factor},
    });

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("卡名称:"), this), 0, 0);
    top->addWidget(m_name, 0, 1);
    top->addWidget(hint(QStringLiteral("例如:月卡,普通卡,VIP卡"), this), 0, 2);
    top->addWidget(new QLabel(QStringLiteral("预存金额:"), this), 1, 0);
    top->addWidget(m_prepaid, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("押金:"), this), 2, 0);
    top->addWidget(m_deposit, 2, 1);
    top->addWidget(new QLabel(QStringLiteral("可租借天数:"), this), 3, 0);
    top->addWidget(m_days, 3, 1);
    top->addWidget(hint(QStringLiteral("到期后将锁定，无法继续租借图书"), this), 3, 2);

    auto* limits = new QGroupBox(QStringLiteral("租借限制"), this);
    auto* limitsLayout = new QGridLayout(limits);
    limitsLayout->addWidget(new QLabel(QStringLiteral("最多可以租借图书"), limits), 0, 0);
    limitsLayout->addWidget(m_maxBooks, 0, 1);
    limitsLayout->addWidget(new QLabel(QStringLiteral("本"), limits), 0, 2);
    limitsLayout->addWidget(new QLabel(QStringLiteral("外借图书之总价不能超过"), limits), 1, 0);
    limitsLayout->addWidget(m_maxValue, 1, 1);
    limitsLayout->addWidget(new QLabel(QStringLiteral("元"), limits), 1, 2);

    auto* other = new QGroupBox(QStringLiteral("其他设置"), this);
    auto* otherLayout = new QGridLayout(other);
    otherLayout->addWidget(new QLabel(QStringLiteral("销售商品时折扣"), other), 0, 0);
    otherLayout->addWidget(m_discount, 0, 1);
    otherLayout->addWidget(m_dailyRent, 1, 0, 1, 2);

    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    saveButton->setObjectName(QStringLiteral("按钮3"));
    cancelButton->setObjectName(QStringLiteral("按钮4"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {saveButton, cancelButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(limits);
    layout->addWidget(other);
    layout->addLayout(buttons);

    // clicked, not toggled, so the balloon shows only when the clerk checks the box, not when an
    // edit loads it.
    connect(m_dailyRent, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked)
            showBalloon(m_dailyRent,
                        QStringLiteral("租金按天算，例如该卡日租金为￥5元/天，租借3天则为￥15元计算，将在会员"
                                       "帐户里扣除"));
    });
    balloonOnPress(m_discount, QStringLiteral("销售商品时的折扣，例如打八折可填写为0.8，不打折则填写为1"));
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(saveButton, &QPushButton::clicked, this, &NewRentalPlanWindow::save);
    // Enter in the discount box saves.
    connect(m_discount, &QLineEdit::returnPressed, this, &NewRentalPlanWindow::save);

    if (m_editing) {
        safely(this, [this] {
            RecordStore& kaleixing = use(QStringLiteral("kaleixing"), false);
            m_edited.take(kaleixing);
            // With no record held (number 0), the form stays as for a new plan and no snapshot is
            // taken.
            if (!m_edited.isHeld())
                return;
            // Fields 0 to 6 go to the boxes in the order of `boxes`. Field 7 checks the daily-rent
            // box only when it is exactly "1".
            const QStringList fields = readRecord(kaleixing, 8);
            QLineEdit* boxes[] = {m_name, m_prepaid, m_deposit, m_days, m_maxBooks, m_maxValue, m_discount};
            for (int i = 0; i < 7; ++i)
                boxes[i]->setText(fields.at(i));
            m_dailyRent->setChecked(fields.at(7) == QStringLiteral("1"));
            m_numbers.markLoaded();
        });
    }
}

RentalPlanForm NewRentalPlanWindow::form() const
{
    RentalPlanForm f;
    f.name = m_name->text();
    f.prepaid = m_prepaid->text();
    f.deposit = m_deposit->text();
    f.days = m_days->text();
    f.maxBooks = m_maxBooks->text();
    f.maxValue = m_maxValue->text();
    f.discount = m_discount->text();
    f.chargeDailyRent = m_dailyRent->isChecked();
    return f;
}

void NewRentalPlanWindow::save()
{
    const QString problem = rentalPlanProblem(form());
    if (!problem.isEmpty()) {
        MessageBox::error(this, problem);
        return;
    }
    // The default discount is put into the box before the number check, so both the check and the
    // saved record see it. When an edit loaded an empty discount, the filled text differs from the
    // snapshot and is checked.
    if (m_discount->text().isEmpty())
        m_discount->setText(discountOrDefault(QString()));
    if (!m_numbers.typed(this))
        return;
    // form() is read again after the fill, so the stored record holds the default rather than an
    // empty discount.
    const RentalPlanForm f = form();
    const bool editing = m_editing;
    bool written = false;
    safely(this, [&] {
        if (editing) {
            RecordStore& kaleixing = use(QStringLiteral("kaleixing"), false);
            if (!m_edited.stillCurrent(kaleixing)) {
                MessageBox::error(this, lostRecordMessage());
                return;
            }
            saveRentalPlanEdit(kaleixing, f, {ctx().operatorName(), ctx().now()});
        } else {
            RecordStore& kaleixing = use(QStringLiteral("kaleixing"));
            // A card name already in field 1 of kaleixing is refused and nothing is appended.
            if (kaleixing.findNext(1, f.name)) {
                MessageBox::error(this, QStringLiteral("对不起,该卡名称已经存在！"));
                return;
            }
            kaleixing.goFirst();
            kaleixing.appendRecord(rentalPlanRecord(f));
        }
        written = true;
    });
    // Without a write there is no message and no saved signal, and the window stays open.
    if (!written)
        return;
    MessageBox::information(this,
                            f.name + (editing ? QStringLiteral("修改成功！") : QStringLiteral("添加成功！")));
    // saved goes out before close, so the opener can refill its list.
    Q_EMIT saved();
    close();
}

} // namespace tw
