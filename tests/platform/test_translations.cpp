// Qt's own texts (standard buttons, dialogs) read Chinese, as every text of the program does.
#include "platform/MessageBox.h"
#include "platform/Translations.h"
#include "support/TestSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace tw;
using namespace tw::test;

class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(installChineseTranslations()); }
    void cleanup() { closeAllWindows(); }

    void messageBoxButtons()
    {
        BoxWatcher watcher;
        MessageBox::error(nullptr, QStringLiteral("请输入密码！"));
        watcher.queueAnswers({QMessageBox::No});
        QVERIFY(!MessageBox::question(nullptr, QStringLiteral("是否真的要导入数据库？")));
        QCOMPARE(watcher.boxes.size(), 2);
        QCOMPARE(watcher.boxes[0].buttonTexts, QStringList{QStringLiteral("确定")});
        // The Chinese buttons carry their keys as "是(&Y)": pressing Y answers as in English.
        QStringList yesNo;
        for (QString text : watcher.boxes[1].buttonTexts)
            yesNo << text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        yesNo.sort();
        QStringList expected{QStringLiteral("是"), QStringLiteral("否")};
        expected.sort();
        QCOMPARE(yesNo, expected);
    }

    // The first-start password window uses a standard button box.
    void dialogButtons()
    {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }

    // The restore's folder dialog is Qt's own: its labels and buttons are translated.
    void folderDialog()
    {
        QFileDialog dialog(nullptr, QStringLiteral("请选择要导入的数据库的文件夹"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        QStringList texts;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            texts << button->text();
        for (const QString& english : {QStringLiteral("Look in:"), QStringLiteral("Directory:"),
                                       QStringLiteral("&Choose"), QStringLiteral("Cancel")})
            QVERIFY2(!texts.contains(english), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(QLatin1Char('|'))));
    }
};

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
