#pragma once

#include "platform/Window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tw {

class ListView;
class ScanLine;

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
    // Shows the member of a `people` record read in full; false when the window closed instead.
    bool showMember(const QStringList& member);
    // The open rental of a scanned barcode: its member shown, the rental on top and selected.
    // False when there is nothing to return (the red line says why).
    bool findScannedRental(const QString& barcode);
    void tickSelectedRow();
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
    ScanLine* m_scanLine = nullptr;

    bool m_haveMember = false;
    bool m_busy = false;
    bool m_closing = false;
};

} // namespace tw
