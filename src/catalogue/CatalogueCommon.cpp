#include "catalogue/CatalogueCommon.h"

#include <QLabel>
#include <QLineEdit>

namespace tw {

QList<QStringList> readRecords(RecordStore& store, int fieldCount)
{
    QList<QStringList> records;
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
    return window && window->isModal() ? window : nullptr;
}

void NumberBoxes::markLoaded()
{
    m_loaded.clear();
    for (const TypedBox& typed : m_boxes)
        m_loaded.insert(typed.box, typed.box->text());
}

bool NumberBoxes::typed(QWidget* window) const
{
    QList<TypedBox> changed;
    for (const TypedBox& typed : m_boxes) {
        const auto loaded = m_loaded.constFind(typed.box);
        if (loaded == m_loaded.constEnd() || *loaded != typed.box->text())
            changed.append(typed);
    }
    return numbersTyped(window, changed);
}

} // namespace tw
