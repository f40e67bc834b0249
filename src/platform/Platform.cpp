#include "platform/Platform.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStorageInfo>
#include <QToolTip>
#include <QUrl>

namespace tw {

QDateEdit* makeDateBox(const QString& objectName, const QDate& date, QWidget* parent)
{
    auto* box = new QDateEdit(date, parent);
    box->setObjectName(objectName);
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return box;
}

namespace {

class EventHook : public QObject
{
public:
    EventHook(QObject* target, QEvent::Type type, std::function<bool(QEvent*)> handler)
        : QObject(target), m_type(type), m_handler(std::move(handler))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == m_type)
            return m_handler(event);
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<bool(QEvent*)> m_handler;
};

class EnterPressesButtons : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) || !button->isEnabled())
            return false;
        // Taken here, before the button's own handling: a push button in a dialog would click itself
        // as well, and a message box would be answered twice. A held key does not repeat the click.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

std::function<bool(const QString&)>& opener()
{
    static std::function<bool(const QString&)> f = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return f;
}

} // namespace

void showBalloon(QWidget* widget, const QString& text)
{
    QToolTip::showText(QCursor::pos(), text, widget);
}

void balloonOnPress(QWidget* widget, const QString& text)
{
    onLeftPress(widget, [widget, text] { showBalloon(widget, text); });
}

void onLeftPress(QWidget* widget, const std::function<void()>& handler)
{
    new EventHook(widget, QEvent::MouseButtonPress, [handler](QEvent* e) {
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            handler();
        return false;
    });
}

ComboBox::ComboBox(const QString& objectName, QWidget* parent) : QComboBox(parent)
{
    if (!objectName.isEmpty())
        setObjectName(objectName);
}

void ComboBox::showPopup()
{
    Q_EMIT aboutToDropDown();
    m_filledForKeys = true;
    QComboBox::showPopup();
}

void ComboBox::focusInEvent(QFocusEvent* event)
{
    // Back from its own list the combo keeps what it holds; coming from elsewhere the tables may
    // have changed meanwhile.
    if (event->reason() != Qt::PopupFocusReason)
        m_filledForKeys = false;
    QComboBox::focusInEvent(event);
}

void ComboBox::keyPressEvent(QKeyEvent* event)
{
    // The keys with which QComboBox moves the choice without opening the list (Alt+Down and F4 open
    // it, which fills it through showPopup()). The first of them after the combo got the focus fills
    // the list; later ones step through it as it stands, so that a filling that picks an item of its
    // own does not pull the choice back at every key.
    const int key = event->key();
    const bool forward =
        (key == Qt::Key_Down && !(event->modifiers() & Qt::AltModifier)) || key == Qt::Key_PageDown;
    const bool steps = forward || key == Qt::Key_Up || key == Qt::Key_PageUp ||
                       (!isEditable() && (key == Qt::Key_Home || key == Qt::Key_End ||
                                          (!event->text().isEmpty() && event->text().at(0).isPrint())));
    if (steps && (!m_filledForKeys || count() == 0)) {
        m_filledForKeys = true;
        const QString shown = currentText();
        Q_EMIT aboutToDropDown();
        // A filling that replaced the text shown by an item has made the first step itself.
        if (forward && currentIndex() >= 0 && currentText() != shown) {
            event->accept();
            Q_EMIT activated(currentIndex());
            Q_EMIT textActivated(currentText());
            return;
        }
    }
    QComboBox::keyPressEvent(event);
}

#if QT_CONFIG(wheelevent)
void ComboBox::wheelEvent(QWheelEvent* event)
{
    if (!m_filledForKeys || count() == 0) {
        m_filledForKeys = true;
        Q_EMIT aboutToDropDown();
    }
    QComboBox::wheelEvent(event);
}
#endif

void onEnter(QWidget* widget, const std::function<void()>& handler)
{
    const auto hook = [handler](QEvent* e) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            handler();
            return true;
        }
        return false;
    };
    // An editable combo keeps the focus itself and passes its keys on to its line edit by a direct
    // call that no event filter sees, so the hook sits on the combo. The line edit keeps one of its
    // own for a key that reaches it directly. The hook that sees a key takes it, so the other never
    // does: one run per key press.
    auto* combo = qobject_cast<QComboBox*>(widget);
    if (!combo && qobject_cast<QLineEdit*>(widget))
        combo = qobject_cast<QComboBox*>(widget->parentWidget());
    if (!combo) {
        new EventHook(widget, QEvent::KeyPress, hook);
        return;
    }
    new EventHook(combo, QEvent::KeyPress, hook);
    if (QLineEdit* line = combo->lineEdit())
        new EventHook(line, QEvent::KeyPress, hook);
}

void pressButtonsWithEnter()
{
    QCoreApplication* app = QCoreApplication::instance();
    const QString name = QStringLiteral("twEnterPressesButtons");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new EnterPressesButtons(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

bool openWithDesktop(const QString& path)
{
    return opener()(path);
}

void setDesktopOpener(std::function<bool(const QString&)> f)
{
    opener() = std::move(f);
}

QList<BackupPlace> backupPlaces()
{
    QList<BackupPlace> places;
    const QString home = QDir::homePath();
    places.append({QStringLiteral("主文件夹 (%1)").arg(home), home});
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || volume.isReadOnly())
            continue;
        const QString root = volume.rootPath();
        const QByteArray type = volume.fileSystemType();
        static const QList<QByteArray> pseudo = {"tmpfs", "devtmpfs", "proc", "sysfs", "overlay", "squashfs",
                                                 "devpts", "cgroup", "cgroup2", "autofs", "fuse.portal"};
        if (pseudo.contains(type) || root.startsWith(QStringLiteral("/proc")) ||
            root.startsWith(QStringLiteral("/sys")) || root.startsWith(QStringLiteral("/dev")) ||
            root.startsWith(QStringLiteral("/run/user")) || root == QStringLiteral("/boot") ||
            root.startsWith(QStringLiteral("/boot/")) || root.startsWith(QStringLiteral("/snap")))
            continue;
        if (!QFileInfo(root).isWritable() || root == home)
            continue;
        const QString label = volume.displayName().isEmpty() ? root : volume.displayName();
        places.append({label == root ? root : QStringLiteral("%1 (%2)").arg(label, root), root});
    }
    return places;
}

DriveBox::DriveBox(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("驱动器框1"));
    setPlaces(backupPlaces());
}

void DriveBox::setPlaces(const QList<BackupPlace>& places)
{
    m_places = places;
    clear();
    for (const BackupPlace& p : places)
        addItem(p.name);
    if (!places.isEmpty())
        setCurrentIndex(0);
}

QString DriveBox::chosenRoot() const
{
    const int i = currentIndex();
    return i >= 0 && i < m_places.size() ? m_places.at(i).root : QString();
}

} // namespace tw
