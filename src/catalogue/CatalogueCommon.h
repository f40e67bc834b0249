#pragma once

#include "store/RecordStore.h"

#include <QList>
#include <utility>
#include <QStringList>

class QLabel;
class QLineEdit;
class QWidget;

namespace tw {

// Every record of the current table in record order, read from the current record on as many
// times as the table holds records (the caller goes to the first record first).
QList<QStringList> readRecords(RecordStore& store, int fieldCount);

// An editing window takes over the record its opener positioned. It remembers which record that
// was, so that a save never changes another record or reports a change that did not happen.
class PositionedRecord
{
public:
    void take(const RecordStore& store) { m_number = store.recordNumber(); }
    bool isHeld() const { return m_number > 0; }
    bool stillCurrent(const RecordStore& store) const
    {
        return m_number > 0 && store.recordNumber() == m_number;
    }

private:
    int m_number = 0;
};
QString lostRecordMessage();

// Checks the money and quantity boxes before a save: the first that holds text that is no number
// ("abc", "-20") is refused with a box naming its field ("库存数必须是不小于0的数字") and gets the
// focus. An empty box is left to the window: a required one has its own message, an optional one
// stays unset. True when no box holds such text.
bool amountsTyped(QWidget* window, const QList<std::pair<QLineEdit*, QString>>& boxes);

// A "修改" hyperlink label.
QLabel* linkLabel(const QString& objectName, const QString& text, QWidget* parent);

// The owner of a window opened from `opener`: none, unless the opener is a modal window, which
// would otherwise block the window it opens.
QWidget* ownerFor(QWidget* opener);

} // namespace tw
