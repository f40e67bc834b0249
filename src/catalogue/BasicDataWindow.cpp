/*
 * Three tabs each hold one small shop table, and each tab is a Tab entry built by the same
 * routine: a list, one edit box per field and add, change and delete buttons. A tab's list is
 * reloaded whenever the tab becomes current, and after each successful add, change or delete.
 * Selecting a row finds the record by its first field and copies its fields into the boxes.
 * Changes and deletes go through the catalogue's changeBasicData and deleteBasicData with the
 * operator's name and time, while adds append straight to the table.
 */
#include "catalogue/BasicDataWindow.h"

#include "catalogue/CatalogueCommon.h"
#include "catalogue/core/Catalogue.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

BasicDataWindow::BasicDataWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("BasicDataWindow"), QStringLiteral("基础资料"), parent),
      m_tabs(new QTabWidget(this))
{
    m_tabs->setObjectName(QStringLiteral("高级选择夹1"));

    Tab& goods = m_tabsData[0];
    goods.alias = QStringLiteral("fwjg");
    // Goods are deleted by field 2, matched against list column 1. The other tabs keep the
    // defaults: field 1 against column 0.
    goods.deleteField = 2;
    goods.deleteColumn = 1;
    goods.emptyKeyMessage = QStringLiteral("请输入服务名称！");
    goods.row = goodsRow;
    m_tabs->addTab(buildTab(goods, QStringLiteral("超级列表框1"),
                            {QStringLiteral("条形码"), QStringLiteral("商品名称"), QStringLiteral("价 格"),
                             QStringLiteral("库存数")},
                            {QStringLiteral("编辑框1"), QStringLiteral("编辑框2"), QStringLiteral("编辑框10"),
                             QStringLiteral("库存数")},
                            {QStringLiteral("条形码:"), QStringLiteral("商品名称:"),
                             QStringLiteral("商品价格:"), QStringLiteral("库存数:")},
                            {QStringLiteral("按钮1"), QStringLiteral("按钮2"), QStringLiteral("按钮3")}),
                   QStringLiteral(" 店内商品"));
    // Goods may be stored with an empty price and stock; they count as 0.
    goods.numbers =
        NumberBoxes({{goods.boxes.at(2), QStringLiteral("商品价格"), TypedRange::AtLeastZero, true},
                     {goods.boxes.at(3), QStringLiteral("库存数"), TypedRange::WholeAtLeastZero, true}});

    Tab& types = m_tabsData[1];
    types.alias = QStringLiteral("leixing");
    types.emptyKeyMessage = QStringLiteral("请输入名称！");
    types.row = [](const QStringList& fields) { return QStringList{fields.value(0)}; };
    m_tabs->addTab(buildTab(types, QStringLiteral("超级列表框2"), {QStringLiteral("        图书类型")},
                            {QStringLiteral("编辑框3")}, {QStringLiteral("图书类型:")},
                            {QStringLiteral("按钮4"), QStringLiteral("按钮5"), QStringLiteral("按钮7")}),
                   QStringLiteral(" 图书类型"));

    Tab& shelves = m_tabsData[2];
    shelves.alias = QStringLiteral("hjwz");
    shelves.emptyKeyMessage = QStringLiteral("请输入名称！");
    // Shelves reuse the types rule: the list shows only the first field.
    shelves.row = types.row;
    m_tabs->addTab(buildTab(shelves, QStringLiteral("超级列表框5"), {QStringLiteral("    货架位置")},
                            {QStringLiteral("编辑框6")}, {QStringLiteral("货架位置:")},
                            {QStringLiteral("按钮14"), QStringLiteral("按钮15"), QStringLiteral("按钮16")}),
                   QStringLiteral(" 货架位置"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    resize(520, 420);

    // The goods tab is current at start. currentChanged does not fire for it, so its list is
    // loaded here.
    loadList(goods);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // The range check skips the -1 that QTabWidget sends when it has no current tab.
        if (index >= 0 && index < 3)
            loadList(m_tabsData[index]);
    });
}

void BasicDataWindow::selectTab(int index)
{
    // Setting the index that is already current emits no currentChanged, so the list is reloaded
    // directly.
    if (m_tabs->currentIndex() == index)
        loadList(m_tabsData[index]);
    else
        m_tabs->setCurrentIndex(index);
}

QWidget* BasicDataWindow::buildTab(Tab& tab, const QString& listName, const QStringList& titles,
                                   const QStringList& boxNames, const QStringList& labels,
                                   const QStringList& buttonNames)
{
    auto* page = new QWidget(m_tabs);
    tab.list = new ListView(listName, titles, page);
    // A single-column list gets one 200-wide column, and a wider list gets 110 per column.
    tab.list->setColumnWidths(QList<int>(titles.size(), titles.size() == 1 ? 200 : 110));

    auto* boxes = new QGridLayout;
    for (int i = 0; i < boxNames.size(); ++i) {
        auto* box = new QLineEdit(page);
        box->setObjectName(boxNames.at(i));
        tab.boxes << box;
        // Two label-and-box pairs fit on each grid row. For example, box 3 goes to row 1, with its
        // label in column 2 and the box in column 3.
        boxes->addWidget(new QLabel(labels.at(i), page), i / 2, (i % 2) * 2);
        boxes->addWidget(box, i / 2, (i % 2) * 2 + 1);
    }

    const QStringList captions{QStringLiteral("新增"), QStringLiteral("修改"), QStringLiteral("删除")};
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QList<QPushButton*> made;
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(captions.at(i), page);
        button->setObjectName(buttonNames.at(i));
        button->setAutoDefault(false);
        buttons->addWidget(button);
        made << button;
    }

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(tab.list, 1);
    layout->addLayout(boxes);
    layout->addLayout(buttons);

    // Points into m_tabsData, which lives as long as the window, so the connected lambdas never
    // outlive it.
    Tab* t = &tab;
    connect(tab.list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, t] { rowSelected(*t); });
    connect(made.at(0), &QPushButton::clicked, this, [this, t] { add(*t); });
    connect(made.at(1), &QPushButton::clicked, this, [this, t] { change(*t); });
    connect(made.at(2), &QPushButton::clicked, this, [this, t] { remove(*t); });
    return page;
}

void BasicDataWindow::loadList(Tab& tab)
{
    // Cleared before reading, so if the store fails the list stays empty instead of showing stale
    // rows.
    tab.list->listModel()->clear();
    safely(this, [&] {
        RecordStore& table = use(tab.alias);
        QList<ListRow> rows;
        // Each record is read with as many fields as the tab has boxes, then shaped into list
        // columns by the tab's row function.
        for (const QStringList& record : readRecords(table, int(tab.boxes.size())))
            rows.append(ListRow{tab.row(record)});
        tab.list->listModel()->insertBatchAtTop(rows);
    });
}

void BasicDataWindow::rowSelected(Tab& tab)
{
    const int row = tab.list->selectedRow();
    if (row < 0)
        return;
    const QString key = tab.list->listModel()->cell(row, 0);
    safely(this, [&] {
        RecordStore& table = use(tab.alias);
        // Column 0 of the list is matched against field 1. If no record matches, the boxes keep
        // their text.
        if (!table.findNext(1, key))
            return;
        for (int i = 0; i < tab.boxes.size(); ++i)
            tab.boxes.at(i)->setText(table.readField(i + 1));
        // Called after the boxes are filled from the store.
        tab.numbers.markLoaded();
    });
}

void BasicDataWindow::add(Tab& tab)
{
    const QString key = tab.boxes.first()->text();
    if (key.isEmpty()) {
        MessageBox::error(this, tab.emptyKeyMessage);
        return;
    }
    if (!tab.numbers.typed(this))
        return;
    QStringList values;
    for (QLineEdit* box : tab.boxes)
        values << box->text();
    bool added = false;
    safely(this, [&] {
        RecordStore& table = use(tab.alias);
        // A name already in the table is refused; comparing the first box with field 1 is what
        // makes names unique.
        if (table.findNext(1, key)) {
            MessageBox::error(this, QStringLiteral("对不起,已有相同名称！"));
            return;
        }
        table.goFirst();
        table.appendRecord(values);
        added = true;
    });
    // added stays false when the name was a duplicate or the lambda did not run to its end, so no
    // success message or reload follows.
    if (!added)
        return;
    MessageBox::information(this, QStringLiteral("添加成功！"));
    loadList(tab);
    // Ready for the next entry: its key typed over the one just added.
    tab.boxes.first()->setFocus();
    tab.boxes.first()->selectAll();
}

void BasicDataWindow::change(Tab& tab)
{
    const int row = tab.list->selectedRow();
    if (row < 0) {
        MessageBox::error(this, QStringLiteral("您还没有选择要修改的记录！"));
        return;
    }
    if (!tab.numbers.typed(this))
        return;
    // The record is found by the key shown in the list, not by the first box, so the key itself
    // can be changed by editing that box.
    const QString key = tab.list->listModel()->cell(row, 0);
    QStringList values;
    for (QLineEdit* box : tab.boxes)
        values << box->text();
    bool changed = false;
    safely(this, [&] {
        if (!changeBasicData(store(), tab.alias, key, values, {ctx().operatorName(), ctx().now()})) {
            // The row was removed since the list was loaded: say so instead of reporting a change.
            MessageBox::error(this, lostRecordMessage());
            return;
        }
        changed = true;
    });
    if (!changed)
        return;
    MessageBox::information(this, QStringLiteral("修改成功!"));
    loadList(tab);
}

void BasicDataWindow::remove(Tab& tab)
{
    const int row = tab.list->selectedRow();
    if (row < 0) {
        MessageBox::error(this, QStringLiteral("您还没有选择要删除的记录！"));
        return;
    }
    // Nothing is deleted unless the user confirms.
    if (!MessageBox::question(this, QStringLiteral("真的要删除吗？"), QStringLiteral("警告")))
        return;
    // The lookup text comes from the column that this tab's deleteColumn names.
    const QString key = tab.list->listModel()->cell(row, tab.deleteColumn);
    bool deleted = false;
    safely(this, [&] {
        deleted =
            deleteBasicData(store(), tab.alias, tab.deleteField, key, {ctx().operatorName(), ctx().now()});
    });
    if (!deleted)
        return;
    MessageBox::information(this, QStringLiteral("删除成功!"));
    loadList(tab);
}

} // namespace tw
