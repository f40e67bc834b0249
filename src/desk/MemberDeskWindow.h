#pragma once

#include "desk/MemberBoxes.h"
#include "platform/Window.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tw {

class ListView;
class ScanLine;

// What the renting and the returning windows share: the member group (the lookup by ID number or
// name, the card's boxes, the billing and the expiry), the list and the scan line, and the member's
// record brought up to date once as the window closes.
class MemberDeskWindow : public Window
{
    Q_OBJECT
protected:
    MemberDeskWindow(AppContext& ctx, const QString& className, const QString& caption, QWidget* parent);

    // The member group: row 0 the lookup (mode box `modeName`, "会员查找", "按回车"), rows 1 to 3 the
    // card's boxes, row 4 the billing check box `dailyRentName` and the expiry. Returns the group's
    // grid, for what a window adds to the lookup row.
    QGridLayout* addMemberGroup(QGroupBox* group, const QString& modeName, const QString& dailyRentName,
                                const QString& expiryText);

    // Ticks the list's selected row (Space or Enter in the empty scan box), unless an action is under
    // way; the tick starts the window's action.
    void tickSelectedRow();
    // The first ticked row of the list; -1 when none.
    int firstTickedRow() const;

    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    // The member's state as the window closes: still borrowing, or not any more.
    virtual void settleMember(const QString& member) = 0;

    QComboBox* m_memberMode = nullptr;
    QLineEdit* m_memberSearch = nullptr;
    QLabel* m_enterHint = nullptr;
    MemberBoxes m_card{};
    QCheckBox* m_byDailyRent = nullptr;
    QLabel* m_expiry = nullptr;
    ListView* m_list = nullptr;
    ScanLine* m_scanLine = nullptr;

    bool m_haveMember = false;
    bool m_busy = false;

private:
    void settleOnce();

    bool m_closing = false;
};

} // namespace tw
