/*
 * Shows the daily rent of each book type from the zujin table and lets the user add, edit or
 * delete one. Adding and editing set the shared rentSettingMode before opening
 * NewRentSettingWindow modally. Editing first finds the chosen book type, so the table is left
 * positioned on that record. A save refills the list through the saved signal. A deletion goes
 * through deleteRentSetting, and the list is refilled only when the guarded call completes.
 */
#include "catalogue/RentSettingsWindow.h"

#include "catalogue/CatalogueCommon.h"
#include "catalogue/NewRentSettingWindow.h"
#include "catalogue/core/Catalogue.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

RentSettingsWindow::RentSettingsWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("RentSettingsWindow"), QStringLiteral("租金设置"), parent)
{
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("高级选择夹1"));
    m_list = new ListView(
        QStringLiteral("超级列表框1"),
        {QStringLiteral("       图书类型"), QStringLiteral("日租金"), QStringLiteral("备 注")}, tabs);
    m_list->setColumnWidths({140, 90, 200});

    const ListButtons buttons =
        addListPage(tabs, m_list, QStringLiteral("图书租金"),
                    {QStringLiteral("按钮1"), QStringLiteral("按钮2"), QStringLiteral("按钮3")});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    resize(500, 340);

    connect(buttons.add, &QPushButton::clicked, this, &RentSettingsWindow::addRent);
    connect(buttons.edit, &QPushButton::clicked, this, &RentSettingsWindow::editRent);
    connect(m_list, &ListView::rowDoubleClicked, this, &RentSettingsWindow::editRent);
    connect(buttons.remove, &QPushButton::clicked, this, &RentSettingsWindow::deleteRent);

    fillList();
}

void RentSettingsWindow::fillList()
{
    // The model is cleared outside the guarded read, so a read that fails leaves an empty list
    // instead of stale rows.
    m_list->listModel()->clear();
    safely(this, [this] {
        RecordStore& zujin = use(QStringLiteral("zujin"));
        QList<ListRow> rows;
        // rentSettingRow uses fields 1 to 3 of each record. fieldAt gives an empty cell for any
        // field that a short record lacks.
        for (const QStringList& record : readRecords(zujin, 3))
            rows.append(ListRow{rentSettingRow(record)});
        m_list->listModel()->insertBatchAtTop(rows);
    });
}

void RentSettingsWindow::addRent()
{
    ctx().rentSettingMode = modeAdd();
    auto* window = new NewRentSettingWindow(ctx(), this);
    connect(window, &NewRentSettingWindow::saved, this, &RentSettingsWindow::fillList);
    window->exec();
}

void RentSettingsWindow::editRent()
{
    const std::optional<QString> type = selectedKey(this, m_list, QStringLiteral("还没选择要修改的记录"));
    if (!type)
        return;
    // The mode is set before the lookup, so it stays 修改 even when no record is found and no window
    // opens.
    ctx().rentSettingMode = modeEdit();
    bool found = false;
    // The book type from the first column is matched against field 1. A miss, or an error caught
    // by safely, leaves found false and nothing opens.
    safely(this, [&] { found = use(QStringLiteral("zujin")).findNext(1, *type); });
    if (!found)
        return;
    // The table stays positioned on the rent; the editing window takes it over.
    auto* window = new NewRentSettingWindow(ctx(), this);
    connect(window, &NewRentSettingWindow::saved, this, &RentSettingsWindow::fillList);
    window->exec();
}

void RentSettingsWindow::deleteRent()
{
    const std::optional<QString> type = selectedKey(this, m_list, QStringLiteral("还没选择要删除的记录"));
    if (!type || !MessageBox::question(this, QStringLiteral("真的要删除吗？"), QStringLiteral("警告")))
        return;
    const bool done = safely(this, [&] {
        deleteRentSetting(store(), *type, {ctx().operatorName(), ctx().now()});
    });
    // The bool returned by deleteRentSetting is not looked at, so a type that is no longer on file
    // still counts as done and refills the list.
    if (done)
        fillList();
}

} // namespace tw
