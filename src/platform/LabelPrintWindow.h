#pragma once

#include "platform/Labels.h"
#include "platform/Window.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace tw {

// "打印标签" / "打印会员卡": where the labels go (a PDF file, a sheet on a printer, or one label a page
// on a label or card printer), on which sheet, from which place of the first sheet.
class LabelPrintWindow : public Window
{
    Q_OBJECT
public:
    enum class Kind { Books, MemberCards };
    LabelPrintWindow(AppContext& ctx, Kind kind, const LabelRun& run, QWidget* parent = nullptr);

    // The three outputs, items of "输出".
    static QString pdfOutput();     // "PDF 文件"
    static QString sheetOutput();   // "打印机（整张纸）"
    static QString oneEachOutput(); // "标签打印机（每页一张）"

private:
    std::optional<SheetLayout> chosenSheet(bool forPaper) const;
    void outputChosen();
    void browse();
    void print();
    bool printToPdf(const LabelRun& run, const std::optional<SheetLayout>& sheet);
    bool printToPrinter(const LabelRun& run, const std::optional<SheetLayout>& sheet);

    Kind m_kind;
    LabelRun m_run;
    QComboBox* m_layout;
    QComboBox* m_output;
    QSpinBox* m_start;
    QLineEdit* m_file;
};

// Opens the window over `parent` (it deletes itself when closed) and returns it.
LabelPrintWindow* openLabelPrintWindow(AppContext& ctx, LabelPrintWindow::Kind kind, const LabelRun& run,
                                       QWidget* parent);

} // namespace tw
