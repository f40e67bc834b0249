#include "catalogue/RentalPlansWindow.h"

#include "catalogue/CatalogueCommon.h"
#include "catalogue/NewRentalPlanWindow.h"
#include "catalogue/core/Catalogue.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

RentalPlansWindow::RentalPlansWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("RentalPlansWindow"), QStringLiteral("租借方案"), parent)
{
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("高级选择夹1"));
    auto* page = new QWidget(tabs);
    m_list = new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral("卡 名 称"), QStringLiteral("卡内金额"), QStringLiteral("押金"),
                           QStringLiteral("可租借天数"), QStringLiteral("是否按日租金计费")},
                          page);
    m_list->setColumnWidths({110, 90, 80, 90, 120});

    auto* add = new QPushButton(QStringLiteral("新增"), page);
    auto* edit = new QPushButton(QStringLiteral("修改"), page);
    auto* remove = new QPushButton(QStringLiteral("删除"), page);
    add->setObjectName(QStringLiteral("按钮6"));
    edit->setObjectName(QStringLiteral("按钮8"));
    remove->setObjectName(QStringLiteral("按钮9"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {add, edit, remove}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(m_list, 1);
    pageLayout->addLayout(buttons);
    tabs->addTab(page, QStringLiteral("租借方案"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    resize(580, 360);

    connect(add, &QPushButton::clicked, this, &RentalPlansWindow::addPlan);
    connect(edit, &QPushButton::clicked, this, [this] { editPlan(false); });
    connect(m_list, &ListView::rowDoubleClicked, this, [this] { editPlan(true); });
    connect(remove, &QPushButton::clicked, this, &RentalPlansWindow::deletePlan);

    fillList();
}

void RentalPlansWindow::fillList()
{
    m_list->listModel()->clear();
    safely(this, [this] {
        RecordStore& kaleixing = use(QStringLiteral("kaleixing"));
        QList<ListRow> rows;
        for (const QStringList& record : readRecords(kaleixing, 8))
            rows.append(ListRow{rentalPlanRow(record)});
        m_list->listModel()->insertBatchAtTop(rows);
    });
}

void RentalPlansWindow::addPlan()
{
    ctx().rentalPlanMode = modeAdd();
    auto* window = new NewRentalPlanWindow(ctx(), this);
    connect(window, &NewRentalPlanWindow::saved, this, &RentalPlansWindow::fillList);
    window->exec();
}

void RentalPlansWindow::editPlan(bool fromDoubleClick)
{
    const int row = m_list->selectedRow();
    if (row < 0) {
        if (!fromDoubleClick)
            MessageBox::error(this, QStringLiteral("你还没有选择要修改的记录"));
        return;
    }
    ctx().rentalPlanMode = modeEdit();
    const QString name = m_list->listModel()->cell(row, 0);
    bool found = false;
    safely(this, [&] { found = use(QStringLiteral("kaleixing")).findNext(1, name); });
    if (!found)
        return;
    // The table stays positioned on the card type; the editing window takes it over.
    auto* window = new NewRentalPlanWindow(ctx(), this);
    connect(window, &NewRentalPlanWindow::saved, this, &RentalPlansWindow::fillList);
    window->exec();
}

void RentalPlansWindow::deletePlan()
{
    const int row = m_list->selectedRow();
    if (row < 0) {
        MessageBox::error(this, QStringLiteral("你还没有选择要删除的记录"));
        return;
    }
    if (!MessageBox::question(this, QStringLiteral("真的要删除吗？"), QStringLiteral("警告")))
        return;
    const QString name = m_list->listModel()->cell(row, 0);
    const bool done = safely(this, [&] {
        deleteRentalPlan(store(), name, {ctx().operatorName(), ctx().now()});
    });
    if (done)
        fillList();
}

} // namespace tw
