#pragma once

#include <QComboBox>
#include <QString>
#include <functional>

class QDate;
class QDateEdit;
class QWidget;

namespace tw {

// A date box of the program's windows: the date as yyyy-MM-dd, with a calendar to pick from.
QDateEdit* makeDateBox(const QString& objectName, const QDate& date, QWidget* parent);

// Shows a hint in a balloon tip at the mouse position.
void showBalloon(QWidget* widget, const QString& text);
// Shows the hint whenever the left mouse button is pressed on the widget.
void balloonOnPress(QWidget* widget, const QString& text);
// Runs the handler whenever the left mouse button is pressed on the widget (link labels).
void onLeftPress(QWidget* widget, const std::function<void()>& handler);
// A combo box that tells when its list is about to drop down (the type and shelf lists are filled
// at that moment). showPopup() from code counts as a drop-down. So does the first key or wheel turn
// that steps through the items without opening the list, after the combo got the focus: the items
// are there before the step.
class ComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ComboBox(const QString& objectName = QString(), QWidget* parent = nullptr);
    void showPopup() override;

Q_SIGNALS:
    void aboutToDropDown();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override;
#endif

private:
    bool m_filledForKeys = false;
};
// Runs the handler once each time Enter (main or keypad) is pressed in the widget: an edit box, a
// combo box, or the line edit of an editable combo.
void onEnter(QWidget* widget, const std::function<void()>& handler);

// Enter, main or keypad, on a focused push or tool button presses it, as Space does, in every window
// of the program (a message box's button included, once). A check box or radio button is left
// alone: Enter never changes a choice. Installed once on the application; the windows ask for it as
// they are made, so that a window made anywhere has it.
void pressButtonsWithEnter();

// Opens a produced file in the desktop's own program; false when nothing could open it. Tests
// replace the opener so that nothing is launched.
bool openWithDesktop(const QString& path);
void setDesktopOpener(std::function<bool(const QString&)> opener);

// A place a backup can go: the home folder, then every mounted, writable drive.
struct BackupPlace
{
    QString name; // shown in the drive box
    QString root;
};
QList<BackupPlace> backupPlaces();

// The drive box: one entry per place; tests may set the places.
class DriveBox : public QComboBox
{
    Q_OBJECT
public:
    explicit DriveBox(QWidget* parent = nullptr);
    void setPlaces(const QList<BackupPlace>& places);
    // The root of the chosen place; empty when none.
    QString chosenRoot() const;

private:
    QList<BackupPlace> m_places;
};

} // namespace tw
