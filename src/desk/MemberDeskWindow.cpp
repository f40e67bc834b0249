/*
 * The base of the renting and returning windows. addMemberGroup builds the lookup row, the card
 * boxes, the billing check box and the expiry label in one grid. The tick helpers act on m_list,
 * which the derived window creates. closeEvent and done both lead to settleOnce, so settleMember
 * runs at most once per window, with the name shown on the card.
 */
#include "desk/MemberDeskWindow.h"

#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/Platform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tw {

MemberDeskWindow::MemberDeskWindow(AppContext& ctx, const QString& className, const QString& caption,
                                   QWidget* parent)
    : Window(ctx, className, caption, parent)
{
}

QGridLayout* MemberDeskWindow::addMemberGroup(QGroupBox* group, const QString& modeName,
                                              const QString& dailyRentName, const QString& expiryText)
{
    auto* grid = new QGridLayout(group);
    m_memberMode = new ComboBox(modeName, group);
    // Index 0 searches by ID number and index 1 by name. The derived window reads currentIndex to
    // pick the field it searches.
    m_memberMode->addItems({QStringLiteral("按证件号码查找"), QStringLiteral("按姓名查找")});
    m_memberMode->setCurrentIndex(0);
    m_memberSearch = new QLineEdit(group);
    m_memberSearch->setObjectName(QStringLiteral("会员查找"));
    m_enterHint = new QLabel(QStringLiteral("按回车"), group);
    grid->addWidget(m_memberMode, 0, 0);
    grid->addWidget(m_memberSearch, 0, 1, 1, 2);
    grid->addWidget(m_enterHint, 0, 3);

    m_card = addMemberBoxes(group, grid);
    m_byDailyRent = new QCheckBox(QStringLiteral("按日租金计费"), group);
    m_byDailyRent->setObjectName(dailyRentName);
    m_expiry = new QLabel(expiryText, group);
    m_expiry->setObjectName(QStringLiteral("到期日"));
    // Row 4 lies below the card boxes, which addMemberBoxes puts on rows 1 to 3.
    grid->addWidget(m_byDailyRent, 4, 0, 1, 2);
    grid->addWidget(m_expiry, 4, 2, 1, 3);
    return grid;
}

void MemberDeskWindow::tickSelectedRow()
{
    const int row = m_list->selectedRow();
    // Nothing happens with no selection, or while an action is under way. The check change then
    // reaches the model's checkToggled signal, which the derived window listens to.
    if (row < 0 || m_busy)
        return;
    ListModel* model = m_list->listModel();
    model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
}

int MemberDeskWindow::firstTickedRow() const
{
    const ListModel* model = m_list->listModel();
    // The rows are scanned in order, so the ticked row nearest the top wins.
    for (int r = 0; r < model->count(); ++r) {
        if (model->isChecked(r))
            return r;
    }
    return -1;
}

void MemberDeskWindow::settleOnce()
{
    if (m_closing)
        return;
    // The flag is set before settleMember runs and is never cleared, so a second close path in the
    // same window does nothing.
    m_closing = true;
    // The name box may be empty when no member was looked up; settleMember then receives an empty
    // name.
    settleMember(m_card.name->text());
}

void MemberDeskWindow::closeEvent(QCloseEvent* event)
{
    settleOnce();
    Window::closeEvent(event);
}

void MemberDeskWindow::done(int result)
{
    settleOnce();
    Window::done(result);
}

} // namespace tw
