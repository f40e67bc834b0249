// Enter on buttons in every kind of window, and the titles of message boxes: a window of the program,
// a plain top-level widget (the main window is one) and a message box, driven through the keyboard.

#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tw;
using namespace tw::test;

namespace {

// The buttons of one kind of each sort, each counting its clicks.
struct ButtonWindow
{
    explicit ButtonWindow(QWidget* w) : window(w)
    {
        auto* layout = new QVBoxLayout(window);
        autoDefault->setAutoDefault(true);
        plain->setAutoDefault(false);
        tool->setText(QStringLiteral("工具"));
        tool->setFocusPolicy(Qt::StrongFocus);
        for (QAbstractButton* b :
             {static_cast<QAbstractButton*>(plain), static_cast<QAbstractButton*>(autoDefault),
              static_cast<QAbstractButton*>(tool), static_cast<QAbstractButton*>(check),
              static_cast<QAbstractButton*>(radio)}) {
            layout->addWidget(b);
            QObject::connect(b, &QAbstractButton::clicked, b, [this, b] { ++clicks[b]; });
        }
        layout->addWidget(edit);
        window->show();
    }
    QAbstractButton* byName(const QString& name) const
    {
        return name == "plain"          ? static_cast<QAbstractButton*>(plain)
               : name == "auto default" ? static_cast<QAbstractButton*>(autoDefault)
               : name == "tool"         ? static_cast<QAbstractButton*>(tool)
               : name == "check"        ? static_cast<QAbstractButton*>(check)
                                        : static_cast<QAbstractButton*>(radio);
    }
    QWidget* window;
    QPushButton* plain = new QPushButton(QStringLiteral("保存"), window);
    QPushButton* autoDefault = new QPushButton(QStringLiteral("确定"), window);
    QToolButton* tool = new QToolButton(window);
    QCheckBox* check = new QCheckBox(QStringLiteral("注销"), window);
    QRadioButton* radio = new QRadioButton(QStringLiteral("黑名单"), window);
    QLineEdit* edit = new QLineEdit(window);
    QMap<QAbstractButton*, int> clicks;
};

} // namespace

class TestButtonsAndBoxes : public QObject
{
    Q_OBJECT

    std::unique_ptr<Shop> m_shop;

private Q_SLOTS:
    void init() { m_shop = std::make_unique<Shop>(); }
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
    }

    // Enter presses a focused push or tool button once, in a window of the program (a dialog, where
    // Qt's own default-button handling would press an auto-default button a second time) and in a
    // plain top-level widget; a check box or a radio button keeps its state.
    void enterPressesAFocusedButtonOnce_data()
    {
        QTest::addColumn<bool>("programWindow");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("clicks");
        for (const bool programWindow : {true, false}) {
            for (const char* button : {"plain", "auto default", "tool", "check", "radio"}) {
                for (const bool keypad : {false, true}) {
                    const bool choice = QByteArray(button) == "check" || QByteArray(button) == "radio";
                    QTest::addRow("%s, %s, %s", programWindow ? "program window" : "plain widget", button,
                                  keypad ? "keypad Enter" : "Return")
                        << programWindow << QString::fromLatin1(button) << keypad << (choice ? 0 : 1);
                }
            }
        }
    }
    void enterPressesAFocusedButtonOnce()
    {
        QFETCH(bool, programWindow);
        QFETCH(QString, button);
        QFETCH(bool, keypad);
        QFETCH(int, clicks);
        QWidget* top = programWindow
                           ? static_cast<QWidget*>(new Window(m_shop->ctx(), QStringLiteral("TestWindow"),
                                                              QStringLiteral("测试")))
                           : new QWidget;
        top->setAttribute(Qt::WA_DeleteOnClose);
        // The main window asks for the behaviour as it is made; a plain widget relies on that.
        pressButtonsWithEnter();
        ButtonWindow w(top);
        QAbstractButton* b = w.byName(button);
        const bool checked = b->isChecked();
        pressEnter(b, keypad ? EnterKey::Keypad : EnterKey::Main);
        QCOMPARE(w.clicks.value(b), clicks);
        QCOMPARE(b->isChecked(), checked);
        // Space presses every kind as before; Enter in the edit box presses nothing.
        pressEnter(w.edit);
        for (QAbstractButton* other : w.clicks.keys())
            QCOMPARE(w.clicks.value(other), other == b ? clicks : 0);
        pressKey(b, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCOMPARE(w.clicks.value(b), clicks + 1);
        // A held key does not repeat the press.
        if (clicks) {
            QTest::sendKeyEvent(QTest::Press, top->windowHandle(), Qt::Key_Return, QStringLiteral("\r"),
                                Qt::NoModifier);
            QTest::simulateEvent(top->windowHandle(), true, Qt::Key_Return, Qt::NoModifier,
                                 QStringLiteral("\r"), true);
            QTest::sendKeyEvent(QTest::Release, top->windowHandle(), Qt::Key_Return, QStringLiteral("\r"),
                                Qt::NoModifier);
            QCOMPARE(w.clicks.value(b), clicks + 2);
        }
        top->close();
    }

    // A box answered by Enter on one of its buttons gives that answer, once.
    void enterAnswersABoxOnce_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("choice");
        QTest::newRow("Yes") << QMessageBox::Yes;
        QTest::newRow("No") << QMessageBox::No;
    }
    void enterAnswersABoxOnce()
    {
        QFETCH(QMessageBox::StandardButton, choice);
        auto* window = new Window(m_shop->ctx(), QStringLiteral("TestWindow"), QStringLiteral("测试"));
        window->show();
        int shown = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->property("twSeen").toBool())
                return;
            box->setProperty("twSeen", true);
            ++shown;
            QPointer<QAbstractButton> b = box->button(choice);
            QTimer::singleShot(0, [b] {
                if (b)
                    pressEnter(b);
            });
        });
        poll.start(10);
        const bool yes = MessageBox::question(window, QStringLiteral("真的要删除吗？"));
        QCOMPARE(yes, choice == QMessageBox::Yes);
        QTest::qWait(100);
        QCOMPARE(shown, 1);
    }

    // A box is titled as the caller says, or by its kind: never by the program's name.
    void boxTitles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        const QString none;
        QTest::newRow("error") << 0 << none << "错误" << int(QMessageBox::Critical);
        QTest::newRow("warning") << 1 << none << "警告" << int(QMessageBox::Warning);
        QTest::newRow("information") << 2 << none << "提示" << int(QMessageBox::Information);
        QTest::newRow("information with detail") << 3 << none << "提示" << int(QMessageBox::Information);
        QTest::newRow("question") << 4 << none << "请确认" << int(QMessageBox::Question);
        QTest::newRow("question with detail") << 5 << none << "请确认" << int(QMessageBox::Question);
        QTest::newRow("question titled 警告") << 4 << "警告"
                                              << "警告" << int(QMessageBox::Question);
        QTest::newRow("error titled") << 0 << "数据文件"
                                      << "数据文件" << int(QMessageBox::Critical);
    }
    void boxTitles()
    {
        QFETCH(int, kind);
        QFETCH(QString, given);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QWidget window;
        window.show();
        BoxWatcher boxes;
        const QString text = QStringLiteral("消息");
        switch (kind) {
        case 0:
            MessageBox::error(&window, text, given);
            break;
        case 1:
            MessageBox::warning(&window, text, given);
            break;
        case 2:
            MessageBox::information(&window, text, given);
            break;
        case 3:
            MessageBox::informationWithDetail(&window, text, QStringLiteral("/tmp"));
            break;
        case 4:
            MessageBox::question(&window, text, given);
            break;
        default:
            MessageBox::questionWithDetail(&window, text, QStringLiteral("张三"));
            break;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, text);
        QCOMPARE(int(boxes.boxes[0].icon), icon);
        QCOMPARE(boxes.boxes[0].title, title);
    }
};

QTEST_MAIN(TestButtonsAndBoxes)
#include "test_buttons_and_boxes.moc"
