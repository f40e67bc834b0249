#pragma once

#include "platform/Boxes.h"
#include "store/RecordStore.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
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

// The number boxes of an editing window, each with its field name and range. What the clerk typed
// is checked when the window saves; a box that still holds the text read from the stored record is
// not, since nobody typed it here and every reader takes stored text that is no number as 0 (a
// stock that renting took below 0 must not block a change of the remark).
class NumberBoxes
{
public:
    NumberBoxes() = default;
    explicit NumberBoxes(const QList<TypedBox>& boxes) : m_boxes(boxes) {}

    // The boxes now show the stored record as read.
    void markLoaded();
    // numbersTyped over the boxes whose text is not the loaded one: false after a refusal, with the
    // focus in the refused box; the caller then writes nothing.
    bool typed(QWidget* window) const;

private:
    QList<TypedBox> m_boxes;
    QHash<const QLineEdit*, QString> m_loaded;
};

// A "修改" hyperlink label.
QLabel* linkLabel(const QString& objectName, const QString& text, QWidget* parent);

// The owner of a window opened from `opener`: none, unless the opener is a modal window, which
// would otherwise block the window it opens.
QWidget* ownerFor(QWidget* opener);

class ListView;

// The buttons under a small table's list.
struct ListButtons
{
    QPushButton* add;
    QPushButton* edit;
    QPushButton* remove;
};
// Adds a tab page to `tabs` with `list` and "新增", "修改", "删除" at its foot, right-aligned, named
// as `buttonNames` says (in that order).
ListButtons addListPage(QTabWidget* tabs, ListView* list, const QString& title,
                        const QStringList& buttonNames);
// The first cell of the list's selected row; none, after an error box saying `unselected`, when no
// row is selected (without the box when `unselected` is empty).
std::optional<QString> selectedKey(QWidget* window, ListView* list, const QString& unselected);

} // namespace tw
