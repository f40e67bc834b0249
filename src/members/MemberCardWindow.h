#pragma once

#include "members/core/MemberCards.h"
#include "platform/Window.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tw {

class ComboBox;
class ListView;
class RenewalDaysWindow;

// "会员办卡": issues a member card ("新增"), or shows and edits the member that the opener left
// current in `people` ("修改"). The mode is fixed when the window is created.
class MemberCardWindow : public Window
{
    Q_OBJECT
public:
    explicit MemberCardWindow(AppContext& ctx, QWidget* parent = nullptr);

    bool isEditMode() const { return m_editMode; }
    // Makes the shown member the current `people` record; false when that member is gone.
    bool positionOnShownMember();
    // What the boxes show now.
    MemberCard shownCard() const;
    // After a renewal: the new rentable days and balance, and the expiry caption from them.
    void showRenewal(const QString& rentableDays, const QString& balance);

private:
    void buildPersonalPage(QWidget* page);
    void buildConsumptionPage(QWidget* page);
    void loadMember();
    void fillCardTypes();
    void chooseCardType(const QString& name);
    void cardTypeLinkPressed();
    void save();
    void saveEdit();
    void saveIssue();
    void cancelClicked();
    void openRenewal();
    void loadBorrowedBooks();
    void onlyTodayClicked();
    void pageChanged(int index);
    void runRangeQuery();
    void exportList();
    void clearAfterIssue();
    // The card terms hold numbers of their ranges; otherwise refused, naming the box.
    bool termsTyped();

    bool m_editMode = false;
    bool m_hasMember = false;     // edit mode: a member record was handed over
    QString m_memberName;         // edit mode: the member shown
    QString m_loadedBalance;      // edit mode: the balance as last read from the record
    bool m_termsFromType = false; // the terms shown come from a card type chosen here

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_idNumber = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_sex = nullptr;
    QLineEdit* m_mobile = nullptr;
    ComboBox* m_cardType = nullptr;
    QLabel* m_cardTypeLink = nullptr;
    QLineEdit* m_balance = nullptr;
    QLineEdit* m_deposit = nullptr;
    QDateEdit* m_issueDate = nullptr;
    QLineEdit* m_rentableDays = nullptr;
    QLineEdit* m_maxBooks = nullptr;
    QLineEdit* m_maxLentValue = nullptr;
    QLineEdit* m_discount = nullptr;
    QCheckBox* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_renew = nullptr;
    QLabel* m_expiry = nullptr;
    QCheckBox* m_dailyRent = nullptr;
    QCheckBox* m_onlyToday = nullptr;
    ListView* m_borrowed = nullptr;

    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    ListView* m_consumption = nullptr;

    QPointer<RenewalDaysWindow> m_renewal;
};

} // namespace tw
