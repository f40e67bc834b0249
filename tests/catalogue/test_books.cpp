/*
 * Drives the book stock-in and edit window and the basic-data window through their widgets the way
 * a clerk would, then checks the message boxes shown, where the focus was left and what the store
 * holds afterwards. Each test gets a fresh Shop from init: logged in as 老板, with three types, two
 * shelves and daily rents for two of the types. cleanup hides any tooltip, closes every window and
 * drops the shop, so no state carries into the next test. The edit tests depend on the store's
 * current record in `book`: openEdit positions it and only then sets the shared mode to 修改 and
 * opens the window. Each data-driven test pairs a `_data` function with its body through QFETCH
 * columns.
 */
#include "CatalogueTest.h"

#include "platform/ListView.h"
#include "platform/WindowRegistry.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

using namespace tw;
using namespace tw::test;

namespace {
// The information box every successful save shows; after an edit the saved title comes first, so
// those tests expect the title followed by this text.
const QString kAdded = QStringLiteral("添加成功，为保证软件运行速度，不会立即显示，请按【刷新按钮】后查看");

// Builds an 11-field `book` record in stored order, so tests can compare whole records against it.
// The defaults are stock 3, buy price 10, sell price 20, a two-line note, the borrower text of a
// book never lent, and daily rent 0.5. The default type 漫画 has no `zujin` row in init, so picking
// it leaves the rent box unchanged.
QStringList book(const QString& name, const QString& type = QStringLiteral("漫画"),
                 const QString& shelf = QStringLiteral("A1"))
{
    // Field positions that the other tests index: 1 title, 3 stock, 4 type, 5 buy price, 6 sell
    // price, 7 shelf, 8 note, 9 borrowers, 10 daily rent.
    return {QStringLiteral("BC-") + name,
            name,
            QStringLiteral("JX"),
            QStringLiteral("3"),
            type,
            QStringLiteral("10"),
            QStringLiteral("20"),
            shelf,
            QStringLiteral("第一行\n第二行"),
            QStringLiteral("此书还未出借"),
            QStringLiteral("0.5")};
}
// Builds a 15-field `borrow` record in which only the title (first), the member (seventh) and the
// state (last) vary. editShowsTheTitleAndItsBorrowers shows that records marked 已还 and 未还 both put
// their member in the borrower list.
QStringList rental(const QString& title, const QString& member, const QString& state)
{
    return {title,
            QStringLiteral("BC"),
            QStringLiteral("JX"),
            QStringLiteral("2"),
            QStringLiteral("20"),
            QStringLiteral("月卡"),
            member,
            QStringLiteral("2014-10-1"),
            QStringLiteral("￥0.5"),
            QStringLiteral("110"),
            QStringLiteral("9:5"),
            QStringLiteral("待归还"),
            QStringLiteral("0"),
            QStringLiteral("0"),
            state};
}
} // namespace

// Qt Test runs each private slot as a test function, with init before it and cleanup after it; the
// `_data` slots supply the rows.
class TestBooks : public QObject
{
    Q_OBJECT

private:
    // Owned here: rebuilt by init and released by cleanup, so each test starts from a store
    // holding only what init adds.
    std::unique_ptr<Shop> m_shop;

    // Dereferences without a check, so it is usable only between init and cleanup.
    Shop& shop() { return *m_shop; }
    // Opens the book window as a stock-in. The mode is set in the shared context immediately
    // before the open, so a 修改 left there by an earlier edit does not decide how this window
    // opens.
    QWidget* openStockIn()
    {
        shop().ctx().bookStockInMode = QStringLiteral("新增");
        // Opened with `false`, unlike the modal open in editChangesThePositionedRecord, which
        // blocks and returns nullptr; here the window comes back for the test to drive.
        return openWindow(shop().ctx(), QStringLiteral("BookStockInWindow"), false);
    }
    // Positions `book` on the title as a list does, then opens the window on it.
    QWidget* openEdit(const QString& title)
    {
        // The window edits whatever record the store is positioned on. The table is therefore
        // selected, opened and searched from the first record, as the book list does.
        RecordStore& s = shop().store();
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        s.goFirst();
        // When no record has this title nothing is opened and nullptr comes back, so callers
        // QVERIFY the result. editWithoutARecordSavesNothing opens after a failed search on
        // purpose.
        if (!s.findNext(2, title))
            return nullptr;
        shop().ctx().bookStockInMode = QStringLiteral("修改");
        return openWindow(shop().ctx(), QStringLiteral("BookStockInWindow"), false);
    }
    // Both helpers find a child by object name; the names are passed as UTF-8 literals.
    QLineEdit* edit(QWidget* w, const char* name) { return child<QLineEdit>(w, QString::fromUtf8(name)); }
    QComboBox* combo(QWidget* w, const char* name) { return child<QComboBox>(w, QString::fromUtf8(name)); }

private Q_SLOTS:
    void init()
    {
        // A new shop per test, so records appended or saved by one test never reach another.
        m_shop = std::make_unique<Shop>();
        // The catalogue windows must be registered before openWindow can find them by name.
        registerCatalogueWindows(shop().registry());
        // The tests act as 老板 unless they log in as someone else, as deleteTitle does for 店员.
        shop().loginAs(QStringLiteral("老板"));
        // The order 漫画, 小说, 杂志 is the order that comboItems expects and that the Down key steps
        // through.
        for (const char* type : {"漫画", "小说", "杂志"})
            shop().append(QStringLiteral("leixing"), {QString::fromUtf8(type)});
        // Two shelves. stockInLinksOpenTheBasicLists expects exactly two rows for them, and the
        // first Down on the shelf combo picks A1.
        for (const char* shelf : {"A1", "B2"})
            shop().append(QStringLiteral("hjwz"), {QString::fromUtf8(shelf)});
        // 小说 gets rent 0.3 and 杂志 gets 0.2. 漫画 gets no row, which is how choosingATypeFillsItsRent
        // shows that a typed rent is kept.
        shop().append(QStringLiteral("zujin"), {QStringLiteral("小说"), QStringLiteral("0.3"), QString()});
        shop().append(QStringLiteral("zujin"), {QStringLiteral("杂志"), QStringLiteral("0.2"), QString()});
    }
    void cleanup()
    {
        // balloonHints leaves a tooltip up, and QToolTip::text would otherwise still show it in
        // the next test.
        QToolTip::hideText();
        // Windows are closed first and the shop is released after, so the next test starts with no
        // window open.
        closeAllWindows();
        m_shop.reset();
    }

    void stockInSavesTitlesInARow()
    {
        // Records every message box shown while it lives (text, icon, title), so each test creates
        // it before the clicks it checks.
        BoxWatcher watcher;
        QWidget* w = openStockIn();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("图书入库"));
        // 按钮2 deletes. It is disabled on a stock-in and enabled on an edit, as
        // editShowsTheTitleAndItsBorrowers checks.
        QVERIFY(!child<QAbstractButton>(w, QStringLiteral("按钮2"))->isEnabled());

        typeText(edit(w, "图书名称"), QStringLiteral("灌篮高手"));
        typeText(edit(w, "简写代码"), QStringLiteral("GLGS"));
        typeText(edit(w, "条形码"), QStringLiteral("9787"));
        typeText(edit(w, "库存数量"), QStringLiteral("5"));
        typeText(edit(w, "进货价格"), QStringLiteral("12.5"));
        typeText(edit(w, "售出价格"), QStringLiteral("25"));
        typeText(child<QPlainTextEdit>(w, QStringLiteral("备注")), QStringLiteral("旧书\n有折角"));
        // Picking 小说 also fills the rent box from `zujin`, which is why 0.3 is checked next
        // without being typed.
        QVERIFY(pick(combo(w, "类型"), QStringLiteral("小说")));
        QCOMPARE(comboItems(combo(w, "类型")),
                 (QStringList{QStringLiteral("漫画"), QStringLiteral("小说"), QStringLiteral("杂志")}));
        QCOMPARE(edit(w, "日租金")->text(), QStringLiteral("0.3"));
        QVERIFY(pick(combo(w, "货架位置"), QStringLiteral("B2")));
        // After reading the shelves for the combo, the window no longer leaves `hjwz` open in the
        // store.
        QVERIFY(!shop().store().isOpen(QStringLiteral("hjwz")));

        // "入库后打印标签" is off for a shop that has not ticked it: the message alone, no labels.
        QVERIFY(!child<QAbstractButton>(w, QStringLiteral("入库后打印标签"))->isChecked());
        // 按钮1 saves, in both modes.
        click(w, QStringLiteral("按钮1"));
        // Exactly one box: a save without label printing shows no second box and opens no
        // LabelPrintWindow.
        QCOMPARE(watcher.boxes.size(), 1);
        QVERIFY(!findWindow(QStringLiteral("LabelPrintWindow")));
        QCOMPARE(watcher.boxes[0].text, kAdded);
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Information);
        // The stored rent 0.3 comes from the type, and the borrower field holds the text for a
        // book never lent.
        QCOMPARE(
            shop().records(QStringLiteral("book")),
            (QList<QStringList>{{QStringLiteral("9787"), QStringLiteral("灌篮高手"), QStringLiteral("GLGS"),
                                 QStringLiteral("5"), QStringLiteral("小说"), QStringLiteral("12.5"),
                                 QStringLiteral("25"), QStringLiteral("B2"), QStringLiteral("旧书\n有折角"),
                                 QStringLiteral("此书还未出借"), QStringLiteral("0.3")}}));

        // The window stays for the next title: the typed boxes are empty, the choices stay.
        QVERIFY(w->isVisible());
        // Each typed box, the rent too, is emptied after a stock-in save. The type and shelf
        // combos keep their choice so that a run of titles can share them.
        for (const char* name :
             {"图书名称", "简写代码", "条形码", "库存数量", "进货价格", "售出价格", "日租金"})
            QVERIFY2(edit(w, name)->text().isEmpty(), name);
        QVERIFY(child<QPlainTextEdit>(w, QStringLiteral("备注"))->toPlainText().isEmpty());
        QCOMPARE(combo(w, "类型")->currentText(), QStringLiteral("小说"));
        QCOMPARE(combo(w, "货架位置")->currentText(), QStringLiteral("B2"));
        // The borrower box shows the never-lent text again, ready for the next title.
        QCOMPARE(child<QPlainTextEdit>(w, QStringLiteral("借书者"))->toPlainText(),
                 QStringLiteral("此书还未出借"));

        // A second title with the kept type and shelf; dropping the list down again keeps the choice.
        typeText(edit(w, "图书名称"), QStringLiteral("三国演义"));
        // Opening and closing the popup reloads the types; the current choice must survive that
        // reload.
        combo(w, "类型")->showPopup();
        combo(w, "类型")->hidePopup();
        QCOMPARE(combo(w, "类型")->currentText(), QStringLiteral("小说"));
        // Only the title is typed this time. The second record is saved with empty barcode, code,
        // stock and prices, and with the kept type and shelf.
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(watcher.lastText(), kAdded);
        QCOMPARE(shop().records(QStringLiteral("book")).size(), 2);
        // Field 4 is the type and field 7 the shelf of the second record, both taken from the kept
        // choices.
        QCOMPARE(shop().records(QStringLiteral("book")).at(1).at(4), QStringLiteral("小说"));
        QCOMPARE(shop().records(QStringLiteral("book")).at(1).at(7), QStringLiteral("B2"));

        // The same title again is refused.
        typeText(edit(w, "图书名称"), QStringLiteral("灌篮高手"));
        click(w, QStringLiteral("按钮1"));
        // The refusal is a Critical box. No record is added, and the title stays in its box so the
        // clerk can correct it.
        QCOMPARE(watcher.lastText(), QStringLiteral("对不起,该图书已经存在！"));
        QCOMPARE(watcher.boxes.last().icon, QMessageBox::Critical);
        QCOMPARE(shop().records(QStringLiteral("book")).size(), 2);
        QCOMPARE(edit(w, "图书名称")->text(), QStringLiteral("灌篮高手"));
    }

    // The book list may open an edit (and leave the mode at "修改") while a stock-in window stays
    // open; that window still adds titles and never overwrites the book the list positioned.
    void stockInKeepsItsModeWhenAnEditHappensMeanwhile()
    {
        // One stored title gives the edit a record to position on.
        shop().append(QStringLiteral("book"), book(QStringLiteral("甲")));
        BoxWatcher watcher;
        QWidget* w = openStockIn();
        // A QPointer, because closing the edit window may delete it.
        QPointer<QWidget> edit2 = openEdit(QStringLiteral("甲"));
        QVERIFY(edit2);
        edit2->close();
        // Closing the edit leaves 修改 in the shared context, and the stock-in window opened earlier
        // must not read it when it saves.
        QCOMPARE(shop().ctx().bookStockInMode, QStringLiteral("修改"));

        typeText(edit(w, "图书名称"), QStringLiteral("乙"));
        QVERIFY(pick(combo(w, "类型"), QStringLiteral("漫画")));
        click(w, QStringLiteral("按钮1"));
        // A single box with the plain stock-in text, not the edit text with a title in front,
        // shows the save was an add.
        QCOMPARE(watcher.texts(), QStringList{kAdded});
        const QList<QStringList> records = shop().records(QStringLiteral("book"));
        QCOMPARE(records.size(), 2);
        // 甲, the record the edit had positioned, is unchanged; 乙 is appended after it.
        QCOMPARE(records.at(0), book(QStringLiteral("甲")));
        QCOMPARE(records.at(1).at(1), QStringLiteral("乙"));
        QVERIFY(w->isVisible());
    }

    // The type and shelf lists are read when they are about to be offered, also to a clerk who only
    // uses the keyboard: Down in a new title's type picks the first type and its daily rent; after
    // "修改" unlocks an edited title's type, Down steps on from the stored type.
    void typeSteppedWithTheDownKey()
    {
        // On a new stock-in the type combo starts empty. It is filled only when it is about to be
        // offered.
        QWidget* w = openStockIn();
        QComboBox* type = combo(w, "类型");
        QCOMPARE(type->count(), 0);
        // The first Down loads the three types and picks the first of them.
        pressKey(type, Qt::Key_Down);
        QCOMPARE(comboItems(type),
                 (QStringList{QStringLiteral("漫画"), QStringLiteral("小说"), QStringLiteral("杂志")}));
        QCOMPARE(type->currentText(), QStringLiteral("漫画"));
        // A second Down steps to 小说, and the rent box follows the step just as it follows a pick.
        pressKey(type, Qt::Key_Down);
        QCOMPARE(type->currentText(), QStringLiteral("小说"));
        QCOMPARE(edit(w, "日租金")->text(), QStringLiteral("0.3"));
        // The shelf combo is filled the same way; its first Down picks A1.
        pressKey(combo(w, "货架位置"), Qt::Key_Down);
        QCOMPARE(combo(w, "货架位置")->currentText(), QStringLiteral("A1"));
        w->close();

        // An edited title stored with type 小说, so that the step below starts from the middle of
        // the list.
        shop().append(QStringLiteral("book"), book(QStringLiteral("甲"), QStringLiteral("小说")));
        w = openEdit(QStringLiteral("甲"));
        QVERIFY(w);
        type = combo(w, "类型");
        // On an edit, 超级链接框1 unlocks the type combo. On a stock-in the same link opens the basic
        // lists instead, as stockInLinksOpenTheBasicLists shows.
        QTest::mouseClick(child<QLabel>(w, QStringLiteral("超级链接框1")), Qt::LeftButton);
        QVERIFY(type->isEnabled());
        // Before it is offered, the unlocked combo holds only the stored type.
        QCOMPARE(comboItems(type), QStringList{QStringLiteral("小说")});
        // Down loads all three types and steps on from the stored 小说 to 杂志, so the rent becomes
        // 0.2.
        pressKey(type, Qt::Key_Down);
        QCOMPARE(type->count(), 3);
        QCOMPARE(type->currentText(), QStringLiteral("杂志"));
        QCOMPARE(edit(w, "日租金")->text(), QStringLiteral("0.2"));
    }

    // Each row gives the mode, the title and type to enter, and the one refusal expected.
    void saveRefusesMissingNameOrType_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        const QString noName = QStringLiteral("请输入图书名称！");
        const QString noType = QStringLiteral("请输入图书类型！");
        QTest::newRow("stock-in, no title") << false << QString() << QStringLiteral("漫画") << noName;
        QTest::newRow("stock-in, no type") << false << QStringLiteral("新书") << QString() << noType;
        // With both title and type missing, only the title message appears, so the title is
        // checked first.
        QTest::newRow("stock-in, neither") << false << QString() << QString() << noName;
        QTest::newRow("edit, no title") << true << QString() << QStringLiteral("漫画") << noName;
        QTest::newRow("edit, no type") << true << QStringLiteral("新书") << QString() << noType;
    }
    // A stored title serves the edit rows; the record list is taken beforehand to prove that
    // nothing is written.
    void saveRefusesMissingNameOrType()
    {
        QFETCH(bool, editing);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, message);
        shop().append(QStringLiteral("book"), book(QStringLiteral("旧书")));
        const QList<QStringList> before = shop().records(QStringLiteral("book"));
        BoxWatcher watcher;
        QWidget* w = editing ? openEdit(QStringLiteral("旧书")) : openStockIn();
        QVERIFY(w);
        typeText(edit(w, "图书名称"), name);
        if (editing) {
            // On an edit the type combo is disabled until unlocked, so the text is set on it
            // directly instead of being picked from the list.
            combo(w, "类型")->setEditText(type);
        } else if (!type.isEmpty()) {
            QVERIFY(pick(combo(w, "类型"), type));
        }
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        // Nothing is written and the window stays open for the clerk to complete it.
        QCOMPARE(shop().records(QStringLiteral("book")), before);
        QVERIFY(w->isVisible());
    }

    // The stock and price boxes take a number of their range or refuse, naming the field, with the
    // focus and selection in the box and no record written; in both modes.
    void saveRefusesWhatIsNoNumberOfItsRange_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Adds one row per bad text, named from the mode, the box and the text, for example
        // "stock-in 库存数量 '-5'".
        const auto rows = [](bool editing, const char* box, const QStringList& typed, const char* message) {
            for (const QString& text : typed)
                QTest::addRow("%s %s '%s'", editing ? "edit" : "stock-in", box, qPrintable(text))
                    << editing << QString::fromUtf8(box) << text << QString::fromUtf8(message);
        };
        // Each box is checked in both modes, and the stock box also gets the fraction from
        // notAWholeCount.
        for (bool editing : {false, true}) {
            rows(editing, "库存数量", notAWholeCount(), "库存数必须是不小于0的整数");
            rows(editing, "日租金", notANumber(), "日租金必须是不小于0的数字");
            rows(editing, "进货价格", notANumber(), "进货价格必须是不小于0的数字");
            rows(editing, "售出价格", notANumber(), "售出价格必须是不小于0的数字");
        }
    }
    void saveRefusesWhatIsNoNumberOfItsRange()
    {
        QFETCH(bool, editing);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        // A stored title gives the edit rows a record to position on.
        shop().append(QStringLiteral("book"), book(QStringLiteral("旧书")));
        const QList<QStringList> before = shop().records(QStringLiteral("book"));
        BoxWatcher watcher;
        QWidget* w = editing ? openEdit(QStringLiteral("旧书")) : openStockIn();
        QVERIFY(w);
        // A stock-in needs a valid title and type so that the number check is the one that
        // refuses. An edit takes both from the stored record.
        if (!editing) {
            typeText(edit(w, "图书名称"), QStringLiteral("新书"));
            QVERIFY(pick(combo(w, "类型"), QStringLiteral("小说")));
        }
        typeText(child<QLineEdit>(w, box), typed);
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        // The focus is left in the offending box, and its selected text is the whole bad entry,
        // ready to be typed over.
        QCOMPARE(focusedBox(w), (QStringList{box, typed}));
        QCOMPARE(shop().records(QStringLiteral("book")), before);
        QVERIFY(w->isVisible());
    }

    // Whole counts and prices from 0 up are taken as typed, and the boxes may stay empty.
    void stockInTakesTheEdgesOfEachRange()
    {
        BoxWatcher watcher;
        QWidget* w = openStockIn();
        typeText(edit(w, "图书名称"), QStringLiteral("零本"));
        QVERIFY(pick(combo(w, "类型"), QStringLiteral("漫画")));
        // 0 is the low edge of the stock range and is accepted.
        typeText(edit(w, "库存数量"), QStringLiteral("0"));
        typeText(edit(w, "售出价格"), QStringLiteral("0.5"));
        click(w, QStringLiteral("按钮1"));
        // The second title reuses the kept type 漫画. Its sell price box is empty, because the first
        // save cleared it.
        typeText(edit(w, "图书名称"), QStringLiteral("十本"));
        // 10.0 counts as a whole number and is stored as typed, like 12.50, with no normalising.
        typeText(edit(w, "库存数量"), QStringLiteral("10.0"));
        typeText(edit(w, "进货价格"), QStringLiteral("12.50"));
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(watcher.texts(), (QStringList{kAdded, kAdded}));
        const QList<QStringList> records = shop().records(QStringLiteral("book"));
        QCOMPARE(records.size(), 2);
        // mid(3, 4) takes the stock, type, buy price and sell price. An untouched buy price is
        // stored as an empty text.
        QCOMPARE(records.at(0).mid(3, 4), (QStringList{QStringLiteral("0"), QStringLiteral("漫画"), QString(),
                                                       QStringLiteral("0.5")}));
        // 漫画 has no rent row and none was typed, so the rent field stays empty.
        QCOMPARE(records.at(0).at(10), QString());
        QCOMPARE(records.at(1).mid(3, 4), (QStringList{QStringLiteral("10.0"), QStringLiteral("漫画"),
                                                       QStringLiteral("12.50"), QString()}));
        // Ready for the next title.
        QCOMPARE(w->focusWidget(), edit(w, "图书名称"));
    }

    // Renting may take a stock below 0, and older files may hold texts that are no numbers: an edit
    // that leaves those boxes alone saves them back as stored.
    void editKeepsStoredTextsThatWereNotTyped()
    {
        QStringList old = book(QStringLiteral("旧书"));
        old[3] = QStringLiteral("-1");
        old[5] = QStringLiteral("十元");
        shop().append(QStringLiteral("book"), old);
        BoxWatcher watcher;
        QWidget* w = openEdit(QStringLiteral("旧书"));
        QVERIFY(w);
        // Only the note is typed; the stock and price boxes keep the stored texts they were loaded
        // with.
        typeText(child<QPlainTextEdit>(w, QStringLiteral("备注")), QStringLiteral("破损"));
        click(w, QStringLiteral("按钮1"));
        // After an edit, the box text starts with the saved title.
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("旧书") + kAdded});
        old[8] = QStringLiteral("破损");
        // The whole record equals the old one except the note, so boxes the clerk left alone are
        // not checked against the number rules.
        QCOMPARE(shop().records(QStringLiteral("book")), QList<QStringList>{old});
    }

    // Two cases: a type with a `zujin` rent, and 漫画, which has none.
    void choosingATypeFillsItsRent_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("rent");
        QTest::newRow("type with a rent") << QStringLiteral("杂志") << QStringLiteral("0.2");
        QTest::newRow("no rent for the type: typed rent kept")
            << QStringLiteral("漫画") << QStringLiteral("0.8");
    }
    void choosingATypeFillsItsRent()
    {
        QFETCH(QString, type);
        QFETCH(QString, rent);
        QWidget* w = openStockIn();
        // The rent is typed before the type is picked. 杂志 overwrites it with 0.2, and 漫画 leaves
        // 0.8 in place.
        typeText(edit(w, "日租金"), QStringLiteral("0.8"));
        QVERIFY(pick(combo(w, "类型"), type));
        QCOMPARE(edit(w, "日租金")->text(), rent);
    }

    // Each row pairs a box with the hint it must show when pressed.
    void balloonHints_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("hint");
        QTest::newRow("code") << QStringLiteral("简写代码")
                              << QStringLiteral(
                                     "例如灌篮高手,可以简写为GLGS 您也可以输入便于您记忆的简写代码");
        QTest::newRow("barcode")
            << QStringLiteral("条形码")
            << QStringLiteral("您可以在市场上购买扫描枪，扫出图书后面的条形码，便于租书业务时直接使用扫描枪");
        QTest::newRow("daily rent") << QStringLiteral("日租金")
                                    << QStringLiteral("选择图书类型后，自动读取该图书日租金");
    }
    void balloonHints()
    {
        QFETCH(QString, box);
        QFETCH(QString, hint);
        QWidget* w = openStockIn();
        // Hidden first so that QTRY_COMPARE waits for the hint of this box and not an earlier
        // tooltip.
        QToolTip::hideText();
        // A press in the box shows the hint; QTRY_COMPARE polls until the text matches or the
        // timeout ends.
        QTest::mousePress(child<QWidget>(w, box), Qt::LeftButton);
        QTRY_COMPARE(QToolTip::text(), hint);
    }

    // Each link opens BasicDataWindow on its own tab: types on tab 1 with the 3 rows from init,
    // shelves on tab 2 with 2.
    void stockInLinksOpenTheBasicLists_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("rows");
        QTest::newRow("type link") << QStringLiteral("超级链接框1") << 1 << QStringLiteral("超级列表框2")
                                   << 3;
        QTest::newRow("shelf link") << QStringLiteral("超级链接框2") << 2 << QStringLiteral("超级列表框5")
                                    << 2;
    }
    void stockInLinksOpenTheBasicLists()
    {
        QFETCH(QString, link);
        QFETCH(int, tab);
        QFETCH(QString, list);
        QFETCH(int, rows);
        QWidget* w = openStockIn();
        // On a stock-in the link opens the lists; the test then finds that window by name.
        QTest::mouseClick(child<QLabel>(w, link), Qt::LeftButton);
        QWidget* lists = findWindow(QStringLiteral("BasicDataWindow"));
        QVERIFY(lists);
        QCOMPARE(lists->windowTitle(), QStringLiteral("基础资料"));
        QCOMPARE(child<QTabWidget>(lists, QStringLiteral("高级选择夹1"))->currentIndex(), tab);
        QCOMPARE(child<ListView>(lists, list)->listModel()->count(), rows);
        // The stock-in combos are untouched.
        QVERIFY(combo(w, "类型")->isEnabled());
        QVERIFY(combo(w, "类型")->currentText().isEmpty());
    }

    // One row has only another book's rental; the other has two rentals of the title, one
    // returned, around a rental of another book.
    void editShowsTheTitleAndItsBorrowers_data()
    {
        QTest::addColumn<QList<QStringList>>("rentals");
        QTest::addColumn<QString>("borrowers");
        // With no rental of this title, the borrower box keeps the never-lent text.
        QTest::newRow("never rented")
            << QList<QStringList>{rental(QStringLiteral("别的书"), QStringLiteral("王五"),
                                         QStringLiteral("未还"))}
            << QStringLiteral("此书还未出借");
        // Members are listed in stored order, each followed by "，", returned or not: 张三 then 李四,
        // and 王五 is skipped because that rental is of another title.
        QTest::newRow("two members, one returned")
            << QList<QStringList>{rental(QStringLiteral("灌篮高手"), QStringLiteral("张三"),
                                         QStringLiteral("已还")),
                                  rental(QStringLiteral("别的书"), QStringLiteral("王五"),
                                         QStringLiteral("未还")),
                                  rental(QStringLiteral("灌篮高手"), QStringLiteral("李四"),
                                         QStringLiteral("未还"))}
            << QStringLiteral("张三，李四，");
    }
    void editShowsTheTitleAndItsBorrowers()
    {
        QFETCH(QList<QStringList>, rentals);
        QFETCH(QString, borrowers);
        // Type and shelf differ from book()'s defaults, so the combos are shown to come from the
        // record.
        shop().append(QStringLiteral("book"),
                      book(QStringLiteral("灌篮高手"), QStringLiteral("小说"), QStringLiteral("B2")));
        for (const QStringList& r : rentals)
            shop().append(QStringLiteral("borrow"), r);
        QWidget* w = openEdit(QStringLiteral("灌篮高手"));
        QVERIFY(w);
        // The edit mode shows its own title, and every box is loaded from the positioned record.
        QCOMPARE(w->windowTitle(), QStringLiteral("修改图书"));
        QCOMPARE(edit(w, "图书名称")->text(), QStringLiteral("灌篮高手"));
        QCOMPARE(edit(w, "条形码")->text(), QStringLiteral("BC-灌篮高手"));
        QCOMPARE(edit(w, "简写代码")->text(), QStringLiteral("JX"));
        QCOMPARE(edit(w, "库存数量")->text(), QStringLiteral("3"));
        QCOMPARE(edit(w, "进货价格")->text(), QStringLiteral("10"));
        QCOMPARE(edit(w, "售出价格")->text(), QStringLiteral("20"));
        QCOMPARE(edit(w, "日租金")->text(), QStringLiteral("0.5"));
        QCOMPARE(child<QPlainTextEdit>(w, QStringLiteral("备注"))->toPlainText(),
                 QStringLiteral("第一行\n第二行"));
        QCOMPARE(combo(w, "类型")->currentText(), QStringLiteral("小说"));
        QCOMPARE(combo(w, "货架位置")->currentText(), QStringLiteral("B2"));
        // On an edit both combos stay disabled until their links unlock them, and delete is
        // enabled.
        QVERIFY(!combo(w, "类型")->isEnabled());
        QVERIFY(!combo(w, "货架位置")->isEnabled());
        QVERIFY(child<QAbstractButton>(w, QStringLiteral("按钮2"))->isEnabled());
        QCOMPARE(child<QPlainTextEdit>(w, QStringLiteral("借书者"))->toPlainText(), borrowers);
    }

    // The book list positions `book`, opens the window modally, and the window edits that record
    // however many other tables are used in between.
    void editChangesThePositionedRecord()
    {
        // Three titles so that the edited record sits in the middle; 乙 is the one positioned.
        for (const char* title : {"甲", "乙", "丙"})
            shop().append(QStringLiteral("book"), book(QString::fromUtf8(title)));
        // A rental of 乙 by 张三, so the modal window's borrower box has something to show.
        shop().append(QStringLiteral("borrow"),
                      rental(QStringLiteral("乙"), QStringLiteral("张三"), QStringLiteral("未还")));
        const QList<QStringList> before = shop().records(QStringLiteral("book"));
        RecordStore& s = shop().store();
        // Positions `book` on 乙, as the book list does before it opens the window.
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        s.goFirst();
        QVERIFY(s.findNext(2, QStringLiteral("乙")));
        // Other tables are used before the window opens.
        s.selectTable(QStringLiteral("people"));
        s.openTable(QStringLiteral("people.bbr"));
        s.goFirst();
        s.selectTable(QStringLiteral("borrow"));
        s.openTable(QStringLiteral("borrow.bbr"));
        s.goFirst();
        QVERIFY(!s.findNext(1, QStringLiteral("无此书")));

        BoxWatcher watcher;
        QStringList seen;
        // The modal open blocks, so the window is driven from this handler, which runs when it
        // appears.
        watcher.onWindow(QStringLiteral("BookStockInWindow"), [&](QWidget* w) {
            // Saving an edit may close and delete the window, so later reads go through the guard.
            QPointer<QWidget> guard(w);
            seen << edit(w, "图书名称")->text()
                 << child<QPlainTextEdit>(w, QStringLiteral("借书者"))->toPlainText();
            // On an edit both links unlock their combo instead of opening BasicDataWindow; seen
            // records that as "0" for findWindow.
            QTest::mouseClick(child<QLabel>(w, QStringLiteral("超级链接框1")), Qt::LeftButton);
            QTest::mouseClick(child<QLabel>(w, QStringLiteral("超级链接框2")), Qt::LeftButton);
            // The type combo is enabled, not editable, and still shows the stored 漫画 until a pick
            // changes it.
            seen << QString::number(combo(w, "类型")->isEnabled())
                 << QString::number(combo(w, "类型")->isEditable()) << combo(w, "类型")->currentText()
                 << QString::number(findWindow(QStringLiteral("BasicDataWindow")) != nullptr);
            pick(combo(w, "类型"), QStringLiteral("杂志"));
            pick(combo(w, "货架位置"), QStringLiteral("B2"));
            typeText(edit(w, "图书名称"), QStringLiteral("乙（新版）"));
            typeText(edit(w, "售出价格"), QStringLiteral("22"));
            // Text typed in the borrower box is not saved: the expected record keeps the
            // never-lent text.
            typeText(child<QPlainTextEdit>(w, QStringLiteral("借书者")), QStringLiteral("随便写"));
            click(w, QStringLiteral("按钮1"));
            // After an edit save the window has closed, unlike a stock-in window, so seen gets
            // "0".
            seen << QString::number(guard && guard->isVisible());
            // Closes the window only if a failed step left it open, so the modal open cannot hang.
            closeIfOpen(guard);
        });
        shop().ctx().bookStockInMode = QStringLiteral("修改");
        // Opened modally with `true`. The call returns only after the handler has finished, and
        // then gives nullptr.
        QCOMPARE(shop().ctx().openWindow(QStringLiteral("BookStockInWindow"), true, nullptr), nullptr);

        QCOMPARE(seen, (QStringList{QStringLiteral("乙"), QStringLiteral("张三，"), QStringLiteral("1"),
                                    QStringLiteral("0"), QStringLiteral("漫画"), QStringLiteral("0"),
                                    QStringLiteral("0")}));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("乙（新版）") + kAdded});
        QList<QStringList> expected = before;
        // The expected 乙: new title, type 杂志 with its rent 0.2, shelf B2 and sell price 22.
        // Barcode, code, stock, buy price and note are kept; 甲 and 丙 are unchanged.
        expected[1] = QStringList{QStringLiteral("BC-乙"),
                                  QStringLiteral("乙（新版）"),
                                  QStringLiteral("JX"),
                                  QStringLiteral("3"),
                                  QStringLiteral("杂志"),
                                  QStringLiteral("10"),
                                  QStringLiteral("22"),
                                  QStringLiteral("B2"),
                                  QStringLiteral("第一行\n第二行"),
                                  QStringLiteral("此书还未出借"),
                                  QStringLiteral("0.2")};
        QCOMPARE(shop().records(QStringLiteral("book")), expected);
    }

    void editWithoutARecordSavesNothing()
    {
        shop().append(QStringLiteral("book"), book(QStringLiteral("甲")));
        RecordStore& s = shop().store();
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        s.goFirst();
        // A failed search leaves no record positioned for the window to edit.
        QVERIFY(!s.findNext(2, QStringLiteral("无此书")));
        shop().ctx().bookStockInMode = QStringLiteral("修改");
        BoxWatcher watcher;
        // Opened directly, because openEdit would return nullptr after this failed search.
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BookStockInWindow"), false);
        typeText(edit(w, "图书名称"), QStringLiteral("乱写"));
        combo(w, "类型")->setEditText(QStringLiteral("漫画"));
        click(w, QStringLiteral("按钮1"));
        // The save finds nothing to change and says so, and the store keeps only 甲.
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("要修改的记录已不存在！")});
        QCOMPARE(shop().records(QStringLiteral("book")), QList<QStringList>{book(QStringLiteral("甲"))});
    }

    // Rows give the operator, a title to type before deleting, whether the confirmation is
    // answered yes, the boxes expected, the titles left and whether the window closes.
    void deleteTitle_data()
    {
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("nameBox");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("titlesLeft");
        QTest::addColumn<bool>("closed");
        const QString ask = QStringLiteral("是否真的要删除？");
        const QString refused = QStringLiteral("对不起，你没有操作权限，请联系老板！");
        // Confirmed by 老板: 乙 is deleted, an Information box names it, and the window closes.
        QTest::newRow("deleted") << QStringLiteral("老板") << QString() << true
                                 << QStringList{ask, QStringLiteral("乙成功删除")}
                                 << QStringList{QStringLiteral("甲"), QStringLiteral("丙")} << true;
        QTest::newRow("answered no") << QStringLiteral("老板") << QString() << false << QStringList{ask}
                                     << QStringList{QStringLiteral("甲"), QStringLiteral("乙"),
                                                    QStringLiteral("丙")}
                                     << false;
        // 店员 is granted 修改图书 and is still refused before any confirmation; nothing is deleted.
        QTest::newRow("without the right")
            << QStringLiteral("店员") << QString() << true << QStringList{refused}
            << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")} << false;
        // The delete goes by the title now in the box. 乙乙 matches no record, so after the yes
        // nothing is deleted, no second box appears and the window stays.
        QTest::newRow("renamed to no title")
            << QStringLiteral("老板") << QStringLiteral("乙乙") << true << QStringList{ask}
            << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")} << false;
    }
    void deleteTitle()
    {
        QFETCH(QString, operatorName);
        QFETCH(QString, nameBox);
        QFETCH(bool, answerYes);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, titlesLeft);
        QFETCH(bool, closed);
        // 店员 is added in every row; only the row that logs in as 店员 uses it.
        shop().addOperator(QStringLiteral("店员"), QStringLiteral("pw"), {QStringLiteral("修改图书")});
        shop().loginAs(operatorName);
        for (const char* title : {"甲", "乙", "丙"})
            shop().append(QStringLiteral("book"), book(QString::fromUtf8(title)));
        BoxWatcher watcher;
        // Only the "no" row queues an answer. The other rows take the watcher's answer when none
        // is queued, which the "deleted" row shows to be a yes.
        if (!answerYes)
            watcher.queueAnswers({QMessageBox::No});
        QPointer<QWidget> w = openEdit(QStringLiteral("乙"));
        QVERIFY(w);
        if (!nameBox.isEmpty())
            typeText(edit(w, "图书名称"), nameBox);
        click(w, QStringLiteral("按钮2"));
        QCOMPARE(watcher.texts(), boxes);
        // Only a completed delete shows a second box, and that box is an Information box.
        if (boxes.size() == 2)
            QCOMPARE(watcher.boxes[1].icon, QMessageBox::Information);
        QStringList titles;
        for (const QStringList& r : shop().records(QStringLiteral("book")))
            titles << r.at(1);
        QCOMPARE(titles, titlesLeft);
        // Polled, because the window may close after the click returns; a deleted window counts as
        // closed.
        QTRY_COMPARE(w.isNull() || !w->isVisible(), closed);
    }

    // ---- BasicDataWindow ----

    void basicListsAddChangeDelete_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("boxNames");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<int>("existing");
        // Goods: the list shows the price with a ￥ in front while the store keeps the plain
        // number. init adds no goods, so existing is 0.
        QTest::newRow("goods") << 0 << QStringLiteral("fwjg") << QStringLiteral("超级列表框1")
                               << QStringList{QStringLiteral("编辑框1"), QStringLiteral("编辑框2"),
                                              QStringLiteral("编辑框10"), QStringLiteral("库存数")}
                               << QStringList{QStringLiteral("按钮1"), QStringLiteral("按钮2"),
                                              QStringLiteral("按钮3")}
                               << QStringList{QStringLiteral("G9"), QStringLiteral("书签"),
                                              QStringLiteral("1.5"), QStringLiteral("40")}
                               << QStringList{QStringLiteral("G9"), QStringLiteral("书签"),
                                              QStringLiteral("￥1.5"), QStringLiteral("40")}
                               << QStringList{QStringLiteral("G9"), QStringLiteral("金属书签"),
                                              QStringLiteral("3"), QStringLiteral("39")}
                               << 0;
        QTest::newRow("types") << 1 << QStringLiteral("leixing") << QStringLiteral("超级列表框2")
                               << QStringList{QStringLiteral("编辑框3")}
                               << QStringList{QStringLiteral("按钮4"), QStringLiteral("按钮5"),
                                              QStringLiteral("按钮7")}
                               << QStringList{QStringLiteral("武侠")} << QStringList{QStringLiteral("武侠")}
                               << QStringList{QStringLiteral("武侠小说")} << 3;
        QTest::newRow("shelves") << 2 << QStringLiteral("hjwz") << QStringLiteral("超级列表框5")
                                 << QStringList{QStringLiteral("编辑框6")}
                                 << QStringList{QStringLiteral("按钮14"), QStringLiteral("按钮15"),
                                                QStringLiteral("按钮16")}
                                 << QStringList{QStringLiteral("C3")} << QStringList{QStringLiteral("C3")}
                                 << QStringList{QStringLiteral("C3上")} << 2;
    }
    // Adds, refuses a duplicate, refuses change and delete with nothing selected, changes a
    // selected row, and deletes after one "no".
    void basicListsAddChangeDelete()
    {
        QFETCH(int, tab);
        QFETCH(QString, alias);
        QFETCH(QString, list);
        QFETCH(QStringList, boxNames);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, values);
        QFETCH(QStringList, row);
        QFETCH(QStringList, changed);
        QFETCH(int, existing);
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BasicDataWindow"), false);
        QVERIFY(w);
        // The tab is switched before the list is looked up and filled.
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(tab);
        auto* view = child<ListView>(w, list);
        // Checks the list model's consistency through every change made while the tester lives.
        QAbstractItemModelTester tester(view->model());
        QCOMPARE(view->listModel()->count(), existing);

        for (int i = 0; i < boxNames.size(); ++i)
            typeText(child<QLineEdit>(w, boxNames[i]), values[i]);
        click(w, buttons[0]);
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("添加成功！")});
        QCOMPARE(shop().records(alias).size(), existing + 1);
        // The store appends the new record last, while the list shows it on top.
        QCOMPARE(shop().records(alias).last(), values);
        // Newest on top.
        QCOMPARE(listRows(view).first(), row);

        // The same values again are refused and nothing is added.
        click(w, buttons[0]);
        QCOMPARE(watcher.lastText(), QStringLiteral("对不起,已有相同名称！"));
        QCOMPARE(shop().records(alias).size(), existing + 1);

        // After the reload nothing is selected.
        click(w, buttons[1]);
        QCOMPARE(watcher.lastText(), QStringLiteral("您还没有选择要修改的记录！"));
        click(w, buttons[2]);
        QCOMPARE(watcher.lastText(), QStringLiteral("您还没有选择要删除的记录！"));
        QCOMPARE(watcher.boxes.last().icon, QMessageBox::Critical);

        // The boxes are cleared so that the row click is shown to fill them.
        for (QString name : boxNames)
            child<QLineEdit>(w, name)->clear();
        clickRow(view, 0);
        for (int i = 0; i < boxNames.size(); ++i)
            QCOMPARE(child<QLineEdit>(w, boxNames[i])->text(), values[i]);
        for (int i = 0; i < boxNames.size(); ++i)
            typeText(child<QLineEdit>(w, boxNames[i]), changed[i]);
        // The change rewrites the record in place: the count stays the same and the last record
        // holds the new values.
        click(w, buttons[1]);
        QCOMPARE(watcher.lastText(), QStringLiteral("修改成功!"));
        QCOMPARE(shop().records(alias).size(), existing + 1);
        QCOMPARE(shop().records(alias).last(), changed);
        // After a change the selection is gone again, so a second change is refused.
        click(w, buttons[1]);
        QCOMPARE(watcher.lastText(), QStringLiteral("您还没有选择要修改的记录！"));

        watcher.clear();
        // The first delete is answered "no"; the second one takes the watcher's answer when none
        // is queued.
        watcher.queueAnswers({QMessageBox::No});
        clickRow(view, 0);
        // The confirmation is a Question box titled 警告; after the "no", the record is still there.
        click(w, buttons[2]);
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("真的要删除吗？")});
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Question);
        QCOMPARE(shop().records(alias).size(), existing + 1);
        // The row stays selected after the refused delete, so this second click deletes without a
        // new selection.
        click(w, buttons[2]);
        QCOMPARE(watcher.texts(),
                 (QStringList{QStringLiteral("真的要删除吗？"), QStringLiteral("真的要删除吗？"),
                              QStringLiteral("删除成功!")}));
        QCOMPARE(shop().records(alias).size(), existing);
        // The list reloads to the same count as the store.
        QCOMPARE(view->listModel()->count(), existing);
    }

    void basicListsRefuseAnEmptyKey_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("message");
        QTest::newRow("goods") << 0 << QStringLiteral("按钮1") << QStringLiteral("fwjg")
                               << QStringLiteral("请输入服务名称！");
        QTest::newRow("types") << 1 << QStringLiteral("按钮4") << QStringLiteral("leixing")
                               << QStringLiteral("请输入名称！");
        QTest::newRow("shelves") << 2 << QStringLiteral("按钮14") << QStringLiteral("hjwz")
                                 << QStringLiteral("请输入名称！");
    }
    // Only 编辑框2 is filled, so the key box of the chosen tab stays empty and each tab's add refuses
    // with its own message.
    void basicListsRefuseAnEmptyKey()
    {
        QFETCH(int, tab);
        QFETCH(QString, button);
        QFETCH(QString, alias);
        QFETCH(QString, message);
        const int before = shop().records(alias).size();
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BasicDataWindow"), false);
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(tab);
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框2")), QStringLiteral("只有名称"));
        click(w, button);
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        // The refusal is a Critical box and no record is added.
        QCOMPARE(shop().records(alias).size(), before);
    }

    // The goods price and stock take a number of their range or refuse, on "新增" and on "修改",
    // with the focus in the box and no record written.
    void goodsRefuseWhatIsNoNumberOfItsRange_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Each bad text goes to the price box 编辑框10 and the stock box 库存数, on both add (按钮1) and
        // change (按钮2).
        for (const char* button : {"按钮1", "按钮2"}) {
            for (const QString& typed : notANumber())
                QTest::addRow("%s price '%s'", button, qPrintable(typed))
                    << QString::fromUtf8(button) << QStringLiteral("编辑框10") << typed
                    << QStringLiteral("商品价格必须是不小于0的数字");
            for (const QString& typed : notAWholeCount())
                QTest::addRow("%s stock '%s'", button, qPrintable(typed))
                    << QString::fromUtf8(button) << QStringLiteral("库存数") << typed
                    << QStringLiteral("库存数必须是不小于0的整数");
        }
    }
    void goodsRefuseWhatIsNoNumberOfItsRange()
    {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        // One stored goods, so that a change has a row to select.
        shop().append(QStringLiteral("fwjg"), {QStringLiteral("G1"), QStringLiteral("矿泉水"),
                                               QStringLiteral("2"), QStringLiteral("10")});
        const QList<QStringList> before = shop().records(QStringLiteral("fwjg"));
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BasicDataWindow"), false);
        // A change selects the stored row. An add types the new key G2, because an add with the
        // stored key G1 would be refused as a duplicate.
        if (button == QStringLiteral("按钮2"))
            clickRow(child<ListView>(w, QStringLiteral("超级列表框1")), 0);
        else
            typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("G2"));
        typeText(child<QLineEdit>(w, box), typed);
        click(w, button);
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        // As with books, the focus and the selection are left on the whole bad entry in its box.
        QCOMPARE(focusedBox(w), (QStringList{box, typed}));
        QCOMPARE(shop().records(QStringLiteral("fwjg")), before);
    }

    // A change of goods whose stored price is no number saves it back when the box is left alone;
    // after an add the barcode box is ready for the next goods.
    void goodsChangeKeepsAStoredPriceThatWasNotTyped()
    {
        // A stored price of 两元, which is not a number.
        shop().append(QStringLiteral("fwjg"), {QStringLiteral("G1"), QStringLiteral("矿泉水"),
                                               QStringLiteral("两元"), QStringLiteral("10")});
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BasicDataWindow"), false);
        clickRow(child<ListView>(w, QStringLiteral("超级列表框1")), 0);
        // Only the stock is typed, so the change keeps 两元 and stores stock 9.
        typeText(child<QLineEdit>(w, QStringLiteral("库存数")), QStringLiteral("9"));
        click(w, QStringLiteral("按钮2"));
        // The boxes still hold the selected row's name and the new stock, so the added G2 copies
        // them and takes only the typed price 3.5.
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("G2"));
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框10")), QStringLiteral("3.5"));
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(watcher.texts(), (QStringList{QStringLiteral("修改成功!"), QStringLiteral("添加成功！")}));
        QCOMPARE(shop().records(QStringLiteral("fwjg")),
                 (QList<QStringList>{{QStringLiteral("G1"), QStringLiteral("矿泉水"), QStringLiteral("两元"),
                                      QStringLiteral("9")},
                                     {QStringLiteral("G2"), QStringLiteral("矿泉水"), QStringLiteral("3.5"),
                                      QStringLiteral("9")}}));
        // After an add the focus is in the key box with its text selected, ready for the next
        // barcode.
        QCOMPARE(focusedBox(w), (QStringList{QStringLiteral("编辑框1"), QStringLiteral("G2")}));
    }

    void goodsWithOnlyABarcode()
    {
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BasicDataWindow"), false);
        // Only the key is typed. The name, price and stock are stored empty, and the list shows ￥
        // alone for the empty price.
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("G1"));
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(shop().records(QStringLiteral("fwjg")),
                 (QList<QStringList>{{QStringLiteral("G1"), QString(), QString(), QString()}}));
        QCOMPARE(listRows(child<ListView>(w, QStringLiteral("超级列表框1"))),
                 (QList<QStringList>{{QStringLiteral("G1"), QString(), QStringLiteral("￥"), QString()}}));
    }

    void goodsDeleteTakesTheFirstOfTheName()
    {
        // Two goods with one name. Because the list puts the newest on top, G2 comes first.
        shop().append(QStringLiteral("fwjg"), {QStringLiteral("G1"), QStringLiteral("矿泉水"),
                                               QStringLiteral("2"), QStringLiteral("10")});
        shop().append(QStringLiteral("fwjg"), {QStringLiteral("G2"), QStringLiteral("矿泉水"),
                                               QStringLiteral("3"), QStringLiteral("5")});
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BasicDataWindow"), false);
        auto* view = child<ListView>(w, QStringLiteral("超级列表框1"));
        QCOMPARE(listRows(view).first().first(), QStringLiteral("G2"));
        // The click selects G2 and fills its price 3, yet the delete removes G1, the first stored
        // record with that name.
        clickRow(view, 0);
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("编辑框10"))->text(), QStringLiteral("3"));
        click(w, QStringLiteral("按钮3"));
        QCOMPARE(watcher.lastText(), QStringLiteral("删除成功!"));
        QCOMPARE(shop().records(QStringLiteral("fwjg")),
                 (QList<QStringList>{{QStringLiteral("G2"), QStringLiteral("矿泉水"), QStringLiteral("3"),
                                      QStringLiteral("5")}}));
    }

    void renamingATypeLeavesBooksAlone()
    {
        shop().append(QStringLiteral("book"), book(QStringLiteral("甲"), QStringLiteral("漫画")));
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("BasicDataWindow"), false);
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
        auto* view = child<ListView>(w, QStringLiteral("超级列表框2"));
        // The row is found by text, because the list order is newest first and not the stored
        // order.
        clickRow(view, rowWithFirstCell(view, QStringLiteral("漫画")));
        typeText(child<QLineEdit>(w, QStringLiteral("编辑框3")), QStringLiteral("动漫"));
        click(w, QStringLiteral("按钮5"));
        QCOMPARE(watcher.lastText(), QStringLiteral("修改成功!"));
        QCOMPARE(shop().records(QStringLiteral("leixing")).first(), QStringList{QStringLiteral("动漫")});
        // Renaming a type rewrites only the `leixing` record; a book stored with the old type
        // keeps 漫画.
        QCOMPARE(shop().records(QStringLiteral("book")).first().at(4), QStringLiteral("漫画"));
    }
};

// Creates the application and runs every test slot. The .moc is included here because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestBooks)
#include "test_books.moc"
