#include "catalogue/CatalogueCommon.h"

#include "platform/Boxes.h"
#include "platform/core/Conversions.h"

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

bool amountsTyped(QWidget* window, const QList<std::pair<QLineEdit*, QString>>& boxes)
{
    QList<TypedBox> typed;
    for (const auto& [box, field] : boxes)
        typed.append({box, field, TypedRange::AtLeastZero, true});
    return numbersTyped(window, typed);
}

} // namespace tw
