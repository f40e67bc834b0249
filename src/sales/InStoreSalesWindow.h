#pragma once

#include "platform/Window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tw {

class ListView;

// "店内消费": over-the-counter sales of books and other goods, to a looked-up member (from the card,
// at the member's discount, earning points) or to a walk-in customer (full price).
class InStoreSalesWindow : public Window
{
    Q_OBJECT
public:
    explicit InStoreSalesWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void lookUpMember();
    void lookUpGoods();
    void buyTickedRow();
    // Opens the quantity window and returns the quantity handed back (0 when none was given).
    qint64 askQuantity();

    QComboBox* m_memberSearchBy;
    QLineEdit* m_memberSearch;
    QLineEdit* m_name;
    QLineEdit* m_sex;
    QLineEdit* m_idNumber;
    QLineEdit* m_mobile;
    QLineEdit* m_cardBalance;
    QLineEdit* m_discount;
    QComboBox* m_goodsSearchBy;
    QLineEdit* m_goodsSearch;
    QToolButton* m_hint;
    QLabel* m_total;
    QLabel* m_received;
    ListView* m_goods;
    bool m_buying = false;
};

} // namespace tw
