#pragma once

#include "platform/Window.h"

class QComboBox;
class QLineEdit;

namespace tw {

// "小票设置": the shop name on receipts, the paper width, when to print, and a folder that takes
// PDF receipts in place of a printer.
class ReceiptSettingsWindow : public Window
{
    Q_OBJECT
public:
    explicit ReceiptSettingsWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void chooseFolder();
    void save();

    QLineEdit* m_shopName;  // 编辑框1
    QComboBox* m_paper;     // 组合框1
    QComboBox* m_when;      // 组合框2
    QLineEdit* m_pdfFolder; // 编辑框2
};

} // namespace tw
