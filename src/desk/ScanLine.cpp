/*
 * Provides the desk's not-found line and the scan-box helpers. The process-wide beeper, set by
 * setDeskBeeper, is used by every ScanLine's notFound in place of QApplication::beep while it
 * holds a function. The Space hook consumes a plain Space in an empty line edit and runs its
 * handler. selectListRow makes one row current, selected and visible.
 */
#include "desk/ScanLine.h"

#include "platform/ListView.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>

namespace tw {

namespace {

std::function<void()>& beeper()
{
    // A function-local static, created on first use and shared by every ScanLine in the process.
    static std::function<void()> b;
    return b;
}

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
        if (watched != m_box || event->type() != QEvent::KeyPress || !m_box->text().isEmpty())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
            return false;
        m_handler();
        return true;
    }

private:
    QLineEdit* m_box;
    std::function<void()> m_handler;
};

} // namespace

void onSpaceInEmptyBox(QLineEdit* box, std::function<void()> handler)
{
    new SpaceHook(box, std::move(handler));
}

void selectListRow(ListView* list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    if (!index.isValid())
        return;
    list->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
}

ScanLine::ScanLine(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("扫描提示"));
    // The same red in every style and theme: the line must catch the eye of a clerk looking away.
    QPalette red = palette();
    // A fixed colour set in the label's own palette, so style and theme palettes do not change it.
    red.setColor(QPalette::WindowText, QColor(0xd0, 0x00, 0x00));
    setPalette(red);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // Plain text shows a scanned code literally, so a code containing "<b>" is not read as markup.
    setTextFormat(Qt::PlainText);
}

void ScanLine::notFound(const QString& text)
{
    // The text stays until the owner sets other text or clears it; ReturnBooksWindow clears it on
    // each new entry.
    setText(text);
    // An empty std::function is false here, so the application beep is the default.
    if (beeper())
        beeper()();
    else
        QApplication::beep();
}

void setDeskBeeper(std::function<void()> b)
{
    // Passing an empty function brings back QApplication::beep for every later notFound.
    beeper() = std::move(b);
}

} // namespace tw
