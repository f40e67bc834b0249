// What a text may hold: the check every text that comes in goes through, and the boxes of the
// windows, which take no more than their kind holds and no control character.

#include "platform/TextBoxLimits.h"
#include "platform/Window.h"
#include "platform/core/TextFields.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace tw;
using namespace tw::test;

// Qt Test fixture whose tests each get a fresh Shop from init; cleanup closes every window before
// the shop is released.
class TestTextBoxes : public QObject
{
    Q_OBJECT

    std::unique_ptr<Shop> m_shop;

private Q_SLOTS:
    // Qt Test calls init before each test function, so no test sees records another one left in
    // the shop.
    void init() { m_shop = std::make_unique<Shop>(); }
    // Windows are built from the shop's context, so they are closed first and the shop is released
    // only afterwards.
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
    }

    // Each row holds a text, a TextField kind stored as int (the column type), and the problem
    // textFieldProblem must report; an empty QString means the text is accepted.
    void textFieldProblems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("problem");
        const int title = int(TextField::Title);
        const int remark = int(TextField::Remark);
        QTest::newRow("plain title") << QStringLiteral("三国演义") << title << QString();
        // 200 characters is the title limit itself and passes; the 201-character row just below is
        // the first one reported.
        QTest::newRow("title of 200") << QString(200, QChar(0x4E09)) << title << QString();
        QTest::newRow("title of 201") << QString(201, QChar(0x4E09)) << title << QStringLiteral("超过200个字");
        // Each lone high surrogate is replaced by one supplementary-plane character, giving 400
        // UTF-16 units but 200 characters; no problem is expected, so the limit counts characters,
        // not QChar units.
        QTest::newRow("astral characters count once") << QString(200, QChar(0xD840)).replace(QChar(0xD840), QStringLiteral("𠀀"))
                                                      << title << QString();
        // Five million characters must still produce the ordinary length message rather than a
        // failure.
        QTest::newRow("huge title") << QString(5000000, QLatin1Char('a')) << title << QStringLiteral("超过200个字");
        // A control character is named by its code point in U+XXXX form, while NUL gets its own
        // wording; DEL and the C1 control 0x85 count as control characters too.
        QTest::newRow("bell") << QStringLiteral("三国\a演义") << title << QStringLiteral("含有控制字符（U+0007）");
        QTest::newRow("NUL") << QStringLiteral("三国") + QChar(0) + QStringLiteral("演义") << title
                             << QStringLiteral("含有空字符（NUL）");
        QTest::newRow("tab") << QStringLiteral("三国\t演义") << title << QStringLiteral("含有控制字符（U+0009）");
        QTest::newRow("DEL") << QStringLiteral("三国\x7F") << title << QStringLiteral("含有控制字符（U+007F）");
        QTest::newRow("C1 control") << QStringLiteral("三国") + QChar(0x85) << title
                                    << QStringLiteral("含有控制字符（U+0085）");
        // A line break is a control character in a title but is accepted in a remark, CRLF
        // included, while NUL is refused in both.
        QTest::newRow("line break in a title") << QStringLiteral("上册\n下册") << title
                                               << QStringLiteral("含有控制字符（U+000A）");
        QTest::newRow("line break in a remark") << QStringLiteral("上册\r\n下册") << remark << QString();
        QTest::newRow("NUL in a remark") << QStringLiteral("上册") + QChar(0) << remark
                                         << QStringLiteral("含有空字符（NUL）");
        QTest::newRow("remark of 2001") << QString(2001, QLatin1Char('x')) << remark << QStringLiteral("超过2000个字");
        QTest::newRow("barcode of 65") << QString(65, QLatin1Char('7')) << int(TextField::Barcode)
                                       << QStringLiteral("超过64个字");
        QTest::newRow("name of 51") << QString(51, QChar(0x5F20)) << int(TextField::Name) << QStringLiteral("超过50个字");
    }
    void textFieldProblems()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, problem);
        // The int column is cast back to TextField before the check runs.
        QCOMPARE(textFieldProblem(text, TextField(kind)), problem);
    }

    // A window's boxes, by their names: a title box takes 200 characters, a barcode 64, an unknown box
    // 200; a typed, pasted or inserted control character is refused; a remark keeps its line breaks,
    // loses other control characters and keeps at most 2000 characters; a box with a limit or a
    // validator of its own keeps it.
    void windowBoxesTakeWhatTheirKindHolds()
    {
        // The boxes are found by their object names, so each one gets a name before the window is
        // shown.
        auto* w = new Window(m_shop->ctx(), QStringLiteral("BookStockInWindow"), QStringLiteral("图书入库"));
        auto* layout = new QVBoxLayout(w);
        const auto line = [&](const QString& name) {
            auto* e = new QLineEdit(w);
            e->setObjectName(name);
            layout->addWidget(e);
            return e;
        };
        QLineEdit* title = line(QStringLiteral("图书名称"));
        QLineEdit* barcode = line(QStringLiteral("条形码"));
        // A name not tied to any kind, expected to fall back to the 200-character default.
        QLineEdit* other = line(QStringLiteral("编辑框9"));
        QLineEdit* own = line(QStringLiteral("库存数量"));
        // Set before show; the check at the assertions below shows the window keeps this limit
        // instead of replacing it.
        own->setMaxLength(5);
        auto* shelf = new QComboBox(w);
        shelf->setObjectName(QStringLiteral("货架位置"));
        shelf->setEditable(true);
        layout->addWidget(shelf);
        auto* remark = new QPlainTextEdit(w);
        remark->setObjectName(QStringLiteral("备注"));
        layout->addWidget(remark);
        w->show();
        // The limits are checked only after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(w));

        QCOMPARE(title->maxLength(), 200);
        QCOMPARE(barcode->maxLength(), 64);
        QCOMPARE(other->maxLength(), 200);
        QCOMPARE(own->maxLength(), 5);
        // the editable shelf box takes 50 characters, typed as the window system sends them
        typeText(shelf, QString(60, QLatin1Char('s')));
        QCOMPARE(shelf->currentText(), QString(50, QLatin1Char('s')));

        // Each insert carries a control character (bell, NUL, line break) and is refused as a
        // whole, so only the typed "ab" remains.
        typeText(title, QStringLiteral("ab"));
        title->insert(QStringLiteral("演\a义"));
        title->insert(QStringLiteral("演") + QChar(0) + QStringLiteral("义"));
        title->insert(QStringLiteral("上册\n下册"));
        QCOMPARE(title->text(), QStringLiteral("ab"));
        QApplication::clipboard()->setText(QString(300, QLatin1Char('x')));
        // An over-long paste is cut to the limit rather than refused: 300 characters leave 200.
        pressKey(title, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(title->text().size(), 200);
        QApplication::clipboard()->setText(QStringLiteral("978\x01"));
        // A paste holding a control character is refused whole, so the barcode box stays empty.
        pressKey(barcode, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(barcode->text(), QString());

        // In a remark the line break survives while the bell and the trailing tab are dropped.
        remark->setPlainText(QStringLiteral("第一行\n第二\a行\t"));
        QCOMPARE(remark->toPlainText(), QStringLiteral("第一行\n第二行"));
        remark->setPlainText(QString(2500, QLatin1Char('y')));
        QCOMPARE(remark->toPlainText().size(), 2000);
    }
};

// QTEST_MAIN creates the application object and runs every private slot in turn, with init and
// cleanup around each.
QTEST_MAIN(TestTextBoxes)
#include "test_text_boxes.moc"
