/*
 * Runs a counter sale. A member is looked up by ID number or name; goods are found by barcode or
 * short code in the book and other-goods tables and listed; Enter or a double click puts the
 * current row into a basket kept in m_lines. Checkout asks about any stock that would fall short,
 * confirms in CheckoutWindow, records the whole basket in one call and offers a receipt. Ticking a
 * row in the goods list instead sells that row alone at once. Whether a sale is a member's is read
 * from the name box, which showMember fills and endCustomer clears, so every figure follows the
 * customer shown at that moment.
 */
#include "sales/InStoreSalesWindow.h"

#include "config/ReceiptSettings.h"
#include "platform/Boxes.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/ReceiptPrinter.h"
#include "platform/ScanLine.h"
#include "platform/core/Conversions.h"
#include "sales/PurchaseQuantityWindow.h"
#include "sales/core/Sale.h"
#include "undo/core/CounterVoid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {

QLineEdit* readOnlyBox(const QString& name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    setReadOnlyBox(box);
    return box;
}

const QString yuan = QStringLiteral("￥");

// Column indexes of the found-goods list that are read here; column 2 (short code) and 5 (type)
// are not read by index.
enum GoodsColumn { Barcode = 0, Name = 1, Stock = 3, UnitPrice = 4 };

bool isEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Every amount is shown with the yuan sign in front, in numberToText's form.
QString money(double value)
{
    return yuan + numberToText(value);
}

// "结账": the basket once more with its total, the one confirmation of its sale. A walk-in customer's
// cash is typed here (the total to start with) and the change shown as it is typed; Enter sells,
// Escape goes back to the basket.
class CheckoutWindow : public Window
{
public:
    // m_total is the amount received after any discount, which the cash must cover. cash points at
    // the caller's variable and is written only when a walk-in sale is confirmed.
    CheckoutWindow(AppContext& ctx, QWidget* parent, const QList<SaleLine>& lines,
                   const BasketFigures& figures, bool member, const QString& discount, const QString& balance,
                   double* cash)
        : Window(ctx, QStringLiteral("CheckoutWindow"), QStringLiteral("结账"), parent),
          m_total(figures.received), m_cashOut(cash)
    {
        auto* list = new ListView(QStringLiteral("结账清单"),
                                  {QStringLiteral("商品名称"), QStringLiteral("数量"),
                                   QStringLiteral("单 价"), QStringLiteral("金额")},
                                  this);
        list->setColumnWidths({200, 60, 80, 80});
        QList<ListRow> rows;
        // In the basket's order: the last scanned on top.
        for (qsizetype i = 0; i < lines.size(); ++i)
            rows << ListRow{{lines[i].name, QString::number(lines[i].quantity), lines[i].unitPriceText,
                             money(figures.lines.value(i).amount)},
                            -1,
                            false};
        list->listModel()->insertBatchAtTop(rows);
        list->setFocusPolicy(Qt::NoFocus);

        auto* grid = new QGridLayout;
        int row = 0;
        auto add = [&](const QString& label, const QString& name, const QString& value) {
            auto* shown = new QLabel(value, this);
            shown->setObjectName(name);
            grid->addWidget(new QLabel(label, this), row, 0);
            grid->addWidget(shown, row, 1);
            ++row;
            return shown;
        };
        add(QStringLiteral("合计:"), QStringLiteral("合计"), money(figures.amount));
        if (member) {
            add(QStringLiteral("折扣:"), QStringLiteral("折扣"), discount);
            add(QStringLiteral("实收金额:"), QStringLiteral("实收金额"), money(figures.received));
            // The card line shows the balance now and what is left after this sale: a balance of
            // 100 and 45 received show 55 left.
            add(QStringLiteral("卡金额:"), QStringLiteral("卡金额"),
                yuan + balance + QStringLiteral("，余额:") + money(textToNumber(balance) - figures.received));
            add(QStringLiteral("获得积分:"), QStringLiteral("获得积分"), QString::number(figures.points));
        } else {
            // A walk-in pays cash. The box starts at the amount due and is selected, so Enter
            // alone sells with no change, and any typing replaces it.
            m_cash = new QLineEdit(numberToText(figures.received), this);
            m_cash->setObjectName(QStringLiteral("实收现金"));
            grid->addWidget(new QLabel(QStringLiteral("实收现金:"), this), row, 0);
            grid->addWidget(m_cash, row, 1);
            ++row;
            // The change row has no caption; showChange fills it on each edit of the cash.
            m_change = add(QString(), QStringLiteral("找零"), QString());
            QFont big = m_change->font();
            big.setPointSizeF(big.pointSizeF() * 1.6);
            big.setBold(true);
            m_change->setFont(big);
            connect(m_cash, &QLineEdit::textChanged, this, [this] { showChange(); });
            showChange();
        }

        auto* ok = new QPushButton(QStringLiteral("确定"), this);
        ok->setObjectName(QStringLiteral("确定结账"));
        m_cancel = new QPushButton(QStringLiteral("取消"), this);
        m_cancel->setObjectName(QStringLiteral("取消结账"));
        connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
        connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(new QLabel(QStringLiteral("回车确定，Esc返回"), this), 1);
        buttons->addWidget(ok);
        buttons->addWidget(m_cancel);

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(list, 1);
        layout->addLayout(grid);
        layout->addLayout(buttons);
        resize(520, 380);
        if (m_cash) {
            m_cash->setFocus();
            m_cash->selectAll();
        } else {
            ok->setFocus();
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter confirms from anywhere in the window except the cancel button, where it goes back.
        // The event stops here and never reaches Window's own handling.
        if (isEnter(event)) {
            event->accept();
            if (focusWidget() == m_cancel)
                reject();
            else
                confirm();
            return;
        }
        Window::keyPressEvent(event);
    }

private:
    void showChange()
    {
        // Text that is not a number of at least zero, or cash that changeFor refuses against the
        // total, shows a dash instead of the change.
        const std::optional<double> cash = typedNumber(m_cash->text(), TypedRange::AtLeastZero);
        const std::optional<double> change = cash ? changeFor(*cash, m_total) : std::nullopt;
        m_change->setText(change ? QStringLiteral("找零") + money(*change) : QStringLiteral("找零￥—"));
    }

    void confirm()
    {
        // Only a walk-in sale has a cash box; a member's sale is confirmed as it stands.
        if (m_cash) {
            if (!numbersTyped(this, {{m_cash, QStringLiteral("实收现金"), TypedRange::AtLeastZero}}))
                return;
            // numbersTyped has just accepted the text, so the number is there.
            const double cash = typedNumber(m_cash->text(), TypedRange::AtLeastZero).value_or(0);
            if (!changeFor(cash, m_total)) {
                MessageBox::error(this, QStringLiteral("实收现金不能少于合计金额") + money(m_total));
                m_cash->setFocus();
                m_cash->selectAll();
                return;
            }
            *m_cashOut = cash;
        }
        accept();
    }

    double m_total;
    double* m_cashOut;
    QLineEdit* m_cash = nullptr;
    QLabel* m_change = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace

InStoreSalesWindow::InStoreSalesWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("InStoreSalesWindow"), QStringLiteral("店内消费"), parent)
{
    // Three parts from top to bottom: the member, the found goods (which can also be sold one by
    // one by ticking), and the basket.
    auto* memberGroup = new QGroupBox(QStringLiteral("会员信息"), this);
    m_memberSearchBy = new QComboBox(memberGroup);
    m_memberSearchBy->setObjectName(QStringLiteral("组合框2"));
    m_memberSearchBy->addItems({QStringLiteral("按证件号码查找"), QStringLiteral("按姓名查找")});
    m_memberSearchBy->setCurrentIndex(0);
    m_memberSearch = new QLineEdit(memberGroup);
    m_memberSearch->setObjectName(QStringLiteral("会员查找"));
    m_name = readOnlyBox(QStringLiteral("姓名"), memberGroup);
    m_sex = readOnlyBox(QStringLiteral("性别"), memberGroup);
    m_idNumber = readOnlyBox(QStringLiteral("证件号码"), memberGroup);
    m_mobile = readOnlyBox(QStringLiteral("手机"), memberGroup);
    m_cardBalance = readOnlyBox(QStringLiteral("卡金额"), memberGroup);
    m_discount = readOnlyBox(QStringLiteral("折扣"), memberGroup);
    fitBoxToTexts(m_idNumber, idNumberSamples());

    auto* memberGrid = new QGridLayout(memberGroup);
    memberGrid->addWidget(m_memberSearchBy, 0, 0, 1, 2);
    memberGrid->addWidget(m_memberSearch, 0, 2, 1, 4);
    memberGrid->addWidget(new QLabel(QStringLiteral("姓  名:"), memberGroup), 1, 0);
    memberGrid->addWidget(m_name, 1, 1);
    memberGrid->addWidget(new QLabel(QStringLiteral("性 别:"), memberGroup), 1, 2);
    memberGrid->addWidget(m_sex, 1, 3);
    memberGrid->addWidget(new QLabel(QStringLiteral("证件号码:"), memberGroup), 1, 4);
    memberGrid->addWidget(m_idNumber, 1, 5);
    memberGrid->addWidget(new QLabel(QStringLiteral("手机:"), memberGroup), 2, 0);
    memberGrid->addWidget(m_mobile, 2, 1);
    memberGrid->addWidget(new QLabel(QStringLiteral("卡 金 额:"), memberGroup), 2, 2);
    memberGrid->addWidget(m_cardBalance, 2, 3);
    memberGrid->addWidget(new QLabel(QStringLiteral("折扣:"), memberGroup), 2, 4);
    memberGrid->addWidget(m_discount, 2, 5);

    auto* goodsGroup = new QGroupBox(QStringLiteral("请选择要销售的商品"), this);
    m_goodsSearchBy = new QComboBox(goodsGroup);
    m_goodsSearchBy->setObjectName(QStringLiteral("组合框1"));
    m_goodsSearchBy->addItems({QStringLiteral("条形码(扫描枪)"), QStringLiteral("按简写代码")});
    m_goodsSearchBy->setCurrentIndex(0);
    m_goodsSearch = new QLineEdit(goodsGroup);
    m_goodsSearch->setObjectName(QStringLiteral("图书查找"));
    m_hint = new QToolButton(goodsGroup);
    m_hint->setObjectName(QStringLiteral("超级按钮7"));
    m_hint->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    m_hint->setAutoRaise(true);
    m_total = new QLabel(QStringLiteral("0"), goodsGroup);
    m_total->setObjectName(QStringLiteral("合计总价"));
    m_received = new QLabel(QStringLiteral("0"), goodsGroup);
    m_received->setObjectName(QStringLiteral("实收金额"));
    m_goods = new ListView(QStringLiteral("超级列表框1"),
                           {QStringLiteral(" 条形码"), QStringLiteral("商品名称"), QStringLiteral("简写代码"),
                            QStringLiteral("进货数量"), QStringLiteral("单 价"), QStringLiteral("类型")},
                           goodsGroup);
    // Ticking a row sells it at once through buyTickedRow, apart from the basket.
    m_goods->listModel()->setCheckable(true);
    m_goods->setColumnWidths({120, 200, 90, 70, 80, 90});
    m_goods->fitColumnToTexts(0, barcodeSamples());

    m_saying = new ScanLine(goodsGroup);

    auto* basketGroup = new QGroupBox(QStringLiteral("购物篮（扫描即放入，空框回车结账）"), this);
    m_basket = new ListView(QStringLiteral("购物篮"),
                            {QStringLiteral(" 条形码"), QStringLiteral("商品名称"), QStringLiteral("数量"),
                             QStringLiteral("单 价"), QStringLiteral("金额")},
                            basketGroup);
    m_basket->setColumnWidths({120, 200, 60, 80, 80});
    m_basket->fitColumnToTexts(0, barcodeSamples());
    m_basketTotal = new QLabel(QStringLiteral("0"), basketGroup);
    m_basketTotal->setObjectName(QStringLiteral("购物篮合计"));
    // Shows the change of the last walk-in sale in large bold type; clearSaying empties it at the
    // next lookup or checkout.
    m_change = new QLabel(basketGroup);
    m_change->setObjectName(QStringLiteral("找零"));
    QFont big = m_change->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_change->setFont(big);
    m_changeQuantity = new QPushButton(QStringLiteral("修改数量"), basketGroup);
    m_changeQuantity->setObjectName(QStringLiteral("修改数量"));
    m_remove = new QPushButton(QStringLiteral("移除"), basketGroup);
    m_remove->setObjectName(QStringLiteral("移除商品"));
    m_checkout = new QPushButton(QStringLiteral("结账"), basketGroup);
    m_checkout->setObjectName(QStringLiteral("结账"));
    // Enter belongs to the scan box; none of these is pressed by it.
    for (QPushButton* button : {m_changeQuantity, m_remove, m_checkout})
        button->setAutoDefault(false);
    auto* basketButtons = new QHBoxLayout;
    basketButtons->addWidget(new QLabel(QStringLiteral("合计:"), basketGroup));
    basketButtons->addWidget(new QLabel(yuan, basketGroup));
    basketButtons->addWidget(m_basketTotal);
    basketButtons->addSpacing(16);
    basketButtons->addWidget(m_change, 1);
    basketButtons->addWidget(m_changeQuantity);
    basketButtons->addWidget(m_remove);
    basketButtons->addWidget(m_checkout);
    auto* basketLayout = new QVBoxLayout(basketGroup);
    basketLayout->addWidget(m_basket, 1);
    basketLayout->addLayout(basketButtons);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(m_goodsSearchBy);
    searchRow->addWidget(m_goodsSearch, 1);
    searchRow->addWidget(m_hint);
    searchRow->addSpacing(16);
    searchRow->addWidget(new QLabel(QStringLiteral("合计总价:"), goodsGroup));
    searchRow->addWidget(new QLabel(yuan, goodsGroup));
    searchRow->addWidget(m_total);
    searchRow->addSpacing(16);
    searchRow->addWidget(new QLabel(QStringLiteral("实收金额:"), goodsGroup));
    searchRow->addWidget(new QLabel(yuan, goodsGroup));
    searchRow->addWidget(m_received);
    auto* goodsLayout = new QVBoxLayout(goodsGroup);
    goodsLayout->addLayout(searchRow);
    goodsLayout->addWidget(m_saying);
    goodsLayout->addWidget(m_goods, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memberGroup);
    layout->addWidget(goodsGroup, 1);
    layout->addWidget(basketGroup, 1);
    // Room for the found goods and the basket that still fits, with its title bar, on a 768 px high
    // screen.
    resize(760, 630);

    onEnter(m_memberSearch, [this] { lookUpMember(); });
    onEnter(m_goodsSearch, [this] { lookUpGoods(); });
    connect(m_hint, &QToolButton::clicked, this,
            [this] { showBalloon(m_hint, QStringLiteral("如果不插入会员信息，则为散客购买，无折扣优惠")); });
    connect(m_goods->listModel(), &ListModel::checkToggled, this, [this] { buyTickedRow(); });
    connect(m_goods, &ListView::rowDoubleClicked, this, [this](int row) { addToBasket(row); });
    connect(m_basket, &ListView::rowDoubleClicked, this, [this] { changeBasketQuantity(); });
    connect(m_changeQuantity, &QPushButton::clicked, this, [this] { changeBasketQuantity(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeFromBasket(); });
    connect(m_checkout, &QPushButton::clicked, this, [this] { checkout(); });
    // Enter and Delete on the two lists are handled in eventFilter.
    m_goods->installEventFilter(this);
    m_basket->installEventFilter(this);

    // Focus starts on the member box, which lookUpMember also accepts goods codes in.
    m_memberSearch->setFocus();
}

// Enter on the found goods puts the current row into the basket. Enter on the basket changes the
// current line's quantity, and Delete removes it. Each handled key stops here; everything else
// goes on to Window.
bool InStoreSalesWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_goods && isEnter(key) && m_goods->currentIndex().isValid()) {
            addToBasket(m_goods->currentIndex().row());
            return true;
        }
        if (watched == m_basket && isEnter(key)) {
            changeBasketQuantity();
            return true;
        }
        if (watched == m_basket && key->key() == Qt::Key_Delete) {
            removeFromBasket();
            return true;
        }
    }
    return Window::eventFilter(watched, event);
}

void InStoreSalesWindow::sayProblem(const QString& text)
{
    m_saying->notFound(text);
}

void InStoreSalesWindow::sayDone(const QString& text)
{
    m_saying->done(text);
}

// The change label goes too, so the last sale's change disappears at the next action.
void InStoreSalesWindow::clearSaying()
{
    m_saying->clear();
    m_change->clear();
}

// Only a window still shown takes focus: showMember may have closed it on the way here.
void InStoreSalesWindow::backToScan()
{
    if (isVisible()) {
        m_goodsSearch->setFocus();
        m_goodsSearch->selectAll();
    }
}

void InStoreSalesWindow::lookUpMember()
{
    // Index 0 searches people by field 4 (ID number), index 1 by field 2 (name).
    const int by = m_memberSearchBy->currentIndex();
    if (by != 0 && by != 1)
        return;
    const QString text = m_memberSearch->text();
    clearSaying();
    bool member = false;
    if (!safely(this, [&] {
            RecordStore& s = use(QStringLiteral("people"));
            if (s.findNext(by == 0 ? 4 : 2, text)) {
                member = true;
                m_memberSearch->clear();
                showMember(s);
            }
        }))
        return;
    if (member)
        return;
    // Not a member: the window opens on this box, and a walk-in customer's first scan is goods.
    const int goodsBy = m_goodsSearchBy->currentIndex();
    const int found = text.isEmpty() || (goodsBy != 0 && goodsBy != 1) ? 0 : listGoods(goodsBy, text);
    // An empty text, or a goods mode other than the two, looks up no goods; -1 from listGoods
    // means the lookup failed, and nothing more is said.
    if (found < 0)
        return;
    if (found == 0) {
        // The message names the goods code only when goods were actually looked up.
        sayProblem((text.isEmpty() || (goodsBy != 0 && goodsBy != 1))
                       ? QStringLiteral("没有找到会员 ") + text
                       : QStringLiteral("没有找到会员或") +
                             (goodsBy == 0 ? QStringLiteral("条形码 ") : QStringLiteral("简写代码 ")) + text);
        m_memberSearch->selectAll();
        return;
    }
    // Goods were found: the member box is emptied and the last single sale's figures reset before
    // the goods go to the basket or stay listed.
    m_memberSearch->clear();
    m_total->setText(QStringLiteral("0"));
    m_received->setText(QStringLiteral("0"));
    takeFoundGoods(goodsBy, text, found);
}

// Fills the boxes from the current people record: 2 name, 3 sex, 4 ID number, 5 mobile, 7 card
// balance, 15 discount.
bool InStoreSalesWindow::showMember(RecordStore& s)
{
    m_name->setText(s.readField(2));
    m_sex->setText(s.readField(3));
    m_idNumber->setText(s.readField(4));
    m_mobile->setText(s.readField(5));
    const QString balance = s.readField(7);
    m_cardBalance->setText(yuan + balance);
    const QString discount = s.readField(15);
    // A balance below the alarm ends the window. m_closingAnyway lets done() close without asking
    // about the basket, and false tells the caller the member was not taken; the boxes filled
    // above stay as they are.
    if (balanceBelowAlarm(textToNumber(balance), ctx().settings().cardBalanceAlarm())) {
        MessageBox::warning(this, QStringLiteral("该会员卡金额少于￥") + ctx().settings().cardBalanceAlarmText() +
                                      QStringLiteral("，请充值"));
        m_closingAnyway = true;
        close();
        return false;
    }
    m_discount->setText(discountOrOne(discount));
    // Goods scanned before the card are this member's now.
    if (!m_lines.isEmpty())
        showBasket();
    m_goodsSearch->setFocus();
    return true;
}

// Emptying the name box is what makes the next sale a walk-in one, since showBasket, checkout and
// buyTickedRow all test it.
void InStoreSalesWindow::endCustomer()
{
    for (QLineEdit* box : {m_name, m_sex, m_idNumber, m_mobile, m_cardBalance, m_discount})
        box->clear();
    m_total->setText(QStringLiteral("0"));
    m_received->setText(QStringLiteral("0"));
}

// Adds the matches to the top of the found-goods list without clearing earlier rows, and returns
// how many were added, or -1 when safely reports a failure. The other-goods table gives at most
// one row; the book table gives every match, by field 1 (barcode) or field 3 (short code).
int InStoreSalesWindow::listGoods(int by, const QString& text)
{
    int found = 0;
    const bool looked = safely(this, [&] {
        ListModel* model = m_goods->listModel();
        // Other goods are matched by their code in both modes.
        RecordStore& goods = use(QStringLiteral("fwjg"));
        if (goods.findNext(1, text)) {
            // In an other-goods row field 1 serves as both barcode and short code, field 4 as
            // stock and field 3 as price, and the type is fixed.
            model->insertAtTop({goods.readField(1), goods.readField(2), goods.readField(1),
                                goods.readField(4), yuan + goods.readField(3), QStringLiteral("其他商品")});
            ++found;
        }
        RecordStore& books = use(QStringLiteral("book"));
        QList<ListRow> bookRows;
        while (books.findNext(by == 0 ? 1 : 3, text)) {
            bookRows.append(ListRow{{books.readField(1), books.readField(2), books.readField(3),
                                     books.readField(4), yuan + books.readField(7), books.readField(5)},
                                    -1,
                                    false});
            // Moves past the found record so the next findNext looks further on.
            books.skip();
        }
        // The books go in above the other-goods row, so row 0 is one of this search's matches
        // whenever any was found.
        model->insertBatchAtTop(bookRows);
        found += int(bookRows.size());
    });
    return looked ? found : -1;
}

// A single match goes straight into the basket because it is row 0. Several matches leave the
// choice to the cashier, with the first one selected.
void InStoreSalesWindow::takeFoundGoods(int by, const QString& text, int found)
{
    const QString what = by == 0 ? QStringLiteral("条形码 ") : QStringLiteral("简写代码 ");
    if (found == 1) {
        addToBasket(0);
    } else if (found > 1) {
        sayDone(what + text + QStringLiteral("找到") + QString::number(found) +
                QStringLiteral("件商品：在列表中选中一件，按回车放入购物篮"));
        m_goods->setCurrentIndex(m_goods->listModel()->index(0, 0));
        m_goods->setFocus();
    }
}

void InStoreSalesWindow::lookUpGoods()
{
    const int by = m_goodsSearchBy->currentIndex();
    if (by != 0 && by != 1)
        return;
    const QString text = m_goodsSearch->text();
    // Enter in the empty box sells the basket; with nothing in the basket it looks up as ever.
    if (text.isEmpty() && !m_lines.isEmpty()) {
        checkout();
        return;
    }
    clearSaying();
    const int found = listGoods(by, text);
    // The box is emptied for the next scan even when nothing was found.
    m_goodsSearch->clear();
    m_total->setText(QStringLiteral("0"));
    m_received->setText(QStringLiteral("0"));
    // An empty box or a failed lookup says nothing more.
    if (text.isEmpty() || found < 0)
        return;
    if (found == 0) {
        // A member's card scanned here makes the sale that member's.
        bool member = false;
        if (!safely(this, [&] {
                RecordStore& people = use(QStringLiteral("people"));
                // Only field 4, the ID number, is tried, so a member's card scanned into the goods
                // box makes this the member's sale.
                if (people.findNext(4, text)) {
                    member = true;
                    showMember(people);
                }
            }))
            return;
        if (member)
            return;
        sayProblem(QStringLiteral("没有找到") + (by == 0 ? QStringLiteral("条形码 ") : QStringLiteral("简写代码 ")) +
                   text);
        return;
    }
    takeFoundGoods(by, text, found);
}

// Rewrites the stock column of every found-goods row whose name matches, from stockOfGoods. A name
// with no stock value is left as shown, and since matching is by name, all rows of the same goods
// change together.
void InStoreSalesWindow::showStockOf(const QStringList& names)
{
    ListModel* model = m_goods->listModel();
    safely(this, [&] {
        for (const QString& name : names) {
            const std::optional<QString> stock = stockOfGoods(store(), name);
            if (!stock)
                continue;
            for (int r = 0; r < model->count(); ++r) {
                if (model->cell(r, Name) == name)
                    model->setCell(r, Stock, *stock);
            }
        }
    });
}

// Asks about each shortage in turn. The first refusal returns false; the shortages agreed before
// it are already in accepted.
bool InStoreSalesWindow::agreeToOversell(const QList<StockShortage>& shortages, QList<StockShortage>* accepted)
{
    for (const StockShortage& shortage : shortages) {
        if (!MessageBox::question(this, oversellQuestion(shortage), QStringLiteral("警告")))
            return false;
        accepted->append(shortage);
    }
    return true;
}

// Closing with goods in the basket asks first, with No as the default, and a refusal keeps the
// window open at the scan box. Lines of 2 and 3 pieces, for example, ask about 5.
void InStoreSalesWindow::done(int result)
{
    if (!m_lines.isEmpty() && !m_closingAnyway) {
        qint64 pieces = 0;
        for (const SaleLine& line : m_lines)
            pieces += line.quantity;
        if (!MessageBox::questionDefaultNo(this, QStringLiteral("购物篮里还有") + QString::number(pieces) +
                                                     QStringLiteral("件商品，放弃这笔销售吗？"))) {
            backToScan();
            return;
        }
    }
    Window::done(result);
}

void InStoreSalesWindow::addToBasket(int goodsRow)
{
    const ListModel* model = m_goods->listModel();
    if (goodsRow < 0 || goodsRow >= model->count())
        return;
    // A new line of quantity 1 from the row's barcode, name and price text.
    const SaleLine scanned{model->cell(goodsRow, Barcode), model->cell(goodsRow, Name),
                           model->cell(goodsRow, UnitPrice), 1};
    int line = -1;
    // Lines merge only when barcode, name and price text all agree; the same barcode at another
    // price becomes a line of its own.
    for (int i = 0; i < m_lines.size() && line < 0; ++i) {
        const SaleLine& l = m_lines[i];
        if (l.barcode == scanned.barcode && l.name == scanned.name &&
            l.unitPriceText == scanned.unitPriceText)
            line = i;
    }
    if (line < 0) {
        m_lines << scanned;
        line = int(m_lines.size()) - 1;
    } else {
        ++m_lines[line].quantity;
    }
    showBasket(line);
    sayDone(QStringLiteral("《") + scanned.name + QStringLiteral("》放入购物篮，数量 ") +
            QString::number(m_lines[line].quantity));
    backToScan();
}

int InStoreSalesWindow::lineOfBasketRow(int row) const
{
    if (row < 0 || row >= m_lines.size())
        return -1;
    return int(m_lines.size()) - 1 - row;
}

void InStoreSalesWindow::showBasket(int selectLine)
{
    // Member status is read from the name box again, so the figures follow the customer shown now.
    const bool member = !m_name->text().isEmpty();
    const BasketFigures figures = figureBasket(m_lines, member, m_discount->text());
    QList<ListRow> rows;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        rows << ListRow{{m_lines[i].barcode, m_lines[i].name, QString::number(m_lines[i].quantity),
                         m_lines[i].unitPriceText, numberToText(figures.lines.value(i).amount)},
                        -1,
                        false};
    ListModel* model = m_basket->listModel();
    // The basket is rebuilt whole on every change, with the newest line on top as lineOfBasketRow
    // expects.
    model->clear();
    model->insertBatchAtTop(rows);
    m_basketTotal->setText(numberToText(figures.amount));
    if (selectLine >= 0 && selectLine < m_lines.size())
        m_basket->setCurrentIndex(model->index(int(m_lines.size()) - 1 - selectLine, 0));
}

void InStoreSalesWindow::changeBasketQuantity()
{
    const int line = lineOfBasketRow(m_basket->currentIndex().row());
    if (line < 0)
        return;
    // The dialog opens on the line's present quantity; an answer that isSaleableQuantity refuses
    // leaves the line as it was.
    const qint64 quantity = askQuantity(m_lines[line].quantity);
    if (isSaleableQuantity(quantity)) {
        m_lines[line].quantity = quantity;
        showBasket(line);
        sayDone(QStringLiteral("《") + m_lines[line].name + QStringLiteral("》数量改为 ") +
                QString::number(quantity));
    }
    backToScan();
}

void InStoreSalesWindow::removeFromBasket()
{
    const int line = lineOfBasketRow(m_basket->currentIndex().row());
    if (line < 0)
        return;
    const QString name = m_lines.takeAt(line).name;
    showBasket(qMin(line, int(m_lines.size()) - 1));
    sayDone(QStringLiteral("《") + name + QStringLiteral("》已从购物篮移除"));
    if (m_lines.isEmpty())
        backToScan();
}

void InStoreSalesWindow::checkout()
{
    clearSaying();
    if (m_lines.isEmpty()) {
        sayProblem(QStringLiteral("购物篮是空的：请先扫描商品"));
        backToScan();
        return;
    }
    // Member status, name and discount are read once, so the card check, the dialog and the record
    // all use the same figures.
    const bool member = !m_name->text().isEmpty();
    const QString memberName = m_name->text();
    const QString discount = m_discount->text();
    const BasketFigures figures = figureBasket(m_lines, member, discount);

    QList<StockShortage> shortages;
    QString cardProblem;
    if (!safely(this, [&] {
            // Shortages and the card check share one safely call; if it fails, the checkout is
            // dropped and the basket kept.
            shortages = stockShortages(store(), m_lines);
            if (member)
                cardProblem = cardPaymentProblem(store(), memberName, figures.received);
        })) {
        backToScan();
        return;
    }
    if (!cardProblem.isEmpty()) {
        MessageBox::error(this, cardProblem);
        backToScan();
        return;
    }
    QList<StockShortage> accepted;
    if (!agreeToOversell(shortages, &accepted)) {
        sayDone(QStringLiteral("未结账：购物篮留着，可修改数量或移除商品"));
        backToScan();
        return;
    }

    double cash = 0;
    // The card balance box without its leading yuan sign, which showMember put in front.
    QPointer<CheckoutWindow> dialog = new CheckoutWindow(ctx(), this, m_lines, figures, member, discount,
                                                         m_cardBalance->text().mid(1), &cash);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (dialog->exec() != QDialog::Accepted) {
        backToScan();
        return;
    }

    BasketOutcome sale;
    // recordBasketSale may report shortages not yet agreed to. Each round asks about them, adds
    // them to accepted and records again, until a round reports none or the cashier refuses.
    for (;;) {
        if (!safely(this, [&] {
                sale = recordBasketSale(store(), m_lines, figures, member, discount, memberName, ctx().today(),
                                        accepted);
            })) {
            backToScan();
            return;
        }
        // Another counter sold from the same stock since the question: asked again, as it now stands.
        if (sale.shortages.isEmpty())
            break;
        if (!agreeToOversell(sale.shortages, &accepted)) {
            sayDone(QStringLiteral("未结账：购物篮留着，可修改数量或移除商品"));
            backToScan();
            return;
        }
    }
    // A refusal from the record leaves the basket as it is.
    if (!sale.refusal.isEmpty()) {
        MessageBox::error(this, sale.refusal);
        backToScan();
        return;
    }

    // The cash drawer opens whenever the card was not charged.
    if (!sale.charged)
        openCashDrawer(this, readReceiptOptions(ctx().settings()));
    // The lines are copied before the basket is cleared, and the ID number read before endCustomer
    // empties it; the message, the stock refresh and the receipt below use these copies.
    const QList<SaleLine> sold = m_lines;
    const QString memberId = m_idNumber->text();
    m_lines.clear();
    rememberSale(ctx(), memberName, sale.sellKeys, sale.charged, double(figures.points));
    m_lastSaleKeys = sale.sellKeys;
    // The customer is done: the next scan is a new sale, a walk-in one unless a card is scanned.
    endCustomer();
    showBasket();
    QStringList soldNames;
    for (const SaleLine& line : sold)
        soldNames << line.name;
    showStockOf(soldNames);
    qint64 pieces = 0;
    for (const SaleLine& line : sold)
        pieces += line.quantity;
    QString done = QStringLiteral("已售出") + QString::number(pieces) + QStringLiteral("件，合计") +
                   money(figures.amount);
    QString changeText;
    if (member) {
        done += QStringLiteral("，实收金额") + money(figures.received);
        if (sale.charged) {
            done += QStringLiteral("，余额") + yuan + sale.balanceAfter + QStringLiteral("，获得积分") +
                    QString::number(figures.points);
        }
    } else {
        // The change for the cash typed in the dialog, 0 when changeFor gives none: 50 paid on
        // 43.5 gives 6.5.
        changeText = numberToText(changeFor(cash, figures.received).value_or(0));
        done += QStringLiteral("，实收现金") + money(cash) + QStringLiteral("，找零") + yuan + changeText;
    }
    sayDone(done);
    if (!member)
        m_change->setText(QStringLiteral("找零") + yuan + changeText);
    Q_EMIT saleRecorded(sale.sellKeys);

    // Each slip line takes the figures of the basket line at the same index.
    BasketSlip slip;
    for (qsizetype i = 0; i < sold.size(); ++i) {
        const SaleFigures& f = figures.lines.value(i);
        slip.lines << SaleSlip{sold[i].name, sold[i].quantity, sold[i].unitPriceText,
                               f.amount,     discount,         f.received,
                               f.points,     QString()};
    }
    slip.amount = figures.amount;
    slip.discount = discount;
    slip.received = figures.received;
    slip.points = figures.points;
    // The balance goes on the slip only when the card was charged, and cash and change only for a
    // walk-in.
    slip.balance = sale.charged ? sale.balanceAfter : QString();
    if (!member) {
        slip.cash = numberToText(cash);
        slip.change = changeText;
    }
    const ReceiptOptions receipt = readReceiptOptions(ctx().settings());
    offerReceipt(this, receipt,
                 basketReceipt({receipt.shopName, ctx().now(), ctx().operatorName(),
                                member ? memberName : QString(), member ? memberId : QString()},
                               slip));
    backToScan();
}

// The dialog hands its answer back through ctx().purchaseQuantity, which is set to 0 first so an
// earlier answer never comes back; it opens on start only when start is not 1.
qint64 InStoreSalesWindow::askQuantity(qint64 start)
{
    ctx().purchaseQuantity = QStringLiteral("0");
    QPointer<PurchaseQuantityWindow> dialog = new PurchaseQuantityWindow(ctx(), this);
    if (start != 1)
        dialog->setQuantity(start);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    return purchaseQuantityFromText(ctx().purchaseQuantity);
}

// Sells the topmost ticked row alone and at once, outside the basket: confirm, quantity, stock
// question, then the record with the same shortage loop as checkout, and a receipt. Every way out
// before the sale unticks the row.
void InStoreSalesWindow::buyTickedRow()
{
    // m_buying turns away any further call while a sale is under way, since the message boxes run
    // their own event loops; the scope guard clears it on every return.
    if (m_buying)
        return;
    ListModel* model = m_goods->listModel();
    int top = -1;
    for (int r = 0; r < model->count() && top < 0; ++r) {
        if (model->isChecked(r))
            top = r;
    }
    if (top < 0)
        return;
    m_buying = true;
    const auto done = qScopeGuard([this] { m_buying = false; });

    // A persistent index follows the row if rows above it come or go while the dialogs are open;
    // untick does nothing once the row is gone.
    const QPersistentModelIndex row(model->index(top, 0));
    const auto untick = [&] {
        if (row.isValid())
            model->setChecked(row.row(), false);
    };
    // The quantity stays 0 until it is asked for.
    SaleLine line{model->cell(top, Barcode), model->cell(top, Name), model->cell(top, UnitPrice), 0};

    if (!MessageBox::question(this,
                              QStringLiteral("是否要购买《") + line.name + QStringLiteral("》？  单价:") +
                                  line.unitPriceText,
                              QStringLiteral("警告"))) {
        untick();
        return;
    }
    m_total->setText(QStringLiteral("0"));
    line.quantity = askQuantity();
    // No quantity given: the purchase is called off and nothing is recorded.
    if (!isSaleableQuantity(line.quantity)) {
        untick();
        backToScan();
        return;
    }
    QList<StockShortage> shortages;
    if (!safely(this, [&] { shortages = stockShortages(store(), {line}); })) {
        untick();
        backToScan();
        return;
    }
    QList<StockShortage> accepted;
    if (!agreeToOversell(shortages, &accepted)) {
        untick();
        backToScan();
        return;
    }

    const bool member = !m_name->text().isEmpty();
    const QString memberName = m_name->text();
    const QString discount = m_discount->text();
    const SaleFigures figures = figureSale(line, member, discount);
    SaleOutcome sale;
    for (;;) {
        const bool written = safely(this, [&] {
            sale = recordSale(store(), line, figures, member, discount, memberName, ctx().today(), accepted);
        });
        if (!written) {
            untick();
            backToScan();
            return;
        }
        if (sale.shortages.isEmpty())
            break;
        if (!agreeToOversell(sale.shortages, &accepted)) {
            untick();
            backToScan();
            return;
        }
    }
    if (!sale.charged)
        openCashDrawer(this, readReceiptOptions(ctx().settings()));
    rememberSale(ctx(), memberName, {sale.sellKey}, sale.charged, double(figures.points));
    m_lastSaleKeys = {sale.sellKey};
    // The row sold on its own is no longer to be sold with the basket.
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (m_lines[i].barcode == line.barcode && m_lines[i].name == line.name) {
            m_lines.removeAt(i);
            showBasket();
            sayDone(QStringLiteral("《") + line.name + QStringLiteral("》已单独售出，已从购物篮取出"));
        }
    }

    m_total->setText(numberToText(figures.amount));
    m_received->setText(numberToText(figures.received));
    if (sale.charged)
        m_cardBalance->setText(yuan + sale.balanceAfter);
    // When stockFound, the sold row leaves the list; otherwise it is only unticked.
    if (sale.stockFound) {
        if (row.isValid())
            model->removeRowAt(row.row());
        // Other rows of the same goods show what is left.
        showStockOf({line.name});
    } else {
        untick();
    }

    // A walk-in sale always gets a message; a member's sale only when the card was charged.
    if (!member)
        MessageBox::information(this, walkInSaleMessage(figures));
    else if (sale.charged)
        MessageBox::information(this,
                                memberSaleMessage(figures, discount, sale.balanceBefore, sale.balanceAfter));
    // After a walk-in sale of a book, the total label goes back to 0.
    if (!member && sale.soldBook)
        m_total->setText(QStringLiteral("0"));

    Q_EMIT saleRecorded(m_lastSaleKeys);

    const ReceiptOptions receipt = readReceiptOptions(ctx().settings());
    offerReceipt(
        this, receipt,
        saleReceipt({receipt.shopName, ctx().now(), ctx().operatorName(), member ? memberName : QString(),
                     member ? m_idNumber->text() : QString()},
                    {line.name, line.quantity, line.unitPriceText, figures.amount, discount, figures.received,
                     figures.points, sale.charged ? sale.balanceAfter : QString()}));
    backToScan();
}

} // namespace tw
