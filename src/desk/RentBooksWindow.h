#pragma once

#include "platform/Window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tw {

class ListView;
class ScanLine;

// The counter window that lends books to a member: look the member up, scan the books, tick one
// to rent it.
class RentBooksWindow : public Window
{
    Q_OBJECT
public:
    explicit RentBooksWindow(AppContext& ctx, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void lookUpMember();
    void searchBooks();
    void tickSelectedRow();
    void rentTickedRow();
    void watchClicked(bool checked);
    void handOverExpiredMember(const QString& member);
    void updateMemberStateOnClose();
    void reserveFoundBook();

    QComboBox* m_memberMode = nullptr;
    QLineEdit* m_memberSearch = nullptr;
    QCheckBox* m_watch = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_sex = nullptr;
    QLineEdit* m_idNumber = nullptr;
    QLineEdit* m_mobile = nullptr;
    QLineEdit* m_cardType = nullptr;
    QLineEdit* m_balance = nullptr;
    QLineEdit* m_deposit = nullptr;
    QLineEdit* m_days = nullptr;
    QLineEdit* m_maxTotal = nullptr;
    QCheckBox* m_byDailyRent = nullptr;
    QLabel* m_expiry = nullptr;
    QComboBox* m_bookMode = nullptr;
    QLineEdit* m_bookSearch = nullptr;
    ListView* m_list = nullptr;
    QLabel* m_rentedTotal = nullptr;
    QLabel* m_rentedCount = nullptr;
    ScanLine* m_scanLine = nullptr;
    QLabel* m_heldBooks = nullptr; // the member's reserved books held at the counter

    QString m_rentMaxBooks; // the member's most books out at once, as stored
    bool m_haveMember = false;
    bool m_busy = false;
    bool m_closing = false;
};

} // namespace tw
