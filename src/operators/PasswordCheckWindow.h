#pragma once

#include "platform/Window.h"

#include <QPointer>

class QLineEdit;

namespace tw {

class LoginWindow;

// "密码验证": the boss's password before any change of operators; what follows it depends on
// ctx.userEditMode ("新增", "修改" or "注销").
class PasswordCheckWindow : public Window
{
    Q_OBJECT
public:
    // `login` holds the operator list whose selected entry is the operator to change or remove.
    PasswordCheckWindow(AppContext& ctx, LoginWindow* login);

private:
    void verify();
    void removeChosenOperator();

    QPointer<LoginWindow> m_login;
    QLineEdit* m_password;
};

} // namespace tw
