/*
 * Two helpers for desk windows. onSpaceInEmptyBox attaches an event filter, parented to the line
 * edit, that handles a plain Space only while the box is empty: it runs the handler and swallows
 * the key. selectListRow makes one row current and the only one selected, then scrolls it into
 * view.
 */
#include "desk/ScanKeys.h"

#include "platform/ListView.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>

namespace tw {

namespace {

class SpaceHook : public QObject
{
public:
    SpaceHook(QLineEdit* box, std::function<void()> handler)
        : QObject(box), m_box(box), m_handler(std::move(handler))
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Once the box holds text, Space is typed as usual.
        if (watched != m_box || event->type() != QEvent::KeyPress || !m_box->text().isEmpty())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Space with a modifier, such as Shift+Space, passes through untouched.
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
            return false;
        m_handler();
        // Swallowing the key keeps a blank out of the empty box.
        return true;
    }

private:
    QLineEdit* m_box;
    std::function<void()> m_handler;
};

} // namespace

void onSpaceInEmptyBox(QLineEdit* box, std::function<void()> handler)
{
    // The box is the hook's parent, so the hook is deleted along with the box.
    new SpaceHook(box, std::move(handler));
}

void selectListRow(ListView* list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    // A row out of range, such as row 0 of an empty list, gives an invalid index and changes
    // nothing.
    if (!index.isValid())
        return;
    list->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

} // namespace tw
