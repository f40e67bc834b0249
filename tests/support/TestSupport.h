#pragma once

#include "config/AppContext.h"
#include "platform/WindowRegistry.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

class QLineEdit;

namespace tw::test {

// A fresh shop in a temporary folder: the twelve tables, the boss "老板" with password "boss",
// a fixed clock (9 October 2014, 10:00 unless given) and a window registry.
class Shop
{
public:
    explicit Shop(const QDateTime& now = QDateTime(QDate(2014, 10, 9), QTime(10, 0)));
    ~Shop();

    QString dir() const { return m_dir.path(); }
    AppContext& ctx() { return *m_ctx; }
    RecordStore& store() { return m_ctx->store(); }
    FixedClock& clock() { return *m_clock; }
    WindowRegistry& registry() { return *m_registry; }

    // Logs an operator in without the login window ("登陆用户:" + name in the context).
    void loginAs(const QString& name) { m_ctx->currentOperator = QStringLiteral("登陆用户:") + name; }
    // Appends a record to a table through the store (SelectTable, OpenTable, GoFirst, AppendRecord).
    void append(const QString& alias, const QStringList& values);
    // All records of a table, each as its field texts.
    QList<QStringList> records(const QString& alias);
    // Adds an operator with the given rights (captions) and a clear password.
    void addOperator(const QString& name, const QString& password, const QStringList& rights);

private:
    QTemporaryDir m_dir;
    std::shared_ptr<FixedClock> m_clock;
    std::unique_ptr<AppContext> m_ctx;
    std::unique_ptr<WindowRegistry> m_registry;
};

struct SeenBox
{
    QString text;
    QString title;
    QMessageBox::Icon icon;
    QString answer;               // "Ok", "Yes" or "No"
    QString detail = {};          // the informative text beneath the message
    QStringList buttonTexts = {}; // as shown, in the box's order
    QString defaultAnswer = {};   // the button Enter presses: "Ok", "Yes", "No", or empty
};

// Watches for message boxes and windows while a test drives the program. Each message box is
// recorded and answered: Ok boxes with Ok, questions with the next queued answer (Yes when none is
// queued). Handlers registered for a window's object name run once for each new such window.
class BoxWatcher : public QObject
{
    Q_OBJECT
public:
    BoxWatcher();
    ~BoxWatcher() override;

    void queueAnswers(const QList<QMessageBox::StandardButton>& answers) { m_answers += answers; }
    void onWindow(const QString& objectName, std::function<void(QWidget*)> handler);

    QList<SeenBox> boxes;
    QStringList texts() const;
    // The last box's text, or empty.
    QString lastText() const { return boxes.isEmpty() ? QString() : boxes.last().text; }
    void clear() { boxes.clear(); }

private:
    void poll();
    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<std::pair<QString, std::function<void(QWidget*)>>> m_handlers;
    QList<QWidget*> m_handled;
};

// Finds a visible top-level window by object name.
QWidget* findWindow(const QString& objectName);
template <typename T> T* child(QWidget* window, const QString& name)
{
    return window ? window->findChild<T*>(name) : nullptr;
}
// Keys reach the program as the window system sends them: the widget's window is made the active
// window, the widget gets the focus as a click or Tab would give it, and the key goes to the window,
// which hands it to its focus widget. A window passed itself keeps the control that has the focus.
// An open drop-down list holds the keyboard: pass its view (combo->view()) while it is open.
// A key that cannot be delivered that way (window not shown, no focus) fails the running test.

// Activates the widget's window and gives the widget the focus; false (the test failed) when either
// cannot be done.
bool focusOn(QWidget* widget);
// Presses and releases a key (F-keys, Down, Tab, Escape, ...); text is what the key types, if any.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString& text = QString());
enum class EnterKey { Main, Keypad };
// Enter: the main Return key, or the keypad's Enter (Qt::Key_Enter with the keypad modifier).
void pressEnter(QWidget* widget, EnterKey which = EnterKey::Main);
// Types the text into an edit box, replacing what it holds (select all, then type; any Unicode),
// then optionally Enter. A drop-down list that cannot be typed in gets the item with that text.
void typeText(QWidget* edit, const QString& text, bool enter = false);
// Closes every top-level window that is still open (between tests).
void closeAllWindows();

// A run of a program (the built tarnwick) as a shop's staff or a scheduled job runs it: headless, the
// input on standard input, at most a minute. code is -1 when it did not start, end or exit normally.
struct ProgramRun
{
    int code = -1;
    QString out;
    QString err;
};
ProgramRun runProgram(const QString& program, const QStringList& args, const QByteArray& input = {});

// The PostgreSQL server of a test run: scripts/test.sh starts a throwaway one and puts its libpq
// conninfo in TARNWICK_TEST_SERVER. Empty when the variable is unset or blank.
QString testServer();
// Creates a new, empty database on testServer() under a name no other test uses (tw_<pid>_<n>_<random>)
// and returns the conninfo that reaches it. Empty on failure, with the reason in *error.
QString createTestDatabase(QString* error = nullptr);
// Drops a database made by createTestDatabase, closing any connection still open to it. Best effort:
// a failure is only logged, and a conninfo naming any other database is refused.
void dropTestDatabase(const QString& conninfo);

// A test database for one scope: created at once, dropped when the scope ends, however the test ends.
class TestDatabase
{
public:
    TestDatabase() : m_conninfo(createTestDatabase(&m_error)) {}
    ~TestDatabase()
    {
        if (!m_conninfo.isEmpty())
            dropTestDatabase(m_conninfo);
    }
    Q_DISABLE_COPY_MOVE(TestDatabase)

    // Empty when it could not be created; error() says why.
    QString conninfo() const { return m_conninfo; }
    QString error() const { return m_error; }

private:
    QString m_error;
    QString m_conninfo;
};

} // namespace tw::test

// Opens a test function (or initTestCase) that needs the PostgreSQL server: without
// TARNWICK_TEST_SERVER it fails, so that no run can leave the server's tests out unnoticed.
#define TW_REQUIRE_TEST_SERVER()                                                                             \
    do {                                                                                                     \
        if (tw::test::testServer().isEmpty())                                                                \
            QFAIL("needs a PostgreSQL server: run the tests through scripts/test.sh, which starts one "      \
                  "and sets TARNWICK_TEST_SERVER");                                                          \
    } while (false)
