#include "sales/InStoreSalesWindow.h"

#include "config/ReceiptSettings.h"
#include "platform/Boxes.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/ReceiptPrinter.h"
#include "platform/core/Conversions.h"
#include "sales/PurchaseQuantityWindow.h"
#include "sales/core/Sale.h"
#include "undo/core/CounterVoid.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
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

enum GoodsColumn { Barcode = 0, Name = 1, UnitPrice = 4 };

} // namespace

InStoreSalesWindow::InStoreSalesWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("InStoreSalesWindow"), QStringLiteral("店内消费"), parent)
{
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
    m_goods->listModel()->setCheckable(true);
    m_goods->setColumnWidths({120, 200, 90, 70, 80, 90});
    m_goods->fitColumnToTexts(0, barcodeSamples());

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
    goodsLayout->addWidget(m_goods, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memberGroup);
    layout->addWidget(goodsGroup, 1);
    resize(760, 520);

    onEnter(m_memberSearch, [this] { lookUpMember(); });
    onEnter(m_goodsSearch, [this] { lookUpGoods(); });
    connect(m_hint, &QToolButton::clicked, this,
            [this] { showBalloon(m_hint, QStringLiteral("如果不插入会员信息，则为散客购买，无折扣优惠")); });
    connect(m_goods->listModel(), &ListModel::checkToggled, this, [this] { buyTickedRow(); });

    m_memberSearch->setFocus();
}

void InStoreSalesWindow::lookUpMember()
{
    const int by = m_memberSearchBy->currentIndex();
    if (by != 0 && by != 1)
        return;
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("people"));
        if (!s.findNext(by == 0 ? 4 : 2, m_memberSearch->text()))
            return;
        m_memberSearch->clear();
        m_name->setText(s.readField(2));
        m_sex->setText(s.readField(3));
        m_idNumber->setText(s.readField(4));
        m_mobile->setText(s.readField(5));
        const QString balance = s.readField(7);
        m_cardBalance->setText(yuan + balance);
        const QString discount = s.readField(15);
        if (balanceBelowAlarm(textToNumber(balance), ctx().settings().cardBalanceAlarm())) {
            MessageBox::warning(this, QStringLiteral("该会员卡金额少于￥") +
                                          ctx().settings().cardBalanceAlarmText() +
                                          QStringLiteral("，请充值"));
            close();
            return;
        }
        m_discount->setText(discountOrOne(discount));
        m_goodsSearch->setFocus();
    });
}

void InStoreSalesWindow::lookUpGoods()
{
    const int by = m_goodsSearchBy->currentIndex();
    if (by != 0 && by != 1)
        return;
    const QString text = m_goodsSearch->text();
    safely(this, [&] {
        ListModel* model = m_goods->listModel();
        // Other goods are matched by their code in both modes.
        RecordStore& goods = use(QStringLiteral("fwjg"));
        if (goods.findNext(1, text)) {
            model->insertAtTop({goods.readField(1), goods.readField(2), goods.readField(1),
                                goods.readField(4), yuan + goods.readField(3), QStringLiteral("其他商品")});
        }
        RecordStore& books = use(QStringLiteral("book"));
        QList<ListRow> found;
        while (books.findNext(by == 0 ? 1 : 3, text)) {
            found.append(ListRow{{books.readField(1), books.readField(2), books.readField(3),
                                  books.readField(4), yuan + books.readField(7), books.readField(5)},
                                 -1,
                                 false});
            books.skip();
        }
        model->insertBatchAtTop(found);
    });
    m_goodsSearch->clear();
    m_total->setText(QStringLiteral("0"));
    m_received->setText(QStringLiteral("0"));
}

qint64 InStoreSalesWindow::askQuantity()
{
    ctx().purchaseQuantity = QStringLiteral("0");
    QPointer<PurchaseQuantityWindow> dialog = new PurchaseQuantityWindow(ctx(), this);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    return purchaseQuantityFromText(ctx().purchaseQuantity);
}

void InStoreSalesWindow::buyTickedRow()
{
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

    const QPersistentModelIndex row(model->index(top, 0));
    const auto untick = [&] {
        if (row.isValid())
            model->setChecked(row.row(), false);
    };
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
        return;
    }

    const bool member = !m_name->text().isEmpty();
    const QString memberName = m_name->text();
    const QString discount = m_discount->text();
    const SaleFigures figures = figureSale(line, member, discount);
    SaleOutcome sale;
    const bool written = safely(this, [&] {
        sale = recordSale(store(), line, figures, member, discount, memberName, ctx().today());
    });
    if (!written) {
        untick();
        return;
    }
    rememberSale(ctx(), memberName, {sale.sellKey}, sale.charged, double(figures.points));

    m_total->setText(numberToText(figures.amount));
    m_received->setText(numberToText(figures.received));
    if (sale.charged)
        m_cardBalance->setText(yuan + sale.balanceAfter);
    if (sale.stockFound) {
        if (row.isValid())
            model->removeRowAt(row.row());
    } else {
        untick();
    }

    if (!member)
        MessageBox::information(this, walkInSaleMessage(figures));
    else if (sale.charged)
        MessageBox::information(this,
                                memberSaleMessage(figures, discount, sale.balanceBefore, sale.balanceAfter));
    if (!member && sale.soldBook)
        m_total->setText(QStringLiteral("0"));

    const ReceiptOptions receipt = readReceiptOptions(ctx().settings());
    offerReceipt(
        this, receipt,
        saleReceipt({receipt.shopName, ctx().now(), ctx().operatorName(), member ? memberName : QString()},
                    {line.name, line.quantity, line.unitPriceText, figures.amount, discount, figures.received,
                     figures.points, sale.charged ? sale.balanceAfter : QString()}));
}

} // namespace tw
