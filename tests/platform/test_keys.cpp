// Enter and the stepping keys as a keyboard delivers them: through the window to its focus widget.

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace tw;
using namespace tw::test;

namespace {

// A shown window holding an editable combo, a non-editable one and an edit box.
struct KeyWindow
{
    KeyWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        editable->setEditable(true);
        editable->addItems({"1", "2", "3"});
        list->addItems({"甲", "乙"});
        for (QWidget* w : {static_cast<QWidget*>(editable), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(edit), static_cast<QWidget*>(other)})
            layout->addWidget(w);
        window.show();
    }
    QWidget window;
    QComboBox* editable = new QComboBox(&window);
    QComboBox* list = new QComboBox(&window);
    QLineEdit* edit = new QLineEdit(&window);
    QLineEdit* other = new QLineEdit(&window);
};

// A drop-down list filled only when it is about to be offered, the way the type lists are. The
// filling keeps the choice shown, or (picksFirst) picks the first item as a fresh list does. It may
// start with the one item it shows (a stored choice).
struct LazyWindow
{
    explicit LazyWindow(bool editable, bool picksFirst = false, const QString& stored = QString())
    {
        auto* layout = new QVBoxLayout(&window);
        combo->setEditable(editable);
        if (editable)
            combo->setEditText(QStringLiteral("旧类型"));
        if (!stored.isEmpty())
            combo->addItem(stored);
        layout->addWidget(combo);
        layout->addWidget(other);
        QObject::connect(combo, &ComboBox::aboutToDropDown, combo, [this, picksFirst] {
            ++fills;
            const QString shown = combo->currentText();
            const QSignalBlocker blocker(combo);
            combo->clear();
            combo->addItems(items);
            combo->setCurrentIndex(picksFirst ? 0 : int(combo->findText(shown)));
            if (!picksFirst && combo->isEditable())
                combo->setEditText(shown);
        });
        window.show();
    }
    QWidget window;
    ComboBox* combo = new ComboBox(QStringLiteral("类型"), &window);
    QLineEdit* other = new QLineEdit(&window);
    QStringList items{"小说", "漫画", "杂志"};
    int fills = 0;
};

} // namespace

class TestKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeAllWindows(); }

    // Enter runs the handler exactly once per press, whichever Enter key, wherever the handler sits
    // (the combo or its line edit) and whatever the key first reaches.
    void enterRunsTheHandlerOnce_data()
    {
        QTest::addColumn<QString>("control"); // the control the handler is put on
        QTest::addColumn<bool>("keypad");
        for (const bool keypad : {false, true}) {
            const char* key = keypad ? "keypad Enter" : "Return";
            for (const char* control :
                 {"editable combo", "non-editable combo", "edit box"})
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(control), QLatin1String(key))))
                    << QString::fromLatin1(control) << keypad;
        }
    }
    void enterRunsTheHandlerOnce()
    {
        QFETCH(QString, control);
        QFETCH(bool, keypad);
        KeyWindow k;
        QWidget* pressed = control == "editable combo"       ? static_cast<QWidget*>(k.editable)
                           : control == "non-editable combo" ? static_cast<QWidget*>(k.list)
                                                             : static_cast<QWidget*>(k.edit);
        int runs = 0;
        QString seen;
        onEnter(pressed, [&] {
            ++runs;
            seen = k.editable->currentText();
        });
        const EnterKey key = keypad ? EnterKey::Keypad : EnterKey::Main;

        if (pressed == k.editable) {
            typeText(k.editable, QStringLiteral("27"));
            QCOMPARE(k.editable->currentText(), QStringLiteral("27"));
        }
        pressEnter(pressed, key);
        QCOMPARE(runs, 1);
        if (pressed == k.editable)
            QCOMPARE(seen, QStringLiteral("27"));
        pressEnter(pressed, key);
        QCOMPARE(runs, 2);

        // Enter elsewhere in the window, and other keys in the control, run nothing.
        pressEnter(k.other, key);
        pressKey(pressed, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        pressKey(pressed, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        pressKey(pressed, Qt::Key_F5);
        QCOMPARE(runs, 2);

    }

    // A clerk who steps through a lazily filled list with the keyboard, without opening it, gets the
    // items: the first key after the combo got the focus fills the list before it moves the choice,
    // and the first step lands on the first item. Later keys step through the list as it stands.
    void steppingKeysFillTheList_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("picksFirst");
        QTest::addColumn<QString>("stored"); // the one item shown before the list is read
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("chosen"); // after the first key; empty: nothing chosen
        QTest::newRow("Down") << false << false << "" << int(Qt::Key_Down) << "小说";
        QTest::newRow("PageDown") << false << false << "" << int(Qt::Key_PageDown) << "小说";
        QTest::newRow("End") << false << false << "" << int(Qt::Key_End) << "杂志";
        QTest::newRow("Up") << false << false << "" << int(Qt::Key_Up) << "";
        QTest::newRow("Down, editable") << true << false << "" << int(Qt::Key_Down) << "小说";
        QTest::newRow("Down, filling picks the first") << false << true << "" << int(Qt::Key_Down) << "小说";
        QTest::newRow("Down, editable, filling picks the first")
            << true << true << "" << int(Qt::Key_Down) << "小说";
        QTest::newRow("Down from a stored choice") << false << false << "小说" << int(Qt::Key_Down) << "漫画";
    }
    void steppingKeysFillTheList()
    {
        QFETCH(bool, editable);
        QFETCH(bool, picksFirst);
        QFETCH(QString, stored);
        QFETCH(int, key);
        QFETCH(QString, chosen);
        LazyWindow w(editable, picksFirst, stored);
        QSignalSpy activated(w.combo, &QComboBox::activated);
        QCOMPARE(w.combo->count(), stored.isEmpty() ? 0 : 1);

        pressKey(w.combo, Qt::Key(key));
        QCOMPARE(w.fills, 1);
        QCOMPARE(w.combo->count(), 3);
        if (chosen.isEmpty()) {
            QCOMPARE(activated.size(), 0);
            QCOMPARE(w.combo->currentText(), editable ? QStringLiteral("旧类型") : QString());
            return;
        }
        QCOMPARE(w.combo->currentText(), chosen);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), w.combo->findText(chosen));

        pressKey(w.combo, Qt::Key_Down);
        pressKey(w.combo, Qt::Key_Down);
        QCOMPARE(w.fills, 1);
        QCOMPARE(w.combo->currentText(), QStringLiteral("杂志"));
        QCOMPARE(activated.size(), key == Qt::Key_End ? 1 : stored.isEmpty() ? 3 : 2);
    }

    // Coming back to the combo from elsewhere, the list is read afresh at the first key: another
    // window may have changed the table meanwhile.
    void listReadAfreshAfterTheFocusLeft()
    {
        LazyWindow w(false);
        pressKey(w.combo, Qt::Key_Down);
        QCOMPARE(w.fills, 1);
        w.items << QStringLiteral("画册");
        pressKey(w.other, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        pressKey(w.combo, Qt::Key_End);
        QCOMPARE(w.fills, 2);
        QCOMPARE(w.combo->currentText(), QStringLiteral("画册"));
        pressKey(w.combo, Qt::Key_Home);
        QCOMPARE(w.fills, 2);
        QCOMPARE(w.combo->currentText(), QStringLiteral("小说"));
    }

    // Typing the first letter of an item in a list that cannot be typed in picks it, filled first;
    // keys that move nothing leave the table alone.
    void typedLetterFillsTheList()
    {
        LazyWindow w(false);
        pressKey(w.combo, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("漫"));
        QCOMPARE(w.fills, 1);
        QCOMPARE(w.combo->currentText(), QStringLiteral("漫画"));
        pressKey(w.combo, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QCOMPARE(w.fills, 1);
        QCOMPARE(QApplication::focusWidget(), w.other);
    }

    // Alt+Down and F4 open the list, which fills it once.
    void openingKeysFillOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
    }
    void openingKeysFillOnce()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        LazyWindow w(false);
        pressKey(w.combo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(w.combo->view()->isVisible());
        QCOMPARE(w.fills, 1);
        QCOMPARE(w.combo->count(), 3);
        w.combo->hidePopup();
    }
};

QTEST_MAIN(TestKeys)
#include "test_keys.moc"
