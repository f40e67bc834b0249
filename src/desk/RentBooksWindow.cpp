/*
 * The renting window. lookUpMember finds a member in the people table, checks overdue rentals, the
 * balance and the card's expiry, and fills the card. searchBooks puts each matching book on top of
 * the list. Ticking a row, by click or by Space or Enter in the empty book box, runs
 * rentTickedRow: it asks, checks held reservations and the card's limits, records the rental in
 * the store and offers a receipt. m_busy and QPointer checks guard every modal box, during which
 * the window may be re-entered or destroyed.
 */
#include "desk/RentBooksWindow.h"

#include "config/ReceiptSettings.h"
#include "desk/ScanKeys.h"
#include "desk/core/DeskRules.h"
#include "operators/CheckRight.h"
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
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace tw {

namespace {

// The table names handed to use() for the member and the book lookups.
const QString kPeople = QStringLiteral("people");
const QString kBook = QStringLiteral("book");

QString yuan()
{
    // The money boxes carry this prefix. Their text is read back with moneyToNumber.
    return QStringLiteral("￥");
}

} // namespace

RentBooksWindow::RentBooksWindow(AppContext& ctx, QWidget* parent)
    : MemberDeskWindow(ctx, QStringLiteral("RentBooksWindow"), QStringLiteral("租借图书"), parent)
{
    auto* memberGroup = new QGroupBox(QStringLiteral("会员信息"), this);
    QGridLayout* grid = addMemberGroup(memberGroup, QStringLiteral("组合框2"), QStringLiteral("选择框2"),
                                       QStringLiteral("到期日:"));
    m_enterHint->setObjectName(QStringLiteral("标签13"));
    m_watch = new QCheckBox(QStringLiteral("加入黑名单"), memberGroup);
    m_watch->setObjectName(QStringLiteral("选择框1"));
    grid->addWidget(m_watch, 0, 4);
    setTabOrder(m_memberSearch, m_watch);
    setTabOrder(m_watch, m_card.name);
    // Shows the card's billing; the card decides it, not the operator.
    m_byDailyRent->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_byDailyRent->setFocusPolicy(Qt::NoFocus);

    auto* bookGroup = new QGroupBox(QStringLiteral("请选择要租借的图书"), this);
    auto* bookLayout = new QVBoxLayout(bookGroup);
    auto* searchRow = new QHBoxLayout;
    m_bookMode = new ComboBox(QStringLiteral("组合框1"), bookGroup);
    m_bookMode->addItems({QStringLiteral("条形码(扫描枪)"), QStringLiteral("按简写代码")});
    m_bookMode->setCurrentIndex(0);
    m_bookSearch = new QLineEdit(bookGroup);
    m_bookSearch->setObjectName(QStringLiteral("图书查找"));
    searchRow->addWidget(m_bookMode);
    searchRow->addWidget(m_bookSearch, 1);
    auto* reserve = new QPushButton(QStringLiteral("预约"), bookGroup);
    reserve->setObjectName(QStringLiteral("预约"));
    reserve->setAutoDefault(false);
    searchRow->addWidget(reserve);
    bookLayout->addLayout(searchRow);
    m_list = new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral(" 条形码"), QStringLiteral("图书名称"), QStringLiteral("简写代码"),
                           QStringLiteral("库存数"), QStringLiteral("售出价格"), QStringLiteral("类型"),
                           QStringLiteral("日租金")},
                          bookGroup);
    m_list->listModel()->setCheckable(true);
    // Column 0 starts at width 0 and is then fitted to the sample barcodes.
    m_list->setColumnWidths({0, 180, 90, 60, 80, 90, 70});
    m_list->fitColumnToTexts(0, barcodeSamples());
    bookLayout->addWidget(m_list, 1);
    // Tab goes from the scan box to the list, as it did before the reservation button stood between.
    setTabOrder(m_bookSearch, m_list);

    auto* totals = new QHBoxLayout;
    m_rentedTotal = new QLabel(QStringLiteral("0"), this);
    m_rentedTotal->setObjectName(QStringLiteral("已租借总价"));
    // The text before any lookup. lookUpMember puts the open rental count and the card's limit
    // here, and rentTickedRow adds one to the count for each rental.
    m_rentedCount = new QLabel(QStringLiteral("0/50"), this);
    m_rentedCount->setObjectName(QStringLiteral("可租借本数"));
    totals->addWidget(new QLabel(QStringLiteral("已租借总价:"), this));
    totals->addWidget(new QLabel(yuan(), this));
    totals->addWidget(m_rentedTotal);
    totals->addSpacing(24);
    totals->addWidget(new QLabel(QStringLiteral("最多可租借:"), this));
    totals->addWidget(m_rentedCount);
    totals->addStretch(1);
    // How the book a scan selected is rented, for a clerk new to the counter.
    auto* rentKeys = new QLabel(QStringLiteral("空格或回车：租借选中的图书"), this);
    rentKeys->setObjectName(QStringLiteral("租借按键提示"));
    totals->addWidget(rentKeys);

    m_scanLine = new ScanLine(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memberGroup);
    layout->addWidget(m_scanLine);
    layout->addWidget(bookGroup, 1);
    layout->addLayout(totals);
    m_heldBooks = new QLabel(this);
    m_heldBooks->setObjectName(QStringLiteral("预约到书"));
    m_heldBooks->setStyleSheet(QStringLiteral("color: #b00000"));
    m_heldBooks->hide();
    layout->addWidget(m_heldBooks);
    resize(760, 560);

    onEnter(m_memberSearch, [this] { lookUpMember(); });
    onEnter(m_bookSearch, [this] { searchBooks(); });
    onSpaceInEmptyBox(m_bookSearch, [this] { tickSelectedRow(); });
    // Every check change runs rentTickedRow, including the unticks it makes itself; m_busy keeps
    // those from starting another rental.
    connect(m_list->listModel(), &ListModel::checkToggled, this, [this] { rentTickedRow(); });
    connect(m_watch, &QCheckBox::clicked, this, &RentBooksWindow::watchClicked);
    connect(reserve, &QPushButton::clicked, this, [this] { reserveFoundBook(); });
    m_memberSearch->setFocus();
}

void RentBooksWindow::lookUpMember()
{
    const QString text = m_memberSearch->text();
    const int mode = m_memberMode->currentIndex();
    // A mode index below 0 means no search mode is chosen, so nothing is searched.
    if (text.isEmpty() || mode < 0)
        return;
    m_scanLine->clear();
    // A message box runs its own event loop, during which the window may be destroyed. self is
    // tested after each box before members are touched again.
    QPointer<RentBooksWindow> self(this);
    safely(this, [&] {
        RecordStore& people = use(kPeople);
        // Field 4 holds the ID number and field 2 the name, as chosen by the mode box.
        if (!people.findNext(mode == 0 ? 4 : 2, text)) {
            m_scanLine->notFound(QStringLiteral("没有找到会员 ") + text);
            m_memberSearch->selectAll();
            return;
        }
        const QStringList member = readRecord(people, 16);
        const QString name = member.at(1);
        m_card.name->setText(name);

        const Settings& settings = ctx().settings();
        const QDate today = ctx().today();
        // Only the first open rental in file order is looked at.
        const OpenRentals before = openRentalsOf(store(), name);
        // The overdue warning only informs: the lookup goes on after it.
        if (before.count > 0 && isOverdue(textToDate(before.firstDay), today, settings.overdueDaysAlarm())) {
            MessageBox::warning(this, QStringLiteral("该会员《") + before.firstBook +
                                          QStringLiteral("》已超过") + settings.overdueDaysAlarmText() +
                                          QStringLiteral("天未还，请注意！"));
            if (!self)
                return;
        }

        m_card.sex->setText(member.at(2));
        m_card.idNumber->setText(member.at(3));
        m_card.mobile->setText(member.at(4));
        m_card.cardType->setText(member.at(5));
        m_card.balance->setText(yuan() + member.at(6));
        // A balance under the alarm ends the lookup before the rest of the card is shown, and
        // closes the window.
        if (belowAlarm(textToNumber(member.at(6)), settings.cardBalanceAlarm())) {
            MessageBox::warning(this, QStringLiteral("该会员卡金额少于￥") + settings.cardBalanceAlarmText() +
                                          QStringLiteral("，无法继续租借"));
            if (self)
                close();
            return;
        }

        m_card.deposit->setText(yuan() + member.at(7));
        m_card.days->setText(member.at(8) + QStringLiteral("天"));
        m_rentMaxBooks = member.at(9);
        m_card.maxTotal->setText(yuan() + member.at(10));
        // Only "1" or "0" changes the watch box. Any other value leaves it as it was, possibly
        // from the member looked up before.
        if (member.at(12) == QStringLiteral("1"))
            m_watch->setChecked(true);
        else if (member.at(12) == QStringLiteral("0"))
            m_watch->setChecked(false);
        m_byDailyRent->setChecked(member.at(13) == QStringLiteral("1"));

        // days is read back from the box text written just above, with its "天" suffix.
        const double days = textToNumber(m_card.days->text());
        const QDate issued = textToDate(member.at(11));
        const QDate expiry = cardExpiryDate(issued, days);
        m_expiry->setText(QStringLiteral("到期日:") + (expiry.isValid() ? longDateText(expiry) : QString()));

        // An expired card closes the window first, then offers the member card window, which must
        // not be owned by this closing window.
        if (!cardStillValid(issued, days, today)) {
            MessageBox::error(this, QStringLiteral("该会员已经到期，无法继续租借图书，请续费"));
            if (!self)
                return;
            close();
            handOverExpiredMember(name);
            return;
        }
        m_list->listModel()->clear();
        // The rentals read above still stand: the boxes in between are modal and write nothing.
        const OpenRentals& open = before;
        m_rentedTotal->setText(numberToText(open.totalPrice));
        m_rentedCount->setText(QString::number(open.count) + QStringLiteral("/") + m_rentMaxBooks);
        m_memberSearch->clear();
        m_bookSearch->setFocus();
        // m_haveMember is set only after every check passed; renting and reserving both require
        // it.
        m_haveMember = true;
        // The held-books line is hidden when it is empty.
        const QString held = heldBooksLine(this, ctx(), name);
        m_heldBooks->setText(held);
        m_heldBooks->setVisible(!held.isEmpty());
    });
}

void RentBooksWindow::reserveFoundBook()
{
    if (!m_haveMember) {
        MessageBox::error(this, QStringLiteral("请先查找会员"));
        return;
    }
    // Uses the selected row, or else the top row, which is the book found last.
    const int row = m_list->selectedRow() >= 0 ? m_list->selectedRow() : (m_list->listModel()->count() > 0 ? 0 : -1);
    if (row < 0) {
        MessageBox::error(this, QStringLiteral("请先查找要预约的图书"));
        return;
    }
    // Column 1 of a book row is its title.
    reserveTitleWithBoxes(this, ctx(), m_list->listModel()->cell(row, 1), m_card.name->text());
}

void RentBooksWindow::handOverExpiredMember(const QString& member)
{
    // This window is closing: the member card window must not belong to it.
    AppContext& c = ctx();
    // Without the "修改会员" right, the expired member's card is not offered.
    if (!CheckRight(nullptr, c, QStringLiteral("修改会员")))
        return;
    bool found = false;
    if (!safely(nullptr,
                [&] {
                    RecordStore& people = c.store();
                    people.selectTable(kPeople);
                    people.openTable(kPeople + QStringLiteral(".bbr"));
                    people.goFirst();
                    // The member is found by name (field 2) from the first record. This leaves the
                    // store on that record before the card window opens in edit mode.
                    found = people.findNext(2, member);
                }) ||
        !found)
        return;
    c.memberCardMode = modeEdit();
    if (auto* window =
            qobject_cast<QWidget*>(c.openWindow(QStringLiteral("MemberCardWindow"), false, nullptr)))
        window->setWindowTitle(QStringLiteral("该会员已到期"));
}

void RentBooksWindow::searchBooks()
{
    const QString text = m_bookSearch->text();
    const int mode = m_bookMode->currentIndex();
    // Enter in the empty box rents the book the last scan selected.
    if (text.isEmpty()) {
        tickSelectedRow();
        return;
    }
    if (mode < 0)
        return;
    m_scanLine->clear();
    QPointer<RentBooksWindow> self(this);
    safely(this, [&] {
        RecordStore& book = use(kBook);
        // Field 1 holds the barcode and field 3 the short code.
        const int field = mode == 0 ? 1 : 3;
        int found = 0;
        // Each match is inserted at the top, so after the loop the last match is row 0. skip moves
        // past the match, so the next findNext goes on from there.
        while (book.findNext(field, text)) {
            ++found;
            m_list->listModel()->insertAtTop(bookRowCells(book));
            const Settings& settings = ctx().settings();
            // A book under the stock alarm closes the window. The rows already inserted stay in
            // the list until it closes.
            if (belowAlarm(textToNumber(book.readField(4)), settings.stockAlarm())) {
                MessageBox::warning(this, QStringLiteral("《") + book.readField(2) +
                                              QStringLiteral("》库存数少于") + settings.stockAlarmText() +
                                              QStringLiteral("本，无法继续租借"));
                if (self)
                    close();
                return;
            }
            book.skip();
        }
        m_bookSearch->clear();
        if (found == 0) {
            m_scanLine->notFound(
                (mode == 0 ? QStringLiteral("没有找到条形码 ") : QStringLiteral("没有找到简写代码 ")) + text);
            // With no selection, Enter in the empty box rents nothing.
            m_list->clearSelection();
            return;
        }
        // The book just found is on top: Enter or Space rents it.
        selectListRow(m_list, 0);
    });
}

void RentBooksWindow::rentTickedRow()
{
    // A tick made while a rental's boxes are open comes back here and is ignored.
    if (m_busy)
        return;
    ListModel* model = m_list->listModel();
    const int row = firstTickedRow();
    if (row < 0)
        return;
    // The flag is restored on every return path.
    const QScopedValueRollback<bool> busy(m_busy, true);
    QPointer<RentBooksWindow> self(this);
    // Whatever the outcome, the next scan goes to the book box, and no row stays picked for it.
    const auto focusBack = qScopeGuard([&] {
        if (!self)
            return;
        m_list->clearSelection();
        m_bookSearch->setFocus();
    });
    // The row's cells are copied, so the title, price and receipt fields stay fixed even if the
    // list changes while a box is open.
    const QStringList cells = model->row(row).cells;
    // The row may have moved while a box was open; act only on the row that was ticked.
    auto stillThere = [&] { return self && row < model->count() && model->row(row).cells == cells; };

    // A rental needs a member: without one the record would belong to nobody.
    if (!m_haveMember) {
        MessageBox::error(this, QStringLiteral("请先查找会员"));
        if (stillThere())
            model->setChecked(row, false);
        return;
    }
    if (!MessageBox::question(this,
                              QStringLiteral("是否租借《") + cells.value(1) + QStringLiteral("》这本书？"),
                              QStringLiteral("警告"))) {
        if (stillThere())
            model->setChecked(row, false);
        return;
    }
    if (!stillThere())
        return;
    if (!heldCopyMayGo(this, ctx(), cells.value(1), m_card.name->text())) {
        if (stillThere())
            model->setChecked(row, false);
        return;
    }
    if (!stillThere())
        return;

    const QString oldCount = m_rentedCount->text();
    const QString oldTotal = m_rentedTotal->text();
    const double price = moneyToNumber(cells.value(4));
    // The labels are raised before the limits are judged. With 2 of 5 rented, a total of 60 and a
    // price of 30, they become 3/5 and 90, and checkRentLimits judges 3 against 5 and 90 against
    // the card's maximum total.
    const double count = textToNumber(oldCount) + 1;
    const double total = textToNumber(oldTotal) + price;
    m_rentedCount->setText(numberToText(count) + QStringLiteral("/") + m_rentMaxBooks);
    m_rentedTotal->setText(numberToText(total));
    // refuse puts both labels back and unticks the row. An empty message shows no box of its own.
    auto refuse = [&](const QString& message) {
        if (!message.isEmpty())
            MessageBox::error(this, message);
        if (!self)
            return;
        m_rentedCount->setText(oldCount);
        m_rentedTotal->setText(oldTotal);
        if (stillThere())
            model->setChecked(row, false);
    };
    switch (checkRentLimits(count, textToNumber(m_rentMaxBooks), total, moneyToNumber(m_card.maxTotal->text()))) {
    case RentLimit::TooManyBooks:
        refuse(QStringLiteral("对不起，该卡最多可以租借图书") + m_rentMaxBooks + QStringLiteral("本"));
        return;
    case RentLimit::OverTotalPrice:
        refuse(QStringLiteral("对不起，外借图书总价不能超过") + m_card.maxTotal->text());
        return;
    case RentLimit::Allowed:
        break;
    }

    const Renter renter{m_card.name->text(), m_card.cardType->text(), m_card.idNumber->text()};
    const RentChecks checks{textToNumber(m_rentMaxBooks), moneyToNumber(m_card.maxTotal->text()), m_rentMaxBooks,
                            m_card.maxTotal->text(), true};
    QString refusal;
    qint64 rentalKey = 0;
    // recordRental returns an empty string when the rental is recorded, and otherwise the reason.
    // On success it sets rentalKey. A store error in safely also rolls the labels back.
    if (!safely(this,
                [&] { refusal = recordRental(store(), cells, renter, ctx().now(), checks, &rentalKey); })) {
        refuse(QString());
        return;
    }
    // Another counter rented meanwhile: the limits or the stock no longer allow this one.
    if (!refusal.isEmpty()) {
        refuse(refusal);
        return;
    }
    // Keeps the new rental's key in the context under the member's name.
    rememberRental(ctx(), renter.name, rentalKey);
    if (stillThere())
        model->removeRowAt(row);

    // The receipt options are read afresh for each rental. The count and total on the receipt
    // already include this book.
    const ReceiptOptions receipt = readReceiptOptions(ctx().settings());
    offerReceipt(
        this, receipt,
        rentalReceipt({receipt.shopName, ctx().now(), ctx().operatorName(), renter.name, renter.idNumber},
                      {cells.value(1), cells.value(0), cells.value(6), cells.value(4), m_card.deposit->text(),
                       m_rentedCount->text(), m_rentedTotal->text(), m_card.balance->text()}));
}

void RentBooksWindow::watchClicked(bool checked)
{
    // The balloon shows only when the box is ticked.
    if (checked)
        showBalloon(m_watch,
                    QStringLiteral("选中后，将出现在我的关注列表中，以便更快的获取该会员的租借信息"));
    const QString member = m_card.name->text();
    // If the flag cannot be stored, the box goes back to its previous state, so it matches the
    // store.
    if (!safely(this, [&] { setWatchFlag(store(), member, checked); }))
        m_watch->setChecked(!checked);
}

void RentBooksWindow::settleMember(const QString& member)
{
    // Runs once as the window closes, through settleOnce; a store error is handled inside safely.
    safely(this, [&] { markBorrowingIfOpen(store(), member); });
}

} // namespace tw
