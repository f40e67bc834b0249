/*
 * Runs the window in which a member card is issued, or an existing member's card edited; the mode
 * is fixed at construction from ctx.memberCardMode. The personal page holds the card fields and
 * the member's borrowed books. The consumption page lists the member's sales and journal entries,
 * runs a date-range journal query and exports the list. In edit mode loadMember fills the boxes
 * from the people table's current record and remembers the member's name and balance; save and
 * cancel later find the record again by that name. Choosing a card type copies its terms into the
 * read-only boxes and marks them for checking on save.
 */
#include "members/MemberCardWindow.h"

#include "config/ReceiptSettings.h"
#include "members/MemberCardPrinting.h"
#include "members/RenewalDaysWindow.h"
#include "operators/CheckRight.h"
#include "platform/Boxes.h"
#include "platform/ExportList.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/ReceiptPrinter.h"
#include "platform/core/Conversions.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

namespace {

// setReadOnlyBox decides whether the operator may type into the box; the object name identifies
// it.
QLineEdit* lineEdit(const QString& name, bool readOnly, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    setReadOnlyBox(edit, readOnly);
    return edit;
}

// The box opens a calendar and shows the date as year, month and day in Chinese form.
QDateEdit* dateBox(const QString& name, const QDate& date, QWidget* parent)
{
    auto* box = new QDateEdit(date, parent);
    box->setObjectName(name);
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    return box;
}

} // namespace

// m_editMode is set once here, so every later branch on it follows the mode the window opened in.
MemberCardWindow::MemberCardWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("MemberCardWindow"), QStringLiteral("会员办卡"), parent),
      m_editMode(ctx.memberCardMode == modeEdit())
{
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("高级选择夹1"));
    layout->addWidget(m_tabs);
    auto* personal = new QWidget(m_tabs);
    auto* consumption = new QWidget(m_tabs);
    // Both pages are built before loadMember runs, so every box it fills already exists.
    buildPersonalPage(personal);
    buildConsumptionPage(consumption);
    m_tabs->addTab(personal, QStringLiteral("个人信息"));
    m_tabs->addTab(consumption, QStringLiteral("近期消费记录"));
    connect(m_tabs, &QTabWidget::currentChanged, this, &MemberCardWindow::pageChanged);

    // Edit mode loads the member at once. Issue mode hides the cancel box and empties the expiry
    // caption, since no card exists yet.
    if (m_editMode) {
        loadMember();
    } else {
        m_cancel->hide();
        m_expiry->clear();
        // No member is loaded while issuing: a renewal would have nobody to act on.
        m_renew->setEnabled(false);
    }
    // The card is filled in from the ID number on, as the ID card lies on the counter.
    m_idNumber->setFocus();
}

// Lays out a four-column grid of label and box pairs, then the button row and the borrowed-books
// group, and wires the card-type list, its link and the buttons.
void MemberCardWindow::buildPersonalPage(QWidget* page)
{
    auto* grid = new QGridLayout;
    int row = 0;
    // Each call fills the next grid row with one or two label and widget pairs; the second pair is
    // left out when `right` is null, and `row` advances either way.
    auto addRow = [&](const QString& label, QWidget* left, const QString& label2 = QString(),
                      QWidget* right = nullptr) {
        grid->addWidget(new QLabel(label, page), row, 0);
        grid->addWidget(left, row, 1);
        if (right) {
            grid->addWidget(new QLabel(label2, page), row, 2);
            grid->addWidget(right, row, 3);
        }
        ++row;
    };

    m_idNumber = lineEdit(QStringLiteral("证件号码"), false, page);
    m_name = lineEdit(QStringLiteral("姓名"), false, page);
    m_sex = new QComboBox(page);
    m_sex->setObjectName(QStringLiteral("性别"));
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    // Index -1 leaves no sex selected, so shownCard reads an empty sex until the operator picks
    // one.
    m_sex->setCurrentIndex(-1);
    m_mobile = lineEdit(QStringLiteral("手机号码"), false, page);

    m_cardType = new ComboBox(QStringLiteral("卡名称"), page);
    m_cardTypeLink = new QLabel(QStringLiteral("<a href=\"#\">修改</a>"), page);
    m_cardTypeLink->setObjectName(QStringLiteral("超级链接框2"));
    // The label itself ignores clicks on its link; the press is caught by the onLeftPress handler
    // connected below.
    m_cardTypeLink->setTextInteractionFlags(Qt::NoTextInteraction);
    m_cardTypeLink->setCursor(Qt::PointingHandCursor);
    auto* typeBox = new QWidget(page);
    auto* typeLayout = new QHBoxLayout(typeBox);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->addWidget(m_cardType, 1);
    typeLayout->addWidget(m_cardTypeLink);

    // These term boxes are read-only: their values come from the stored record or from a chosen
    // card type (chooseCardType).
    m_balance = lineEdit(QStringLiteral("卡金额"), true, page);
    m_deposit = lineEdit(QStringLiteral("押金"), true, page);
    // A new card is dated today unless the operator changes it.
    m_issueDate = dateBox(QStringLiteral("日期框5"), ctx().today(), page);
    m_rentableDays = lineEdit(QStringLiteral("可租借天数"), true, page);
    m_maxBooks = lineEdit(QStringLiteral("可租借本数"), true, page);
    m_maxLentValue = lineEdit(QStringLiteral("外借总价"), true, page);
    m_discount = lineEdit(QStringLiteral("折扣"), true, page);
    fitBoxToTexts(m_idNumber, idNumberSamples());

    addRow(QStringLiteral("证件号码:"), m_idNumber, QStringLiteral("姓  名:"), m_name);
    addRow(QStringLiteral("性别:"), m_sex, QStringLiteral("手机号码:"), m_mobile);
    addRow(QStringLiteral("卡类型:"), typeBox, QStringLiteral("卡金额:"), m_balance);
    addRow(QStringLiteral("押金:"), m_deposit, QStringLiteral("办卡日期:"), m_issueDate);
    addRow(QStringLiteral("可租借天数:"), m_rentableDays, QStringLiteral("最多可租借:"), m_maxBooks);
    addRow(QStringLiteral("外借图书总价:"), m_maxLentValue, QStringLiteral("消费折扣:"), m_discount);

    m_cancel = new QCheckBox(QStringLiteral("注销此会员"), page);
    m_cancel->setObjectName(QStringLiteral("选择框1"));
    m_save = new QPushButton(QStringLiteral("保存"), page);
    m_save->setObjectName(QStringLiteral("按钮1"));
    m_save->setAutoDefault(false);
    auto* printCard = new QPushButton(QStringLiteral("打印会员卡"), page);
    printCard->setObjectName(QStringLiteral("打印会员卡"));
    // Cards are looked up by the ID number as typed, not by the member loaded in the window.
    connect(printCard, &QPushButton::clicked, this, [this] {
        if (m_idNumber->text().isEmpty()) {
            MessageBox::error(this, QStringLiteral("请输入证件号码"));
            m_idNumber->setFocus();
            return;
        }
        offerMemberCards(this, ctx(), {m_idNumber->text()});
    });
    m_renew = new QPushButton(QStringLiteral("续费"), page);
    m_renew->setObjectName(QStringLiteral("按钮2"));
    m_renew->setAutoDefault(false);
    m_expiry = new QLabel(QStringLiteral("到期日:2014年10月19日"), page);
    m_expiry->setObjectName(QStringLiteral("到期日"));
    m_expiry->setCursor(Qt::PointingHandCursor);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_expiry, 1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_renew);
    buttons->addWidget(printCard);
    buttons->addWidget(m_save);

    auto* group = new QGroupBox(QStringLiteral("近期出借中的图书"), page);
    m_dailyRent = new QCheckBox(QStringLiteral("按日租金计费"), group);
    m_dailyRent->setObjectName(QStringLiteral("选择框2"));
    m_onlyToday = new QCheckBox(QStringLiteral("只显示今天出借的图书"), group);
    m_onlyToday->setObjectName(QStringLiteral("选择框3"));
    m_borrowed = new ListView(
        QStringLiteral("超级列表框1"),
        {QStringLiteral("    出 借 日"), QStringLiteral("图书名称"), QStringLiteral("已出借天数")}, group);
    m_borrowed->setColumnWidths({130, 200, 80});
    auto* groupLayout = new QVBoxLayout(group);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(m_dailyRent);
    boxes->addWidget(m_onlyToday);
    boxes->addStretch();
    groupLayout->addLayout(boxes);
    groupLayout->addWidget(m_borrowed);

    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(grid);
    pageLayout->addLayout(buttons);
    pageLayout->addWidget(group, 1);

    // The type list is filled only as it drops down. Qt emits activated only for the operator's
    // own choice, so the index changes made while filling never copy a type's terms.
    connect(m_cardType, &ComboBox::aboutToDropDown, this, &MemberCardWindow::fillCardTypes);
    connect(m_cardType, &QComboBox::activated, this,
            [this](int index) { chooseCardType(m_cardType->itemText(index)); });
    onLeftPress(m_cardTypeLink, [this] { cardTypeLinkPressed(); });
    connect(m_save, &QPushButton::clicked, this, &MemberCardWindow::save);
    connect(m_cancel, &QCheckBox::clicked, this, &MemberCardWindow::cancelClicked);
    connect(m_renew, &QPushButton::clicked, this, &MemberCardWindow::openRenewal);
    connect(m_onlyToday, &QCheckBox::clicked, this, &MemberCardWindow::onlyTodayClicked);

    // Pressing a read-only box shows a balloon that says where its value comes from.
    balloonOnPress(m_balance, QStringLiteral("卡金额不足后，请到会员充值处"));
    const QString fromType = QStringLiteral("选择卡类型后，软件会自动读取");
    for (QWidget* w : {static_cast<QWidget*>(m_deposit), static_cast<QWidget*>(m_rentableDays),
                       static_cast<QWidget*>(m_maxBooks), static_cast<QWidget*>(m_maxLentValue)})
        balloonOnPress(w, fromType);
    balloonOnPress(m_expiry, QStringLiteral("到期后，无法租借图书"));
}

// Both date boxes start at today. The quantity and amount columns are numeric, and the amount
// carries a ￥ sign.
void MemberCardWindow::buildConsumptionPage(QWidget* page)
{
    m_from = dateBox(QStringLiteral("日期框1"), ctx().today(), page);
    m_to = dateBox(QStringLiteral("日期框2"), ctx().today(), page);
    auto* query = new QPushButton(QStringLiteral("查询"), page);
    query->setObjectName(QStringLiteral("超级按钮7"));
    query->setAutoDefault(false);
    auto* exportButton = new QPushButton(QStringLiteral("导出为Excel"), page);
    exportButton->setObjectName(QStringLiteral("超级按钮2"));
    exportButton->setAutoDefault(false);
    m_consumption = new ListView(QStringLiteral("超级列表框2"),
                                 {QStringLiteral("发生日期"), QStringLiteral("项 目"),
                                  QStringLiteral("数 量"), QStringLiteral("金额")},
                                 page);
    m_consumption->setColumnWidths({100, 120, 60, 120});
    m_consumption->listModel()->setNumberColumn(2);
    m_consumption->listModel()->setNumberColumn(3, QStringLiteral("￥"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("开始:"), page));
    bar->addWidget(m_from);
    bar->addWidget(new QLabel(QStringLiteral("结束:"), page));
    bar->addWidget(m_to);
    bar->addWidget(query);
    bar->addStretch();
    bar->addWidget(exportButton);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(bar);
    pageLayout->addWidget(m_consumption, 1);

    connect(query, &QPushButton::clicked, this, &MemberCardWindow::runRangeQuery);
    connect(exportButton, &QPushButton::clicked, this, &MemberCardWindow::exportList);
}

// Reads the member the people table is positioned on. When the table is at its end, m_hasMember
// stays false and the boxes are filled from an empty card; positionOnShownMember then refuses, so
// saveEdit and cancelClicked touch no record.
void MemberCardWindow::loadMember()
{
    setWindowTitle(QStringLiteral("会员信息"));
    MemberCard card;
    QString dailyRent;
    safely(this, [&] {
        // Fields are read by position: 2 to 12 in order, then 14 as a flag, then 15; field 13 is
        // not read.
        RecordStore& s = use(QStringLiteral("people"), false);
        m_hasMember = !s.atEnd();
        if (!m_hasMember)
            return;
        // m_memberName is the stored name that positionOnShownMember later searches for, whatever
        // the name box holds by then.
        m_memberName = s.readField(2);
        card.name = m_memberName;
        card.sex = s.readField(3);
        card.idNumber = s.readField(4);
        card.mobile = s.readField(5);
        card.cardType = s.readField(6);
        card.balance = s.readField(7);
        card.deposit = s.readField(8);
        card.rentableDays = s.readField(9);
        card.maxBooks = s.readField(10);
        card.maxLentValue = s.readField(11);
        card.issueDate = textToDate(s.readField(12));
        card.dailyRent = s.readBool(14);
        card.discount = s.readField(15);
    });

    m_name->setText(card.name);
    setReadOnlyBox(m_name);
    // A stored value other than these two leaves the sex unselected.
    if (card.sex == QStringLiteral("男"))
        m_sex->setCurrentIndex(0);
    else if (card.sex == QStringLiteral("女"))
        m_sex->setCurrentIndex(1);
    m_idNumber->setText(card.idNumber);
    m_discount->setText(card.discount);
    m_mobile->setText(card.mobile);
    // Borrowed books are looked up by the text of the name box, so it must be filled before this
    // call.
    loadBorrowedBooks();

    // The card type stays locked until the operator confirms the link next to it.
    m_cardType->setEditable(true);
    m_cardType->setEditText(card.cardType);
    m_cardType->setEnabled(false);
    m_balance->setText(card.balance);
    // m_loadedBalance is the baseline saveEdit compares with to decide whether the balance is
    // written.
    m_loadedBalance = card.balance;
    m_deposit->setText(card.deposit);
    m_rentableDays->setText(card.rentableDays);
    m_maxBooks->setText(card.maxBooks);
    m_maxLentValue->setText(card.maxLentValue);
    // An issue date that does not parse leaves the box at today.
    if (card.issueDate.isValid())
        m_issueDate->setDate(card.issueDate);
    m_dailyRent->setChecked(card.dailyRent);

    // The title marks expiry only when a member was loaded; both the check and the caption work
    // from the issue date and the rentable days.
    if (m_hasMember && isExpired(m_issueDate->date(), m_rentableDays->text(), ctx().today()))
        setWindowTitle(QStringLiteral("该会员已到期"));
    m_expiry->setText(expiryCaption(m_issueDate->date(), m_rentableDays->text()));
}

// Collects the boxes as shown. With the type list locked, the current text is the stored type that
// setEditText put there.
MemberCard MemberCardWindow::shownCard() const
{
    MemberCard card;
    card.name = m_name->text();
    card.sex = m_sex->currentText();
    card.idNumber = m_idNumber->text();
    card.mobile = m_mobile->text();
    card.cardType = m_cardType->currentText();
    card.balance = m_balance->text();
    card.deposit = m_deposit->text();
    card.rentableDays = m_rentableDays->text();
    card.maxBooks = m_maxBooks->text();
    card.maxLentValue = m_maxLentValue->text();
    card.discount = m_discount->text();
    card.issueDate = m_issueDate->date();
    card.dailyRent = m_dailyRent->isChecked();
    return card;
}

// False when no member was loaded, or when positionOnMember cannot find the stored name.
bool MemberCardWindow::positionOnShownMember()
{
    return m_hasMember && positionOnMember(store(), m_memberName);
}

// The renewed balance also becomes the loaded balance, so a save that follows keeps the stored
// balance instead of writing the shown one back.
void MemberCardWindow::showRenewal(const QString& rentableDays, const QString& balance)
{
    m_rentableDays->setText(rentableDays);
    m_balance->setText(balance);
    m_loadedBalance = balance;
    m_expiry->setText(expiryCaption(m_issueDate->date(), rentableDays));
    // A card renewed past today is no longer expired, whoever set the caption.
    setWindowTitle(isExpired(m_issueDate->date(), rentableDays, ctx().today())
                       ? QStringLiteral("该会员已到期")
                       : QStringLiteral("会员信息"));
}

// Checks each term box against its range: the amounts must be at least zero, the rentable days a
// whole number above zero, the book count a whole number of at least zero, and the discount a
// factor.
bool MemberCardWindow::termsTyped()
{
    // The balance is checked when it is written: always on issue, after a new card type on edit.
    return numbersTyped(this, {{m_balance, QStringLiteral("卡金额"), TypedRange::AtLeastZero},
                               {m_deposit, QStringLiteral("押金"), TypedRange::AtLeastZero},
                               {m_rentableDays, QStringLiteral("可租借天数"), TypedRange::WholeAboveZero},
                               {m_maxBooks, QStringLiteral("最多可租借本数"), TypedRange::WholeAtLeastZero},
                               {m_maxLentValue, QStringLiteral("外借图书总价"), TypedRange::AtLeastZero},
                               // No discount is a discount of none, as sales read it.
                               {m_discount, QStringLiteral("消费折扣"), TypedRange::Factor, true}});
}

// The list is refilled on every drop-down, so the current set of card types is offered each time.
void MemberCardWindow::fillCardTypes()
{
    QStringList names;
    if (!safely(this, [&] { names = cardTypeNames(store()); }))
        return;
    // The type already chosen stays chosen when it is still offered.
    const QString shown = m_cardType->currentText();
    // The blocker keeps the clear and the refill from emitting change signals while the list is
    // rebuilt.
    const QSignalBlocker blocker(m_cardType);
    m_cardType->clear();
    m_cardType->addItems(names);
    // A type that is no longer offered gives index -1, which leaves no choice; saveEdit and
    // saveIssue then refuse for lack of a card type.
    m_cardType->setCurrentIndex(int(names.indexOf(shown)));
}

void MemberCardWindow::chooseCardType(const QString& name)
{
    std::optional<CardTerms> terms;
    // When the lookup fails or matches no type, the boxes keep their values.
    if (!safely(this, [&] { terms = findCardType(store(), name); }) || !terms)
        return;
    m_balance->setText(terms->prepaid);
    m_deposit->setText(terms->deposit);
    m_rentableDays->setText(terms->rentableDays);
    m_maxBooks->setText(terms->maxBooks);
    m_maxLentValue->setText(terms->maxLentValue);
    m_discount->setText(terms->discount);
    // From here on a save checks the terms, since they came from a type and were not read from the
    // record.
    m_termsFromType = true;
    // A type can only tick the daily-rent box; any flag other than "1" leaves the box as it was.
    if (terms->dailyRentFlag == QStringLiteral("1"))
        m_dailyRent->setChecked(true);
    m_expiry->setText(expiryCaption(m_issueDate->date(), m_rentableDays->text()));
}

// In issue mode the link opens the rental plans window, but only for an operator with that right.
// In edit mode it unlocks the type list after confirmation, with the shown type as its only entry;
// the full list arrives on the next drop-down through fillCardTypes, which keeps that type
// selected.
void MemberCardWindow::cardTypeLinkPressed()
{
    if (!m_editMode) {
        if (CheckRight(this, ctx(), QStringLiteral("租借方案")))
            ctx().openWindow(QStringLiteral("RentalPlansWindow"), false, this);
        return;
    }
    if (!MessageBox::question(this, QStringLiteral("重新选择卡类型后，租借天数将重新计算，是否继续？")))
        return;
    const QString shown = m_cardType->currentText();
    // Blocked so that clearing the list and re-adding the shown type do not fire its change
    // signals.
    const QSignalBlocker blocker(m_cardType);
    m_cardType->setEditable(false);
    m_cardType->clear();
    // Until another type is chosen the member keeps the one shown.
    if (!shown.isEmpty()) {
        m_cardType->addItem(shown);
        m_cardType->setCurrentIndex(0);
    }
    m_cardType->setEnabled(true);
}

void MemberCardWindow::save()
{
    if (m_editMode)
        saveEdit();
    else
        saveIssue();
}

// Checks run before the store is touched: first a card type, then the terms, but only if a type
// was chosen.
void MemberCardWindow::saveEdit()
{
    const MemberCard card = shownCard();
    // An unlocked type list left without a choice must not wipe the member's card type.
    if (card.cardType.isEmpty()) {
        MessageBox::error(this, QStringLiteral("该会员卡类型未选择"));
        m_cardType->setFocus();
        return;
    }
    // Terms read from the record stay as stored; a new card type's terms are checked.
    if (m_termsFromType && !termsTyped())
        return;
    safely(this, [&] {
        if (!positionOnShownMember()) {
            MessageBox::error(this,
                              QStringLiteral("找不到会员") + m_memberName + QStringLiteral("，无法保存"));
            return;
        }
        // A balance this window merely shows must not undo a top-up or a charge booked meanwhile
        // in another window; a balance set by a new card type is written.
        const bool keepBalance = card.balance == m_loadedBalance;
        saveMemberEdit(store(), card, keepBalance, {ctx().operatorName(), ctx().now()});
        MessageBox::information(this, QStringLiteral("修改成功！"));
        close();
    });
}

void MemberCardWindow::saveIssue()
{
    safely(this, [&] {
        // The duplicate-name check comes before the emptiness checks. On a clash a name is
        // proposed from the typed name and the current time, and nothing is stored.
        if (memberNameExists(store(), m_name->text())) {
            MessageBox::error(this, QStringLiteral("对不起,用户已经存在，软件将为您自动推荐一个姓名"));
            m_name->setText(proposedName(m_name->text(), ctx().now().time()));
            m_name->setFocus();
            return;
        }
        if (m_cardType->currentText().isEmpty()) {
            MessageBox::error(this, QStringLiteral("该会员卡类型未选择"));
            m_cardType->setFocus();
            return;
        }
        if (m_name->text().isEmpty()) {
            MessageBox::error(this, QStringLiteral("请输入会员姓名"));
            m_name->setFocus();
            return;
        }
        if (m_idNumber->text().isEmpty()) {
            MessageBox::error(this, QStringLiteral("请输入证件号码"));
            m_idNumber->setFocus();
            return;
        }
        if (!termsTyped())
            return;
        const MemberCard card = shownCard();
        // The drawer opens only after the card is stored.
        issueCard(store(), card, ctx().today());
        openCashDrawer(this, readReceiptOptions(ctx().settings()));
        MessageBox::information(
            this,
            card.name + QStringLiteral("添加成功，为保证软件运行速度，不会立即显示，请按【刷新按钮】后查看"));
        // The form is cleared only on success; every failed check returns first and keeps what was
        // typed.
        clearAfterIssue();
    });
}

void MemberCardWindow::clearAfterIssue()
{
    // The next card starts with the person and the card terms emptied. The discount, the issue date
    // and the daily-rent box stay as they were: a run of cards of one kind keeps them, and choosing
    // the next card's type sets them again where the type says.
    m_name->clear();
    m_sex->setCurrentIndex(-1);
    m_idNumber->clear();
    m_mobile->clear();
    m_cardType->setCurrentIndex(-1);
    for (QLineEdit* box : {m_balance, m_deposit, m_rentableDays, m_maxBooks, m_maxLentValue})
        box->clear();
    m_expiry->clear();
    m_termsFromType = false;
    m_idNumber->setFocus();
}

// The box acts as a button, not a state: it is unticked on refusal, and after the question
// whatever the answer.
void MemberCardWindow::cancelClicked()
{
    if (!CheckRight(this, ctx(), QStringLiteral("删除会员"))) {
        m_cancel->setChecked(false);
        return;
    }
    // The name is taken before the question so that the question and the success message both name
    // the member.
    const QString name = m_name->text();
    const bool confirmed = MessageBox::question(this, QStringLiteral("是否注销") + name +
                                                          QStringLiteral("？ 注销后会员信息将全部删除"));
    m_cancel->setChecked(false);
    if (!confirmed)
        return;
    safely(this, [&] {
        // When the member cannot be found again, nothing is removed and no message is shown.
        if (!positionOnShownMember())
            return;
        cancelMember(store(), {ctx().operatorName(), ctx().now()});
        MessageBox::information(this, name + QStringLiteral("成功注销"));
        close();
    });
}

void MemberCardWindow::openRenewal()
{
    // A renewal window that was closed is on its way out; a new one serves the next renewal.
    if (!m_renewal || !m_renewal->isVisible())
        m_renewal = new RenewalDaysWindow(ctx(), this);
    m_renewal->show();
    m_renewal->raise();
    m_renewal->activateWindow();
}

// The list is cleared even when reading fails, so a failed read shows an empty list.
void MemberCardWindow::loadBorrowedBooks()
{
    QList<QStringList> rows;
    safely(this, [&] { rows = borrowedBookRows(store(), m_name->text(), ctx().today(), false); });
    m_borrowed->listModel()->clear();
    QList<ListRow> batch;
    for (const QStringList& cells : rows)
        batch.append({cells});
    m_borrowed->listModel()->insertBatchAtTop(batch);
}

// Unticking reloads the full list; ticking reloads it with the last argument true.
void MemberCardWindow::onlyTodayClicked()
{
    if (!m_onlyToday->isChecked()) {
        loadBorrowedBooks();
        return;
    }
    QList<QStringList> rows;
    safely(this, [&] { rows = borrowedBookRows(store(), m_name->text(), ctx().today(), true); });
    m_borrowed->listModel()->clear();
    QList<ListRow> batch;
    for (const QStringList& cells : rows)
        batch.append({cells});
    m_borrowed->listModel()->insertBatchAtTop(batch);
}

// Page 1 is reloaded each time it is shown. An empty name stops the load after the list is
// cleared, so the page stays empty.
void MemberCardWindow::pageChanged(int index)
{
    if (index != 1)
        return;
    ListModel* model = m_consumption->listModel();
    model->clear();
    // Sales to walk-in customers carry no name; they are nobody's consumption.
    if (m_name->text().isEmpty())
        return;
    ConsumptionRows rows;
    if (!safely(this, [&] { rows = consumptionRows(store(), m_name->text()); }))
        return;
    QList<ListRow> sales;
    for (const QStringList& cells : rows.sales)
        sales.append({cells});
    QList<ListRow> journal;
    for (const QStringList& cells : rows.journal)
        journal.append({cells});
    model->insertBatchAtTop(sales);
    // Both batches go in at the top, so inserting the journal after the sales puts the journal
    // rows above them.
    model->insertBatchAtTop(journal);
}

// The range query gets only the two dates, not the shown member's name.
void MemberCardWindow::runRangeQuery()
{
    JournalRange range;
    if (!safely(this, [&] { range = journalInRange(store(), m_from->date(), m_to->date()); })) {
        m_consumption->listModel()->clear();
        return;
    }
    QList<ListRow> rows;
    rows.reserve(range.rows.size() + 1);
    // Rows are added in the reverse of the order journalInRange returns them, and a total row
    // follows with only the amount cell filled; hence the reserve of one extra row.
    for (auto it = range.rows.crbegin(); it != range.rows.crend(); ++it)
        rows.append({*it});
    rows.append({{QString(), QString(), QString(), rangeTotalText(range.total)}});
    m_consumption->listModel()->setRows(std::move(rows));
}

// Exports whatever the list holds at the moment: the member's consumption or the last range query.
void MemberCardWindow::exportList()
{
    if (m_consumption->listModel()->count() == 0) {
        MessageBox::error(this, QStringLiteral("列表无任何数据，不用导出"));
        return;
    }
    ExportListToExcel(this, m_consumption);
}

} // namespace tw
