/*
 * Holds the process-wide server-lost flag behind ServerLoss, the StoreError wrapper that sends
 * each error either to it or to a plain box, and the Window base that names itself, deletes itself
 * on close and turns on the text box limits.
 */
#include "platform/Window.h"

#include "platform/MessageBox.h"
#include "platform/StatusLines.h"
#include "platform/Platform.h"
#include "platform/TextBoxLimits.h"

#include <QKeyEvent>

namespace tw {

namespace ServerLoss {

namespace {
bool& known()
{
    static bool lost = false;
    return lost;
}
} // namespace

void lost(QWidget* parent, const QString& message)
{
    if (known())
        return;
    // The flag is raised before the box opens, so failures that arrive while the box is open
    // return at the check above without another box.
    known() = true;
    StatusLines::instance().set(StatusLines::serverLine(),
                                QStringLiteral("无法连接数据库服务器，恢复后即可继续操作"));
    MessageBox::error(parent, message);
}

void back()
{
    known() = false;
    StatusLines::instance().set(StatusLines::serverLine(), QString());
}

bool isLost()
{
    return known();
}

} // namespace ServerLoss

bool safely(QWidget* parent, const std::function<void()>& body)
{
    // Only StoreError is caught; any other exception passes on to the caller.
    try {
        body();
        return true;
    } catch (const StoreError& e) {
        if (e.kind() == StoreError::Kind::Unreachable)
            ServerLoss::lost(parent, e.userMessage());
        else
            MessageBox::error(parent, e.userMessage());
    }
    return false;
}

Window::Window(AppContext& ctx, const QString& className, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(className);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    pressButtonsWithEnter();
    limitTextBoxes();
}

RecordStore& Window::use(const QString& alias, bool goFirst)
{
    RecordStore& s = m_ctx.store();
    s.selectTable(alias);
    // The table file is the alias with .bbr appended, so "book" opens book.bbr.
    s.openTable(alias + QStringLiteral(".bbr"));
    if (goFirst)
        s.goFirst();
    return s;
}

void Window::keyPressEvent(QKeyEvent* event)
{
    // Both the main Return key and the keypad Enter are accepted here, so QDialog never gets them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tw
