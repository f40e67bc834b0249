#include "support/TestSupport.h"

#include "operators/core/Operators.h"
#include "operators/core/Rights.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QWindow>
#include <atomic>
#include <libpq-fe.h>

namespace tw::test {

Shop::Shop(const QDateTime& now) : m_clock(std::make_shared<FixedClock>(now))
{
    const QString error = createShopData(m_dir.path(), QStringLiteral("boss"));
    if (!error.isEmpty())
        qFatal("cannot create the test shop: %s", qPrintable(error));
    m_ctx = std::make_unique<AppContext>(m_dir.path(), m_clock);
    m_registry = std::make_unique<WindowRegistry>(*m_ctx);
}

Shop::~Shop()
{
    closeAllWindows();
    m_registry.reset();
    m_ctx.reset();
}

void Shop::append(const QString& alias, const QStringList& values)
{
    RecordStore& s = store();
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    s.appendRecord(values);
}

QList<QStringList> Shop::records(const QString& alias)
{
    RecordStore& s = store();
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    const TableLayout* layout = findTable(alias);
    QList<QStringList> out;
    s.goFirst();
    const int n = s.recordCount();
    for (int i = 0; i < n; ++i) {
        QStringList fields;
        for (int f = 1; f <= layout->fieldCount; ++f)
            fields << s.readField(f);
        out << fields;
        s.skip();
    }
    return out;
}

void Shop::addOperator(const QString& name, const QString& password, const QStringList& rights)
{
    QStringList values{name, password};
    for (const QString& right : rightNames())
        values << (rights.contains(right) ? QStringLiteral("1") : QStringLiteral("0"));
    append(QStringLiteral("system"), values);
}

namespace {
// The dynamic property that marks a box or window a watcher has dealt with: a new box may reuse
// the address of one answered before (boxes live on the stack), so the mark sits on the widget.
QByteArray seenMark(const BoxWatcher* watcher)
{
    return "twSeenBy" + QByteArray::number(quintptr(watcher), 16);
}
} // namespace

BoxWatcher::BoxWatcher()
{
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    m_timer.start(10);
}

BoxWatcher::~BoxWatcher() = default;

void BoxWatcher::onWindow(const QString& objectName, std::function<void(QWidget*)> handler)
{
    m_handlers.append({objectName, std::move(handler)});
}

QStringList BoxWatcher::texts() const
{
    QStringList out;
    for (const SeenBox& b : boxes)
        out << b.text;
    return out;
}

void BoxWatcher::poll()
{
    const QByteArray mark = seenMark(this);
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (!w->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (box->property(mark.constData()).toBool())
                continue;
            box->setProperty(mark.constData(), true);
            m_handled.append(box);
            QPointer<QMessageBox> guard(box);
            SeenBox seen{box->text(), box->windowTitle(), box->icon(), {}, box->informativeText(), {}};
            for (QAbstractButton* b : box->buttons())
                seen.buttonTexts << b->text();
            if (QPushButton* d = box->defaultButton())
                seen.defaultAnswer = d == box->button(QMessageBox::Yes)  ? QStringLiteral("Yes")
                                     : d == box->button(QMessageBox::No) ? QStringLiteral("No")
                                     : d == box->button(QMessageBox::Ok) ? QStringLiteral("Ok")
                                                                         : QString();
            QAbstractButton* button = nullptr;
            if (box->button(QMessageBox::Yes)) {
                const QMessageBox::StandardButton answer =
                    m_answers.isEmpty() ? QMessageBox::Yes : m_answers.takeFirst();
                button = box->button(answer);
                seen.answer = answer == QMessageBox::Yes ? QStringLiteral("Yes") : QStringLiteral("No");
            } else {
                button = box->button(QMessageBox::Ok);
                seen.answer = QStringLiteral("Ok");
            }
            boxes.append(seen);
            if (button)
                QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            continue;
        }
        for (const auto& [name, handler] : m_handlers) {
            if (w->objectName() == name && !w->property(mark.constData()).toBool()) {
                w->setProperty(mark.constData(), true);
                m_handled.append(w);
                QPointer<QWidget> guard(w);
                auto h = handler;
                QTimer::singleShot(0, this, [guard, h] {
                    if (guard)
                        h(guard);
                });
            }
        }
    }
    // forget deleted widgets
    m_handled.removeIf([&](QWidget* w) { return !windows.contains(w); });
}

QWidget* findWindow(const QString& objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible())
            return w;
    }
    return nullptr;
}

namespace {
bool failKey(QWidget* widget, const char* why)
{
    const QString message =
        QStringLiteral("cannot press a key in %1 (%2): %3")
            .arg(widget ? widget->objectName() : QStringLiteral("no widget"),
                 widget ? QString::fromLatin1(widget->metaObject()->className()) : QString(),
                 QString::fromLatin1(why));
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    return false;
}

// The widget that ends up with the focus when this one is given it.
QWidget* focusTarget(QWidget* widget)
{
    QWidget* w = widget;
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

// A key press and release delivered through the window system to the widget's window.
void sendToWindow(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QWindow* handle = widget->window()->windowHandle();
    if (!handle) {
        failKey(widget, "its window has no window-system window");
        return;
    }
    QTest::sendKeyEvent(QTest::Click, handle, key, text, modifiers);
}
} // namespace

bool focusOn(QWidget* widget)
{
    if (!widget)
        return failKey(widget, "it does not exist");
    QWidget* window = widget->window();
    if (!window->isVisible())
        return failKey(widget, "its window is not shown");
    // An open pop-up list holds the keyboard; it is never the active window itself.
    QWidget* popup = QApplication::activePopupWidget();
    if (popup && popup != window)
        return failKey(widget, "a pop-up list holds the keyboard");
    if (!popup && QApplication::activeWindow() != window) {
        // The request is repeated while waiting: a handler that runs meanwhile (a window the
        // watcher deals with) may activate a window of its own.
        const auto active = [window] {
            if (QApplication::activeWindow() == window)
                return true;
            window->activateWindow();
            return false;
        };
        // Generous: on a loaded machine a window that has just taken a long text can be slow to
        // come back to the front, and waiting costs nothing when it comes at once.
        if (!QTest::qWaitFor(active, 30000))
            return failKey(widget, "its window does not become the active window");
    }
    if (widget == window)
        return true;
    widget->setFocus(Qt::OtherFocusReason);
    if (QApplication::focusWidget() != focusTarget(widget))
        return failKey(widget, "it does not take the focus");
    return true;
}

void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    if (focusOn(widget))
        sendToWindow(widget, key, modifiers, text);
}

void pressEnter(QWidget* widget, EnterKey which)
{
    if (which == EnterKey::Keypad)
        pressKey(widget, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    else
        pressKey(widget, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
}

void typeText(QWidget* edit, const QString& text, bool enter)
{
    auto* combo = qobject_cast<QComboBox*>(edit);
    if (combo && !combo->isEditable()) {
        combo->setCurrentText(text);
    } else if (combo || qobject_cast<QLineEdit*>(edit) || qobject_cast<QPlainTextEdit*>(edit) ||
               qobject_cast<QTextEdit*>(edit)) {
        if (!focusOn(edit))
            return;
        // Select all, then type over the selection; with nothing to type, delete it. One key event
        // carries the whole text, so any text can be typed (QTest::keyClicks knows Latin-1 only).
        sendToWindow(edit, Qt::Key_A, Qt::ControlModifier, QString());
        if (text.isEmpty())
            sendToWindow(edit, Qt::Key_Delete, Qt::NoModifier, QString());
        else
            sendToWindow(edit, Qt::Key_unknown, Qt::NoModifier, text);
    } else {
        failKey(edit, "it is no edit box");
        return;
    }
    if (enter)
        pressEnter(edit);
}

void closeAllWindows()
{
    // A window that asks before it closes (goods left in a basket) is answered Yes.
    BoxWatcher answering;
    for (int round = 0; round < 3; ++round) {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (w->isVisible() && !qobject_cast<QMessageBox*>(w))
                w->close();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace {
// A value in a keyword/value conninfo, quoted when it has to be.
QByteArray connValue(const QByteArray& value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:-]+$"));
    if (plain.match(QString::fromUtf8(value)).hasMatch())
        return value;
    QByteArray quoted = value;
    quoted.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + quoted + '\'';
}

// The conninfo (keyword/value or URI) as keyword/value, with dbname replaced when one is given. libpq
// also takes a later keyword over an earlier one, but appending to a URI would not parse.
QByteArray rewriteConninfo(const QByteArray& conninfo, const QByteArray& dbname, QString* error)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &message);
    if (!options) {
        *error = QStringLiteral("cannot read the conninfo \"%1\": %2")
                     .arg(QString::fromUtf8(conninfo),
                          message ? QString::fromUtf8(message).trimmed() : QStringLiteral("out of memory"));
        PQfreemem(message);
        return {};
    }
    QList<QByteArray> parts;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        const bool isDbname = qstrcmp(o->keyword, "dbname") == 0;
        if (o->val && !(isDbname && !dbname.isEmpty()))
            parts << QByteArray(o->keyword) + '=' + connValue(o->val);
    }
    PQconninfoFree(options);
    if (!dbname.isEmpty())
        parts << "dbname=" + connValue(dbname);
    return parts.join(' ');
}

// The database a conninfo names, or empty.
QByteArray databaseOf(const QByteArray& conninfo)
{
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), nullptr);
    QByteArray name;
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, "dbname") == 0 && o->val)
            name = o->val;
    }
    PQconninfoFree(options);
    return name;
}

void ignoreNotice(void*, const char*) {}

struct Connection
{
    PGconn* conn = nullptr;
    ~Connection() { PQfinish(conn); }
};

// Connects for one administrative statement; a server that does not answer fails within seconds.
bool runAdmin(const QByteArray& conninfo, const QByteArray& sql, QString* error)
{
    Connection c{PQconnectdb(("connect_timeout=10 " + conninfo).constData())};
    if (!c.conn || PQstatus(c.conn) != CONNECTION_OK) {
        *error =
            c.conn ? QString::fromUtf8(PQerrorMessage(c.conn)).trimmed() : QStringLiteral("out of memory");
        return false;
    }
    // "does not exist, skipping" and the like are no news here.
    PQsetNoticeProcessor(c.conn, ignoreNotice, nullptr);
    PGresult* result = PQexec(c.conn, sql.constData());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    if (!ok)
        *error = QString::fromUtf8(PQerrorMessage(c.conn)).trimmed();
    PQclear(result);
    return ok;
}
} // namespace

ProgramRun runProgram(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString testServer()
{
    return qEnvironmentVariable("TARNWICK_TEST_SERVER").trimmed();
}

QString createTestDatabase(QString* error)
{
    QString reason;
    QString* why = error ? error : &reason;
    why->clear();
    const QByteArray base = testServer().toUtf8();
    if (base.isEmpty()) {
        *why = QStringLiteral("TARNWICK_TEST_SERVER is not set");
        return {};
    }
    static std::atomic<unsigned> counter{0};
    const QByteArray name = "tw_" + QByteArray::number(QCoreApplication::applicationPid()) + '_' +
                            QByteArray::number(++counter) + '_' +
                            QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const QByteArray admin = rewriteConninfo(base, {}, why);
    if (admin.isEmpty())
        return {};
    if (!runAdmin(admin, "CREATE DATABASE \"" + name + '"', why)) {
        *why = QStringLiteral("cannot create a test database on %1: %2").arg(QString::fromUtf8(base), *why);
        return {};
    }
    return QString::fromUtf8(rewriteConninfo(base, name, why));
}

void dropTestDatabase(const QString& conninfo)
{
    const QByteArray target = conninfo.toUtf8();
    const QByteArray name = databaseOf(target);
    // Only a name createTestDatabase makes: a wrong conninfo must never drop a real database.
    static const QRegularExpression testName(QStringLiteral("^tw_[0-9]+_[0-9]+_[0-9a-f]+$"));
    if (!testName.match(QString::fromUtf8(name)).hasMatch()) {
        qWarning("dropTestDatabase: \"%s\" names no test database; nothing dropped", target.constData());
        return;
    }
    QByteArray home = databaseOf(testServer().toUtf8());
    if (home.isEmpty() || home == name)
        home = "postgres";
    QString error;
    const QByteArray admin = rewriteConninfo(target, home, &error);
    if (admin.isEmpty() || !runAdmin(admin, "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)", &error))
        qWarning("dropTestDatabase: cannot drop %s: %s", name.constData(), qPrintable(error));
}

} // namespace tw::test
