#pragma once

#include "desk/MemberDeskWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tw {

// The counter window that takes books back: look the member up, tick a listed rental to return it.
class ReturnBooksWindow : public MemberDeskWindow
{
    Q_OBJECT
public:
    explicit ReturnBooksWindow(AppContext& ctx, QWidget* parent = nullptr);

protected:
    void settleMember(const QString& member) override;

private:
    void lookUpMember();
    // Shows the member of a `people` record read in full; false when the window closed instead.
    bool showMember(const QStringList& member);
    // The open rental of a scanned barcode: its member shown, the rental on top and selected.
    // False when there is nothing to return (the red line says why).
    bool findScannedRental(const QString& barcode);
    void returnTickedRow();
    void askDamage();

    QCheckBox* m_damage = nullptr;
};

} // namespace tw
