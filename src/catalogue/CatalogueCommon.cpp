/*
 * Shared helpers of the catalogue windows: reading a table's records into lists, the
 * hyperlink-style label, the owner of a child window, tab pages of small lists with their three
 * buttons, and the selected key of a list. NumberBoxes keeps a snapshot of each box's loaded text,
 * so that only boxes whose text changed reach numbersTyped.
 */
#include "catalogue/CatalogueCommon.h"

#include "platform/ListView.h"
#include "platform/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

QList<QStringList> readRecords(RecordStore& store, int fieldCount)
{
    QList<QStringList> records;
    // The count is taken once. Each record is read at the current position and skip moves on, so
    // the caller must start at the first record.
    const int n = store.recordCount();
    records.reserve(n);
    for (int i = 0; i < n; ++i) {
        records << readRecord(store, fieldCount);
        store.skip();
    }
    return records;
}

QString lostRecordMessage()
{
    return QStringLiteral("要修改的记录已不存在！");
}

QLabel* linkLabel(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setStyleSheet(QStringLiteral("color: #0645ad; text-decoration: underline;"));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

QWidget* ownerFor(QWidget* opener)
{
    QWidget* window = opener ? opener->window() : nullptr;
    // Only a modal top-level window becomes the owner; a null opener or a modeless window gives
    // nullptr.
    return window && window->isModal() ? window : nullptr;
}

void NumberBoxes::markLoaded()
{
    // Clearing first keeps texts from an earlier load out of the snapshot.
    m_loaded.clear();
    for (const TypedBox& typed : m_boxes)
        m_loaded.insert(typed.box, typed.box->text());
}

bool NumberBoxes::typed(QWidget* window) const
{
    QList<TypedBox> changed;
    for (const TypedBox& typed : m_boxes) {
        const auto loaded = m_loaded.constFind(typed.box);
        // A box missing from the snapshot counts as changed, so before any markLoaded every box is
        // checked. Example: a stock loaded as "-2" and left alone is skipped, but changed to "5"
        // it is checked.
        if (loaded == m_loaded.constEnd() || *loaded != typed.box->text())
            changed.append(typed);
    }
    return numbersTyped(window, changed);
}

ListButtons addListPage(QTabWidget* tabs, ListView* list, const QString& title,
                        const QStringList& buttonNames)
{
    auto* page = new QWidget(tabs);
    ListButtons buttons{new QPushButton(QStringLiteral("新增"), page),
                        new QPushButton(QStringLiteral("修改"), page),
                        new QPushButton(QStringLiteral("删除"), page)};
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    int i = 0;
    for (QPushButton* b : {buttons.add, buttons.edit, buttons.remove}) {
        // QList::value gives an empty name when buttonNames holds fewer than three entries.
        b->setObjectName(buttonNames.value(i++));
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(list, 1);
    pageLayout->addLayout(row);
    tabs->addTab(page, title);
    return buttons;
}

std::optional<QString> selectedKey(QWidget* window, ListView* list, const QString& unselected)
{
    const int row = list->selectedRow();
    if (row < 0) {
        if (!unselected.isEmpty())
            MessageBox::error(window, unselected);
        return std::nullopt;
    }
    // Column 0 of the selected row is the key returned.
    return list->listModel()->cell(row, 0);
}

} // namespace tw
