/*
 * Lists every reservation with its state. It adds one from a typed book and member through
 * reserveTypedWithBoxes, cancels the selected open one, and saves the hold days setting. reload
 * rebuilds the list together with m_keys and m_open, which match the list rows index for index. A
 * row number from the list thus gives its record key and whether it may be cancelled. Every change
 * here ends with reload, so the three never drift apart.
 */
#include "reservations/ReservationListWindow.h"

#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "reservations/DeskHooks.h"
#include "reservations/core/Reservations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

ReservationListWindow::ReservationListWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("ReservationListWindow"), QStringLiteral("预约列表"), parent),
      m_list(new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral("图书名称"), QStringLiteral("会员"), QStringLiteral("预约时间"),
                           QStringLiteral("状态")},
                          this))
{
    m_list->setColumnWidths({200, 100, 150, 150});
    auto* cancel = new QPushButton(QStringLiteral("取消预约"), this);
    cancel->setObjectName(QStringLiteral("按钮1"));
    auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
    refresh->setObjectName(QStringLiteral("按钮2"));
    m_holdDays = new QLineEdit(this);
    m_holdDays->setObjectName(QStringLiteral("预约保留天数"));
    m_holdDays->setMaximumWidth(60);
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("按钮3"));
    m_book = new QLineEdit(this);
    m_book->setObjectName(QStringLiteral("预约图书"));
    m_book->setPlaceholderText(QStringLiteral("条形码或图书名称"));
    m_member = new QLineEdit(this);
    m_member->setObjectName(QStringLiteral("预约会员"));
    m_member->setPlaceholderText(QStringLiteral("身份证号或姓名"));
    auto* add = new QPushButton(QStringLiteral("添加预约"), this);
    add->setObjectName(QStringLiteral("按钮4"));
    // Without auto-default, Enter in a text box does not press one of these buttons; the boxes'
    // own returnPressed handlers decide instead.
    for (QPushButton* b : {cancel, refresh, save, add})
        b->setAutoDefault(false);

    auto* adding = new QHBoxLayout;
    adding->addWidget(new QLabel(QStringLiteral("图书:"), this));
    adding->addWidget(m_book, 2);
    adding->addWidget(new QLabel(QStringLiteral("会员:"), this));
    adding->addWidget(m_member, 1);
    adding->addWidget(add);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("预约保留天数:"), this));
    buttons->addWidget(m_holdDays);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(refresh);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(adding);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(640, 420);

    connect(cancel, &QPushButton::clicked, this, [this] { cancelSelected(); });
    connect(add, &QPushButton::clicked, this, [this] { addReservation(); });
    // Enter in the book box goes on to the member; Enter in the member box adds.
    connect(m_book, &QLineEdit::returnPressed, this, [this] { m_member->setFocus(); });
    connect(m_member, &QLineEdit::returnPressed, this, [this] { addReservation(); });
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(save, &QPushButton::clicked, this, [this] { saveHoldDays(); });
    // The box starts with the days holdDays reads, which is 3 when the setting is missing or out
    // of range.
    m_holdDays->setText(QString::number(holdDays(ctx.settings())));
    reload();
}

void ReservationListWindow::reload()
{
    QList<ReservationRow> rows;
    // When the read fails, the list, m_keys and m_open keep their old contents together, since
    // they are cleared only after a good read.
    if (!safely(this, [&] { rows = reservationRows(store(), ctx().today()); }))
        return;
    QList<ListRow> listed;
    m_keys.clear();
    m_open.clear();
    for (const ReservationRow& r : rows) {
        listed.append(ListRow{r.cells, -1, false});
        m_keys.append(r.key);
        m_open.append(r.open);
    }
    m_list->listModel()->setRows(listed);
}

void ReservationListWindow::cancelSelected()
{
    const int row = m_list->selectedRow();
    // The row is also checked against m_keys, so a row without a kept key is never used.
    if (row < 0 || row >= m_keys.size()) {
        MessageBox::error(this, QStringLiteral("请先选择要取消的预约"));
        return;
    }
    // A closed reservation's box names the state shown in column 3.
    if (!m_open.at(row)) {
        MessageBox::error(this, QStringLiteral("该预约已") + m_list->listModel()->cell(row, 3) +
                                    QStringLiteral("，不能取消"));
        return;
    }
    const QString title = m_list->listModel()->cell(row, 0);
    const QString member = m_list->listModel()->cell(row, 1);
    if (!MessageBox::question(this, QStringLiteral("是否取消") + member + QStringLiteral("对《") + title +
                                        QStringLiteral("》的预约？"),
                              QStringLiteral("警告")))
        return;
    bool cancelled = false;
    // cancelReservation checks the record again in the store: it may have closed since the list
    // was read, such as a hold passing its last day.
    if (!safely(this, [&] { cancelled = cancelReservation(store(), m_keys.at(row), ctx().now()); }))
        return;
    // The list is reloaded after either outcome, so a stale row shows its real state.
    if (!cancelled)
        MessageBox::error(this, QStringLiteral("该预约已结束，不能取消"));
    reload();
}

void ReservationListWindow::addReservation()
{
    // On any refusal the typed text stays in the boxes to be corrected.
    if (!reserveTypedWithBoxes(this, ctx(), m_book->text(), m_member->text()))
        return;
    m_book->clear();
    m_member->clear();
    // Focus returns to the book box, ready for the next reservation.
    m_book->setFocus();
    reload();
}

void ReservationListWindow::saveHoldDays()
{
    const QString typed = m_holdDays->text().trimmed();
    // Only whole numbers from 1 to 365 pass; the text is selected so that the next typing replaces
    // it.
    if (const QString problem = holdDaysProblem(typed); !problem.isEmpty()) {
        MessageBox::error(this, problem);
        m_holdDays->setFocus();
        m_holdDays->selectAll();
        return;
    }
    QString error;
    // The same text is both section and key, the pair holdDays reads.
    if (!ctx().settings().write(holdDaysKey(), holdDaysKey(), typed, &error)) {
        MessageBox::error(this, QStringLiteral("设置保存失败：") + error);
        return;
    }
    MessageBox::information(this, QStringLiteral("预约保留天数已设为") + typed + QStringLiteral("天"));
}

} // namespace tw
