/*
 * Shows the 报警设置 window: three fixed-position line edits for the card-balance, overdue-days and
 * low-stock alarm thresholds, filled from Settings, plus buttons that open the receipt and shift
 * settings windows behind the same 报警设置 right check. The texts as loaded are kept in m_loaded in
 * box order, so save can tell which were typed anew. Saving, by the button or Enter in the stock
 * box, rejects an empty box, checks only changed texts as numbers, writes the three keys in order
 * and restores the ones already written if a later write fails, then closes.
 */
#include "main/AlarmSettingsWindow.h"

#include "operators/CheckRight.h"
#include "platform/Boxes.h"
#include "platform/MessageBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tw {

namespace {
// Each helper makes a child of `parent` with an object name and a fixed geometry.
QLabel* label(const QString& name, const QString& text, const QRect& geometry, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}
QLineEdit* edit(const QString& name, const QRect& geometry, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geometry);
    return e;
}
} // namespace

AlarmSettingsWindow::AlarmSettingsWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("AlarmSettingsWindow"), QStringLiteral("报警设置"), parent)
{
    resize(368, 187);
    auto* group = new QGroupBox(QStringLiteral("报警"), this);
    group->setObjectName(QStringLiteral("分组框1"));
    group->setGeometry(8, 6, 352, 130);

    label(QStringLiteral("标签8"), QStringLiteral("当会员卡金额低于"), QRect(16, 28, 130, 20), group);
    m_balance = edit(QStringLiteral("编辑框1"), QRect(150, 26, 80, 22), group);
    label(QStringLiteral("标签7"), QStringLiteral("元时报警"), QRect(236, 28, 100, 20), group);
    label(QStringLiteral("标签2"), QStringLiteral("会员外借图书超过"), QRect(16, 62, 130, 20), group);
    m_days = edit(QStringLiteral("编辑框3"), QRect(150, 60, 80, 22), group);
    label(QStringLiteral("标签6"), QStringLiteral("天还未还时报警"), QRect(236, 62, 110, 20), group);
    label(QStringLiteral("标签4"), QStringLiteral("图书库存数少于"), QRect(16, 96, 130, 20), group);
    m_stock = edit(QStringLiteral("编辑框4"), QRect(150, 94, 80, 22), group);
    label(QStringLiteral("标签5"), QStringLiteral("本时报警"), QRect(236, 96, 100, 20), group);

    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("按钮2"));
    saveButton->setGeometry(139, 146, 90, 30);
    saveButton->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    // Only Enter in the stock box saves; Enter in the balance or days box does nothing here.
    connect(m_stock, &QLineEdit::returnPressed, this, [this] { save(); });

    // The receipt settings are settings of the shop as well: the same right opens them.
    auto* receiptButton = new QPushButton(QStringLiteral("小票设置"), this);
    receiptButton->setObjectName(QStringLiteral("按钮3"));
    receiptButton->setGeometry(262, 146, 90, 30);
    receiptButton->setAutoDefault(false);
    connect(receiptButton, &QPushButton::clicked, this, [this] {
        if (CheckRight(this, this->ctx(), QStringLiteral("报警设置")))
            this->ctx().openWindow(QStringLiteral("ReceiptSettingsWindow"), false, this);
    });

    // Whether a float is counted at each shift is the shop's setting too, under the same right.
    auto* shiftButton = new QPushButton(QStringLiteral("交班设置"), this);
    shiftButton->setObjectName(QStringLiteral("按钮4"));
    shiftButton->setGeometry(16, 146, 90, 30);
    shiftButton->setAutoDefault(false);
    connect(shiftButton, &QPushButton::clicked, this, [this] {
        if (CheckRight(this, this->ctx(), QStringLiteral("报警设置")))
            this->ctx().openWindow(QStringLiteral("ShiftSettingsWindow"), true, this);
    });

    // The stored texts, as typed; a missing value leaves its box empty.
    const Settings& settings = ctx.settings();
    m_balance->setText(settings.cardBalanceAlarmText());
    m_days->setText(settings.overdueDaysAlarmText());
    m_stock->setText(settings.stockAlarmText());
    // The order m_balance, m_days, m_stock matches the order of `thresholds` and `values` in save,
    // so index i pairs a box with its loaded text.
    for (QLineEdit* box : {m_balance, m_days, m_stock})
        m_loaded.append(box->text());
}

void AlarmSettingsWindow::save()
{
    // An empty box stops the save before any check or write, focusing the first empty one: with
    // days and stock both empty, focus goes to days.
    for (QLineEdit* box : {m_balance, m_days, m_stock}) {
        if (box->text().isEmpty()) {
            MessageBox::error(this, QStringLiteral("不能为空"));
            box->setFocus();
            return;
        }
    }
    // What is typed must be a threshold; a stored text left as it was is saved back unchanged.
    const QList<TypedBox> thresholds{
        {m_balance, QStringLiteral("报警金额"), TypedRange::AtLeastZero},
        {m_days, QStringLiteral("报警天数"), TypedRange::WholeAtLeastZero},
        {m_stock, QStringLiteral("报警库存数"), TypedRange::WholeAtLeastZero},
    };
    QList<TypedBox> typed;
    // For example, a stored stock text "abc" left untouched is not passed to numbersTyped and is
    // written back as "abc"; changing it to "7" makes it checked as a whole number of at least
    // zero.
    for (qsizetype i = 0; i < thresholds.size(); ++i) {
        if (thresholds.at(i).box->text() != m_loaded.at(i))
            typed.append(thresholds.at(i));
    }
    if (!numbersTyped(this, typed))
        return;
    Settings& settings = ctx().settings();
    const QList<std::pair<QString, QString>> values = {
        {Settings::cardBalanceAlarmKey(), m_balance->text()},
        {Settings::overdueDaysAlarmKey(), m_days->text()},
        {Settings::stockAlarmKey(), m_stock->text()},
    };
    // Each key's stored value is read before anything is written, so a failed write can put the
    // earlier ones back.
    QList<std::pair<QString, QString>> before;
    for (const auto& [key, value] : values)
        before.append({key, settings.read(key, key)});

    for (qsizetype i = 0; i < values.size(); ++i) {
        QString error;
        const QString& key = values.at(i).first;
        // If writing the stock key (i = 2) fails, k runs 1 then 0, restoring days then balance;
        // the restoring writes report no error of their own.
        if (!settings.write(key, key, values.at(i).second, &error)) {
            // Put back what this save already wrote, so that the file keeps one consistent set.
            for (qsizetype k = i - 1; k >= 0; --k)
                settings.write(before.at(k).first, before.at(k).first, before.at(k).second);
            MessageBox::error(this, QStringLiteral("报警设置保存失败：") + error);
            return;
        }
    }
    MessageBox::information(this, QStringLiteral("报警设置已成功保存"));
    // The window closes only after a full set was written and the success message was shown.
    close();
}

} // namespace tw
