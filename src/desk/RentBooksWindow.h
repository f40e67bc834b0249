#pragma once

#include "desk/MemberDeskWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tw {

// The counter window that lends books to a member: look the member up, scan the books, tick one
// to rent it.
class RentBooksWindow : public MemberDeskWindow
{
    Q_OBJECT
public:
    explicit RentBooksWindow(AppContext& ctx, QWidget* parent = nullptr);

protected:
    void settleMember(const QString& member) override;

private:
    void lookUpMember();
    void searchBooks();
    void rentTickedRow();
    void watchClicked(bool checked);
    void handOverExpiredMember(const QString& member);
    void reserveFoundBook();

    QCheckBox* m_watch = nullptr;
    QComboBox* m_bookMode = nullptr;
    QLineEdit* m_bookSearch = nullptr;
    QLabel* m_rentedTotal = nullptr;
    QLabel* m_rentedCount = nullptr;
    QLabel* m_heldBooks = nullptr; // the member's reserved books held at the counter

    QString m_rentMaxBooks; // the member's most books out at once, as stored
};

} // namespace tw
