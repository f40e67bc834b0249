#pragma once

#include "platform/Window.h"
#include "shifts/core/Shifts.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tw {

class ListView;
class WindowRegistry;

// "开班": the float counted into the drawer at the start of an operator's shift.
class ShiftStartWindow : public Window
{
    Q_OBJECT
public:
    explicit ShiftStartWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void begin();

    QLineEdit* m_float;
};

// "交班": the cash the drawer should hold, by kind, and the cash counted, which ends the shift. The
// one who ends it is the operator logged in: the shift's own, the next one, or the boss. A shift
// without a key is a count since the last cash-up (countSinceLastCashUp), recorded when it ends.
class CashUpWindow : public Window
{
    Q_OBJECT
public:
    CashUpWindow(AppContext& ctx, const Shift& open, QWidget* parent = nullptr);

    // Whether the shift was ended here.
    bool ended() const { return m_ended; }

private:
    void endIt();

    Shift m_shift;
    QLineEdit* m_counted;
    ListView* m_list;
    bool m_ended = false;
};

// "交班记录": every shift with its difference, for the boss only; ends an open shift, prints a
// cash-up again, and exports the list.
class ShiftListWindow : public Window
{
    Q_OBJECT
public:
    explicit ShiftListWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void reload();
    void endSelected();
    void printSelected();

    QLabel* m_count;
    ListView* m_list;
    QList<Shift> m_shifts; // in the list's order, newest first
};

// "交班设置": whether the shop counts a float at each shift and offers the cash-up at a change of
// operator (set.ini "交班"/"开班点款"). Opened from the alarm settings, under their right.
class ShiftSettingsWindow : public Window
{
    Q_OBJECT
public:
    explicit ShiftSettingsWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void save();

    QCheckBox* m_on;
};

// Offers the printed cash-up of an ended shift through the shop's receipt printing.
void offerCashUp(QWidget* parent, AppContext& ctx, const Shift& shift);

// The windows of the shifts. "ShiftLoginCheck" runs after every login; when the shop counts floats it
// offers the one logging in to end another operator's open shift on this counter, then asks for the
// float unless the operator's own shift is open, and either can be put off. "CashUpWindow" ends the
// counter's open shift, or counts the cash since the last cash-up; "ShiftListWindow" is the boss's;
// "ShiftSettingsWindow" turns the float and the cash-up at login on or off.
void registerShiftWindows(WindowRegistry& registry);

} // namespace tw
