#include "main/ReceiptSettingsWindow.h"

#include "config/ReceiptSettings.h"
#include "platform/MessageBox.h"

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
const QList<ReceiptPaper> kPapers = {ReceiptPaper::Mm58, ReceiptPaper::Mm80};
const QList<ReceiptWhen> kWhens = {ReceiptWhen::Always, ReceiptWhen::Ask, ReceiptWhen::Never};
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
    m_pdfFolder = new QLineEdit(group);
    m_pdfFolder->setObjectName(QStringLiteral("编辑框2"));
    m_pdfFolder->setPlaceholderText(QStringLiteral("不填则用默认打印机打印"));
    m_pdfFolder->setMinimumWidth(
        m_pdfFolder->fontMetrics().horizontalAdvance(m_pdfFolder->placeholderText()) + 24);
    auto* browse = new QPushButton(QStringLiteral("选择..."), group);
    browse->setObjectName(QStringLiteral("按钮1"));
    browse->setAutoDefault(false);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("店名:"), group), 0, 0);
    grid->addWidget(m_shopName, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("纸宽:"), group), 1, 0);
    grid->addWidget(m_paper, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("打印小票:"), group), 2, 0);
    grid->addWidget(m_when, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("保存为PDF到:"), group), 3, 0);
    grid->addWidget(m_pdfFolder, 3, 1);
    grid->addWidget(browse, 3, 2);
    grid->setColumnStretch(1, 1);

    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("按钮2"));
    saveButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(qMax(420, sizeHint().width()), sizeHint().height());

    connect(browse, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });

    const ReceiptOptions options = readReceiptOptions(ctx.settings());
    m_shopName->setText(options.shopName);
    m_paper->setCurrentIndex(int(kPapers.indexOf(options.paper)));
    m_when->setCurrentIndex(int(kWhens.indexOf(options.when)));
    m_pdfFolder->setText(options.pdfFolder);
    m_shopName->setFocus();
}

void ReceiptSettingsWindow::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("请选择保存小票的文件夹"),
                                                             m_pdfFolder->text());
    if (!folder.isEmpty())
        m_pdfFolder->setText(folder);
}

void ReceiptSettingsWindow::save()
{
    ReceiptOptions options;
    options.shopName = m_shopName->text();
    options.paper = kPapers.value(m_paper->currentIndex(), ReceiptPaper::Mm58);
    options.when = kWhens.value(m_when->currentIndex(), ReceiptWhen::Never);
    options.pdfFolder = m_pdfFolder->text();
    QString error;
    if (!writeReceiptOptions(ctx().settings(), options, &error)) {
        MessageBox::error(this, QStringLiteral("小票设置保存失败：") + error);
        return;
    }
    MessageBox::information(this, QStringLiteral("小票设置已成功保存"));
    close();
}

} // namespace tw
