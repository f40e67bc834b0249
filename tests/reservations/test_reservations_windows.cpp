#include "../desk/DeskFixture.h"

#include "desk/core/DeskRules.h"
#include "main/ListPages.h"
#include "main/WarningsWindow.h"
#include "main/core/ListRules.h"
#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"
#include "platform/core/Conversions.h"
#include "store/UseTable.h"
#include "desk/core/OverdueCalls.h"
#include "reservations/core/Reservations.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tw;
using namespace tw::test;

// Reservations at the counter: the return window says whom a copy is held for, the rent window asks
// before a held copy goes to someone else and shows a member the copies held for them; the lists
// show each reservation's state and each overdue rental with the call mark.
class TestReservationsWindows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    Book m_book;
    Member m_a, m_b, m_c;

    Shop& shop() { return *m_shop; }
    QWidget* open(const QString& name)
    {
        QWidget* w = openWindow(shop().ctx(), name, false);
        if (!w)
            qFatal("%s is not registered", qPrintable(name));
        return w;
    }
    // With TARNWICK_SHOTS set to a folder, the window as drawn is saved there (to look at, not compared).
    static void shot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("TARNWICK_SHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(300);
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    static ListModel* list(QWidget* w) { return need<ListView>(w, QStringLiteral("超级列表框1"))->listModel(); }
    static void tick(QWidget* w, int row)
    {
        ListModel* m = list(w);
        m->setData(m->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    QStringList reservationStates()
    {
        QStringList out;
        for (const QStringList& r : shop().records(QStringLiteral("reservation")))
            out << r.at(1) + QLatin1Char(':') + r.at(3);
        return out;
    }
    // The rent window with the member looked up and the book found.
    QWidget* rentWindowFor(const Member& m)
    {
        QWidget* w = open(QStringLiteral("RentBooksWindow"));
        need<QComboBox>(w, QStringLiteral("组合框2"))->setCurrentIndex(1);
        typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), m.name, true);
        typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), m_book.barcode, true);
        return w;
    }

private Q_SLOTS:
    void init()
    {
        m_shop = std::make_unique<Shop>(QDateTime(QDate(2014, 10, 9), QTime(10, 0)));
        registerDeskWindows(shop().registry());
        registerReservationWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("0"));
        m_a.name = QStringLiteral("甲");
        m_a.id = QStringLiteral("1");
        m_b.name = QStringLiteral("乙");
        m_b.id = QStringLiteral("2");
        m_c.name = QStringLiteral("丙");
        m_c.id = QStringLiteral("3");
        for (const Member* m : {&m_a, &m_b, &m_c})
            shop().append(QStringLiteral("people"), m->record());
        m_book.stock = QStringLiteral("0"); // the one copy is out with 甲
        shop().append(QStringLiteral("book"), m_book.record());
        shop().append(QStringLiteral("borrow"), openRental(m_a, m_book, QDate(2014, 10, 7)));
    }
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
    }

    void reserveReturnAndCollect()
    {
        BoxWatcher boxes;
        // 乙 reserves the title from the rent window's 预约 button.
        QWidget* rent = rentWindowFor(m_b);
        need<QPushButton>(rent, QStringLiteral("预约"))->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("乙已预约《红楼梦》，有书归还时将为其保留"));
        need<QPushButton>(rent, QStringLiteral("预约"))->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("乙已经预约了《红楼梦》"));
        QCOMPARE(reservationStates(), QStringList{"乙:等待中"});
        rent->close();

        // 甲 returns it: the result says to keep it for 乙.
        QWidget* back = open(QStringLiteral("ReturnBooksWindow"));
        need<QComboBox>(back, QStringLiteral("组合框1"))->setCurrentIndex(1);
        typeText(need<QLineEdit>(back, QStringLiteral("会员查找")), m_a.name, true);
        boxes.clear();
        tick(back, 0);
        QTRY_VERIFY(boxes.texts().size() >= 2);
        QVERIFY2(boxes.boxes.at(1).text.endsWith(QStringLiteral("\n\n《红楼梦》已被乙预约，请留书")),
                 qPrintable(boxes.boxes.at(1).text));
        back->close();
        QCOMPARE(reservationStates(), QStringList{"乙:保留"});

        // 丙 would take it: asked, No writes nothing.
        boxes.clear();
        boxes.queueAnswers({QMessageBox::Yes, QMessageBox::No});
        rent = rentWindowFor(m_c);
        tick(rent, 0);
        QCOMPARE(boxes.texts(), (QStringList{"是否租借《红楼梦》这本书？",
                                             "《红楼梦》为乙预约保留至2014-10-12，仍要租给丙吗？"}));
        // A scanner's Enter on the question does not give the held copy away.
        QCOMPARE(boxes.boxes.at(1).defaultAnswer, QStringLiteral("No"));
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 1);
        QCOMPARE(shop().records(QStringLiteral("book")).at(0).at(3), QStringLiteral("1"));
        QVERIFY(!list(rent)->isChecked(0));
        rent->close();

        // 乙 comes in: the held book shows, and renting it collects the reservation.
        boxes.clear();
        rent = rentWindowFor(m_b);
        auto* held = need<QLabel>(rent, QStringLiteral("预约到书"));
        QVERIFY(held->isVisibleTo(rent));
        QCOMPARE(held->text(), QStringLiteral("预约到书：《红楼梦》，保留至2014-10-12"));
        shot(rent, QStringLiteral("rent-held"));
        tick(rent, 0);
        QCOMPARE(boxes.texts(), QStringList{"是否租借《红楼梦》这本书？"});
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 2);
        QCOMPARE(reservationStates(), QStringList{"乙:已取书"});
    }

    // Yes hands a held copy to someone else; the hold's member then waits for the next copy.
    void heldCopyToAnotherOnYes()
    {
        useTable(shop().store(), QStringLiteral("book")).modifyRecord({{4, QStringLiteral("0")}});
        QCOMPARE(int(reserveTitle(shop().store(), m_book.name, m_b.name, shop().ctx().now(), {})),
                 int(ReserveResult::Done));
        useTable(shop().store(), QStringLiteral("book")).modifyRecord({{4, QStringLiteral("1")}});
        StoreAction action(shop().store());
        QVERIFY(holdReturnedCopy(shop().store(), m_book.name, shop().ctx().today(), 3));
        action.commit();
        BoxWatcher boxes;
        QWidget* rent = rentWindowFor(m_c);
        tick(rent, 0);
        QCOMPARE(boxes.texts().size(), 2);
        QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 2);
        QCOMPARE(shop().records(QStringLiteral("borrow")).at(1).at(6), m_c.name);
        QCOMPARE(reservationStates(), QStringList{"乙:保留"});
    }

    // The list shows each state by the clock and cancels an open one; a closed one is refused.
    void reservationList()
    {
        RecordStore& s = shop().store();
        for (const Member* m : {&m_b, &m_c})
            QCOMPARE(int(reserveTitle(s, m_book.name, m->name, shop().ctx().now(), {})), int(ReserveResult::Done));
        {
            StoreAction action(s);
            holdReturnedCopy(s, m_book.name, QDate(2014, 10, 1), 3); // 乙's hold ran out on the 4th
            action.commit();
        }
        QWidget* w = open(QStringLiteral("ReservationListWindow"));
        QCOMPARE(w->windowTitle(), QStringLiteral("预约列表"));
        QAbstractItemModelTester tester(list(w));
        QCOMPARE(list(w)->count(), 2);
        QCOMPARE(list(w)->row(0).cells, (QStringList{"红楼梦", "丙", "2014-10-9 10:0", "等待中"}));
        QCOMPARE(list(w)->cell(1, 3), QStringLiteral("已过期"));
        shot(w, QStringLiteral("reservations"));

        BoxWatcher boxes;
        auto* view = need<ListView>(w, QStringLiteral("超级列表框1"));
        view->setCurrentIndex(list(w)->index(1, 0));
        need<QPushButton>(w, QStringLiteral("按钮1"))->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("该预约已已过期，不能取消"));
        view->setCurrentIndex(list(w)->index(0, 0));
        need<QPushButton>(w, QStringLiteral("按钮1"))->click();
        QCOMPARE(list(w)->cell(0, 3), QStringLiteral("已取消"));
        QCOMPARE(reservationStates(), (QStringList{"乙:保留", "丙:已取消"}));

        // The hold days: refused unless a whole number of days, stored when it is.
        auto* days = need<QLineEdit>(w, QStringLiteral("预约保留天数"));
        QCOMPARE(days->text(), QStringLiteral("3"));
        days->setText(QStringLiteral("0"));
        need<QPushButton>(w, QStringLiteral("按钮3"))->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("预约保留天数应为 1 到 365 之间的整数"));
        QCOMPARE(holdDays(shop().ctx().settings()), 3);
        days->setText(QStringLiteral("5"));
        need<QPushButton>(w, QStringLiteral("按钮3"))->click();
        QCOMPARE(holdDays(shop().ctx().settings()), 5);
    }

    // 预约列表 adds a reservation for a book typed by barcode or title and a member typed by ID
    // number or name, as the rent window's 预约 does, under the same rules; a title the rent window
    // does not offer (its copies all out, its stock below the alarm) too.
    void reserveFromTheList_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("message");
        const QString done = QStringLiteral("乙已预约《红楼梦》，有书归还时将为其保留");
        QTest::newRow("barcode and ID number") << "9787000000001" << "2" << "0" << done;
        QTest::newRow("title and name") << "红楼梦" << "乙" << "0" << done;
        QTest::newRow("blanks around") << " 红楼梦 " << " 2 " << "0" << done;
        QTest::newRow("no such book") << "水浒传" << "乙" << "0" << "没有找到图书 水浒传";
        QTest::newRow("no such member") << "红楼梦" << "丁" << "0" << "没有找到会员 丁";
        QTest::newRow("no member typed") << "红楼梦" << "" << "0" << "请输入预约会员的身份证号或姓名";
        QTest::newRow("no book typed") << "" << "乙" << "0" << "请输入要预约的图书的条形码或名称";
        QTest::newRow("a copy on the shelf") << "红楼梦" << "乙" << "1"
                                             << "《红楼梦》还有在架的书，可以直接租借，无需预约";
    }
    void reserveFromTheList()
    {
        QFETCH(QString, book);
        QFETCH(QString, member);
        QFETCH(QString, stock);
        QFETCH(QString, message);
        useTable(shop().store(), QStringLiteral("book")).modifyRecord({{4, stock}});
        // The alarm that closes the rent window at the search for this title.
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
        QWidget* w = open(QStringLiteral("ReservationListWindow"));
        BoxWatcher boxes;
        auto* bookBox = need<QLineEdit>(w, QStringLiteral("预约图书"));
        auto* memberBox = need<QLineEdit>(w, QStringLiteral("预约会员"));
        typeText(bookBox, book, true);
        QCOMPARE(w->focusWidget(), memberBox);
        typeText(memberBox, member, true);
        QCOMPARE(boxes.texts(), QStringList{message});
        const bool done = message.endsWith(QStringLiteral("将为其保留"));
        QCOMPARE(reservationStates(), done ? QStringList{"乙:等待中"} : QStringList());
        QCOMPARE(list(w)->count(), done ? 1 : 0);
        if (done) {
            QCOMPARE(list(w)->cell(0, 1), QStringLiteral("乙"));
            QCOMPARE(bookBox->text(), QString());
            QCOMPARE(memberBox->text(), QString());
            // The same again: refused by the rule, by the button this time.
            bookBox->setText(book);
            memberBox->setText(member);
            need<QPushButton>(w, QStringLiteral("按钮4"))->click();
            QCOMPARE(boxes.lastText(), QStringLiteral("乙已经预约了《红楼梦》"));
            QCOMPARE(reservationStates(), QStringList{"乙:等待中"});
        } else {
            // What was typed stays to be put right.
            QCOMPARE(memberBox->text(), member);
        }
    }

    // The book list's 预约 on the chosen book asks for the member by ID number or name.
    void reserveFromTheBookList_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("message");
        QTest::newRow("ID number") << "3" << "丙已预约《红楼梦》，有书归还时将为其保留";
        QTest::newRow("name") << "丙" << "丙已预约《红楼梦》，有书归还时将为其保留";
        QTest::newRow("no such member") << "丁" << "没有找到会员 丁";
    }
    void reserveFromTheBookList()
    {
        QFETCH(QString, member);
        QFETCH(QString, message);
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
        QWidget host;
        host.resize(1150, 700);
        auto* progress = new QProgressBar(&host);
        progress->setObjectName(QStringLiteral("进度条1"));
        progress->hide();
        auto* loading = new QLabel(&host);
        loading->setObjectName(QStringLiteral("透明标签1"));
        ListPage* page = createBookListPage({&shop().ctx(), &host, progress, loading}, &host);
        page->setGeometry(0, 90, 1140, 560);
        host.show();
        page->reload();
        ListView* view = page->listView();
        QTRY_COMPARE(view->model()->rowCount(), 1);
        auto* reserve = page->findChild<QAction*>(QStringLiteral("预约"));
        QVERIFY(reserve);
        BoxWatcher boxes;
        reserve->trigger();
        QCOMPARE(boxes.lastText(), QStringLiteral("请先选择要预约的图书"));

        view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The member asked for is typed into the question as a clerk would, and Enter.
        QString asked;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            asked = dialog->windowTitle() + QLatin1Char('|') + dialog->labelText();
            typeText(dialog->findChild<QLineEdit*>(), member, true);
        });
        reserve->trigger();
        QCOMPARE(asked, QStringLiteral("预约《红楼梦》|会员身份证号或姓名:"));
        QCOMPARE(boxes.lastText(), message);
        QCOMPARE(reservationStates(),
                 message.startsWith(QStringLiteral("丙已预约")) ? QStringList{"丙:等待中"} : QStringList());
    }

    // The call list, the mark, and the mark in the warnings window's remark.
    void overdueCalls()
    {
        QStringList old = openRental(m_b, m_book, QDate(2014, 9, 20));
        shop().append(QStringLiteral("borrow"), old);
        QWidget* w = open(QStringLiteral("OverdueCallsWindow"));
        QAbstractItemModelTester tester(list(w));
        QCOMPARE(list(w)->count(), 1); // 甲's rental of the 7th is within the five days
        QCOMPARE(list(w)->row(0).cells,
                 (QStringList{"乙", m_b.mobile, "红楼梦", m_book.barcode, "2014-9-20", "14", "￥38", ""}));
        // The first row is chosen as it opens: the row shown current is the one the button marks.
        auto* view = need<ListView>(w, QStringLiteral("超级列表框1"));
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(view->selectedRow(), 0);
        need<QPushButton>(w, QStringLiteral("按钮1"))->click();
        QCOMPARE(list(w)->cell(0, 7), QStringLiteral("已电话通知 2014-10-9"));
        QCOMPARE(view->selectedRow(), view->currentIndex().row());
        QCOMPARE(shop().records(QStringLiteral("callmark")), (QList<QStringList>{{"乙", "2014-10-9", "老板"}}));
        shot(w, QStringLiteral("calls"));

        WarningsWindow::report(shop().ctx(), nullptr,
                               {overdueWarning(m_b.name, m_b.id, 5), overdueWarning(m_a.name, m_a.id, 5)});
        QWidget* warnings = findWindow(QStringLiteral("WarningsWindow"));
        QVERIFY(warnings);
        ListModel* rows = list(warnings);
        QHash<QString, QString> remarks;
        for (int r = 0; r < rows->count(); ++r)
            remarks.insert(rows->cell(r, 0), rows->cell(r, 2));
        QCOMPARE(remarks.value(m_b.name), QStringLiteral("超过5天未还，已电话通知 2014-10-9"));
        QCOMPARE(remarks.value(m_a.name), QStringLiteral("超过5天未还"));
    }

    // Several rows: the first is chosen at opening and after a refresh the chosen place stays;
    // with no row, nothing shows as chosen and the button says to choose one.
    void overdueCallsChoice()
    {
        // Nothing overdue: none chosen, and the button says to choose.
        BoxWatcher boxes;
        QWidget* w = open(QStringLiteral("OverdueCallsWindow"));
        auto* view = need<ListView>(w, QStringLiteral("超级列表框1"));
        QCOMPARE(list(w)->count(), 0);
        QCOMPARE(view->selectedRow(), -1);
        need<QPushButton>(w, QStringLiteral("按钮1"))->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("请先选择已通知的会员"));
        w->close();

        shop().append(QStringLiteral("borrow"), openRental(m_b, m_book, QDate(2014, 9, 20)));
        shop().append(QStringLiteral("borrow"), openRental(m_c, m_book, QDate(2014, 9, 25)));
        w = open(QStringLiteral("OverdueCallsWindow"));
        view = need<ListView>(w, QStringLiteral("超级列表框1"));
        QCOMPARE(list(w)->count(), 2);
        QCOMPARE(view->selectedRow(), 0);
        QCOMPARE(view->selectionModel()->currentIndex().row(), 0);
        pressKey(view, Qt::Key_Down);
        QCOMPARE(view->selectedRow(), 1);
        need<QPushButton>(w, QStringLiteral("按钮1"))->click();
        QCOMPARE(shop().records(QStringLiteral("callmark")), (QList<QStringList>{{"丙", "2014-10-9", "老板"}}));
        QCOMPARE(view->selectedRow(), 1);
        QCOMPARE(view->currentIndex().row(), 1);
    }
};

QTEST_MAIN(TestReservationsWindows)
#include "test_reservations_windows.moc"
