// The login window and operator maintenance, driven on the real windows.
#include "operators/CheckRight.h"
#include "operators/LoginWindow.h"
#include "operators/core/Passwords.h"
#include "operators/core/Rights.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {
LoginWindow* openLogin(Shop& shop)
{
    auto* login = new LoginWindow(shop.ctx());
    login->show();
    return login;
}

QComboBox* operatorList(QWidget* login)
{
    return child<QComboBox>(login, "组合框1");
}

QStringList items(QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Chooses an entry of the operator list as a user would.
void choose(QWidget* login, const QString& name)
{
    QComboBox* combo = operatorList(login);
    const int i = combo->findText(name);
    QVERIFY2(i >= 0, qPrintable(name));
    combo->setCurrentIndex(i);
    Q_EMIT combo->activated(i);
}

void click(QWidget* window, const QString& name)
{
    auto* button = child<QAbstractButton>(window, name);
    QVERIFY2(button, qPrintable(name));
    button->click();
}

QStringList rightFlags(const QStringList& rights)
{
    QStringList out;
    for (const QString& r : rightNames())
        out << (rights.contains(r) ? "1" : "0");
    return out;
}

// Every text shown in an edit box of the window.
QStringList shownTexts(QWidget* window)
{
    QStringList out;
    for (QLineEdit* e : window->findChildren<QLineEdit*>())
        out << e->text();
    return out;
}
} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeAllWindows(); }

    void theOperatorListHoldsEveryOperatorWithTheBossChosen()
    {
        Shop shop;
        LoginWindow* login = openLogin(shop);
        QCOMPARE(login->windowTitle(), QString("请输入密码"));
        QCOMPARE(items(operatorList(login)), QStringList{"老板"});
        QCOMPARE(operatorList(login)->currentIndex(), 0);
        QCOMPARE(child<QLineEdit>(login, "编辑框1")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(login, "编辑框1")->text(), QString());
        QCOMPARE(child<QPushButton>(login, "按钮3")->text(), QString("新建用户"));
        QCOMPARE(child<QPushButton>(login, "按钮1")->text(), QString("修改密码"));
        QCOMPARE(child<QPushButton>(login, "按钮2")->text(), QString("退出"));
        QCOMPARE(child<QCheckBox>(login, "选择框1")->text(), QString("注销该员工"));
        login->close();

        shop.addOperator("张三", "z", {});
        shop.addOperator("李四", "l", {});
        login = openLogin(shop);
        QCOMPARE(items(operatorList(login)), (QStringList{"老板", "张三", "李四"}));
        QCOMPARE(operatorList(login)->currentText(), QString("老板"));
        // No stored password or digest ever appears in the window.
        QCOMPARE(shownTexts(login).join(QString()), QString());
    }

    void enterLogsIn_data()
    {
        // Each row picks an operator in the list, types a password and submits it, with the
        // context's current operator set beforehand. An empty message means the login succeeds,
        // and after is then 登陆用户: followed by the chosen name. When the login fails, after equals
        // before, so a failed attempt never clears or replaces whoever was logged in.
        QTest::addColumn<QString>("chosen"); // empty: the list is not touched
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("before");  // ctx.currentOperator before the login
        QTest::addColumn<QString>("message"); // empty: the login succeeds
        QTest::addColumn<QString>("after");

        QTest::newRow("boss without touching the list") << ""
                                                        << "boss"
                                                        << ""
                                                        << ""
                                                        << "登陆用户:老板";
        QTest::newRow("third operator, clear password of older data") << "李四"
                                                                      << "l-pw"
                                                                      << ""
                                                                      << ""
                                                                      << "登陆用户:李四";
        // 王五 is stored as a digest while 张三 and 李四 keep clear passwords, so these rows cover both
        // stored forms.
        QTest::newRow("operator with a digest") << "王五"
                                                << "w-pw"
                                                << ""
                                                << ""
                                                << "登陆用户:王五";
        QTest::newRow("another login after stepping away") << "张三"
                                                           << "z-pw"
                                                           << "登陆用户:老板"
                                                           << ""
                                                           << "登陆用户:张三";
        QTest::newRow("empty password") << ""
                                        << ""
                                        << ""
                                        << "请输入密码！"
                                        << "";
        QTest::newRow("wrong password") << ""
                                        << "Boss"
                                        << ""
                                        << "密码错误！"
                                        << "";
        // The typed text is the password of 老板, but 张三 is chosen. The check is made against the
        // chosen operator only, so it fails and 登陆用户:李四 set beforehand stays in the context.
        QTest::newRow("wrong password keeps the operator who stepped away") << "张三"
                                                                            << "boss"
                                                                            << "登陆用户:李四"
                                                                            << "密码错误！"
                                                                            << "登陆用户:李四";
        // The placeholder <digest> is replaced in the test body by the digest stored for 王五, so
        // this row types the stored value itself and expects a refusal.
        QTest::newRow("the digest itself is no password") << "王五"
                                                          << "<digest>"
                                                          << ""
                                                          << "密码错误！"
                                                          << "";
    }
    void enterLogsIn()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, typed);
        QFETCH(QString, before);
        QFETCH(QString, message);
        QFETCH(QString, after);

        // Every row gets the same three operators beside 老板: 张三 and 李四 with clear passwords, and
        // 王五 stored with passwordDigest of w-pw.
        Shop shop;
        shop.addOperator("张三", "z-pw", {});
        shop.addOperator("李四", "l-pw", {});
        const QString digest = passwordDigest("w-pw");
        shop.addOperator("王五", digest, {});
        // Swapped only after the digest has been computed above, since the row data cannot hold
        // it.
        if (typed == "<digest>")
            typed = digest;
        shop.ctx().currentOperator = before;
        // With both system and people open, a successful login is seen to close every table, not
        // just the one it read.
        shop.records("people"); // leaves a second table open

        LoginWindow* login = openLogin(shop);
        // QPointer turns null once the window is destroyed, which is how the success branch sees
        // the window go away.
        QPointer<LoginWindow> guard(login);
        QSignalSpy loggedIn(login, &LoginWindow::loggedIn);
        // No row may ask for the program to end. Only leaving the window does that.
        QSignalSpy ended(login, &LoginWindow::programEndRequested);
        if (!chosen.isEmpty())
            choose(login, chosen);
        BoxWatcher watcher;
        auto* password = child<QLineEdit>(login, "编辑框1");
        // The true flag submits the typed text. The maintenance tests below leave it off when they
        // only fill a field before clicking a button.
        typeText(password, typed, true);

        QCOMPARE(shop.ctx().currentOperator, after);
        QCOMPARE(ended.count(), 0);
        // On success there is no box, exactly one loggedIn, both tables are closed and the window
        // is destroyed. QTRY_VERIFY polls the event loop until the pointer clears, since
        // destruction need not happen at once.
        if (message.isEmpty()) {
            QCOMPARE(watcher.boxes.size(), 0);
            QCOMPARE(loggedIn.count(), 1);
            QVERIFY(!shop.store().isOpen("system"));
            QVERIFY(!shop.store().isOpen("people"));
            QTRY_VERIFY(!guard);
        } else {
            QCOMPARE(watcher.texts(), QStringList{message});
            QCOMPARE(watcher.boxes.first().icon, QMessageBox::Critical);
            QCOMPARE(watcher.boxes.first().title, QStringLiteral("错误"));
            QCOMPARE(loggedIn.count(), 0);
            QVERIFY(guard && login->isVisible());
            QCOMPARE(password->text(), typed);
        }
    }

    // 张三 is chosen while still present, then removed from the system table and purged before the
    // password is typed. The refusal shows that the password is checked against the table at
    // submit time, not against the list filled when the window opened.
    void anOperatorRemovedMeanwhileCannotLogIn()
    {
        Shop shop;
        shop.addOperator("张三", "z-pw", {});
        LoginWindow* login = openLogin(shop);
        choose(login, "张三");
        shop.store().selectTable("system");
        shop.store().goFirst();
        QVERIFY(shop.store().findNext(1, "张三"));
        shop.store().deleteRecord();
        shop.store().purgeDeleted();
        BoxWatcher watcher;
        typeText(child<QLineEdit>(login, "编辑框1"), "z-pw", true);
        QCOMPARE(watcher.texts(), QStringList{"密码错误！"});
        QCOMPARE(shop.ctx().currentOperator, QString());
    }

    // The two ways out are crossed with whether someone was logged in before. Only the close box
    // after stepping away keeps the program running.
    void leavingTheLogin_data()
    {
        QTest::addColumn<bool>("quitButton"); // "退出", or else the close box
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("programEnds");

        QTest::newRow("退出 at start-up") << true << "" << true;
        QTest::newRow("退出 after stepping away") << true << "登陆用户:老板" << true;
        QTest::newRow("close box at start-up") << false << "" << true;
        QTest::newRow("close box after stepping away") << false << "登陆用户:老板" << false;
    }
    void leavingTheLogin()
    {
        QFETCH(bool, quitButton);
        QFETCH(QString, before);
        QFETCH(bool, programEnds);

        Shop shop;
        shop.ctx().currentOperator = before;
        LoginWindow* login = openLogin(shop);
        QPointer<LoginWindow> guard(login);
        QSignalSpy ended(login, &LoginWindow::programEndRequested);
        QSignalSpy loggedIn(login, &LoginWindow::loggedIn);
        // Opened after the window, so the rows that end the program can be seen to close it.
        shop.records("people");
        if (quitButton)
            click(login, "按钮2");
        else
            login->close();
        // Every row destroys the window. The rows differ only in whether programEndRequested
        // fires.
        QTRY_VERIFY(!guard);
        QCOMPARE(ended.count(), programEnds ? 1 : 0);
        QCOMPARE(loggedIn.count(), 0);
        // Leaving never touches the current operator, whether it was empty or set.
        QCOMPARE(shop.ctx().currentOperator, before);
        if (programEnds)
            QVERIFY(!shop.store().isOpen("people"));
    }

    void addingAnOperator()
    {
        Shop shop;
        LoginWindow* login = openLogin(shop);
        BoxWatcher watcher;
        // Preset to another mode so the next check proves that 按钮3 itself sets 新增.
        shop.ctx().userEditMode = "注销";
        click(login, "按钮3");
        QCOMPARE(shop.ctx().userEditMode, QString("新增"));
        QWidget* check = findWindow("PasswordCheckWindow");
        QVERIFY(check);
        QCOMPARE(check->windowTitle(), QString("密码验证"));
        auto* bossPassword = child<QLineEdit>(check, "老板密码");
        QCOMPARE(bossPassword->echoMode(), QLineEdit::Password);

        // A wrong boss password changes nothing and leaves the window open.
        typeText(bossPassword, "wrong", true);
        QCOMPARE(watcher.texts(), QStringList{"老板密码错误，无法修改"});
        QCOMPARE(watcher.boxes.last().icon, QMessageBox::Critical);
        QVERIFY(check->isVisible());
        QVERIFY(!findWindow("NewUserWindow"));

        // The right password closes the check window and opens NewUserWindow. QTRY_VERIFY waits
        // for the close to take effect.
        typeText(bossPassword, "boss", true);
        QTRY_VERIFY(!findWindow("PasswordCheckWindow"));
        QWidget* edit = findWindow("NewUserWindow");
        QVERIFY(edit);
        QCOMPARE(edit->windowTitle(), QString("新建用户"));
        auto* name = child<QLineEdit>(edit, "姓名");
        auto* password = child<QLineEdit>(edit, "员工密码");
        QVERIFY(!name->isReadOnly());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // A new operator gets one check box per right, named by the right followed by 2 and
        // labelled with the right itself. Every box starts unchecked and enabled.
        for (const QString& right : rightNames()) {
            auto* box = child<QCheckBox>(edit, right + "2");
            QVERIFY2(box, qPrintable(right));
            QCOMPARE(box->text(), right);
            QVERIFY(!box->isChecked());
            QVERIFY(box->isEnabled());
        }
        QCOMPARE(child<QPushButton>(edit, "按钮3")->text(), QString("保存"));
        QCOMPARE(child<QPushButton>(edit, "按钮2")->text(), QString("取消"));

        // Three saves are refused in turn: first with no name, then with a name but no password,
        // then with 老板 and the password pw. The order of the messages shows that the name is
        // checked first, then the password, then whether the operator already exists.
        watcher.clear();
        click(edit, "按钮3");
        typeText(name, "张三");
        click(edit, "按钮3");
        typeText(name, "老板");
        typeText(password, "pw");
        click(edit, "按钮3");
        QCOMPARE(watcher.texts(), (QStringList{"请输入姓名", "请输入密码", "对不起,用户已经存在！"}));
        for (const SeenBox& box : watcher.boxes)
            QCOMPARE(box.icon, QMessageBox::Critical);
        // None of the refused saves wrote anything, so only the record of 老板 remains.
        QCOMPARE(shop.records("system").size(), 1);

        watcher.clear();
        // The password pw is still in its field from the last attempt, so only the name changes
        // here.
        typeText(name, "张三");
        child<QCheckBox>(edit, "图书入库2")->setChecked(true);
        child<QCheckBox>(edit, "收入明细2")->setChecked(true);
        click(edit, "按钮3");
        QCOMPARE(watcher.texts(), QStringList{"成功添加员工张三"});
        QCOMPARE(watcher.boxes.first().icon, QMessageBox::Information);
        QTRY_VERIFY(!findWindow("NewUserWindow"));

        // The new record is appended after 老板. Its second field is a digest that verifies pw, and
        // the remaining fields flag exactly the two checked rights.
        const auto records = shop.records("system");
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1][0], QString("张三"));
        QVERIFY(isPasswordDigest(records[1][1]));
        QVERIFY(verifyPassword("pw", records[1][1]));
        QCOMPARE(records[1].mid(2), rightFlags({"图书入库", "收入明细"}));
        // The list gains the new name without being reopened, and the selection goes back to the
        // first entry.
        QCOMPARE(items(operatorList(login)), (QStringList{"老板", "张三"}));
        QCOMPARE(operatorList(login)->currentIndex(), 0);
    }

    void changingAnOperatorsPasswordAndRights()
    {
        Shop shop;
        shop.addOperator("张三", "old-pw", {"删除图书", "会员办卡"});
        shop.addOperator("李四", "l", {});
        LoginWindow* login = openLogin(shop);
        choose(login, "张三");
        BoxWatcher watcher;
        // The first confirmation is answered No, so no check window opens. The second click has no
        // queued answer and goes on to the check window.
        watcher.queueAnswers({QMessageBox::No});
        click(login, "按钮1");
        QCOMPARE(watcher.texts(), QStringList{"你确定要修改张三的密码吗？"});
        QCOMPARE(watcher.boxes.first().icon, QMessageBox::Question);
        QVERIFY(!findWindow("PasswordCheckWindow"));

        click(login, "按钮1");
        QCOMPARE(shop.ctx().userEditMode, QString("修改"));
        QWidget* check = findWindow("PasswordCheckWindow");
        QVERIFY(check);
        typeText(child<QLineEdit>(check, "老板密码"), "boss", true);
        QWidget* edit = findWindow("NewUserWindow");
        QVERIFY(edit);
        QCOMPARE(edit->windowTitle(), QString("修改密码"));
        auto* name = child<QLineEdit>(edit, "姓名");
        auto* password = child<QLineEdit>(edit, "员工密码");
        QCOMPARE(name->text(), QString("张三"));
        // In edit mode the name is read-only and the password field starts empty, so the stored
        // clear password is never shown.
        QVERIFY(name->isReadOnly());
        QCOMPARE(password->text(), QString());
        QVERIFY(!shownTexts(edit).contains("old-pw"));
        for (const QString& right : rightNames()) {
            auto* box = child<QCheckBox>(edit, right + "2");
            QCOMPARE(box->isChecked(), right == "删除图书" || right == "会员办卡");
            QVERIFY(box->isEnabled());
        }

        watcher.clear();
        // An empty password is refused in edit mode too, and the stored clear password old-pw
        // stays as it was.
        click(edit, "按钮3");
        QCOMPARE(watcher.texts(), QStringList{"请输入密码"});
        QCOMPARE(shop.records("system")[1][1], QString("old-pw"));

        watcher.clear();
        typeText(password, "new-pw");
        child<QCheckBox>(edit, "会员办卡2")->setChecked(false);
        child<QCheckBox>(edit, "报警设置2")->setChecked(true);
        click(edit, "按钮3");
        QCOMPARE(watcher.texts(), QStringList{"成功修改员工张三"});
        QTRY_VERIFY(!findWindow("NewUserWindow"));
        // Record order is kept. 张三's clear password is replaced by a digest of new-pw, and 李四
        // keeps l with no rights, so only the edited record was rewritten.
        const auto records = shop.records("system");
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[1][0], QString("张三"));
        QVERIFY(isPasswordDigest(records[1][1])); // the clear password is gone
        QVERIFY(verifyPassword("new-pw", records[1][1]));
        QCOMPARE(records[1].mid(2), rightFlags({"删除图书", "报警设置"}));
        QCOMPARE(records[2], (QStringList{"李四", "l"} + rightFlags({})));
        QCOMPARE(items(operatorList(login)), (QStringList{"老板", "张三", "李四"}));
    }

    void editingTheBossKeepsEveryRight()
    {
        Shop shop;
        // Taken before the window opens, so the edit window can be checked not to show the stored
        // digest.
        const QString oldDigest = shop.records("system")[0][1];
        LoginWindow* login = openLogin(shop);
        BoxWatcher watcher;
        // 老板 is the initial choice, so 按钮1 asks about 老板 without any choose call.
        click(login, "按钮1");
        QCOMPARE(watcher.texts(), QStringList{"你确定要修改老板的密码吗？"});
        typeText(child<QLineEdit>(findWindow("PasswordCheckWindow"), "老板密码"), "boss", true);
        QWidget* edit = findWindow("NewUserWindow");
        QVERIFY(edit);
        // For 老板 every right box is checked and disabled, so rights cannot be taken away here.
        for (const QString& right : rightNames()) {
            auto* box = child<QCheckBox>(edit, right + "2");
            QVERIFY(box->isChecked());
            QVERIFY(!box->isEnabled());
        }
        QVERIFY(!shownTexts(edit).contains(oldDigest));
        QCOMPARE(child<QLineEdit>(edit, "员工密码")->text(), QString());
        typeText(child<QLineEdit>(edit, "员工密码"), "boss2");
        click(edit, "按钮3");
        QCOMPARE(watcher.lastText(), QString("成功修改员工老板"));
        const QStringList boss = shop.records("system")[0];
        QCOMPARE(boss[0], QString("老板"));
        // Every right of 老板 is still stored as 1 after the save, and the new password verifies.
        QCOMPARE(boss.mid(2), rightFlags(rightNames()));
        QVERIFY(verifyPassword("boss2", boss[1]));
    }

    // Both fields are filled and then cancelled. No record is written and no box appears, not even
    // a confirmation.
    void cancelSavesNothing()
    {
        Shop shop;
        LoginWindow* login = openLogin(shop);
        BoxWatcher watcher;
        click(login, "按钮3");
        typeText(child<QLineEdit>(findWindow("PasswordCheckWindow"), "老板密码"), "boss", true);
        QWidget* edit = findWindow("NewUserWindow");
        typeText(child<QLineEdit>(edit, "姓名"), "张三");
        typeText(child<QLineEdit>(edit, "员工密码"), "pw");
        click(edit, "按钮2");
        QTRY_VERIFY(!findWindow("NewUserWindow"));
        QCOMPARE(shop.records("system").size(), 1);
        QCOMPARE(watcher.boxes.size(), 0);
    }

    void removingAnOperator()
    {
        Shop shop;
        shop.addOperator("张三", "z", {});
        shop.addOperator("李四", "l", {});
        LoginWindow* login = openLogin(shop);
        auto* removeBox = child<QCheckBox>(login, "选择框1");
        BoxWatcher watcher;

        // 老板 is still the chosen entry here. The refusal leaves the box unchecked and opens no
        // check window.
        click(login, "选择框1"); // the boss is chosen
        QCOMPARE(watcher.texts(), QStringList{"对不起，老板无法注销！"});
        QCOMPARE(watcher.boxes.last().icon, QMessageBox::Critical);
        QVERIFY(!removeBox->isChecked());
        QVERIFY(!findWindow("PasswordCheckWindow"));

        choose(login, "张三");
        watcher.clear();
        // Answered No, so the box stays unchecked and nothing further opens.
        watcher.queueAnswers({QMessageBox::No});
        click(login, "选择框1");
        QCOMPARE(watcher.texts(), QStringList{"你确定要注销张三吗？"});
        QCOMPARE(watcher.boxes.last().icon, QMessageBox::Question);
        QVERIFY(!removeBox->isChecked());
        QVERIFY(!findWindow("PasswordCheckWindow"));

        watcher.clear();
        // With no queued answer the removal goes ahead to the check window. The box still ends
        // unchecked, and the mode becomes 注销.
        click(login, "选择框1");
        QVERIFY(!removeBox->isChecked());
        QCOMPARE(shop.ctx().userEditMode, QString("注销"));
        QWidget* check = findWindow("PasswordCheckWindow");
        QVERIFY(check);
        // z is 张三's own password, not that of 老板, so removal is refused and all three records
        // remain.
        typeText(child<QLineEdit>(check, "老板密码"), "z", true);
        QCOMPARE(watcher.lastText(), QString("老板密码错误，无法修改"));
        QCOMPARE(shop.records("system").size(), 3);

        watcher.clear();
        typeText(child<QLineEdit>(check, "老板密码"), "boss", true);
        QCOMPARE(watcher.texts(), QStringList{"张三成功注销"});
        QCOMPARE(watcher.boxes.first().icon, QMessageBox::Information);
        QTRY_VERIFY(!findWindow("PasswordCheckWindow"));
        QVERIFY(!findWindow("NewUserWindow"));
        // Both the list and the table drop 张三 while keeping the order of the rest, and the
        // selection returns to 老板.
        QCOMPARE(items(operatorList(login)), (QStringList{"老板", "李四"}));
        QCOMPARE(operatorList(login)->currentIndex(), 0);
        const auto records = shop.records("system");
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0][0], QString("老板"));
        QCOMPARE(records[1][0], QString("李四"));
    }

    // 张三 holds only 收入明细 and 李四 only 报警设置. 老板 holds every right, and 王五 was never added, so the
    // check fails for 王五 without showing any box.
    void checkRight_data()
    {
        QTest::addColumn<QString>("loggedIn");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("message");

        const QString refusal = "对不起，你没有操作权限，请联系老板！";
        QTest::newRow("income details allowed") << "张三"
                                                << "收入明细" << true << "";
        QTest::newRow("card types refused") << "张三"
                                            << "租借方案" << false << refusal;
        QTest::newRow("deleting books refused, alarm settings held") << "李四"
                                                                     << "删除图书" << false << refusal;
        QTest::newRow("alarm settings held") << "李四"
                                             << "报警设置" << true << "";
        QTest::newRow("the boss holds every right") << "老板"
                                                    << "删除会员" << true << "";
        QTest::newRow("removed operator: silently nothing") << "王五"
                                                            << "收入明细" << false << "";
    }
    void checkRight()
    {
        QFETCH(QString, loggedIn);
        QFETCH(QString, right);
        QFETCH(bool, allowed);
        QFETCH(QString, message);

        Shop shop;
        shop.addOperator("张三", "z", {"收入明细"});
        shop.addOperator("李四", "l", {"报警设置"});
        shop.loginAs(loggedIn);
        BoxWatcher watcher;
        // CheckRight returns the verdict. With a null parent it still shows the refusal box
        // itself, which the watcher sees.
        QCOMPARE(CheckRight(nullptr, shop.ctx(), right), allowed);
        QCOMPARE(watcher.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(watcher.boxes.first().icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
