/*
 * Builds the cash-drawer shift dialogs and the two entry points the window registry calls for
 * them. ShiftStartWindow takes a counted float and passes it to beginShift. CashUpWindow shows
 * what the drawer should hold through expectedNow, takes the counted cash, ends either a stored
 * shift (endShift) or a count since the last cash-up (endCountSinceLastCashUp), and then offers
 * the printed cash-up. ShiftListWindow lists shifts for the boss, can open a CashUpWindow on an
 * open one and can reprint an ended one. afterLogin and cashUpOfCounter choose which of these
 * dialogs to return, based on the shop setting and the counter's open shift.
 */
#include "shifts/ShiftWindows.h"

#include "config/ReceiptSettings.h"
#include "config/ShopOptions.h"
#include "operators/core/Operators.h"
#include "platform/Boxes.h"
#include "platform/ExportList.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "platform/ReceiptPrinter.h"
#include "platform/WindowRegistry.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace tw {

namespace {

// Prefixes the yuan sign to numberToText's text of the amount; unlike the core's helper of the
// same name, it does no rounding here.
QString yuan(double amount)
{
    return QStringLiteral("￥") + numberToText(amount);
}

// The logged-in operator and the time read at the moment of the call, so each store write is
// stamped when it happens rather than when its dialog opened.
AuditStamp stampOf(const AppContext& ctx)
{
    return {ctx.operatorName(), ctx.now()};
}

// Creates a push button owned by parent with the given object name, so each window's buttons carry
// names such as 按钮1 and 按钮2.
QPushButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

ShiftStartWindow::ShiftStartWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("ShiftStartWindow"), QStringLiteral("开班"), parent)
{
    // Esc rejects the dialog without beginning a shift, and the prompt tells the operator that
    // this only puts the start off.
    auto* hint = new QLabel(ctx.operatorName() + QStringLiteral("，请点清钱箱里的备用金（按Esc暂不开班）："), this);
    hint->setObjectName(QStringLiteral("标签1"));
    m_float = new QLineEdit(this);
    m_float->setObjectName(QStringLiteral("备用金"));
    auto* ok = button(QStringLiteral("按钮1"), QStringLiteral("开班"), this);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("备用金:"), this));
    row->addWidget(m_float, 1);
    row->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(row);
    resize(360, 110);
    m_float->setFocus();

    // Both the button and Enter in the amount field run begin, so the float can be typed and
    // confirmed from the keyboard.
    connect(ok, &QPushButton::clicked, this, &ShiftStartWindow::begin);
    connect(m_float, &QLineEdit::returnPressed, this, &ShiftStartWindow::begin);
}

void ShiftStartWindow::begin()
{
    // numbersTyped checks the field against AtLeastZero; when it returns false, begin stops and
    // the dialog stays open for another try.
    if (!numbersTyped(this, {{m_float, QStringLiteral("备用金"), TypedRange::AtLeastZero}}))
        return;
    // Dereferenced only after numbersTyped has accepted the same text with the same range.
    const double amount = *typedNumber(m_float->text(), TypedRange::AtLeastZero);
    ShiftStart started;
    // When safely reports a failure nothing more happens, and the dialog stays open.
    if (!safely(this, [&] { started = beginShift(store(), counterName(ctx().dataDir()), amount, stampOf(ctx())); }))
        return;
    // A refusal means beginShift found a shift already open on this counter, for example one begun
    // after this dialog opened; the message names its operator and the dialog stays open.
    if (!started.refusal.isEmpty()) {
        MessageBox::error(this, started.refusal);
        return;
    }
    // accept lets a caller that runs the dialog modally tell a begun shift apart from Esc.
    accept();
}

CashUpWindow::CashUpWindow(AppContext& ctx, const Shift& open, QWidget* parent)
    : Window(ctx, QStringLiteral("CashUpWindow"), QStringLiteral("交班"), parent), m_shift(open)
{
    QList<Shift> others;
    // Recomputes the shift's cash and expected total from the store when the window opens, rather
    // than using the passed copy. others lists the shifts of other counters that overlap this one,
    // and stays empty if the read fails.
    safely(this, [&] {
        const StoreReads reads(store());
        m_shift = expectedNow(store(), open);
        others = overlappingShifts(store(), m_shift, ctx.now());
    });

    // A count since the last cash-up (no shift of its own yet) starts where that one ended.
    auto* who = new QLabel(QStringLiteral("操作员：") + m_shift.operatorName +
                               (m_shift.key == 0 ? QStringLiteral("    上次交班：") : QStringLiteral("    开班时间：")) +
                               shiftTimeText(m_shift.start),
                           this);
    who->setObjectName(QStringLiteral("标签1"));
    m_list = new ListView(QStringLiteral("超级列表框1"), {QStringLiteral("项目"), QStringLiteral("金额")}, this);
    m_list->setColumnWidths({180, 140});
    // Rows are the float, then one row per cash kind paired by index from shiftKindNames and
    // shiftKindAmounts, then the expected total; the two lists must keep the same length and
    // order.
    QList<ListRow> rows{{{QStringLiteral("备用金"), yuan(m_shift.floatAmount)}}};
    const QStringList names = shiftKindNames();
    const QList<double> amounts = shiftKindAmounts(m_shift.cash);
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append({{names[i], yuan(amounts[i])}});
    rows.append({{QStringLiteral("应有现金"), yuan(m_shift.expected)}});
    m_list->listModel()->setRows(rows);

    auto* expected = new QLabel(QStringLiteral("应有现金：") + yuan(m_shift.expected), this);
    expected->setObjectName(QStringLiteral("标签2"));
    QFont big = expected->font();
    // The expected-cash label is enlarged to 1.4 times its point size and made bold, as the figure
    // the count is checked against.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    expected->setFont(big);

    // Another counter's shift in the same hours: its takings are among this one's records too.
    QLabel* overlap = nullptr;
    if (!others.isEmpty()) {
        QStringList operators;
        for (const Shift& other : others)
            operators << other.operatorName;
        // One operator can hold overlapping shifts on several other counters, so each name is
        // listed only once.
        operators.removeDuplicates();
        overlap =
            new QLabel(QStringLiteral("同一时段其他收银台也在开班（") + operators.join(QStringLiteral("、")) +
                           QStringLiteral("），应有现金含有它们的收入，请一起点钞核对"),
                       this);
        overlap->setObjectName(QStringLiteral("标签3"));
        overlap->setWordWrap(true);
        overlap->setStyleSheet(QStringLiteral("color: red"));
    }

    m_counted = new QLineEdit(this);
    m_counted->setObjectName(QStringLiteral("实点现金"));
    auto* endButton = button(QStringLiteral("按钮1"), QStringLiteral("交班"), this);
    auto* cancel = button(QStringLiteral("按钮2"), QStringLiteral("取消"), this);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("实点现金:"), this));
    row->addWidget(m_counted, 1);
    row->addWidget(endButton);
    row->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(who);
    layout->addWidget(m_list, 1);
    layout->addWidget(expected);
    // The overlap warning joins the layout only when it was built.
    if (overlap)
        layout->addWidget(overlap);
    layout->addLayout(row);
    resize(420, 360);
    m_counted->setFocus();

    connect(endButton, &QPushButton::clicked, this, &CashUpWindow::endIt);
    connect(m_counted, &QLineEdit::returnPressed, this, &CashUpWindow::endIt);
    // Cancel only closes the dialog: the shift stays open and m_ended stays false.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CashUpWindow::endIt()
{
    // Counted cash passes the same check as the float before anything is written.
    if (!numbersTyped(this, {{m_counted, QStringLiteral("实点现金"), TypedRange::AtLeastZero}}))
        return;
    const double counted = *typedNumber(m_counted->text(), TypedRange::AtLeastZero);
    ShiftEnd out;
    // A shift with key 0 has no record: it is the count since the last cash-up and is written as a
    // new ended record. Any other key names the stored open shift to end.
    if (!safely(this, [&] {
            out = m_shift.key == 0 ? endCountSinceLastCashUp(store(), m_shift, counted, stampOf(ctx()))
                                   : endShift(store(), m_shift.key, counted, stampOf(ctx()));
        }))
        return;
    // A refusal means the shift was ended or removed in the meantime, or, for a count since the
    // last cash-up, that someone cashed up first. The dialog closes rejected, so the count starts
    // again from fresh figures.
    if (!out.refusal.isEmpty()) {
        MessageBox::error(this, out.refusal);
        reject();
        return;
    }
    // Keeps the ended shift, with its counted cash and difference, as the store now holds it.
    m_ended = true;
    m_shift = out.shift;
    // The summary uses the figures recomputed at the moment of ending, which differ from those
    // shown at opening if sales were rung up while the count was typed.
    MessageBox::information(this, QStringLiteral("交班完成。应有现金") + yuan(out.shift.expected) +
                                      QStringLiteral("，实点现金") + yuan(counted) + QStringLiteral("，") +
                                      differenceText(out.shift.difference));
    // The receipt is offered before accept, while this dialog is still open to act as its parent.
    offerCashUp(this, ctx(), out.shift);
    accept();
}

ShiftListWindow::ShiftListWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("ShiftListWindow"), QStringLiteral("交班记录"), parent)
{
    auto* row = new QHBoxLayout;
    auto* refresh = button(QStringLiteral("按钮1"), QStringLiteral("刷新"), this);
    auto* exportButton = button(QStringLiteral("按钮2"), QStringLiteral("导出为Excel"), this);
    auto* endButton = button(QStringLiteral("按钮3"), QStringLiteral("结束班次"), this);
    auto* printButton = button(QStringLiteral("按钮4"), QStringLiteral("打印交班单"), this);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("标签1"));
    // The casts give the initializer list a single element type, QWidget*.
    for (QWidget* w : {static_cast<QWidget*>(refresh), static_cast<QWidget*>(exportButton),
                       static_cast<QWidget*>(endButton), static_cast<QWidget*>(printButton),
                       static_cast<QWidget*>(m_count)})
        row->addWidget(w);
    row->addStretch(1);

    QStringList titles{QStringLiteral("操作员"), QStringLiteral("开班时间"), QStringLiteral("交班时间"),
                       QStringLiteral("备用金")};
    titles << shiftKindNames();
    // Four fixed columns, one per cash kind, then four more. With five kinds that makes thirteen,
    // the count of widths below, and reload fills exactly that many cells per row.
    titles << QStringLiteral("应有现金") << QStringLiteral("实点现金") << QStringLiteral("差额")
           << QStringLiteral("交班人");
    m_list = new ListView(QStringLiteral("超级列表框1"), titles, this);
    m_list->setColumnWidths({80, 140, 140, 70, 75, 75, 75, 75, 70, 80, 80, 100, 70});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_list, 1);
    resize(1180, 520);

    connect(refresh, &QPushButton::clicked, this, &ShiftListWindow::reload);
    // Exporting an empty list is refused with a message.
    connect(exportButton, &QPushButton::clicked, this, [this] {
        if (m_list->listModel()->count() == 0) {
            MessageBox::error(this, QStringLiteral("列表无任何数据！"));
            return;
        }
        ExportListToExcel(this, m_list);
    });
    connect(endButton, &QPushButton::clicked, this, &ShiftListWindow::endSelected);
    connect(printButton, &QPushButton::clicked, this, &ShiftListWindow::printSelected);
    // The list is filled once here; refresh and endSelected reload it later.
    reload();
}

void ShiftListWindow::reload()
{
    // Both are cleared before the read, so a failed read leaves the list and m_shifts empty
    // together and no row index points at a stale shift.
    m_list->listModel()->clear();
    m_shifts.clear();
    safely(this, [&] {
        const QList<Shift> shifts = allShifts(store());
        QList<ListRow> rows;
        rows.reserve(shifts.size());
        for (const Shift& s : shifts) {
            // An open shift shows 未交班 in the end column. The blank cells that follow fill the nine
            // columns after the float: the five kinds, expected, counted, difference and ended by.
            QStringList cells{s.operatorName, shiftTimeText(s.start),
                              s.isOpen() ? QStringLiteral("未交班") : shiftTimeText(s.end), yuan(s.floatAmount)};
            if (s.isOpen()) {
                for (int i = 0; i < 8; ++i)
                    cells << QString();
                cells << QString();
            } else {
                for (double amount : shiftKindAmounts(s.cash))
                    cells << yuan(amount);
                cells << yuan(s.expected) << yuan(s.counted) << differenceText(s.difference) << s.endedBy;
            }
            rows.append(ListRow{cells});
        }
        m_list->listModel()->insertBatchAtTop(rows);
        // m_shifts is filled in the reverse of allShifts' order, to match the list's rows newest
        // first as the header states. endSelected and printSelected index it by the selected row.
        for (qsizetype i = shifts.size(); i > 0; --i)
            m_shifts.append(shifts[i - 1]);
        // The count covers every shift read, open or ended.
        m_count->setText(QStringLiteral("共%1班").arg(shifts.size()));
    });
}

void ShiftListWindow::endSelected()
{
    // A negative row, or one past the end of m_shifts, is treated as no selection.
    const int r = m_list->selectedRow();
    if (r < 0 || r >= m_shifts.size()) {
        MessageBox::error(this, QStringLiteral("请先选中一个班次"));
        return;
    }
    if (!m_shifts[r].isOpen()) {
        MessageBox::error(this, QStringLiteral("这个班次已经交班"));
        return;
    }
    // The row's copy can be stale: CashUpWindow recomputes the figures, and endShift checks again
    // that the shift is still open.
    auto* window = new CashUpWindow(ctx(), m_shifts[r], this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->exec();
    // Reloads whether the cash-up was done or cancelled, so the list shows what the store now
    // holds.
    reload();
}

void ShiftListWindow::printSelected()
{
    const int r = m_list->selectedRow();
    // Only an ended shift has counted cash and a difference to print.
    if (r < 0 || r >= m_shifts.size() || m_shifts[r].isOpen()) {
        MessageBox::error(this, QStringLiteral("请先选中一个已交班的班次"));
        return;
    }
    offerCashUp(this, ctx(), m_shifts[r]);
}

ShiftSettingsWindow::ShiftSettingsWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("ShiftSettingsWindow"), QStringLiteral("交班设置"), parent)
{
    m_on = new QCheckBox(QStringLiteral("开班点款：登录时点清备用金，换操作员时交班"), this);
    m_on->setObjectName(QStringLiteral("选择框1"));
    // The checkbox opens showing the stored setting.
    m_on->setChecked(shiftCashUpOn(ctx.settings()));
    auto* hint = new QLabel(QStringLiteral("不选时，登录直接进入主窗口；“交班”随时点清上次交班以来的现金。"), this);
    hint->setObjectName(QStringLiteral("标签1"));
    hint->setWordWrap(true);
    auto* save = button(QStringLiteral("按钮1"), QStringLiteral("保存"), this);
    // Keeps the save button from becoming the dialog's default button when it gets focus.
    save->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_on);
    layout->addWidget(hint);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(save);
    layout->addLayout(row);
    resize(400, 120);

    connect(save, &QPushButton::clicked, this, &ShiftSettingsWindow::save);
}

void ShiftSettingsWindow::save()
{
    QString error;
    // On failure the message carries the writer's error text, and the window stays open with the
    // choice unsaved.
    if (!writeShiftCashUp(ctx().settings(), m_on->isChecked(), &error)) {
        MessageBox::error(this, QStringLiteral("交班设置保存失败：") + error);
        return;
    }
    MessageBox::information(this, QStringLiteral("交班设置已成功保存"));
    close();
}

void offerCashUp(QWidget* parent, AppContext& ctx, const Shift& shift)
{
    // The receipt options are read at each call, so the current shop name applies. The receipt's
    // time is the printing time, not the shift's end.
    const ReceiptOptions options = readReceiptOptions(ctx.settings());
    offerReceipt(parent, options, cashUpReceipt(options.shopName, shift, ctx.now()));
}

namespace {

// After a login, when the shop counts a float at each shift: another operator's open shift on this
// counter is offered to be ended first, counted by the one logging in; then the float is asked,
// unless this operator's own shift goes on. Either can be put off (No, Esc): the shift stays open,
// or none begins. A shop that does not count floats goes straight to its lists.
QWidget* afterLogin(AppContext& ctx, QWidget* opener)
{
    // With the setting off, a login leads to no shift window at all.
    if (!shiftCashUpOn(ctx.settings()))
        return nullptr;
    std::optional<Shift> open;
    // A failed read returns no window.
    if (!safely(opener, [&] { open = openShiftOn(ctx.store(), counterName(ctx.dataDir())); }))
        return nullptr;
    // The operator's own shift on this counter is still open, so it goes on and no float is asked
    // for.
    if (open && open->operatorName == ctx.operatorName())
        return nullptr;
    if (open) {
        if (!MessageBox::question(opener, open->operatorName + QStringLiteral("的班次还没有交班，现在点清钱箱为") +
                                              open->operatorName + QStringLiteral("交班吗？")))
            return nullptr;
        // Parented to the opener's top-level window and modal over the whole application. exec
        // blocks until the cash-up is ended or cancelled, and WA_DeleteOnClose frees the window
        // when it closes.
        auto* cashUp = new CashUpWindow(ctx, *open, opener ? opener->window() : nullptr);
        cashUp->setAttribute(Qt::WA_DeleteOnClose);
        cashUp->setWindowModality(Qt::ApplicationModal);
        cashUp->exec();
        // Not ended: that shift stays open and no other begins on this counter.
        std::optional<Shift> still;
        // Rereads the store instead of asking the window whether it ended the shift; a failed read
        // is also treated as not ended.
        if (!safely(opener, [&] { still = openShiftOn(ctx.store(), counterName(ctx.dataDir())); }) || still)
            return nullptr;
    }
    // Either no shift was open or it has just been ended, so the float is asked for next.
    return new ShiftStartWindow(ctx, opener ? opener->window() : nullptr);
}

// "交班". With floats counted at each shift: the cash-up of the counter's open shift, its operator's
// or the boss's; with none open, the float of a new one. Without: the cash since the last cash-up on
// this counter, float 0, whoever counts it; the first count of a counter starts its shift then.
QWidget* cashUpOfCounter(AppContext& ctx, QWidget* opener)
{
    // The cases, in order: with the setting on and no open shift, ask to begin one. With it off,
    // count since the last cash-up, or begin a zero-float shift if there was none. With a shift
    // open, cash it up; with the setting on, only its operator or the boss may do so.
    const bool shifts = shiftCashUpOn(ctx.settings());
    const QString counter = counterName(ctx.dataDir());
    QWidget* parent = opener ? opener->window() : nullptr;
    std::optional<Shift> open;
    std::optional<Shift> since;
    // countSinceLastCashUp is read only when its result can be used: no open shift and the setting
    // off.
    if (!safely(opener, [&] {
            open = openShiftOn(ctx.store(), counter);
            if (!open && !shifts)
                since = countSinceLastCashUp(ctx.store(), counter, ctx.operatorName());
        }))
        return nullptr;
    if (!open && shifts) {
        if (!MessageBox::question(opener, QStringLiteral("本机没有未交班的班次，现在开班吗？")))
            return nullptr;
        return new ShiftStartWindow(ctx, parent);
    }
    if (!open && since)
        return new CashUpWindow(ctx, *since, parent);
    // First count on this counter with the setting off: beginShift opens a shift with float 0 at
    // the current time, and no dialog is returned. The next 交班 finds that open shift and counts
    // against it.
    if (!open) {
        ShiftStart started;
        if (!safely(opener, [&] {
                started = beginShift(ctx.store(), counter, 0, {ctx.operatorName(), ctx.now()});
            }))
            return nullptr;
        if (!started.refusal.isEmpty())
            MessageBox::error(opener, started.refusal);
        else
            MessageBox::information(opener, QStringLiteral("本机还没有交过班：从现在起计算钱箱里的现金，下次“交班”时点清"));
        return nullptr;
    }
    // With the setting off, anyone logged in may cash up the counter's open shift.
    if (shifts && open->operatorName != ctx.operatorName() && ctx.operatorName() != bossName()) {
        MessageBox::error(opener, QStringLiteral("这是") + open->operatorName + QStringLiteral("的班次，只有") +
                                      open->operatorName + QStringLiteral("本人或老板可以交班"));
        return nullptr;
    }
    return new CashUpWindow(ctx, *open, parent);
}

} // namespace

void registerShiftWindows(WindowRegistry& registry)
{
    // afterLogin and cashUpOfCounter return nullptr when there is nothing to show. The settings
    // and list entries build their window without a parent.
    registry.add(QStringLiteral("ShiftLoginCheck"), afterLogin);
    registry.add(QStringLiteral("CashUpWindow"), cashUpOfCounter);
    registry.add(QStringLiteral("ShiftSettingsWindow"),
                 [](AppContext& ctx, QWidget*) -> QWidget* { return new ShiftSettingsWindow(ctx); });
    registry.add(QStringLiteral("ShiftListWindow"), [](AppContext& ctx, QWidget* opener) -> QWidget* {
        // Every operator's differences: the boss's alone.
        if (ctx.operatorName() != bossName()) {
            MessageBox::error(opener, QStringLiteral("只有老板可以查看交班记录"));
            return nullptr;
        }
        return new ShiftListWindow(ctx);
    });
}

} // namespace tw
