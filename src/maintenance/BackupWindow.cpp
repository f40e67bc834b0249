/*
 * Shows the backup window: a drive picture, the instructions, a chooser for the place and the
 * Backup and Cancel buttons. backUp asks for confirmation and takes the chosen root. It derives
 * the backup folder, which checkBackupFolder may refuse against the data folder. It closes every
 * table of the store and copies the shop with backupShop. The outcome is either the list of files
 * that failed or the folder where the copy went.
 */
#include "maintenance/BackupWindow.h"

#include "maintenance/core/ShopTransfer.h"
#include "maintenance/core/TableCopy.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tw {

BackupWindow::BackupWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("BackupWindow"), QStringLiteral("备份数据库"), parent)
{
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(96, 96));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumWidth(140);

    auto* text = new QVBoxLayout;
    // Returns the label so that the first caption can be given the bold font.
    auto addLabel = [&](const QString& caption) {
        auto* label = new QLabel(caption, this);
        label->setWordWrap(true);
        text->addWidget(label);
        return label;
    };
    QFont bold = font();
    bold.setBold(true);
    addLabel(QStringLiteral("欢迎使用Tarnwick数据库备份系统"))->setFont(bold);
    addLabel(QStringLiteral("1.系统重装时,重新安装软件,导入备份数据库,即可恢复以前业务数据!"));
    addLabel(
        QStringLiteral("2.电脑具有不确定性,如电脑硬件损坏,更换电脑时导入备份数据库,即可恢复以前业务数据!"));
    text->addSpacing(12);
    addLabel(QStringLiteral("选择要存放数据库的目录"));
    m_drives = new DriveBox(this);
    text->addWidget(m_drives);

    auto* backUpButton = new QPushButton(QStringLiteral("备份"), this);
    backUpButton->setObjectName(QStringLiteral("按钮1"));
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("按钮2"));
    // Neither button takes Enter on focus, so a backup starts only on a real click.
    for (QPushButton* b : {backUpButton, cancelButton})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(backUpButton);
    buttons->addWidget(cancelButton);
    text->addStretch();
    text->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(text, 1);
    resize(520, 260);

    connect(backUpButton, &QPushButton::clicked, this, &BackupWindow::backUp);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

void BackupWindow::backUp()
{
    if (!MessageBox::question(this, QStringLiteral("是否将Tarnwick数据库备份到此目录？")))
        return;
    // The confirmation comes before the root is read; an empty root means no place was chosen.
    const QString root = m_drives->chosenRoot();
    if (root.isEmpty()) {
        MessageBox::error(this, QStringLiteral("请选择要存放数据库的目录"));
        return;
    }
    const QString folder = backupFolderPath(root);
    // A non-empty refusal explains why this folder cannot hold the copy, and nothing is touched.
    if (const QString refusal = checkBackupFolder(ctx().dataDir(), folder); !refusal.isEmpty()) {
        MessageBox::error(this, QStringLiteral("不能备份到这里：") + refusal);
        return;
    }
    // The tables are closed before they are copied; if any fails to close, no copy is made at all.
    if (!store().closeAllTables()) {
        MessageBox::error(this, QStringLiteral("数据表没能正常关闭，没有进行备份。请重新启动软件后再备份。"));
        return;
    }
    // The server name is passed along with the store; report.failed lists each file that did not
    // reach the folder.
    const CopyReport report = backupShop(store(), ctx().server(), folder);
    if (!report.failed.isEmpty()) {
        // The window stays open so that another place can be chosen.
        MessageBox::error(this, QStringLiteral("Tarnwick数据库备份没有完成，以下文件没有备份：\n") +
                                    failureLines(report.failed));
        return;
    }
    // The folder is named beneath the message: the user must be able to find the copy again.
    MessageBox::informationWithDetail(this, QStringLiteral("Tarnwick数据库备份成功！"),
                                      QStringLiteral("备份在：") + QDir::toNativeSeparators(folder));
    close();
}

} // namespace tw
