/*
 * Shows and edits the receipt settings: shop name, paper width, when to print, print method, PDF
 * folder, printer address, member barcode and cash drawer, with buttons to test-print and to save.
 * Each combo box's index maps to an enum through kPapers, kWhens or kMethods, so the order of
 * items in each box must match its list. The constructor fills the fields from readReceiptOptions.
 * shownOptions reads them back on top of the stored options and checks them. Both testPage and
 * save go through shownOptions, and save closes the window only after writeReceiptOptions
 * succeeds.
 */
#include "main/ReceiptSettingsWindow.h"

#include "config/ReceiptSettings.h"
#include "platform/MessageBox.h"
#include "platform/ReceiptPrinter.h"
#include "platform/core/EscPos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {
// The paper items are added as literal texts "58毫米" then "80毫米", so this order must match them.
const QList<ReceiptPaper> kPapers = {ReceiptPaper::Mm58, ReceiptPaper::Mm80};
// The when and method boxes are filled by looping over these lists, so item i always stands for
// entry i.
const QList<ReceiptWhen> kWhens = {ReceiptWhen::Always, ReceiptWhen::Ask, ReceiptWhen::Never};
const QList<ReceiptMethod> kMethods = {ReceiptMethod::System, ReceiptMethod::Pdf, ReceiptMethod::EscPos};
} // namespace

ReceiptSettingsWindow::ReceiptSettingsWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("ReceiptSettingsWindow"), QStringLiteral("小票设置"), parent)
{
    auto* group = new QGroupBox(QStringLiteral("小票"), this);
    group->setObjectName(QStringLiteral("分组框1"));
    m_shopName = new QLineEdit(group);
    m_shopName->setObjectName(QStringLiteral("编辑框1"));
    m_paper = new QComboBox(group);
    m_paper->setObjectName(QStringLiteral("组合框1"));
    m_paper->addItems({QStringLiteral("58毫米"), QStringLiteral("80毫米")});
    m_when = new QComboBox(group);
    m_when->setObjectName(QStringLiteral("组合框2"));
    for (ReceiptWhen when : kWhens)
        m_when->addItem(receiptWhenText(when));
    m_method = new QComboBox(group);
    m_method->setObjectName(QStringLiteral("组合框3"));
    for (ReceiptMethod method : kMethods)
        m_method->addItem(receiptMethodText(method));
    m_pdfFolder = new QLineEdit(group);
    m_pdfFolder->setObjectName(QStringLiteral("编辑框2"));
    m_pdfFolder->setPlaceholderText(QStringLiteral("打印方式为PDF时小票存放的文件夹"));
    // The minimum width is the placeholder text's width plus 24 pixels, so the hint is not cut
    // off.
    m_pdfFolder->setMinimumWidth(
        m_pdfFolder->fontMetrics().horizontalAdvance(m_pdfFolder->placeholderText()) + 24);
    auto* browse = new QPushButton(QStringLiteral("选择..."), group);
    browse->setObjectName(QStringLiteral("按钮1"));
    browse->setAutoDefault(false);
    m_printer = new QLineEdit(group);
    m_printer->setObjectName(QStringLiteral("编辑框3"));
    m_printer->setPlaceholderText(printerAddressExamples());
    m_printer->setMinimumWidth(m_printer->fontMetrics().horizontalAdvance(m_printer->placeholderText()) + 24);
    m_barcode = new QCheckBox(QStringLiteral("小票下方打印会员条码"), group);
    m_barcode->setObjectName(QStringLiteral("选择框1"));
    m_drawer = new QComboBox(group);
    m_drawer->setObjectName(QStringLiteral("组合框4"));
    // Index 0 means no cash drawer and index 1 means the drawer is used, as read back when the
    // options are collected.
    m_drawer->addItems({cashDrawerText(false), cashDrawerText(true)});

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("店名:"), group), 0, 0);
    grid->addWidget(m_shopName, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("纸宽:"), group), 1, 0);
    grid->addWidget(m_paper, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("打印小票:"), group), 2, 0);
    grid->addWidget(m_when, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("打印方式:"), group), 3, 0);
    grid->addWidget(m_method, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("保存为PDF到:"), group), 4, 0);
    grid->addWidget(m_pdfFolder, 4, 1);
    grid->addWidget(browse, 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("打印机:"), group), 5, 0);
    grid->addWidget(m_printer, 5, 1, 1, 2);
    grid->addWidget(m_barcode, 6, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("钱箱:"), group), 7, 0);
    grid->addWidget(m_drawer, 7, 1);
    // Only column 1 stretches, so the fields take the extra width and the labels and the browse
    // button keep theirs.
    grid->setColumnStretch(1, 1);

    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("按钮2"));
    saveButton->setAutoDefault(false);
    auto* testButton = new QPushButton(QStringLiteral("打印测试页"), this);
    testButton->setObjectName(QStringLiteral("按钮3"));
    testButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(testButton);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // The window is at least 420 pixels wide, or wider if the layout asks for more.
    resize(qMax(420, sizeHint().width()), sizeHint().height());

    connect(browse, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(testButton, &QPushButton::clicked, this, [this] { testPage(); });
    // This also fires when the index is changed by code, such as the PDF switch below or the
    // initial fill.
    connect(m_method, &QComboBox::currentIndexChanged, this, [this] { showMethod(); });
    // The folder is what makes the PDF way: choosing the printer leaves it empty, typing one
    // chooses PDF.
    connect(m_method, &QComboBox::activated, this, [this](int index) {
        // activated fires only on the user's own choice, so loading the stored method never clears
        // a stored folder.
        if (kMethods.value(index) == ReceiptMethod::System)
            m_pdfFolder->clear();
    });
    connect(m_pdfFolder, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Only the system method is switched to PDF: a folder typed while ESC/POS is chosen leaves
        // the method unchanged.
        if (!text.trimmed().isEmpty() && kMethods.value(m_method->currentIndex()) == ReceiptMethod::System)
            m_method->setCurrentIndex(int(kMethods.indexOf(ReceiptMethod::Pdf)));
    });

    const ReceiptOptions options = readReceiptOptions(ctx.settings());
    m_shopName->setText(options.shopName);
    m_paper->setCurrentIndex(int(kPapers.indexOf(options.paper)));
    m_when->setCurrentIndex(int(kWhens.indexOf(options.when)));
    // The folder is set before the method. While the method box still shows its first item
    // (system), a stored folder switches it to PDF, and the next line then puts back the stored
    // method.
    m_pdfFolder->setText(options.pdfFolder);
    // A method not found in kMethods gives index -1, which leaves no item selected; shownOptions
    // then falls back to the system method.
    m_method->setCurrentIndex(int(kMethods.indexOf(options.method)));
    m_printer->setText(options.printer);
    m_barcode->setChecked(options.memberBarcode);
    m_drawer->setCurrentIndex(options.cashDrawer ? 1 : 0);
    // Called directly because setCurrentIndex emits nothing when the index is already the stored
    // one, such as system at index 0.
    showMethod();
    m_shopName->setFocus();
}

void ReceiptSettingsWindow::showMethod()
{
    // The barcode is the printer's own command: it has no meaning on a page image.
    m_barcode->setEnabled(kMethods.value(m_method->currentIndex()) == ReceiptMethod::EscPos);
}

std::optional<ReceiptOptions> ReceiptSettingsWindow::shownOptions()
{
    // The options start from the stored ones, so any option this window does not show keeps its
    // saved value.
    ReceiptOptions options = readReceiptOptions(ctx().settings());
    options.shopName = m_shopName->text();
    // value() returns the given fallback for an index of -1, so an empty box becomes 58 mm, never
    // printing, or the system printer.
    options.paper = kPapers.value(m_paper->currentIndex(), ReceiptPaper::Mm58);
    options.when = kWhens.value(m_when->currentIndex(), ReceiptWhen::Never);
    options.pdfFolder = m_pdfFolder->text().trimmed();
    options.method = kMethods.value(m_method->currentIndex(), ReceiptMethod::System);
    options.printer = m_printer->text().trimmed();
    options.memberBarcode = m_barcode->isChecked();
    options.cashDrawer = m_drawer->currentIndex() == 1;
    if (options.method == ReceiptMethod::Pdf && options.pdfFolder.isEmpty()) {
        MessageBox::error(this, QStringLiteral("请填写“保存为PDF到”的文件夹"));
        m_pdfFolder->setFocus();
        return std::nullopt;
    }
    // The address is checked for ESC/POS and also whenever the cash drawer is on, even with
    // another print method.
    if (options.method == ReceiptMethod::EscPos || options.cashDrawer) {
        QString problem;
        if (!parsePrinterAddress(options.printer, &problem)) {
            MessageBox::error(this, QStringLiteral("“打印机”填写不对：") + problem);
            m_printer->setFocus();
            m_printer->selectAll();
            return std::nullopt;
        }
    }
    return options;
}

void ReceiptSettingsWindow::testPage()
{
    // The test page uses the options as shown, without saving them first.
    if (const std::optional<ReceiptOptions> options = shownOptions())
        printTestPage(this, *options);
}

void ReceiptSettingsWindow::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择保存小票的文件夹"),
                                                             m_pdfFolder->text());
    // A cancelled dialog returns an empty string, so the folder already typed is kept.
    if (!folder.isEmpty())
        m_pdfFolder->setText(folder);
}

void ReceiptSettingsWindow::save()
{
    const std::optional<ReceiptOptions> options = shownOptions();
    if (!options)
        return;
    QString error;
    if (!writeReceiptOptions(ctx().settings(), *options, &error)) {
        MessageBox::error(this, QStringLiteral("小票设置保存失败：") + error);
        // When the write fails the window stays open with the fields as entered, so the user can
        // try again.
        return;
    }
    MessageBox::information(this, QStringLiteral("小票设置已成功保存"));
    close();
}

} // namespace tw
