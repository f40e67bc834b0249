#include "platform/Platform.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStorageInfo>
#include <QToolTip>
#include <QLineEdit>
#include <QUrl>

namespace tw {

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
    QComboBox::showPopup();
}

void onEnter(QWidget* widget, const std::function<void()>& handler)
{
    new EventHook(widget, QEvent::KeyPress, [handler](QEvent* e) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            handler();
            return true;
        }
        return false;
    });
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
