#pragma once

#include "platform/Window.h"

#include <QList>
#include <QPointer>

class QCheckBox;
class QLineEdit;

namespace tw {

class LoginWindow;

// "新建用户" (adding an operator) or "修改密码" (a new password and the rights of the chosen
// operator), by ctx.userEditMode.
class NewUserWindow : public Window
{
    Q_OBJECT
public:
    NewUserWindow(AppContext& ctx, LoginWindow* login);

private:
    void loadChosenOperator();
    void save();

    QPointer<LoginWindow> m_login;
    QLineEdit* m_name;
    QLineEdit* m_password;
    QList<QCheckBox*> m_rights; // in the order of `system` fields 3 to 12
};

} // namespace tw
