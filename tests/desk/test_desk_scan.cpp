#include "DeskFixture.h"

#include "platform/ScanLine.h"
#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"

#include <QComboBox>
#include <QPointer>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Answers what comes up as a clerk at the keyboard does, counting the keys: Enter on each message
// box (its default button: Yes on a question, OK otherwise), and a handler of its own for a
// window. Every box is recorded with what the window under it showed at that moment.
class Keyboard : public QObject
{
public:
    struct Seen
    {
        QString text;
        QString topRow;  // the return or rent list's top row, cell 1 (title)
        int selectedRow; // that list's selected row
    };

    explicit Keyboard(QWidget* window) : m_window(window)
    {
        connect(&m_timer, &QTimer::timeout, this, &Keyboard::poll);
        m_timer.start(10);
    }
    // A handler for the window of that object name: it presses its keys through press().
    void onWindow(const QString& name, std::function<void(QWidget*)> handler) { m_handlers[name] = handler; }
    // Presses a key in whatever has the focus, as the keyboard sends it: the focus widget of the
    // active window, or of the counter window when none is active (offscreen, a closed box may
    // leave no window active).
    void press(Qt::Key key, const QString& text = QString())
    {
        QWidget* target = QApplication::focusWidget();
        if (!target && m_window)
            target = m_window->focusWidget();
        if (!target) {
            QFAIL("no widget has the focus");
            return;
        }
        ++keys;
        pressKey(target, key, Qt::NoModifier, text);
    }

    int keys = 0;
    QList<Seen> boxes;
    QStringList texts() const
    {
        QStringList out;
        for (const Seen& s : boxes)
            out << s.text;
        return out;
    }

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || m_seen.contains(w))
                continue;
            auto* box = qobject_cast<QMessageBox*>(w);
            const auto handler = m_handlers.constFind(w->objectName());
            if (!box && handler == m_handlers.constEnd())
                continue;
            m_seen.append(w);
            QPointer<QWidget> guard(w);
            if (box) {
                Seen seen{box->text(), QString(), -1};
                if (ListView* list =
                        m_window ? m_window->findChild<ListView*>(QStringLiteral("超级列表框1")) : nullptr) {
                    seen.topRow = list->listModel()->cell(0, 1);
                    seen.selectedRow = list->selectedRow();
                }
                boxes.append(seen);
                QTimer::singleShot(0, this, [this, guard] {
                    if (guard)
                        press(Qt::Key_Return, QStringLiteral("\r"));
                });
            } else {
                auto h = *handler;
                QTimer::singleShot(0, this, [guard, h] {
                    if (guard)
                        h(guard);
                });
            }
        }
        m_seen.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    }

    QPointer<QWidget> m_window;
    QTimer m_timer;
    QHash<QString, std::function<void(QWidget*)>> m_handlers;
    QList<QPointer<QWidget>> m_seen;
};

} // namespace

// Scanning at the counter: a book's barcode finds who has it out and returns it, every scan that
// finds nothing is answered by a beep and a red line without a box, and a scanned book is rented or
// returned in two keys.
class TestDeskScan : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    int m_beeps = 0;
    Shop& shop() { return *m_shop; }

    QWidget* open(const QString& name)
    {
        QWidget* w = openWindow(shop().ctx(), name, false);
        if (!w)
            qFatal("%s is not registered", qPrintable(name));
        return w;
    }
    static ListView* view(QWidget* w) { return need<ListView>(w, QStringLiteral("超级列表框1")); }
    static ListModel* list(QWidget* w) { return view(w)->listModel(); }
    static QLineEdit* box(QWidget* w, const QString& name) { return need<QLineEdit>(w, name); }
    static QString line(QWidget* w) { return need<QLabel>(w, QStringLiteral("扫描提示"))->text(); }
    // A scanner types the code and Enter into the box that has the window's focus.
    static void scan(QWidget* window, const QString& code)
    {
        QWidget* target = window->focusWidget();
        if (!target)
            QFAIL("no widget has the focus for the scan");
        typeText(target, code, true);
    }
    QList<QList<QStringList>> allTables()
    {
        return {shop().records(QStringLiteral("people")), shop().records(QStringLiteral("kalirun")),
                shop().records(QStringLiteral("book")), shop().records(QStringLiteral("borrow"))};
    }
    QStringList rental(int i) { return shop().records(QStringLiteral("borrow")).value(i); }
    static Book book(const QString& barcode, const QString& name)
    {
        Book b;
        b.barcode = barcode;
        b.name = name;
        b.code = barcode.right(3);
        return b;
    }

private Q_SLOTS:
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerDeskWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("2"));
        m_beeps = 0;
        setScanBeeper([this] { ++m_beeps; });
    }
    void cleanup()
    {
        closeAllWindows();
        setScanBeeper({});
        m_shop.reset();
    }

    // The book handed back is scanned into the member box: its renter is shown with the rental on
    // top and selected, and the return takes the confirmation and the result, two keys.
    void returnByScanningTheBook_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("search by ID number") << 0;
        QTest::newRow("search by name") << 1;
    }
    void returnByScanningTheBook()
    {
        QFETCH(int, mode);
        Member m;
        m.state = QStringLiteral("借书中");
        Member other;
        other.name = QStringLiteral("李四");
        other.id = QStringLiteral("220");
        shop().append(QStringLiteral("people"), other.record());
        shop().append(QStringLiteral("people"), m.record());
        const Book a = book(QStringLiteral("9787000000001"), QStringLiteral("红楼梦"));
        const Book b = book(QStringLiteral("9787000000002"), QStringLiteral("水浒传"));
        shop().append(QStringLiteral("book"), a.record());
        shop().append(QStringLiteral("book"), b.record());
        QStringList returnedBefore = openRental(other, a, QDate(2014, 9, 1));
        returnedBefore[14] = QStringLiteral("已还");
        shop().append(QStringLiteral("borrow"), returnedBefore); // 0: a, returned long ago
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 6))); // 1
        shop().append(QStringLiteral("borrow"), openRental(m, b, QDate(2014, 10, 8))); // 2: newest

        QWidget* w = open(QStringLiteral("ReturnBooksWindow"));
        need<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(mode);
        QCOMPARE(w->focusWidget(), box(w, QStringLiteral("会员查找")));
        Keyboard keys(w);
        scan(w, a.barcode);

        QCOMPARE(keys.texts(), (QStringList{QStringLiteral("是否归还《红楼梦》这本书？您已出借3天"),
                                            QStringLiteral("归还成功，共租借3天，日租金:￥2，合计:￥6\n\n"
                                                           "损坏赔偿金:￥0，总计:￥6")}));
        QCOMPARE(keys.keys, 2);
        // Asked with the member shown and the scanned rental first and selected, though it is older.
        QCOMPARE(keys.boxes.at(0).topRow, a.name);
        QCOMPARE(keys.boxes.at(0).selectedRow, 0);
        QCOMPARE(box(w, QStringLiteral("姓名"))->text(), m.name);
        QCOMPARE(box(w, QStringLiteral("卡金额"))->text(), QStringLiteral("￥94"));
        QCOMPARE(rental(0).at(14), QStringLiteral("已还"));
        QCOMPARE(rental(1).mid(12),
                 (QStringList{QStringLiteral("0"), QStringLiteral("6"), QStringLiteral("已还")}));
        QCOMPARE(rental(2).at(14), QStringLiteral("未还"));
        QCOMPARE(list(w)->count(), 1);
        QCOMPARE(list(w)->cell(0, 1), b.name);
        QCOMPARE(m_beeps, 0);
        QCOMPARE(line(w), QString());
        QCOMPARE(box(w, QStringLiteral("会员查找"))->text(), QString());
        QCOMPARE(w->focusWidget(), box(w, QStringLiteral("会员查找")));
    }

    // Two members have a copy of the scanned book out: a chooser lists them, Down and Enter pick the
    // second, Escape picks none and nothing happens.
    void severalRentersAreAskedFor_data()
    {
        QTest::addColumn<int>("downs");
        QTest::addColumn<bool>("escape");
        QTest::newRow("the first") << 0 << false;
        QTest::newRow("the second") << 1 << false;
        QTest::newRow("none") << 1 << true;
    }
    void severalRentersAreAskedFor()
    {
        QFETCH(int, downs);
        QFETCH(bool, escape);
        Member m;
        Member other;
        other.name = QStringLiteral("李四");
        other.id = QStringLiteral("220");
        shop().append(QStringLiteral("people"), m.record());
        shop().append(QStringLiteral("people"), other.record());
        const Book a = book(QStringLiteral("9787000000001"), QStringLiteral("红楼梦"));
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 6)));
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 7))); // a second copy
        shop().append(QStringLiteral("borrow"), openRental(other, a, QDate(2014, 10, 8)));
        const auto before = allTables();

        QWidget* w = open(QStringLiteral("ReturnBooksWindow"));
        Keyboard keys(w);
        QList<QStringList> offered;
        QString caption;
        keys.onWindow(QStringLiteral("RenterChoiceWindow"), [&](QWidget* chooser) {
            caption = chooser->windowTitle();
            ListModel* rows = need<ListView>(chooser, QStringLiteral("超级列表框1"))->listModel();
            for (int r = 0; r < rows->count(); ++r)
                offered << rows->row(r).cells;
            for (int i = 0; i < downs; ++i)
                keys.press(Qt::Key_Down);
            if (escape)
                keys.press(Qt::Key_Escape);
            else
                keys.press(Qt::Key_Return, QStringLiteral("\r"));
        });
        scan(w, a.barcode);

        QCOMPARE(caption, QStringLiteral("选择会员"));
        // One row per member, with the rental out longest.
        QCOMPARE(offered, (QList<QStringList>{{m.name, m.id, QStringLiteral("2014-10-6"), a.name},
                                              {other.name, other.id, QStringLiteral("2014-10-8"), a.name}}));
        QCOMPARE(m_beeps, 0);
        if (escape) {
            QCOMPARE(keys.boxes.size(), 0);
            QCOMPARE(allTables(), before);
            QCOMPARE(box(w, QStringLiteral("姓名"))->text(), QString());
            QCOMPARE(w->focusWidget(), box(w, QStringLiteral("会员查找")));
            return;
        }
        const Member& chosen = downs == 0 ? m : other;
        QCOMPARE(keys.keys, downs + 1 + 2);
        QCOMPARE(box(w, QStringLiteral("姓名"))->text(), chosen.name);
        QCOMPARE(keys.boxes.size(), 2);
        const QList<QStringList> rentals = shop().records(QStringLiteral("borrow"));
        QCOMPARE(rentals.at(0).at(14), downs == 0 ? QStringLiteral("已还") : QStringLiteral("未还"));
        QCOMPARE(rentals.at(1).at(14), QStringLiteral("未还"));
        QCOMPARE(rentals.at(2).at(14), downs == 0 ? QStringLiteral("未还") : QStringLiteral("已还"));
        QCOMPARE(w->focusWidget(), box(w, QStringLiteral("会员查找")));
    }

    // The next book of the member on show joins the list on top, selected, without a new lookup:
    // the billing box keeps what the operator set.
    void theNextScanOfTheSameMemberAddsItsRental()
    {
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        const Book a = book(QStringLiteral("9787000000001"), QStringLiteral("红楼梦"));
        const Book b = book(QStringLiteral("9787000000002"), QStringLiteral("水浒传"));
        const Book c = book(QStringLiteral("9787000000003"), QStringLiteral("西游记"));
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 6)));
        shop().append(QStringLiteral("borrow"), openRental(m, b, QDate(2014, 10, 7)));
        shop().append(QStringLiteral("borrow"), openRental(m, c, QDate(2014, 10, 8)));

        QWidget* w = open(QStringLiteral("ReturnBooksWindow"));
        auto* byRent = need<QCheckBox>(w, QStringLiteral("选择框1"));
        {
            Keyboard keys(w);
            scan(w, a.barcode);
            QCOMPARE(keys.keys, 2);
        }
        byRent->setChecked(false); // the operator waives the rent from here on
        {
            // Answered No: the rental stays, on top and selected.
            BoxWatcher boxes;
            boxes.queueAnswers({QMessageBox::No});
            scan(w, b.barcode);
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("是否归还《水浒传》这本书？您已出借2天")});
        }
        QCOMPARE(list(w)->count(), 2);
        QCOMPARE(list(w)->cell(0, 1), b.name);
        QVERIFY(!list(w)->isChecked(0));
        QCOMPARE(view(w)->selectedRow(), 0);
        {
            Keyboard keys(w);
            scan(w, c.barcode);
            QCOMPARE(keys.boxes.value(0).topRow, c.name);
            QCOMPARE(keys.boxes.value(0).selectedRow, 0);
            QCOMPARE(keys.texts().value(1), QStringLiteral("归还成功，共租借1天，损坏赔偿金:￥ 0"));
        }
        QVERIFY(!byRent->isChecked());
        QCOMPARE(list(w)->count(), 1);
        QCOMPARE(list(w)->cell(0, 1), b.name);
        QCOMPARE(rental(2).mid(12),
                 (QStringList{QStringLiteral(" 0"), QStringLiteral(" 0"), QStringLiteral("已还")}));
        // No row stays picked after a return: Enter in the empty box does nothing until one is.
        QCOMPARE(view(w)->selectedRow(), -1);
        Keyboard keys(w);
        keys.press(Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(keys.boxes.size(), 0);
        view(w)->setCurrentIndex(list(w)->index(0, 0)); // as a click on the row
        keys.press(Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(keys.keys, 4);
        QCOMPARE(keys.boxes.size(), 2);
        QCOMPARE(rental(1).at(14), QStringLiteral("已还"));
        QCOMPARE(list(w)->count(), 0);
    }

    // A member whose name is the scanned text is that member: no rental is looked for.
    void aMemberNamedLikeABarcodeWins()
    {
        Member m;
        Member named;
        named.name = QStringLiteral("9787000000001");
        named.id = QStringLiteral("330");
        shop().append(QStringLiteral("people"), m.record());
        shop().append(QStringLiteral("people"), named.record());
        const Book a = book(QStringLiteral("9787000000001"), QStringLiteral("红楼梦"));
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 6)));
        const auto before = allTables();
        QWidget* w = open(QStringLiteral("ReturnBooksWindow"));
        need<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(1);
        BoxWatcher boxes;
        scan(w, a.barcode);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(box(w, QStringLiteral("姓名"))->text(), named.name);
        QCOMPARE(list(w)->count(), 0);
        QCOMPARE(allTables(), before);
        QCOMPARE(m_beeps, 0);
    }

    // A scan that finds nothing beeps and says so in red, without a box; the line stays until the
    // next scan, which clears it.
    void aScanThatFindsNothingIsAnswered_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("return: no member, no rental")
            << QStringLiteral("ReturnBooksWindow") << QStringLiteral("会员查找") << 0
            << QStringLiteral("9789999999999") << QStringLiteral("没有找到会员或条形码 9789999999999");
        QTest::newRow("return: a returned book")
            << QStringLiteral("ReturnBooksWindow") << QStringLiteral("会员查找") << 1
            << QStringLiteral("9787000000009") << QStringLiteral("没有找到会员或条形码 9787000000009");
        QTest::newRow("rent: member") << QStringLiteral("RentBooksWindow") << QStringLiteral("会员查找") << 0
                                      << QStringLiteral("999") << QStringLiteral("没有找到会员 999");
        QTest::newRow("rent: barcode")
            << QStringLiteral("RentBooksWindow") << QStringLiteral("图书查找") << 0
            << QStringLiteral("9789999999999") << QStringLiteral("没有找到条形码 9789999999999");
        QTest::newRow("rent: code") << QStringLiteral("RentBooksWindow") << QStringLiteral("图书查找") << 1
                                    << QStringLiteral("XYZ") << QStringLiteral("没有找到简写代码 XYZ");
    }
    void aScanThatFindsNothingIsAnswered()
    {
        QFETCH(QString, window);
        QFETCH(QString, boxName);
        QFETCH(int, mode);
        QFETCH(QString, code);
        QFETCH(QString, said);
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        const Book a = book(QStringLiteral("9787000000001"), QStringLiteral("红楼梦"));
        shop().append(QStringLiteral("book"), a.record());
        QStringList returned = openRental(m, book(QStringLiteral("9787000000009"), QStringLiteral("西游记")),
                                          QDate(2014, 10, 1));
        returned[14] = QStringLiteral("已还");
        shop().append(QStringLiteral("borrow"), returned);
        const bool rent = window == QStringLiteral("RentBooksWindow");
        QWidget* w = open(window);
        if (rent && boxName == QStringLiteral("图书查找"))
            typeText(box(w, QStringLiteral("会员查找")), m.id, true);
        need<QComboBox>(w, rent && boxName == QStringLiteral("图书查找") ? QStringLiteral("组合框1")
                           : rent                                        ? QStringLiteral("组合框2")
                                                                         : QStringLiteral("组合框1"))
            ->setCurrentIndex(mode);
        const auto before = allTables();
        BoxWatcher boxes;
        QCOMPARE(w->focusWidget(), box(w, boxName));
        scan(w, code);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(m_beeps, 1);
        QCOMPARE(line(w), said);
        auto* label = need<QLabel>(w, QStringLiteral("扫描提示"));
        QVERIFY(label->isVisible());
        QCOMPARE(label->palette().color(QPalette::WindowText).red() > 150, true);
        QCOMPARE(allTables(), before);
        // The scanner goes on in the same box, and what it types replaces the code.
        QCOMPARE(w->focusWidget(), box(w, boxName));
        QVERIFY(box(w, boxName)->text().isEmpty() || box(w, boxName)->selectedText() == code);
        QCOMPARE(line(w), said); // still there
        // The next scan clears it.
        scan(w, boxName == QStringLiteral("图书查找") ? (mode == 0 ? a.barcode : a.code)
                                                      : (rent || mode == 0 ? m.id : m.name));
        QCOMPARE(line(w), QString());
        QCOMPARE(m_beeps, 1);
    }

    // The damage box stays as the operator set it, return after return, until the operator changes
    // it. Ticked with the mouse it hands the focus back to the scan box, so the next scan is not lost.
    void theDamageBoxStaysAsSetAndTheScanGoesOn()
    {
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        const Book a = book(QStringLiteral("9787000000001"), QStringLiteral("红楼梦"));
        const Book b = book(QStringLiteral("9787000000002"), QStringLiteral("水浒传"));
        shop().append(QStringLiteral("borrow"), openRental(m, a, QDate(2014, 10, 6)));
        shop().append(QStringLiteral("borrow"), openRental(m, b, QDate(2014, 10, 6)));
        QWidget* w = open(QStringLiteral("ReturnBooksWindow"));
        auto* damage = need<QCheckBox>(w, QStringLiteral("选择框2"));
        auto* scanBox = need<QLineEdit>(w, QStringLiteral("会员查找"));
        // The focus elsewhere (the list), then a click on the box.
        QVERIFY(focusOn(need<ListView>(w, QStringLiteral("超级列表框1"))));
        QTest::mouseClick(damage, Qt::LeftButton, Qt::NoModifier, QPoint(8, damage->height() / 2));
        QVERIFY(damage->isChecked());
        QCOMPARE(w->focusWidget(), scanBox);
        int dialogs = 0;
        {
            Keyboard keys(w);
            keys.onWindow(QStringLiteral("DamageCompensationWindow"), [&](QWidget* d) {
                ++dialogs;
                typeText(need<QLineEdit>(d, QStringLiteral("编辑框1")), QStringLiteral("5"), true);
            });
            scan(w, a.barcode);
            QCOMPARE(keys.boxes.size(), 2);
        }
        QCOMPARE(dialogs, 1);
        QCOMPARE(rental(0).at(12), QStringLiteral("5"));
        QVERIFY(damage->isChecked());
        QCOMPARE(w->focusWidget(), scanBox);
        {
            Keyboard keys(w);
            keys.onWindow(QStringLiteral("DamageCompensationWindow"), [&](QWidget* d) {
                ++dialogs;
                typeText(need<QLineEdit>(d, QStringLiteral("编辑框1")), QStringLiteral("3"), true);
            });
            scan(w, b.barcode);
            QCOMPARE(keys.boxes.size(), 2);
        }
        QCOMPARE(dialogs, 2);
        QCOMPARE(rental(1).at(12), QStringLiteral("3"));
        QVERIFY(damage->isChecked());
        // Unticked with the mouse, the focus goes back to the scan box all the same.
        QTest::mouseClick(damage, Qt::LeftButton, Qt::NoModifier, QPoint(8, damage->height() / 2));
        QVERIFY(!damage->isChecked());
        QCOMPARE(w->focusWidget(), scanBox);
    }

    // Renting a scanned book: it is listed and selected, Enter or Space ticks it, Enter confirms;
    // two keys, and the focus is back in the book box for the next scan. The mouse path (ticking
    // the row) stays as it was.
    void rentAScannedBookInTwoKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void rentAScannedBookInTwoKeys()
    {
        QFETCH(int, key);
        Member m;
        shop().append(QStringLiteral("people"), m.record());
        const Book a = book(QStringLiteral("9787000000001"), QStringLiteral("红楼梦"));
        const Book b = book(QStringLiteral("9787000000002"), QStringLiteral("水浒传"));
        shop().append(QStringLiteral("book"), a.record());
        shop().append(QStringLiteral("book"), b.record());
        QWidget* w = open(QStringLiteral("RentBooksWindow"));
        scan(w, m.id);
        QCOMPARE(w->focusWidget(), box(w, QStringLiteral("图书查找")));
        scan(w, a.barcode);
        scan(w, b.barcode);
        QCOMPARE(list(w)->count(), 2);
        QCOMPARE(list(w)->cell(0, 1), b.name);
        QCOMPARE(view(w)->selectedRow(), 0);
        QCOMPARE(w->focusWidget(), box(w, QStringLiteral("图书查找")));

        Keyboard keys(w);
        keys.press(Qt::Key(key), key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
        QCOMPARE(keys.keys, 2);
        QCOMPARE(keys.texts(), QStringList{QStringLiteral("是否租借《水浒传》这本书？")});
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 1);
        QCOMPARE(rental(0).at(1), b.barcode);
        QCOMPARE(list(w)->count(), 1);
        QCOMPARE(box(w, QStringLiteral("图书查找"))->text(), QString());
        QCOMPARE(w->focusWidget(), box(w, QStringLiteral("图书查找")));
        // No row is left picked: another Enter in the empty box rents nothing.
        QCOMPARE(view(w)->selectedRow(), -1);
        keys.press(Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(keys.boxes.size(), 1);
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 1);
        QCOMPARE(m_beeps, 0);
    }
};

QTEST_MAIN(TestDeskScan)
#include "test_desk_scan.moc"
