/*
 * Adds an operator or changes an existing one's password and rights, chosen by ctx.userEditMode
 * when the window is built. In edit mode the name, title and rights come from the `system` record
 * of the operator selected in the login window, and the name is locked. save() validates the input
 * and passes it to saveOperator together with an audit stamp. It reports the outcome, and on
 * success refreshes the login window's list and closes. m_login may be null, or become null, so
 * every use of it is checked.
 */
#include "operators/NewUserWindow.h"

#include "operators/core/AuditLog.h"

#include "operators/LoginWindow.h"
#include "operators/core/Operators.h"
#include "operators/core/Rights.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

NewUserWindow::NewUserWindow(AppContext& ctx, LoginWindow* login)
    : Window(ctx, QStringLiteral("NewUserWindow"), QStringLiteral("新建用户"), login), m_login(login)
{
    auto* who = new QGroupBox(QStringLiteral("系统密码验证"), this);
    m_name = new QLineEdit(who);
    m_name->setObjectName(QStringLiteral("姓名"));
    m_password = new QLineEdit(who);
    m_password->setObjectName(QStringLiteral("员工密码"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* whoGrid = new QGridLayout(who);
    whoGrid->addWidget(new QLabel(QStringLiteral("姓名:"), who), 0, 0);
    whoGrid->addWidget(m_name, 0, 1);
    whoGrid->addWidget(new QLabel(QStringLiteral("密码:"), who), 1, 0);
    whoGrid->addWidget(m_password, 1, 1);

    auto* rights = new QGroupBox(QStringLiteral("请选择员工的权限"), this);
    for (const QString& right : rightNames()) {
        auto* box = new QCheckBox(right, rights);
        // The object name is the right's name with "2" added, one per checkbox.
        box->setObjectName(right + QStringLiteral("2"));
        m_rights.append(box);
    }
    auto* rightsGrid = new QGridLayout;
    for (int i = 0; i < m_rights.size(); ++i)
        rightsGrid->addWidget(m_rights.at(i), i / 2, i % 2);
    rights->setLayout(rightsGrid);

    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("按钮3"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("按钮2"));
    for (QPushButton* b : {saveButton, cancel})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(who);
    layout->addWidget(rights);
    layout->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, &NewUserWindow::save);
    connect(cancel, &QPushButton::clicked, this, &NewUserWindow::close);

    if (ctx.userEditMode == modeEdit()) {
        m_password->setFocus();
        loadChosenOperator();
    } else {
        m_name->setFocus();
    }
}

void NewUserWindow::loadChosenOperator()
{
    if (!m_login)
        return;
    const QString chosen = m_login->chosenOperator();
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("system"));
        // When no record matches, the window keeps the "新建用户" title and an editable name.
        if (!s.findNext(1, chosen))
            return;
        m_name->setText(s.readField(1));
        setWindowTitle(QStringLiteral("修改密码"));
        // The name is the key saveOperator looks the record up by, so it must not change while
        // editing.
        m_name->setReadOnly(true);
        // Record 1 or the boss's name counts as the boss, whose rights are shown all granted and
        // cannot be edited.
        const bool boss = s.recordNumber() == 1 || chosen == bossName();
        for (int i = 0; i < m_rights.size(); ++i) {
            // Checkbox i reads `system` field i + 3, so the first right is field 3.
            m_rights.at(i)->setChecked(boss || s.readBool(i + 3));
            m_rights.at(i)->setEnabled(!boss);
        }
    });
}

void NewUserWindow::save()
{
    const QString name = m_name->text();
    if (name.isEmpty()) {
        MessageBox::error(this, QStringLiteral("请输入姓名"));
        return;
    }
    if (m_password->text().isEmpty()) {
        MessageBox::error(this, QStringLiteral("请输入密码"));
        return;
    }
    QList<bool> rights;
    for (QCheckBox* box : m_rights)
        rights << box->isChecked();
    const bool editing = ctx().userEditMode == modeEdit();
    // Replaced by saveOperator's answer whenever safely completes; the early return covers every
    // other case.
    OperatorSave result = OperatorSave::DigestFailed;
    // The stamp names the logged-in operator and the time for the audit entry saveOperator may
    // write.
    const AuditStamp stamp{ctx().operatorName(), ctx().now()};
    if (!safely(this, [&] { result = saveOperator(store(), editing, name, m_password->text(), rights, &stamp); }))
        return;
    switch (result) {
    case OperatorSave::Exists:
        MessageBox::error(this, QStringLiteral("对不起,用户已经存在！"));
        // Each failure returns with the window still open, so the input can be corrected and saved
        // again.
        return;
    case OperatorSave::Missing:
        MessageBox::error(this, QStringLiteral("对不起,用户不存在！"));
        return;
    case OperatorSave::DigestFailed:
        MessageBox::error(this, QStringLiteral("数据保存失败：密码无法加密"));
        return;
    case OperatorSave::Modified:
        MessageBox::information(this, QStringLiteral("成功修改员工") + name);
        break;
    case OperatorSave::Added:
        MessageBox::information(this, QStringLiteral("成功添加员工") + name);
        break;
    }
    if (m_login)
        m_login->FillOperatorList();
    close();
}

} // namespace tw
