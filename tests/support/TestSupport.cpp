#include "support/TestSupport.h"

#include "operators/core/Rights.h"
#include "store/ShopData.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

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
            SeenBox seen{box->text(), box->windowTitle(), box->icon(), {}};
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
// QTest::keyClicks goes through Latin-1; a key event carrying the whole text types any text.
void typeInto(QWidget* w, const QString& text)
{
    if (text.isEmpty())
        return;
    QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, text, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, text, Qt::NoModifier);
}
} // namespace

void typeText(QWidget* edit, const QString& text, bool enter)
{
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        line->setFocus();
        line->selectAll();
        line->del();
        typeInto(line, text);
    } else if (auto* combo = qobject_cast<QComboBox*>(edit)) {
        if (combo->isEditable() && combo->lineEdit()) {
            combo->lineEdit()->setFocus();
            combo->lineEdit()->selectAll();
            combo->lineEdit()->del();
            typeInto(combo->lineEdit(), text);
        } else {
            combo->setCurrentText(text);
        }
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
        plain->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(edit)) {
        rich->setPlainText(text);
    }
    if (enter)
        pressEnter(edit);
}

void pressEnter(QWidget* widget)
{
    QWidget* target = widget;
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
        target = combo->lineEdit();
    QTest::keyClick(target, Qt::Key_Return);
}

void closeAllWindows()
{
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

} // namespace tw::test
