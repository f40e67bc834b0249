#pragma once

class QGridLayout;
class QLineEdit;
class QWidget;

namespace tw {

// The member's card as the renting and returning windows show it: nine read-only boxes under their
// labels, three to a row, from row 1 of the member group's grid on; the ID number box shows a whole
// ID number.
struct MemberBoxes
{
    QLineEdit* name;
    QLineEdit* sex;
    QLineEdit* idNumber;
    QLineEdit* mobile;
    QLineEdit* cardType;
    QLineEdit* balance;
    QLineEdit* deposit;
    QLineEdit* days;
    QLineEdit* maxTotal;
};

MemberBoxes addMemberBoxes(QWidget* group, QGridLayout* grid);

} // namespace tw
