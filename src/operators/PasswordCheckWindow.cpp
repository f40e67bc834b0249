/*
 * Asks for the boss's password before any change to operators and then carries out the step that
 * ctx.userEditMode names. Adding or editing opens NewUserWindow, passing the same login window
 * along. "注销" removes the operator selected in the login window here, reporting to that window
 * because this one has already closed.
 */
#include "operators/PasswordCheckWindow.h"

#include "operators/core/AuditLog.h"

#include "operators/LoginWindow.h"
#include "operators/NewUserWindow.h"
#include "operators/core/Operators.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tw {

PasswordCheckWindow::PasswordCheckWindow(AppContext& ctx, LoginWindow* login)
    : Window(ctx, QStringLiteral("PasswordCheckWindow"), QStringLiteral("密码验证"), login), m_login(login)
{
    auto* group = new QGroupBox(QStringLiteral("系统密码验证"), this);
    m_password = new QLineEdit(group);
    m_password->setObjectName(QStringLiteral("老板密码"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("请输入老板密码:"), group), 0, 0);
    grid->addWidget(m_password, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("按回车"), group), 0, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);

    onEnter(m_password, [this] { verify(); });
    m_password->setFocus();
}

void PasswordCheckWindow::verify()
{
    bool matches = false;
    if (!safely(this, [&] { matches = bossPasswordMatches(store(), m_password->text()); }))
        return;
    if (!matches) {
        MessageBox::error(this, QStringLiteral("老板密码错误，无法修改"));
        return;
    }
    // Closes before the next step, so NewUserWindow or a removal message is never left beneath
    // this window.
    close();
    const QString mode = ctx().userEditMode;
    if (mode == modeAdd() || mode == modeEdit()) {
        auto* edit = new NewUserWindow(ctx(), m_login);
        // The edit window only becomes window-modal when it has a login window to block.
        if (m_login)
            edit->setWindowModality(Qt::WindowModal);
        edit->show();
    } else if (mode == QStringLiteral("注销")) {
        removeChosenOperator();
    }
}

void PasswordCheckWindow::removeChosenOperator()
{
    // Without a login window there is no chosen operator, so nothing is removed.
    if (!m_login)
        return;
    const QString name = m_login->chosenOperator();
    OperatorRemoval result = OperatorRemoval::Missing;
    const AuditStamp stamp{ctx().operatorName(), ctx().now()};
    // Messages and failures go to the login window, since this window has closed.
    if (!safely(m_login, [&] { result = removeOperator(store(), name, &stamp); }))
        return;
    if (result == OperatorRemoval::Boss) {
        MessageBox::error(m_login, QStringLiteral("对不起，老板无法注销！"));
        return;
    }
    // A Missing result shows no message; the list is still reloaded below.
    if (result == OperatorRemoval::Removed)
        MessageBox::information(m_login, name + QStringLiteral("成功注销"));
    if (m_login)
        m_login->FillOperatorList();
}

} // namespace tw
