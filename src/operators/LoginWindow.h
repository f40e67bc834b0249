#pragma once

#include "platform/Window.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tw {

// "请输入密码": who works with the program. Also the door to operator maintenance (new operator,
// password change, removal), which the boss's password guards.
class LoginWindow : public Window
{
    Q_OBJECT
public:
    explicit LoginWindow(AppContext& ctx, QWidget* parent = nullptr);

    // Reloads the operator list from `system` and selects the first entry, the boss.
    void FillOperatorList();
    // The entry selected in the operator list.
    QString chosenOperator() const;

Q_SIGNALS:
    // A password matched: ctx.currentOperator names the operator, every table is closed and the
    // window has closed.
    void loggedIn();
    // "退出", or the close box while nobody has logged in: the program ends with exit code 0.
    void programEndRequested();

protected:
    void done(int result) override;

private:
    void operatorChosen();
    void logIn();
    void quitProgram();
    void changePassword();
    void newOperator();
    void removeOperator();
    void askBossPassword();

    QComboBox* m_operators;
    QLineEdit* m_password;
    QCheckBox* m_remove;
    bool m_ending = false;
};

} // namespace tw
