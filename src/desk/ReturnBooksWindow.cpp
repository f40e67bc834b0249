/*
 * Takes books back at the counter, driven by text entered in the search box. lookUpMember() reads
 * each entry as a member first and otherwise as a barcode. A member fills the card and lists the
 * member's open rentals. A barcode goes to findScannedRental(), which picks the renter, shows that
 * member, puts the rental on top and has it ticked. Each tick, whether by mouse, Space or Enter,
 * raises checkToggled and reaches returnTickedRow(). That method confirms, asks for damage, prices
 * the return with returnCharge, records it with recordReturn, drops the row and offers a receipt.
 * QPointer guards follow every modal box, because the window may be gone when one closes.
 */
#include "desk/ReturnBooksWindow.h"

#include "config/ReceiptSettings.h"
#include "desk/DamageCompensationWindow.h"
#include "desk/RenterChoiceWindow.h"
#include "desk/ScanKeys.h"
#include "desk/core/DeskRules.h"
#include "platform/Boxes.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/ReceiptPrinter.h"
#include "platform/ScanLine.h"
#include "platform/core/Conversions.h"
#include "reservations/DeskHooks.h"
#include "undo/core/CounterVoid.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

QString yuan()
{
    return QStringLiteral("￥");
}

} // namespace

ReturnBooksWindow::ReturnBooksWindow(AppContext& ctx, QWidget* parent)
    : MemberDeskWindow(ctx, QStringLiteral("ReturnBooksWindow"), QStringLiteral("归还图书"), parent)
{
    auto* memberGroup = new QGroupBox(QStringLiteral("会员信息"), this);
    addMemberGroup(memberGroup, QStringLiteral("组合框1"), QStringLiteral("选择框1"), QString());

    auto* listGroup = new QGroupBox(QStringLiteral("该会员已出借的图书"), this);
    auto* listLayout = new QVBoxLayout(listGroup);
    m_list = new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral("   出借日"), QStringLiteral("图书名称"), QStringLiteral("条形码"),
                           QStringLiteral("简写代码"), QStringLiteral("库存数"), QStringLiteral("售出价格"),
                           QStringLiteral("类型"), QStringLiteral("日租金")},
                          listGroup);
    m_list->listModel()->setCheckable(true);
    // The zero widths of the rental-day and barcode columns are filled in at once by
    // fitColumnToTexts from sample texts.
    m_list->setColumnWidths({0, 150, 0, 70, 55, 70, 70, 60});
    m_list->fitColumnToTexts(0, {QStringLiteral("2015-12-31")});
    m_list->fitColumnToTexts(2, barcodeSamples());
    listLayout->addWidget(m_list, 1);
    auto* damageRow = new QHBoxLayout;
    m_damage = new QCheckBox(QStringLiteral("图书损坏赔偿"), listGroup);
    m_damage->setObjectName(QStringLiteral("选择框2"));
    auto* damageHint = new QToolButton(listGroup);
    damageHint->setObjectName(QStringLiteral("超级按钮7"));
    damageHint->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    damageHint->setAutoRaise(true);
    damageRow->addWidget(m_damage);
    damageRow->addWidget(damageHint);
    damageRow->addStretch(1);
    listLayout->addLayout(damageRow);

    m_scanLine = new ScanLine(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memberGroup);
    layout->addWidget(m_scanLine);
    layout->addWidget(listGroup, 1);
    resize(760, 520);

    onEnter(m_memberSearch, [this] { lookUpMember(); });
    onSpaceInEmptyBox(m_memberSearch, [this] { tickSelectedRow(); });
    // Any tick starts a return; returnTickedRow looks up the first ticked row itself rather than
    // trusting the signal's row.
    connect(m_list->listModel(), &ListModel::checkToggled, this, [this] { returnTickedRow(); });
    // Ticked with the mouse, the damage box leaves the scan box ready for the book.
    connect(m_damage, &QCheckBox::clicked, this, [this] { m_memberSearch->setFocus(); });
    connect(damageHint, &QToolButton::clicked, this, [damageHint] {
        showBalloon(damageHint,
                    QStringLiteral("图书如有损坏，归还图书时将按照一定金额赔偿，金额可由店主自由填写，"
                                   "赔偿金将在会员卡金额里直接扣除"));
    });
    m_memberSearch->setFocus();
}

void ReturnBooksWindow::lookUpMember()
{
    const QString text = m_memberSearch->text();
    const int mode = m_memberMode->currentIndex();
    // Enter in the empty box returns the selected rental, as a scan of its book would.
    if (text.isEmpty()) {
        tickSelectedRow();
        return;
    }
    if (mode < 0)
        return;
    // The red line is cleared on every new entry, so a not-found message lasts only until the next
    // scan.
    m_scanLine->clear();
    QPointer<ReturnBooksWindow> self(this);
    // Stays false unless findScannedRental returns true, which also happens only once the rental
    // sits selected at row 0.
    bool scanned = false;
    safely(this, [&] {
        RecordStore& people = use(QStringLiteral("people"));
        // A member whose ID number or name is the text comes first; only then is it a barcode.
        if (people.findNext(mode == 0 ? 4 : 2, text)) {
            const QStringList member = readRecord(people, 16);
            showMember(member);
            return;
        }
        scanned = findScannedRental(text);
    });
    // The renter choice or a balance warning inside the lambda can close the window, so the tick
    // runs only if it survived.
    if (self && scanned)
        tickSelectedRow();
}

bool ReturnBooksWindow::showMember(const QStringList& member)
{
    QPointer<ReturnBooksWindow> self(this);
    m_memberSearch->clear();
    m_card.name->setText(member.at(1));
    m_card.sex->setText(member.at(2));
    m_card.idNumber->setText(member.at(3));
    m_card.mobile->setText(member.at(4));
    m_card.cardType->setText(member.at(5));
    m_card.balance->setText(yuan() + member.at(6));
    // False while the card is being filled: if the balance check closes the window, the next scan
    // reloads the member instead of reusing a half-shown card.
    m_haveMember = false;
    const Settings& settings = ctx().settings();
    // A card below the alarm must be topped up before its books can be returned.
    if (belowAlarm(textToNumber(member.at(6)), settings.cardBalanceAlarm())) {
        MessageBox::warning(this, QStringLiteral("该会员卡金额少于￥") + settings.cardBalanceAlarmText() +
                                      QStringLiteral("，无法继续归还"));
        // The warning box runs an event loop, during which the window may already have been
        // destroyed.
        if (self)
            close();
        return false;
    }
    m_card.deposit->setText(yuan() + member.at(7));
    m_card.days->setText(member.at(8) + QStringLiteral("天"));
    m_card.maxTotal->setText(yuan() + member.at(10));
    // The days are read back from the label just set. cardExpiryDate returns an invalid date for
    // an unreadable issue day, which leaves the expiry text empty.
    const QDate expiry = cardExpiryDate(textToDate(member.at(11)), textToNumber(m_card.days->text()));
    m_expiry->setText(QStringLiteral("到期日:") + (expiry.isValid() ? longDateText(expiry) : QString()));
    // Daily-rent billing starts from the member's field 13 ("1" ticks it), but the operator may
    // change the box before returning.
    m_byDailyRent->setChecked(member.at(13) == QStringLiteral("1"));

    ListModel* model = m_list->listModel();
    model->clear();
    QList<ListRow> rows;
    // Rows come in file order, one for each rental of this member name still open, built with the
    // same cells that openRentalsOfBarcode produces.
    for (const QStringList& cells : openRentalRows(store(), member.at(1)))
        rows.append(ListRow{cells, -1, false});
    model->insertBatchAtTop(rows);
    if (model->count() > 0)
        selectListRow(m_list, 0);
    m_haveMember = true;
    // The next scan, a member or a book, goes to the search box.
    m_memberSearch->setFocus();
    return true;
}

bool ReturnBooksWindow::findScannedRental(const QString& barcode)
{
    QPointer<ReturnBooksWindow> self(this);
    // One rental per member: the one out longest, first in file order.
    QList<BarcodeRental> renters;
    // Example: a barcode rented by A, then B, then A again gives two renters, A's older rental and
    // B's, and the choice window lists those two.
    for (const BarcodeRental& rental : openRentalsOfBarcode(store(), barcode)) {
        const bool known = std::any_of(renters.cbegin(), renters.cend(),
                                       [&](const BarcodeRental& r) { return r.member == rental.member; });
        if (!known)
            renters.append(rental);
    }
    if (renters.isEmpty()) {
        m_scanLine->notFound(QStringLiteral("没有找到会员或条形码 ") + barcode);
        // notFound has already beeped; selecting the text lets the next scan overwrite it.
        m_memberSearch->selectAll(); // the next scan replaces it
        return false;
    }
    int pick = 0;
    if (renters.size() > 1) {
        QList<QStringList> rows;
        for (const BarcodeRental& r : renters)
            rows.append(QStringList{r.member, r.idNumber, r.rowCells.value(0), r.rowCells.value(1)});
        pick = RenterChoiceWindow::choose(ctx(), rows, this);
        // The modal choice may have let the window be closed.
        if (!self)
            return false;
        // -1 means Escape, so nothing is returned and the box is left ready for a rescan.
        if (pick < 0) {
            m_memberSearch->selectAll();
            m_memberSearch->setFocus();
            return false;
        }
    }
    const BarcodeRental& chosen = renters.at(pick);
    // The member on show keeps the list (and the billing box as the operator set it): the scanned
    // rental joins the top of it.
    if (!m_haveMember || m_card.name->text() != chosen.member) {
        RecordStore& people = use(QStringLiteral("people"));
        if (!people.findNext(2, chosen.member)) {
            m_scanLine->notFound(QStringLiteral("没有找到会员 ") + chosen.member);
            m_memberSearch->selectAll();
            return false;
        }
        const QStringList member = readRecord(people, 16);
        // False here means the balance alarm closed the window.
        if (!showMember(member))
            return false;
    }
    m_memberSearch->clear();
    ListModel* model = m_list->listModel();
    int row = -1;
    // Rows are matched by all their cells, and the first equal row wins, so two identical rentals
    // count as one row.
    for (int r = 0; r < model->count() && row < 0; ++r) {
        if (model->row(r).cells == chosen.rowCells)
            row = r;
    }
    // Any row but 0 is taken out and the rental put on top, because lookUpMember then ticks the
    // selected row, row 0.
    if (row != 0) {
        model->removeRowAt(row);
        model->insertAtTop(ListRow{chosen.rowCells, -1, false});
    }
    selectListRow(m_list, 0);
    m_memberSearch->setFocus();
    return true;
}

void ReturnBooksWindow::askDamage()
{
    auto* dialog = new DamageCompensationWindow(ctx(), this);
    dialog->setWindowModality(Qt::ApplicationModal);
    // returnTickedRow reads ctx().damageAmount once this dialog has closed.
    dialog->exec();
}

void ReturnBooksWindow::returnTickedRow()
{
    // Changes this method makes to the list may raise checkToggled again; while m_busy is set
    // those calls return at once.
    if (m_busy)
        return;
    ListModel* model = m_list->listModel();
    const int row = firstTickedRow();
    if (row < 0)
        return;
    const QScopedValueRollback<bool> busy(m_busy, true);
    QPointer<ReturnBooksWindow> self(this);
    // Whatever the outcome, the next scan goes to the search box.
    const auto focusBack = qScopeGuard([&] {
        if (self)
            m_memberSearch->setFocus();
    });
    const QStringList cells = model->row(row).cells;
    // Message boxes and the damage dialog run event loops, so before acting the code checks that
    // the window still exists and the same rental still sits at `row`.
    auto stillThere = [&] { return self && row < model->count() && model->row(row).cells == cells; };
    auto untick = [&] {
        if (stillThere())
            model->setChecked(row, false);
    };

    const QDateTime now = ctx().now();
    // Never below 1: a book returned on its rental day counts as one day.
    const qint64 days = rentDays(textToDate(cells.value(0)), now.date());
    if (!MessageBox::question(this,
                              QStringLiteral("是否归还《") + cells.value(1) +
                                  QStringLiteral("》这本书？您已出借") + QString::number(days) +
                                  QStringLiteral("天"),
                              QStringLiteral("警告"))) {
        untick();
        return;
    }
    if (!stillThere())
        return;

    const bool byDailyRent = m_byDailyRent->isChecked();
    // "0" and " 0" mean different things in returnCharge. With daily rent, "0" writes only the
    // rent journal entry. Without daily rent and with no damage, " 0" means the card pays nothing
    // and no journal entry is written.
    ctx().damageAmount = QStringLiteral("0");
    if (m_damage->isChecked()) {
        askDamage();
        if (!stillThere())
            return;
    } else if (!byDailyRent) {
        ctx().damageAmount = QStringLiteral(" 0");
    }

    // Cell 0 is the rental day and cell 7 the daily rent with its ￥, which returnCharge strips.
    // Example: 3 days at 2 per day with no damage gives rent 6, charged on its own.
    const ReturnCharge charge =
        returnCharge(byDailyRent, ctx().damageAmount, cells.value(0), cells.value(7), now.date());
    const QString memberId = m_card.idNumber->text();
    const ReturnRequest request{m_card.name->text(), m_card.sex->text(), m_card.mobile->text(),
                                cells.value(1), cells.value(0)};
    ReturnOutcome outcome;
    // Anything other than Done, such as a member or rental no longer found, unticks the row so it
    // stays listed and can be tried again.
    if (!safely(this, [&] { outcome = recordReturn(store(), request, charge, now, reservationHoldDays(ctx())); }) ||
        outcome.result != ReturnResult::Done) {
        untick();
        return;
    }
    rememberReturn(ctx(), request.member, outcome.rentalKey, outcome.journalKeys, outcome.pointsAdded);
    m_card.balance->setText(yuan() + outcome.newBalance);
    // The row is dropped only after the store has recorded the return; m_busy keeps this removal
    // from starting another return.
    model->removeRowAt(row);
    m_list->clearSelection();
    MessageBox::information(this, returnMessageWithHold(charge.message, request.book, outcome));
    // The information box may have closed the window, so the receipt is offered only if the window
    // survived.
    if (!self)
        return;

    const ReceiptOptions receipt = readReceiptOptions(ctx().settings());
    offerReceipt(
        this, receipt,
        returnReceipt({receipt.shopName, now, ctx().operatorName(), request.member, memberId},
                      {request.book, request.rentalDay, charge.days, charge.byDailyRent, charge.dailyRentText,
                       charge.rent, charge.damage, charge.charge, outcome.newBalance}));
}

void ReturnBooksWindow::settleMember(const QString& member)
{
    // Sets the member's state to not borrowing when the store holds no open rental under that
    // name.
    safely(this, [&] { markNotBorrowingIfNoneOpen(store(), member); });
}

} // namespace tw
