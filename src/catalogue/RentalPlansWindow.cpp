/*
 * Lists the card types from the kaleixing table and lets the user add, edit or delete one. The
 * list shows each card's price, deposit, days and daily-rent mark. Adding and editing store the
 * mode in the shared rentalPlanMode before opening NewRentalPlanWindow modally. Editing first
 * finds the chosen card type, so the table is left positioned on it. Saves refill the list through
 * the saved signal. A deletion goes through deleteRentalPlan, and the list is refilled when the
 * guarded call completes.
 */
#include "catalogue/RentalPlansWindow.h"

#include "catalogue/CatalogueCommon.h"
#include "catalogue/NewRentalPlanWindow.h"
#include "catalogue/core/Catalogue.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

RentalPlansWindow::RentalPlansWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("RentalPlansWindow"), QStringLiteral("租借方案"), parent)
{
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("高级选择夹1"));
    m_list = new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral("卡 名 称"), QStringLiteral("卡内金额"), QStringLiteral("押金"),
                           QStringLiteral("可租借天数"), QStringLiteral("是否按日租金计费")},
                          tabs);
    m_list->setColumnWidths({110, 90, 80, 90, 120});

    const ListButtons buttons =
        addListPage(tabs, m_list, QStringLiteral("租借方案"),
                    {QStringLiteral("按钮6"), QStringLiteral("按钮8"), QStringLiteral("按钮9")});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    resize(580, 360);

    connect(buttons.add, &QPushButton::clicked, this, &RentalPlansWindow::addPlan);
    // The edit button passes false, so an empty selection shows the prompt. A double click passes
    // true.
    connect(buttons.edit, &QPushButton::clicked, this, [this] { editPlan(false); });
    connect(m_list, &ListView::rowDoubleClicked, this, [this] { editPlan(true); });
    connect(buttons.remove, &QPushButton::clicked, this, &RentalPlansWindow::deletePlan);

    fillList();
}

void RentalPlansWindow::fillList()
{
    // Clearing happens before the guarded read, so a failed read shows no rows instead of the old
    // ones.
    m_list->listModel()->clear();
    safely(this, [this] {
        RecordStore& kaleixing = use(QStringLiteral("kaleixing"));
        QList<ListRow> rows;
        // rentalPlanRow reads fields 1 to 4 and field 8 of each record. Field 8 is the flag that
        // dailyRentMark turns into √ or ╳.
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
    // A double click on no row says nothing.
    const std::optional<QString> name =
        selectedKey(this, m_list, fromDoubleClick ? QString() : QStringLiteral("你还没有选择要修改的记录"));
    if (!name)
        return;
    // The mode is stored before the lookup, so it reads 修改 even when the name is not found and no
    // window opens.
    ctx().rentalPlanMode = modeEdit();
    bool found = false;
    // The card name from the first column is matched against field 1. A miss, or an error caught
    // by safely, leaves found false.
    safely(this, [&] { found = use(QStringLiteral("kaleixing")).findNext(1, *name); });
    if (!found)
        return;
    // The table stays positioned on the card type; the editing window takes it over.
    auto* window = new NewRentalPlanWindow(ctx(), this);
    connect(window, &NewRentalPlanWindow::saved, this, &RentalPlansWindow::fillList);
    window->exec();
}

void RentalPlansWindow::deletePlan()
{
    const std::optional<QString> name = selectedKey(this, m_list, QStringLiteral("你还没有选择要删除的记录"));
    if (!name || !MessageBox::question(this, QStringLiteral("真的要删除吗？"), QStringLiteral("警告")))
        return;
    const bool done = safely(this, [&] {
        deleteRentalPlan(store(), *name, {ctx().operatorName(), ctx().now()});
    });
    // The false that deleteRentalPlan returns when no card matches is ignored here, so the list is
    // still refilled.
    if (done)
        fillList();
}

} // namespace tw
