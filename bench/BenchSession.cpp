#include "BenchSession.h"

#include "main/MainWindow.h"
#include "platform/Platform.h"
#include "store/RecordStore.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <climits>
#include <coroutine>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
// Hands a key to a window as the platform's window system does; Qt GUI exports it for its test
// library. The window gives the key to its focus widget after the shortcut map has seen it.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);
QT_END_NAMESPACE

namespace tw {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Time = SteadyClock::time_point;

double msBetween(Time from, Time to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Long enough for the slowest step on the largest shop (a first reload of a million records on
// a busy machine); a step that takes longer has hung.
constexpr int kStepTimeoutMs = 300 * 1000;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void failWith(const QString& what)
{
    throw Failure(what.toStdString());
}

// A coroutine that the session's steps are written as: each wait hands control back to the
// program's event loop, whichever loop is running (a message box's or a modal window's included),
// and the step goes on from there when what it waits for has happened.
class Task
{
public:
    struct promise_type
    {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter
        {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept
            {
                const std::coroutine_handle<> next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    explicit Task(std::coroutine_handle<promise_type> h) : m_h(h) {}
    Task(Task&& other) noexcept : m_h(std::exchange(other.m_h, {})) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    Task& operator=(Task&&) = delete;
    ~Task()
    {
        if (m_h)
            m_h.destroy();
    }

    // Awaiting a task runs it; the awaiting step goes on when it has ended.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        m_h.promise().continuation = awaiting;
        return m_h;
    }
    void await_resume()
    {
        if (m_h.promise().error)
            std::rethrow_exception(m_h.promise().error);
    }

    // The outermost task is started by hand.
    void start() { m_h.resume(); }

private:
    std::coroutine_handle<promise_type> m_h;
};

// The posted event that runs a key press in the event loop that is running at that moment.
class KeyAction : public QEvent
{
public:
    KeyAction(int type, std::function<void()> run)
        : QEvent(static_cast<QEvent::Type>(type)), m_run(std::move(run))
    {
    }
    void run() const { m_run(); }

private:
    std::function<void()> m_run;
};

QWidget* shownWindow(const QString& objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == objectName)
            return w;
    }
    return nullptr;
}

template <typename T> T* childOf(QWidget* window, const QString& name)
{
    T* found = window ? window->findChild<T*>(name) : nullptr;
    if (!found)
        failWith(QStringLiteral("%1 has no %2")
                     .arg(window ? window->objectName() : QStringLiteral("(no window)"), name));
    return found;
}

// The widget that ends up with the focus when this one is given it.
QWidget* focusTarget(QWidget* widget)
{
    QWidget* w = widget;
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

int rowsOf(QAbstractItemView* view)
{
    return view && view->model() ? view->model()->rowCount() : -1;
}

QString cellOf(QAbstractItemView* view, int row, int column)
{
    QAbstractItemModel* model = view->model();
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double peakRssMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

qint64 clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// How long ago, in nanoseconds, this process was launched: from the launcher's wall-clock stamp
// when it gave one, else from the start time the kernel keeps (in clock ticks since boot).
std::optional<qint64> nsSinceLaunch()
{
    bool ok = false;
    const qint64 launched = qEnvironmentVariable("TARNWICK_BENCH_LAUNCHED_NS").toLongLong(&ok);
    if (ok && launched > 0)
        return clockNs(CLOCK_REALTIME) - launched;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces: the third
    // field of the line (the state) comes first, the start time is the 22nd.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(22 - 3).toLongLong(&ok);
    const long hz = sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return std::nullopt;
    return clockNs(CLOCK_BOOTTIME) - ticks * (1000000000 / hz);
}

} // namespace

// Awaits through a named object: g++ 12 may destroy a temporary of a co_await expression twice.
// For the same reason of lifetimes, the steps take their arguments by value: a step outlives the
// statement that started it.
#define BENCH_AWAIT(expression)                                                                              \
    do {                                                                                                     \
        auto awaited_ = (expression);                                                                        \
        co_await awaited_;                                                                                   \
    } while (false)

// Plays the session; see BenchSession.
class BenchDriver : public QObject
{
public:
    struct Member
    {
        QString name;
        QString idNumber;
    };
    struct Book
    {
        QString barcode;
        QString name;
    };
    struct Plan
    {
        Member members[2];
        Book books[2];
        QString goodsCode;
        QString goodsName;
        QString bookSearch;
        QString topUpAmount;
    };

    BenchDriver(QString resultFile, QString password, Plan plan)
        : m_resultFile(std::move(resultFile)), m_password(std::move(password)), m_plan(std::move(plan))
    {
        const Time now = SteadyClock::now();
        if (const std::optional<qint64> age = nsSinceLaunch())
            m_launched = now - std::chrono::nanoseconds(*age);
        m_probeType = QEvent::registerEventType();
        m_keyType = QEvent::registerEventType();
    }

    void watch(RecordStore& store) { m_store = &store; }

    void begin()
    {
        qApp->installEventFilter(this);
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { ++m_iterations; });
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { ++m_iterations; });
        }
        // Nothing is launched for an exported list: the program then names the file in a box.
        setDesktopOpener([](const QString&) { return false; });
        m_ticker = startTimer(1, Qt::PreciseTimer);
        // The first step runs in the first event loop: the login window's.
        QTimer::singleShot(0, this, [this] {
            m_script.emplace(play());
            m_script->start();
        });
    }

    int finish()
    {
        QFile out(m_resultFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "tarnwick-bench: cannot write %s\n", qPrintable(m_resultFile));
            return 1;
        }
        for (const auto& [name, ms] : m_figures)
            out.write(
                QStringLiteral("{\"figure\": \"%1\", \"ms\": %2}\n").arg(name).arg(ms, 0, 'f', 3).toUtf8());
        out.write(QStringLiteral("{\"figure\": \"peak_rss_mb\", \"mb\": %1}\n")
                      .arg(peakRssMegabytes(), 0, 'f', 1)
                      .toUtf8());
        if (!out.flush())
            return 1;
        out.close();
        if (!m_failure.isEmpty()) {
            std::fprintf(stderr, "tarnwick-bench: the session stopped: %s\n", qPrintable(m_failure));
            return 1;
        }
        return m_complete ? 0 : 1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const Time now = SteadyClock::now();
        endSlice(now);
        if (watched == this)
            return false;
        ++m_activity;
        m_sliceBox = boxOf(watched);
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched); box && m_sliceBox < 0)
                boxShown(box, now);
        } else if (event->type() == QEvent::Timer && watched == m_startTimer && m_startTimer) {
            m_startTimerFired = SteadyClock::now();
            if (m_wait.kind == WaitKind::IdleAfterStartTimer && m_wait.waiter)
                postProbe();
        }
        return false;
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() != m_ticker)
            return;
        ++m_ticks;
        // A box that waits for its answer keeps the probes going.
        if (unansweredBox() >= 0)
            postProbe();
        if (!m_wait.waiter)
            return;
        if (SteadyClock::now() > m_wait.deadline) {
            m_timedOut = true;
            resume();
        } else if (m_wait.kind == WaitKind::Condition && m_wait.condition()) {
            resume();
        }
    }

    void customEvent(QEvent* event) override
    {
        if (int(event->type()) == m_keyType) {
            --m_keysQueued;
            ++m_keysRunning;
            static_cast<KeyAction*>(event)->run();
            --m_keysRunning;
        } else if (int(event->type()) == m_probeType) {
            m_probePosted = false;
            probe();
        }
    }

private:
    enum class WaitKind { None, Condition, Idle, IdleAfterStartTimer };

    // What a step waits for, and the waiting step.
    struct Wait
    {
        WaitKind kind = WaitKind::None;
        std::function<bool()> condition;
        QString what;
        Time deadline;
        std::coroutine_handle<> waiter;
    };

    struct Awaiter
    {
        BenchDriver* driver;
        bool await_ready()
        {
            return driver->m_wait.kind == WaitKind::Condition && driver->m_wait.condition();
        }
        void await_suspend(std::coroutine_handle<> h) { driver->suspend(h); }
        void await_resume() { driver->afterWait(); }
    };

    // A message box that came up, and when it was there and answered.
    struct Box
    {
        QPointer<QMessageBox> box;
        QString text;
        QString detail;
        Time shown;
        Time settled;  // up, and everything else the step showed drawn
        Time answered; // Enter pressed
        double ownMs = 0;
        double ownAtSettle = 0;
        bool answerSent = false;
        bool activationAsked = false;
        bool done = false;
    };

    // ---- waiting

    Awaiter until(std::function<bool()> condition, const QString& what, int timeoutMs = kStepTimeoutMs)
    {
        m_wait = Wait{WaitKind::Condition,
                      std::move(condition),
                      what,
                      SteadyClock::now() + std::chrono::milliseconds(timeoutMs),
                      {}};
        return Awaiter{this};
    }

    // Until the program has nothing left to do: every key delivered, no message box open, back in
    // the main event loop (no modal loop running), and the event queue drained. m_idleAt is then
    // the moment it drained.
    Awaiter idle(const QString& what, int timeoutMs = kStepTimeoutMs)
    {
        m_wait =
            Wait{WaitKind::Idle, {}, what, SteadyClock::now() + std::chrono::milliseconds(timeoutMs), {}};
        return Awaiter{this};
    }

    // The same, from the moment the main window's start timer fires until the lists it loads are
    // filled; the second the timer waits belongs to no step.
    Awaiter idleAfterStartTimer(const QString& what)
    {
        m_wait = Wait{WaitKind::IdleAfterStartTimer,
                      {},
                      what,
                      SteadyClock::now() + std::chrono::milliseconds(kStepTimeoutMs),
                      {}};
        return Awaiter{this};
    }

    void suspend(std::coroutine_handle<> h)
    {
        m_wait.waiter = h;
        m_quietFrom.reset();
        if (m_wait.kind == WaitKind::Idle ||
            (m_wait.kind == WaitKind::IdleAfterStartTimer && m_startTimerFired))
            postProbe();
    }

    void afterWait()
    {
        if (!m_failure.isEmpty())
            failWith(m_failure);
        if (m_timedOut) {
            m_timedOut = false;
            QStringList windows;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible())
                    windows << w->objectName() + QStringLiteral(" \"") + w->windowTitle() +
                                   QStringLiteral("\"");
            }
            failWith(QStringLiteral("waited in vain for %1 (open windows: %2)")
                         .arg(m_wait.what, windows.join(QStringLiteral(", "))));
        }
    }

    void resume()
    {
        const std::coroutine_handle<> h = std::exchange(m_wait.waiter, {});
        if (h)
            h.resume();
    }

    void postProbe()
    {
        if (m_probePosted)
            return;
        m_probePosted = true;
        m_activityAtProbe = m_activity;
        // Below every posted event, the low-priority paint requests included: the probe runs only
        // after everything posted before it.
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(m_probeType)), INT_MIN);
    }

    bool boxOpen() const
    {
        return std::any_of(m_boxes.begin(), m_boxes.end(), [](const Box& b) { return !b.done && b.box; });
    }

    // Probes run back to back while a step waits for the program to become idle or a box waits
    // for its answer. The event queue has drained when two whole turns of the event loop found
    // nothing to do (every source, posted events, timers and window-system events, had its turn);
    // it drained when the first probe of that quiet stretch ran.
    void probe()
    {
        const Time now = SteadyClock::now();
        if (m_activity != m_activityAtProbe) {
            m_quietFrom.reset();
        } else if (!m_quietFrom) {
            m_quietFrom = now;
            m_quietFromIteration = m_iterations;
        }
        const bool drained = m_quietFrom && m_iterations - m_quietFromIteration >= 2;

        const int waiting = unansweredBox();
        if (waiting >= 0) {
            // The clerk answers a box once it is up and the program has shown everything.
            Box& b = m_boxes[size_t(waiting)];
            if (QApplication::activeWindow() != b.box) {
                // A window manager activates a modal box that comes up; without one, it is asked to.
                if (!b.activationAsked || m_ticks % 50 == 0)
                    b.box->activateWindow();
                b.activationAsked = true;
            } else if (drained && m_keysQueued == 0) {
                b.settled = *m_quietFrom;
                b.ownAtSettle = b.ownMs;
                std::fprintf(stderr, "tarnwick-bench:   up after %.3f ms, of which its own work %.3f ms\n",
                             msBetween(b.shown, b.settled), b.ownAtSettle);
                answer(size_t(waiting));
            }
            postProbe();
            return;
        }

        if (!m_wait.waiter || (m_wait.kind != WaitKind::Idle && m_wait.kind != WaitKind::IdleAfterStartTimer))
            return;
        bool ready = m_keysQueued == 0 && m_keysRunning == 0 && QThread::currentThread()->loopLevel() <= 1 &&
                     !boxOpen();
        if (m_wait.kind == WaitKind::IdleAfterStartTimer)
            ready = ready && m_listsLoaded;
        if (!ready) {
            m_quietFrom.reset();
        } else if (drained) {
            m_idleAt = *m_quietFrom;
            resume();
            return;
        }
        postProbe();
    }

    // ---- keys and boxes

    // Queues a key press and release for the window of `widget`, run by whichever event loop runs
    // next; `pressedAt` gets the moment the key went in.
    void postKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text,
                 const std::shared_ptr<Time>& pressedAt = nullptr)
    {
        QPointer<QWindow> window = widget->window()->windowHandle();
        if (!window)
            failWith(QStringLiteral("%1 has no window-system window").arg(widget->window()->objectName()));
        ++m_keysQueued;
        auto run = [this, window, key, modifiers, text, pressedAt] {
            if (!window) {
                m_failure = QStringLiteral("a key went to a window that had closed");
                return;
            }
            if (pressedAt)
                *pressedAt = SteadyClock::now();
            qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
            if (window)
                qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
        };
        QCoreApplication::postEvent(this, new KeyAction(m_keyType, std::move(run)));
    }

    // The widget's window becomes the active window and the widget gets the focus, as a click
    // would give it; a window passed itself keeps the control that has the focus.
    Task focusOn(QWidget* widget)
    {
        QPointer<QWidget> guard(widget);
        BENCH_AWAIT(until([this] { return m_keysQueued == 0; }, QStringLiteral("the keys typed before")));
        if (!guard)
            failWith(QStringLiteral("a control to type in has gone"));
        QWidget* window = guard->window();
        if (!window->isVisible())
            failWith(QStringLiteral("%1 is not shown").arg(window->objectName()));
        if (QApplication::activePopupWidget())
            failWith(QStringLiteral("a pop-up list holds the keyboard"));
        if (QApplication::activeWindow() != window) {
            window->activateWindow();
            int asked = 0;
            BENCH_AWAIT(until(
                [&] {
                    if (!guard || QApplication::activeWindow() == window)
                        return true;
                    if (++asked % 50 == 0)
                        window->activateWindow();
                    return false;
                },
                QStringLiteral("%1 to become the active window").arg(window->objectName())));
            if (!guard)
                failWith(QStringLiteral("a window to type in has closed"));
        }
        if (guard != window) {
            guard->setFocus(Qt::OtherFocusReason);
            if (QApplication::focusWidget() != focusTarget(guard))
                failWith(QStringLiteral("%1 does not take the focus").arg(guard->objectName()));
        }
    }

    Task press(QWidget* widget, Qt::Key key, std::shared_ptr<Time> pressedAt = nullptr,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        BENCH_AWAIT(focusOn(widget));
        QString text;
        if (key == Qt::Key_Return)
            text = QStringLiteral("\r");
        else if (key == Qt::Key_Space)
            text = QStringLiteral(" ");
        else if (key == Qt::Key_Escape)
            text = QString(QChar(0x1b));
        postKey(widget, key, modifiers, text, pressedAt);
    }

    // Types the text over what the box holds: select all, then the text in one key event, so that
    // any text can be typed.
    Task typeText(QWidget* edit, QString text)
    {
        BENCH_AWAIT(focusOn(edit));
        postKey(edit, Qt::Key_A, Qt::ControlModifier, QString());
        postKey(edit, Qt::Key_unknown, Qt::NoModifier, text);
        BENCH_AWAIT(idle(QStringLiteral("typing into %1").arg(edit->objectName())));
    }

    void boxShown(QMessageBox* box, Time now)
    {
        Box b;
        b.box = box;
        b.text = box->text();
        b.detail = box->informativeText();
        b.shown = now;
        m_boxes.push_back(b);
        m_sliceBox = int(m_boxes.size()) - 1;
        std::fprintf(stderr, "tarnwick-bench: box \"%s\"\n", qPrintable(b.text));
        postProbe();
    }

    // The open box that the event's receiver belongs to (the box, a control in it, or its
    // window-system window); -1 for none.
    int boxOf(QObject* receiver) const
    {
        for (size_t i = 0; i < m_boxes.size(); ++i) {
            const Box& b = m_boxes[i];
            if (b.done || !b.box)
                continue;
            if (receiver == b.box->windowHandle())
                return int(i);
            for (QObject* o = receiver; o; o = o->parent()) {
                if (o == b.box)
                    return int(i);
            }
        }
        return -1;
    }

    // The time from one event to the next belongs to the receiver of the first: a box's share is
    // its own work (laying it out, painting it, closing it), which no step counts.
    void endSlice(Time now)
    {
        if (m_sliceBox >= 0 && size_t(m_sliceBox) < m_boxes.size())
            m_boxes[size_t(m_sliceBox)].ownMs += msBetween(m_sliceStart, now);
        m_sliceStart = now;
        m_sliceBox = -1;
    }

    // The first box still waiting for its answer; a box the program closed itself is done.
    int unansweredBox()
    {
        for (size_t i = 0; i < m_boxes.size(); ++i) {
            Box& b = m_boxes[i];
            if (b.answerSent)
                continue;
            if (!b.box || !b.box->isVisible()) {
                b.answerSent = b.done = true;
                b.settled = b.answered = SteadyClock::now();
                b.ownAtSettle = b.ownMs;
                continue;
            }
            return int(i);
        }
        return -1;
    }

    // Enter, which presses the box's default button (Yes in a question).
    void answer(size_t index)
    {
        Box& b = m_boxes[index];
        QPointer<QWindow> window = b.box->windowHandle();
        if (!window)
            return;
        b.answerSent = true;
        ++m_keysQueued;
        auto run = [this, index, window] {
            m_boxes[index].answered = SteadyClock::now();
            if (window)
                qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                  QStringLiteral("\r"));
            if (window)
                qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier,
                                  QStringLiteral("\r"));
            m_boxes[index].done = true;
        };
        QCoreApplication::postEvent(this, new KeyAction(m_keyType, std::move(run)));
    }

    // What the boxes from the index on cost a step that does not end with one: their own work
    // and the time each waited for its answer.
    double boxCostMs(size_t from) const
    {
        double ms = 0;
        for (size_t i = from; i < m_boxes.size(); ++i)
            ms += m_boxes[i].ownMs + msBetween(m_boxes[i].settled, m_boxes[i].answered);
        return ms;
    }

    // The time from a key to the box that ends its step: until the box was up with everything
    // else shown, less the box's own work.
    static double untilBox(Time pressed, const Box& b)
    {
        return msBetween(pressed, b.settled) - b.ownAtSettle;
    }

    // What a question box did after its Enter (closing itself), which the step it starts leaves out.
    static double closingOf(const Box& b) { return b.ownMs - b.ownAtSettle; }

    const Box& boxAfter(size_t index, const QString& startsWith) const
    {
        if (index >= m_boxes.size())
            failWith(QStringLiteral("no box came up; expected \"%1…\"").arg(startsWith));
        const Box& b = m_boxes[index];
        if (!b.text.startsWith(startsWith))
            failWith(QStringLiteral("the box said \"%1\"; expected \"%2…\"").arg(b.text, startsWith));
        return b;
    }

    // The store's share of an action just played: its transaction, from its start to its commit.
    void recordTransaction(const QString& figure)
    {
        if (m_store && m_store->lastActionNanoseconds() >= 0)
            record(figure + QStringLiteral("_transaction"), double(m_store->lastActionNanoseconds()) / 1e6);
    }

    void record(const QString& figure, double ms)
    {
        m_figures.emplace_back(figure, ms);
        std::fprintf(stderr, "tarnwick-bench: %s %.3f ms\n", qPrintable(figure), ms);
    }

    // ---- windows

    MainWindow* mainWindow()
    {
        auto* w = qobject_cast<MainWindow*>(shownWindow(QStringLiteral("MainWindow")));
        if (!w)
            failWith(QStringLiteral("the main window is not shown"));
        return w;
    }

    // Closes what the program opened beside the main window (the warnings, the advanced query) with
    // Escape, as a clerk clears the screen between tasks.
    Task closeOtherWindows()
    {
        for (int round = 0; round < 20; ++round) {
            BENCH_AWAIT(idle(QStringLiteral("the windows to settle")));
            QWidget* extra = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && w->isWindow() && w->objectName() != QStringLiteral("MainWindow") &&
                    !qobject_cast<QMessageBox*>(w)) {
                    extra = w;
                    break;
                }
            }
            if (!extra)
                co_return;
            QPointer<QWidget> guard(extra);
            const QString name = extra->objectName();
            BENCH_AWAIT(press(extra, Qt::Key_Escape));
            BENCH_AWAIT(until([guard] { return !guard || !guard->isVisible(); },
                              QStringLiteral("Escape to close %1").arg(name)));
        }
        failWith(QStringLiteral("windows keep opening"));
    }

    Task openByKey(Qt::Key key, QString name, QPointer<QWidget>* opened)
    {
        BENCH_AWAIT(press(mainWindow(), key));
        BENCH_AWAIT(until(
            [name] {
                QWidget* w = shownWindow(name);
                return w && QApplication::activeWindow() == w;
            },
            name));
        BENCH_AWAIT(idle(QStringLiteral("%1 to open").arg(name)));
        *opened = shownWindow(name);
        if (!*opened)
            failWith(QStringLiteral("%1 closed again").arg(name));
    }

    Task closeWithEscape(QPointer<QWidget> window)
    {
        if (!window)
            co_return;
        BENCH_AWAIT(press(window, Qt::Key_Escape));
        BENCH_AWAIT(until([window] { return !window || !window->isVisible(); }, QStringLiteral("Escape")));
        BENCH_AWAIT(idle(QStringLiteral("the window to close")));
    }

    // Looks the member up by ID number in a desk window; returns the time from Enter until the
    // window is ready again.
    Task lookUpMember(QWidget* window, Member member, double* ms)
    {
        auto* search = childOf<QLineEdit>(window, QStringLiteral("会员查找"));
        BENCH_AWAIT(typeText(search, member.idNumber));
        const size_t boxes = m_boxes.size();
        auto pressed = std::make_shared<Time>();
        BENCH_AWAIT(press(search, Qt::Key_Return, pressed));
        BENCH_AWAIT(idle(QStringLiteral("the member lookup")));
        if (ms)
            *ms = msBetween(*pressed, m_idleAt) - boxCostMs(boxes);
        const QString shown = childOf<QLineEdit>(window, QStringLiteral("姓名"))->text();
        if (shown != member.name)
            failWith(QStringLiteral("looking up %1 showed \"%2\", not %3")
                         .arg(member.idNumber, shown, member.name));
    }

    // ---- the session

    Task logIn()
    {
        BENCH_AWAIT(until(
            [] {
                QWidget* w = shownWindow(QStringLiteral("LoginWindow"));
                return w && QApplication::activeWindow() == w;
            },
            QStringLiteral("the login window"), 60000));
        BENCH_AWAIT(idle(QStringLiteral("the login window to be drawn")));
        if (m_launched)
            record(QStringLiteral("launch_to_login"), msBetween(*m_launched, m_idleAt));

        MainWindow* main = mainWindow();
        m_startTimer = main->findChild<QTimer*>(QStringLiteral("时钟1"));
        if (!m_startTimer)
            failWith(QStringLiteral("the main window has no start timer"));
        connect(main, &MainWindow::listsLoaded, this, [this] { m_listsLoaded = true; });

        auto* password =
            childOf<QLineEdit>(shownWindow(QStringLiteral("LoginWindow")), QStringLiteral("编辑框1"));
        BENCH_AWAIT(typeText(password, m_password));
        const size_t boxes = m_boxes.size();
        auto pressed = std::make_shared<Time>();
        BENCH_AWAIT(press(password, Qt::Key_Return, pressed));
        BENCH_AWAIT(idle(QStringLiteral("the login")));
        if (shownWindow(QStringLiteral("LoginWindow")))
            failWith(QStringLiteral("the login window stayed open (wrong password?)"));
        const Time loggedIn = m_idleAt;
        record(QStringLiteral("login_password"), msBetween(*pressed, loggedIn) - boxCostMs(boxes));

        // The float counted into the drawer at the start of a shift is asked after the login where
        // the shop has turned it on: the clerk's counting is no wait of the program's, and is left
        // out like a box.
        double counting = 0;
        if (QWidget* start = shownWindow(QStringLiteral("ShiftStartWindow"))) {
            const Time asked = SteadyClock::now();
            auto* amount = childOf<QLineEdit>(start, QStringLiteral("备用金"));
            BENCH_AWAIT(typeText(amount, QStringLiteral("0")));
            BENCH_AWAIT(press(amount, Qt::Key_Return));
            BENCH_AWAIT(idle(QStringLiteral("the shift to begin")));
            if (shownWindow(QStringLiteral("ShiftStartWindow")))
                failWith(QStringLiteral("the shift's float was refused"));
            counting = msBetween(asked, m_idleAt);
        }

        BENCH_AWAIT(idleAfterStartTimer(QStringLiteral("the lists to load")));
        // The timer's second of waiting is left out; should the login itself have outlasted it,
        // nothing is.
        const double waited =
            m_startTimerFired ? std::max(0.0, msBetween(loggedIn, *m_startTimerFired)) : 0.0;
        record(QStringLiteral("login_to_lists"),
               msBetween(*pressed, m_idleAt) - waited - counting - boxCostMs(boxes));
        for (const QString& list : {QStringLiteral("超级列表框2"), QStringLiteral("超级列表框1")}) {
            if (rowsOf(childOf<QAbstractItemView>(main, list)) <= 0)
                failWith(QStringLiteral("%1 is empty after the login").arg(list));
        }
        BENCH_AWAIT(closeOtherWindows());
    }

    Task rent(int n, QString nth)
    {
        const Member& member = m_plan.members[n];
        const Book& book = m_plan.books[n];
        QPointer<QWidget> w;
        BENCH_AWAIT(openByKey(Qt::Key_F3, QStringLiteral("RentBooksWindow"), &w));
        double lookupMs = 0;
        BENCH_AWAIT(lookUpMember(w, member, &lookupMs));
        record(QStringLiteral("lookup_") + nth, lookupMs);

        auto* bookSearch = childOf<QLineEdit>(w, QStringLiteral("图书查找"));
        BENCH_AWAIT(typeText(bookSearch, book.barcode));
        BENCH_AWAIT(press(bookSearch, Qt::Key_Return));
        BENCH_AWAIT(idle(QStringLiteral("the book search")));
        auto* list = childOf<QAbstractItemView>(w, QStringLiteral("超级列表框1"));
        const int rows = rowsOf(list);
        if (rows < 1 || cellOf(list, 0, 1) != book.name)
            failWith(QStringLiteral("the renting list does not show %1").arg(book.name));

        BENCH_AWAIT(press(list, Qt::Key_Home));
        const size_t boxes = m_boxes.size();
        BENCH_AWAIT(press(list, Qt::Key_Space));
        BENCH_AWAIT(idle(QStringLiteral("the rental")));
        const Box& question = boxAfter(boxes, QStringLiteral("是否租借《") + book.name);
        record(QStringLiteral("rental_") + nth,
               msBetween(question.answered, m_idleAt) - closingOf(question) - boxCostMs(boxes + 1));
        recordTransaction(QStringLiteral("rental_") + nth);
        if (rowsOf(list) != rows - 1)
            failWith(QStringLiteral("the rented book stayed in the list"));
        BENCH_AWAIT(closeWithEscape(w));
    }

    Task giveBack(int n, QString nth)
    {
        const Member& member = m_plan.members[n];
        const Book& book = m_plan.books[n];
        QPointer<QWidget> w;
        BENCH_AWAIT(openByKey(Qt::Key_F4, QStringLiteral("ReturnBooksWindow"), &w));
        BENCH_AWAIT(lookUpMember(w, member, nullptr));
        auto* list = childOf<QAbstractItemView>(w, QStringLiteral("超级列表框1"));
        int row = -1;
        for (int r = 0; r < rowsOf(list) && row < 0; ++r) {
            if (cellOf(list, r, 1) == book.name)
                row = r;
        }
        if (row < 0)
            failWith(QStringLiteral("%1's rentals do not show %2").arg(member.name, book.name));
        BENCH_AWAIT(press(list, Qt::Key_Home));
        for (int r = 0; r < row; ++r)
            BENCH_AWAIT(press(list, Qt::Key_Down));
        const size_t boxes = m_boxes.size();
        BENCH_AWAIT(press(list, Qt::Key_Space));
        BENCH_AWAIT(idle(QStringLiteral("the return")));
        const Box& question = boxAfter(boxes, QStringLiteral("是否归还《") + book.name);
        const Box& receipt = boxAfter(boxes + 1, QStringLiteral("归还成功"));
        record(QStringLiteral("return_") + nth, untilBox(question.answered, receipt) - closingOf(question));
        recordTransaction(QStringLiteral("return_") + nth);
        BENCH_AWAIT(closeWithEscape(w));
    }

    Task sell(int n, QString nth)
    {
        const Member& member = m_plan.members[n];
        QPointer<QWidget> w;
        BENCH_AWAIT(openByKey(Qt::Key_F5, QStringLiteral("InStoreSalesWindow"), &w));
        BENCH_AWAIT(lookUpMember(w, member, nullptr));
        auto* goodsSearch = childOf<QLineEdit>(w, QStringLiteral("图书查找"));
        BENCH_AWAIT(typeText(goodsSearch, m_plan.goodsCode));
        BENCH_AWAIT(press(goodsSearch, Qt::Key_Return));
        BENCH_AWAIT(idle(QStringLiteral("the goods search")));
        auto* list = childOf<QAbstractItemView>(w, QStringLiteral("超级列表框1"));
        if (rowsOf(list) < 1 || cellOf(list, 0, 1) != m_plan.goodsName)
            failWith(QStringLiteral("the sales list does not show %1").arg(m_plan.goodsName));

        BENCH_AWAIT(press(list, Qt::Key_Home));
        const size_t boxes = m_boxes.size();
        BENCH_AWAIT(press(list, Qt::Key_Space));
        // The question is answered Yes; the quantity window asks how many, its "1" stays.
        BENCH_AWAIT(until(
            [] {
                QWidget* q = shownWindow(QStringLiteral("PurchaseQuantityWindow"));
                return q && QApplication::activeWindow() == q;
            },
            QStringLiteral("the quantity window")));
        boxAfter(boxes, QStringLiteral("是否要购买《") + m_plan.goodsName);
        QWidget* quantity = shownWindow(QStringLiteral("PurchaseQuantityWindow"));
        auto pressed = std::make_shared<Time>();
        BENCH_AWAIT(press(childOf<QComboBox>(quantity, QStringLiteral("组合框1")), Qt::Key_Return, pressed));
        BENCH_AWAIT(idle(QStringLiteral("the sale")));
        const Box& receipt = boxAfter(boxes + 1, QStringLiteral("购买成功"));
        record(QStringLiteral("sale_") + nth, untilBox(*pressed, receipt));
        recordTransaction(QStringLiteral("sale_") + nth);
        BENCH_AWAIT(closeWithEscape(w));
    }

    Task topUp(int n, QString nth)
    {
        const Member& member = m_plan.members[n];
        QPointer<QWidget> w;
        BENCH_AWAIT(openByKey(Qt::Key_F6, QStringLiteral("TopUpWindow"), &w));
        BENCH_AWAIT(lookUpMember(w, member, nullptr));
        auto* amount = childOf<QLineEdit>(w, QStringLiteral("充值金额"));
        BENCH_AWAIT(typeText(amount, m_plan.topUpAmount));
        const size_t boxes = m_boxes.size();
        auto pressed = std::make_shared<Time>();
        BENCH_AWAIT(press(amount, Qt::Key_Return, pressed));
        BENCH_AWAIT(idle(QStringLiteral("the top-up")));
        const Box& receipt = boxAfter(boxes, member.name + QStringLiteral("充值了￥") + m_plan.topUpAmount);
        record(QStringLiteral("topup_") + nth, untilBox(*pressed, receipt));
        recordTransaction(QStringLiteral("topup_") + nth);
        BENCH_AWAIT(closeWithEscape(w));
    }

    // Ten presses of a list's "刷新数据": the first, the tenth and the median of the ten.
    Task reloads(QString button, QString list, QString figure)
    {
        MainWindow* main = mainWindow();
        auto* refresh = childOf<QPushButton>(main, button);
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) {
            const size_t boxes = m_boxes.size();
            auto pressed = std::make_shared<Time>();
            BENCH_AWAIT(press(refresh, Qt::Key_Space, pressed));
            BENCH_AWAIT(idle(QStringLiteral("the reload")));
            times.push_back(msBetween(*pressed, m_idleAt) - boxCostMs(boxes));
            if (rowsOf(childOf<QAbstractItemView>(main, list)) <= 0)
                failWith(QStringLiteral("%1 is empty after a reload").arg(list));
            BENCH_AWAIT(closeOtherWindows());
        }
        record(figure + QStringLiteral("_first"), times.front());
        record(figure + QStringLiteral("_10th"), times.back());
        record(figure + QStringLiteral("_median"), median(times));
    }

    Task exportMembers()
    {
        auto* button = childOf<QPushButton>(mainWindow(), QStringLiteral("超级按钮2"));
        const size_t boxes = m_boxes.size();
        auto pressed = std::make_shared<Time>();
        BENCH_AWAIT(press(button, Qt::Key_Space, pressed));
        BENCH_AWAIT(idle(QStringLiteral("the export")));
        const Box& done = boxAfter(boxes, QStringLiteral("列表已导出"));
        const QFileInfo file(done.detail);
        if (!file.exists() || file.size() <= 0)
            failWith(QStringLiteral("the export named %1, which is not there").arg(done.detail));
        std::fprintf(stderr, "tarnwick-bench: exported %s (%lld bytes)\n", qPrintable(done.detail),
                     static_cast<long long>(file.size()));
        record(QStringLiteral("export_member_list"), untilBox(*pressed, done));
        BENCH_AWAIT(closeOtherWindows());
    }

    Task toBookTab()
    {
        MainWindow* main = mainWindow();
        auto* tabs = childOf<QTabWidget>(main, QStringLiteral("高级选择夹1"));
        for (int i = 0; i < 3 && tabs->currentIndex() != 2; ++i) {
            BENCH_AWAIT(press(tabs->currentWidget(), Qt::Key_Tab, nullptr, Qt::ControlModifier));
            BENCH_AWAIT(idle(QStringLiteral("the next tab")));
        }
        if (tabs->currentIndex() != 2)
            failWith(QStringLiteral("Ctrl+Tab does not reach the book tab"));
    }

    Task searchBooks()
    {
        auto* find = childOf<QLineEdit>(mainWindow(), QStringLiteral("图书查找"));
        BENCH_AWAIT(typeText(find, m_plan.bookSearch));
        const size_t boxes = m_boxes.size();
        auto pressed = std::make_shared<Time>();
        BENCH_AWAIT(press(find, Qt::Key_Return, pressed));
        BENCH_AWAIT(idle(QStringLiteral("the book search")));
        const Box& found = boxAfter(boxes, QStringLiteral("共查找到"));
        record(QStringLiteral("book_search"), untilBox(*pressed, found));
        BENCH_AWAIT(closeOtherWindows());
    }

    Task play()
    {
        try {
            BENCH_AWAIT(logIn());
            const QString nth[2] = {QStringLiteral("first"), QStringLiteral("second")};
            for (int n = 0; n < 2; ++n)
                BENCH_AWAIT(rent(n, nth[n]));
            for (int n = 0; n < 2; ++n)
                BENCH_AWAIT(giveBack(n, nth[n]));
            for (int n = 0; n < 2; ++n)
                BENCH_AWAIT(sell(n, nth[n]));
            for (int n = 0; n < 2; ++n)
                BENCH_AWAIT(topUp(n, nth[n]));
            BENCH_AWAIT(reloads(QStringLiteral("超级按钮7"), QStringLiteral("超级列表框2"),
                                QStringLiteral("member_reload")));
            BENCH_AWAIT(exportMembers());
            BENCH_AWAIT(toBookTab());
            BENCH_AWAIT(reloads(QStringLiteral("超级按钮5"), QStringLiteral("超级列表框1"),
                                QStringLiteral("book_reload")));
            BENCH_AWAIT(searchBooks());
            m_complete = true;
        } catch (const std::exception& e) {
            m_failure = QString::fromStdString(e.what());
        }
        if (m_complete) {
            QCoreApplication::exit(0);
        } else {
            // Stopped halfway, perhaps inside a modal window: what was measured is kept, and the
            // process ends here rather than in a window nobody answers.
            finish();
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    QString m_resultFile;
    QString m_password;
    Plan m_plan;
    std::optional<Time> m_launched;
    std::optional<Task> m_script;
    std::vector<std::pair<QString, double>> m_figures;
    QString m_failure;
    bool m_complete = false;

    int m_probeType = 0;
    int m_keyType = 0;
    int m_ticker = 0;
    quint64 m_ticks = 0;
    Wait m_wait;
    bool m_timedOut = false;

    quint64 m_activity = 0;
    quint64 m_activityAtProbe = 0;
    quint64 m_iterations = 0;
    quint64 m_quietFromIteration = 0;
    std::optional<Time> m_quietFrom;
    bool m_probePosted = false;
    Time m_idleAt;

    int m_keysQueued = 0;
    int m_keysRunning = 0;
    std::vector<Box> m_boxes;
    int m_sliceBox = -1;
    Time m_sliceStart;

    QPointer<QTimer> m_startTimer;
    std::optional<Time> m_startTimerFired;
    bool m_listsLoaded = false;
    RecordStore* m_store = nullptr;
};

std::unique_ptr<BenchSession> BenchSession::start(const QString& resultFile, QString* error)
{
    const QString password = qEnvironmentVariable("TARNWICK_BENCH_PASSWORD");
    if (password.isEmpty()) {
        *error = QStringLiteral("tarnwick-bench 需要环境变量 TARNWICK_BENCH_PASSWORD（老板的密码）");
        return nullptr;
    }
    const QString planFile = qEnvironmentVariable("TARNWICK_BENCH_PLAN");
    QFile file(planFile);
    if (planFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("tarnwick-bench 需要环境变量 TARNWICK_BENCH_PLAN 指向一个可读的计划文件");
        return nullptr;
    }
    QHash<QString, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)).trimmed(),
                          QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    const QStringList keys = {
        QStringLiteral("member1_name"),  QStringLiteral("member1_id"),    QStringLiteral("member2_name"),
        QStringLiteral("member2_id"),    QStringLiteral("book1_barcode"), QStringLiteral("book1_name"),
        QStringLiteral("book2_barcode"), QStringLiteral("book2_name"),    QStringLiteral("goods_code"),
        QStringLiteral("goods_name"),    QStringLiteral("book_search"),   QStringLiteral("topup_amount")};
    for (const QString& key : keys) {
        if (values.value(key).isEmpty()) {
            *error = QStringLiteral("计划文件 %1 中缺少 %2").arg(planFile, key);
            return nullptr;
        }
    }
    BenchDriver::Plan plan;
    for (int n = 0; n < 2; ++n) {
        const QString member = QStringLiteral("member%1_").arg(n + 1);
        const QString book = QStringLiteral("book%1_").arg(n + 1);
        plan.members[n] = {values.value(member + QStringLiteral("name")),
                           values.value(member + QStringLiteral("id"))};
        plan.books[n] = {values.value(book + QStringLiteral("barcode")),
                         values.value(book + QStringLiteral("name"))};
    }
    plan.goodsCode = values.value(QStringLiteral("goods_code"));
    plan.goodsName = values.value(QStringLiteral("goods_name"));
    plan.bookSearch = values.value(QStringLiteral("book_search"));
    plan.topUpAmount = values.value(QStringLiteral("topup_amount"));

    auto driver = std::make_unique<BenchDriver>(resultFile, password, std::move(plan));
    driver->begin();
    return std::unique_ptr<BenchSession>(new BenchSession(std::move(driver)));
}

BenchSession::BenchSession(std::unique_ptr<BenchDriver> driver) : m_driver(std::move(driver)) {}

BenchSession::~BenchSession() = default;

void BenchSession::watch(RecordStore& store)
{
    m_driver->watch(store);
}

int BenchSession::finish()
{
    return m_driver->finish();
}

} // namespace tw
