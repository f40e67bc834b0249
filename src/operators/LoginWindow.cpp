/*
 * Builds the login dialog and drives both logging in and the entry to operator maintenance. A
 * matching password stores the operator in ctx.currentOperator, closes the tables and emits
 * loggedIn; "退出", or closing while nobody is logged in, emits programEndRequested once, guarded by
 * m_ending. "新建用户", "修改密码" and the "注销该员工" box each set ctx.userEditMode and then open
 * PasswordCheckWindow over this window, which reads the chosen operator back through
 * chosenOperator() and refreshes the list through FillOperatorList().
 */
#include "operators/LoginWindow.h"

#include "operators/PasswordCheckWindow.h"
#include "operators/core/Operators.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace tw {

LoginWindow::LoginWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("LoginWindow"), QStringLiteral("请输入密码"), parent)
{
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* group = new QGroupBox(QStringLiteral("系统密码验证"), this);
    m_operators = new QComboBox(group);
    m_operators->setObjectName(QStringLiteral("组合框1"));
    // A first entry before the load; it stays the only one when FillOperatorList fails, since that
    // returns before clearing.
    m_operators->addItem(bossName());
    m_password = new QLineEdit(group);
    m_password->setObjectName(QStringLiteral("编辑框1"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* newUser = new QPushButton(QStringLiteral("新建用户"), group);
    newUser->setObjectName(QStringLiteral("按钮3"));
    auto* change = new QPushButton(QStringLiteral("修改密码"), group);
    change->setObjectName(QStringLiteral("按钮1"));
    auto* quit = new QPushButton(QStringLiteral("退出"), group);
    quit->setObjectName(QStringLiteral("按钮2"));
    m_remove = new QCheckBox(QStringLiteral("注销该员工"), group);
    m_remove->setObjectName(QStringLiteral("选择框1"));
    // Without auto-default, a focused button does not become the dialog's default, so Enter in the
    // password box reaches logIn.
    for (QPushButton* b : {newUser, change, quit})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("登陆:"), group), 0, 0);
    grid->addWidget(m_operators, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("密码:"), group), 1, 0);
    grid->addWidget(m_password, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("按回车"), group), 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newUser);
    buttons->addWidget(change);
    buttons->addWidget(quit);
    grid->addLayout(buttons, 2, 0, 1, 3);
    grid->addWidget(m_remove, 3, 0, 1, 3);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(group, 1);

    connect(m_operators, &QComboBox::activated, this, &LoginWindow::operatorChosen);
    onEnter(m_password, [this] { logIn(); });
    connect(newUser, &QPushButton::clicked, this, &LoginWindow::newOperator);
    connect(change, &QPushButton::clicked, this, &LoginWindow::changePassword);
    connect(quit, &QPushButton::clicked, this, &LoginWindow::quitProgram);
    connect(m_remove, &QCheckBox::clicked, this, &LoginWindow::removeOperator);

    m_password->setFocus();
    FillOperatorList();
}

void LoginWindow::FillOperatorList()
{
    QStringList names;
    // On failure the list keeps its old entries and selection untouched.
    if (!safely(this, [&] { names = operatorNames(store()); }))
        return;
    m_operators->clear();
    m_operators->addItems(names);
    m_operators->setCurrentIndex(0);
}

QString LoginWindow::chosenOperator() const
{
    return m_operators->currentText();
}

void LoginWindow::operatorChosen()
{
    safely(this, [&] {
        use(QStringLiteral("system"));
        // Looks the chosen name up in field 1 of `system`; the password box takes focus only when
        // a record matches.
        if (store().findNext(1, chosenOperator()))
            m_password->setFocus();
    });
}

void LoginWindow::logIn()
{
    if (m_password->text().isEmpty()) {
        MessageBox::error(this, QStringLiteral("请输入密码！"));
        return;
    }
    bool matches = false;
    QString name;
    const bool ok = safely(this, [&] {
        matches = passwordMatches(store(), chosenOperator(), m_password->text());
        // The name comes from field 1 of the record current in the store after the check, not from
        // the combo box text.
        if (matches)
            name = store().readField(1);
    });
    if (!ok)
        return;
    if (!matches) {
        MessageBox::error(this, QStringLiteral("密码错误！"));
        return;
    }
    // Must be set before close(): done() treats an empty currentOperator as leaving the program.
    ctx().currentOperator = operatorPrefix() + name;
    // The session starts with no table open; the files themselves stay open for it.
    store().closeTables();
    close();
    Q_EMIT loggedIn();
}

void LoginWindow::quitProgram()
{
    // Set before close() so the done() that close() leads to does not emit programEndRequested a
    // second time.
    m_ending = true;
    store().closeAllTables();
    Q_EMIT programEndRequested();
    close();
}

void LoginWindow::done(int result)
{
    // The close box (or Esc) while nobody has logged in yet: leaving the login leaves the program.
    if (!m_ending && ctx().currentOperator.isEmpty()) {
        m_ending = true;
        store().closeAllTables();
        Q_EMIT programEndRequested();
    }
    Window::done(result);
}

void LoginWindow::changePassword()
{
    if (!MessageBox::question(this, QStringLiteral("你确定要修改") + chosenOperator() +
                                        QStringLiteral("的密码吗？")))
        return;
    // PasswordCheckWindow reads this mode after the boss password to decide whether NewUserWindow
    // opens in edit mode.
    ctx().userEditMode = modeEdit();
    askBossPassword();
}

void LoginWindow::newOperator()
{
    ctx().userEditMode = modeAdd();
    askBossPassword();
}

void LoginWindow::removeOperator()
{
    const QString name = chosenOperator();
    if (name == bossName()) {
        MessageBox::error(this, QStringLiteral("对不起，老板无法注销！"));
    } else if (MessageBox::question(this, QStringLiteral("你确定要注销") + name + QStringLiteral("吗？"))) {
        // The same text PasswordCheckWindow::verify compares against to run the removal.
        ctx().userEditMode = QStringLiteral("注销");
        askBossPassword();
    }
    // The checkbox works as a button: it is unchecked after every click, whatever the answer.
    m_remove->setChecked(false);
}

void LoginWindow::askBossPassword()
{
    // The maintenance windows hold this window still while they work, so the chosen operator
    // cannot change under them, and a login cannot close them half done.
    auto* check = new PasswordCheckWindow(ctx(), this);
    check->setWindowModality(Qt::WindowModal);
    check->show();
}

} // namespace tw
