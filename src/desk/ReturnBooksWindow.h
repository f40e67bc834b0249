#pragma once

#include "platform/Window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tw {

class ListView;

// The counter window that takes books back: look the member up, tick a listed rental to return it.
class ReturnBooksWindow : public Window
{
    Q_OBJECT
public:
    explicit ReturnBooksWindow(AppContext& ctx, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void lookUpMember();
    void returnTickedRow();
    void askDamage();
    void updateMemberStateOnClose();

    QComboBox* m_memberMode = nullptr;
    QLineEdit* m_memberSearch = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_sex = nullptr;
    QLineEdit* m_idNumber = nullptr;
    QLineEdit* m_mobile = nullptr;
    QLineEdit* m_cardType = nullptr;
    QLineEdit* m_balance = nullptr;
    QLineEdit* m_deposit = nullptr;
    QLineEdit* m_days = nullptr;
    QLineEdit* m_maxTotal = nullptr;
    QLabel* m_expiry = nullptr;
    QCheckBox* m_byDailyRent = nullptr;
    QCheckBox* m_damage = nullptr;
    ListView* m_list = nullptr;

    bool m_busy = false;
    bool m_closing = false;
};

} // namespace tw
