#pragma once

#include "platform/Window.h"

class QComboBox;
class QLineEdit;

namespace tw {

class ScanLine;

// "会员充值": finds a member by ID number or name and adds money to the card.
class TopUpWindow : public Window
{
    Q_OBJECT
public:
    explicit TopUpWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void lookUp();
    void topUp();
    // A deduction from the card: refused when the balance does not cover it, otherwise asked.
    bool deductionAllowed(double amount);
    void refuseDeduction(const QString& amount, const QString& balance = QString());
    void backToAmount();
    void clearAll();

    QComboBox* m_searchBy = nullptr;
    QLineEdit* m_search = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_sex = nullptr;
    QLineEdit* m_idNumber = nullptr;
    QLineEdit* m_mobile = nullptr;
    QLineEdit* m_cardType = nullptr;
    QLineEdit* m_balance = nullptr;
    QLineEdit* m_deposit = nullptr;
    ScanLine* m_scanLine = nullptr;

    bool m_hasMember = false; // a member is shown and the next top-up goes to them
    QString m_memberName;
};

} // namespace tw
