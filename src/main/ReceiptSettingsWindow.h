#pragma once

#include "platform/Window.h"
#include "platform/core/Receipt.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tw {

// "小票设置": the shop name on receipts, the paper width, when to print, and how: the system's
// printer, PDF files in a folder, or an ESC/POS receipt printer (with the member's barcode, if
// wanted) that may also open the cash drawer. "打印测试页" prints what the window shows.
class ReceiptSettingsWindow : public Window
{
    Q_OBJECT
public:
    explicit ReceiptSettingsWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void chooseFolder();
    void save();
    void testPage();
    // The options as the window shows them; nothing, after a box naming the field, when the printer
    // is needed and its address is not one of the forms.
    std::optional<ReceiptOptions> shownOptions();
    void showMethod();

    QLineEdit* m_shopName;  // 编辑框1
    QComboBox* m_paper;     // 组合框1
    QComboBox* m_when;      // 组合框2
    QLineEdit* m_pdfFolder; // 编辑框2
    QComboBox* m_method;    // 组合框3
    QLineEdit* m_printer;   // 编辑框3
    QComboBox* m_drawer;    // 组合框4
    QCheckBox* m_barcode;   // 选择框1
};

} // namespace tw
