/*
 * Tests the three list pages for members, rentals and books, and the windows they open: warnings,
 * advanced query and alarm settings. Host builds the pages on a plain widget with the shared
 * progress bar and loading label, and QAbstractItemModelTester watches each page's model. Each
 * test appends records through Shop, then reloads a page or clicks its buttons, and compares model
 * cells, the count label and the warning rows joined by "|". Fake editors registered over the real
 * windows record what a double-click hands them. init makes a new Shop and Host for every test,
 * and cleanup destroys the Host first.
 */
#include "main/AdvancedQueryWindow.h"
#include "main/ListPages.h"
#include "main/WarningsWindow.h"
#include "platform/Platform.h"
#include "platform/WindowRegistry.h"
#include "platform/core/Conversions.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace tw;
using namespace tw::test;

namespace {

// Stands in for the main window: the three pages with the shared progress bar and loading label.
struct Host
{
    explicit Host(Shop& shop)
    {
        // The bar and label are handed to each page through ListPageHost. The bar starts hidden,
        // and the tests check it is hidden again once each load ends.
        window.setObjectName(QStringLiteral("MainWindow"));
        window.resize(1150, 700);
        progress = new QProgressBar(&window);
        progress->setObjectName(QStringLiteral("进度条1"));
        progress->hide();
        loading = new QLabel(&window);
        loading->setObjectName(QStringLiteral("透明标签1"));
        const ListPageHost h{&shop.ctx(), &window, progress, loading};
        members = createMemberListPage(h, &window);
        rentals = createRentalListPage(h, &window);
        books = createBookListPage(h, &window);
        // All three pages share one rectangle and lie on top of each other. The tests click
        // through QTest on the widget itself, so the one on top doesn't matter.
        for (ListPage* page : {members, rentals, books})
            page->setGeometry(0, 90, 1140, 560);
        window.show();
        // The testers are attached after show. From then on every reset, insert and data change a
        // page makes is checked, and a bad signal fails the running test.
        for (ListPage* page : {members, rentals, books})
            testers.emplace_back(std::make_unique<QAbstractItemModelTester>(page->listView()->model()));
    }

    QWidget window;
    QProgressBar* progress;
    QLabel* loading;
    ListPage* members;
    ListPage* rentals;
    ListPage* books;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;

    // findChild searches the whole window, so across all three pages a name reaches the first
    // child found with it.
    template <typename T> T* get(const QString& name) { return window.findChild<T*>(name); }
    void click(const QString& button) { QTest::mouseClick(get<QAbstractButton>(button), Qt::LeftButton); }
};

ListModel* modelOf(ListPage* page)
{
    return page->listView()->listModel();
}

// The column's cells, top row first. With the list newest first, the newest record comes first.
QStringList column(ListModel* model, int c)
{
    QStringList out;
    for (int r = 0; r < model->count(); ++r)
        out << model->cell(r, c);
    return out;
}

QStringList rowCells(ListModel* model, int r)
{
    QStringList out;
    for (int c = 0; c < model->columnCount(); ++c)
        out << model->cell(r, c);
    return out;
}

// Writes the three thresholds as text, unchecked. Tests pass an empty string for no threshold and
// "abc" for one that is no number.
void setAlarms(Shop& shop, const QString& balance, const QString& days, const QString& stock)
{
    Settings& s = shop.ctx().settings();
    QVERIFY(s.write(Settings::cardBalanceAlarmKey(), Settings::cardBalanceAlarmKey(), balance));
    QVERIFY(s.write(Settings::overdueDaysAlarmKey(), Settings::overdueDaysAlarmKey(), days));
    QVERIFY(s.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), stock));
}

struct Member
{
    Member(QString name_, QString sex_, QString id_, QString state_ = QStringLiteral("未借书"))
        : name(std::move(name_)), sex(std::move(sex_)), id(std::move(id_)), state(std::move(state_))
    {
    }
    // The defaults give a member a balance of 100, 365 days from the issue date, and empty watch
    // and points fields.
    QString name;
    QString sex;
    QString id;
    QString state;
    QString balance = QStringLiteral("100");
    QString days = QStringLiteral("365");
    QString issued = QStringLiteral("2014年10月1日");
    QString watch;
    QString points;
};

void addMember(Shop& shop, const Member& m)
{
    // Field order: state, name, sex, ID number, phone ("138" plus the ID number, so member "3" has
    // phone "1383"), card type, balance, then the remaining fields, watch and points.
    shop.append(QStringLiteral("people"),
                {m.state, m.name, m.sex, m.id, QStringLiteral("138") + m.id, QStringLiteral("金卡"), m.balance,
                 QStringLiteral("50"), m.days, QStringLiteral("5"), QStringLiteral("500"), m.issued, m.watch,
                 QStringLiteral("1"), QStringLiteral("1"), m.points});
}

void addRental(Shop& shop, const QString& member, const QString& price, const QString& date,
               const QString& state = QStringLiteral("未还"), const QString& book = QStringLiteral("三国演义"),
               const QString& id = QStringLiteral("110"))
{
    // An open rental (未还) has 待归还 as its return time and "0" as its last fee. A returned one has
    // its date plus " 17:30" and "1.5". The barcode is "978" plus the book name.
    const bool open = state == QStringLiteral("未还");
    shop.append(QStringLiteral("borrow"),
                {book, QStringLiteral("978") + book, QStringLiteral("SGYY"), QStringLiteral("4"), price,
                 QStringLiteral("金卡"), member, date, QStringLiteral("￥0.5"), id, QStringLiteral("9:5"),
                 open ? QStringLiteral("待归还") : date + QStringLiteral(" 17:30"), QStringLiteral("0"),
                 open ? QStringLiteral("0") : QStringLiteral("1.5"), state});
}

void addBook(Shop& shop, const QString& barcode, const QString& name, const QString& stock, const QString& price)
{
    // Barcode, name, stock and price are set by the caller. The other fields are the same for
    // every book, including the remark 备注 that the list shows in its last column.
    shop.append(QStringLiteral("book"),
                {barcode, name, QStringLiteral("JX"), stock, QStringLiteral("小说"), QStringLiteral("8"), price,
                 QStringLiteral("A1"), QStringLiteral("备注"), QStringLiteral("此书还未出借"), QStringLiteral("0.5")});
}

WarningsWindow* warnings()
{
    // The top-level window named WarningsWindow, or null when none is open.
    return qobject_cast<WarningsWindow*>(findWindow(QStringLiteral("WarningsWindow")));
}

QStringList warningRows()
{
    QStringList out;
    if (WarningsWindow* w = warnings()) {
        ListModel* m = w->listView()->listModel();
        // One string per row: the cells joined by "|". For example, a low balance gives
        // "甲|卡内余额不足￥10|", ending in an empty remark.
        for (int r = 0; r < m->count(); ++r)
            out << rowCells(m, r).join(QLatin1Char('|'));
    }
    return out;
}

void closeWarnings()
{
    if (WarningsWindow* w = warnings())
        w->close();
    // QTRY waits until findWindow no longer finds it. The next test's !warnings() then can't see a
    // window that is closing.
    QTRY_VERIFY(!warnings());
}

void doubleClickRow(ListView* view, int row)
{
    QPoint pos;
    // Selects the row, then double-clicks its column-1 cell.
    if (row >= 0) {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        pos = view->visualRect(view->model()->index(row, 1)).center();
    } else {
        // With no row, clears the selection and double-clicks near the viewport's bottom-left
        // corner, below the few rows these tests load.
        view->clearSelection();
        pos = QPoint(10, view->viewport()->height() - 5);
    }
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, pos);
}

// What an editing window saw when it was opened: the mode and the record its table stood on.
struct Opened
{
    QString window;
    QString mode;
    QString record;
};

// Fake editing windows of the other areas: they note what they were handed and close.
void registerFakeEditors(Shop& shop, QList<Opened>* opened)
{
    // Each fake stands on its table, as the real editor does on opening, and records three things:
    // its name, the mode read from the context field named by the pointer to member, and field 2
    // of the current record. Field 2 is the name in both people and book.
    auto fake = [opened](const QString& name, const QString& alias, QString AppContext::*mode) {
        return [opened, name, alias, mode](AppContext& ctx, QWidget*) -> QWidget* {
            RecordStore& s = ctx.store();
            s.selectTable(alias);
            s.openTable(alias + QStringLiteral(".bbr"));
            opened->append({name, ctx.*mode, s.readField(2)});
            auto* dialog = new QDialog;
            dialog->setObjectName(name);
            // The dialog rejects itself on the next pass of the event loop, so a caller that runs
            // it gets back at once.
            QTimer::singleShot(0, dialog, &QDialog::reject);
            return dialog;
        };
    };
    // Registered under the real names, these replace the real windows. That is why the pages'
    // double-clicks land here.
    shop.registry().add(QStringLiteral("MemberCardWindow"),
                        fake(QStringLiteral("MemberCardWindow"), QStringLiteral("people"), &AppContext::memberCardMode));
    shop.registry().add(QStringLiteral("BookStockInWindow"),
                        fake(QStringLiteral("BookStockInWindow"), QStringLiteral("book"), &AppContext::bookStockInMode));
}

} // namespace

class TestLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void memberListShowsNewestFirst();
    void lowBalance_data();
    void lowBalance();
    void overdueOnlyInListings();
    void expiredFilter_data();
    void expiredFilter();
    void openRentalTotals();
    void stateFilters();
    void memberSearch();
    void memberDoubleClick();

    void bookTotalsAndWarnings();
    void bookSearchIsCaseSensitive();
    void bookDoubleClick();

    void rentalLimit_data();
    void rentalLimit();
    void overdueWarnings();
    void rentalSearchIsExact();
    void todaysRentalsBehindOlderOnes();
    void rentalRange();
    void purgeReturnedRentals();

    void warningsAccumulateWhileOpen();
    void warningsComeToTheFront();
    void warningsAfterLoginReload();
    void warningDoubleClickOpensBoth();
    void alarmSettings();
    void alarmSettingsWriteFailure();
    void alarmSettingsRefuseWhatIsNoThreshold_data();
    void alarmSettingsRefuseWhatIsNoThreshold();
    void alarmSettingsKeepAStoredTextThatWasNotTyped();
    void exports_data();
    void exports();

    void removedRecordShowsAsGone_data();
    void removedRecordShowsAsGone();
    void longListShowsRecordsAsLoaded();

private:
    std::unique_ptr<Shop> m_shop;
    std::unique_ptr<Host> m_host;
    QStringList m_exported;
};

void TestLists::init()
{
    m_shop = std::make_unique<Shop>();
    // The main windows must be registered before Host builds the pages, since the pages open
    // windows through this registry.
    registerMainWindows(m_shop->registry());
    m_host = std::make_unique<Host>(*m_shop);
    m_exported.clear();
    // Exports hand their file to this opener instead of the desktop. It records the path and
    // reports success, and exports() checks the file it names.
    setDesktopOpener([this](const QString& path) {
        m_exported << path;
        return true;
    });
}

void TestLists::cleanup()
{
    closeAllWindows();
    // The Host goes first: its pages were given a pointer to the shop's context.
    m_host.reset();
    m_shop.reset();
}

void TestLists::memberListShowsNewestFirst()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    // Appended A, B, C, and listed C, B, A: newest first.
    addMember(*m_shop, {QStringLiteral("A"), QStringLiteral("男"), QStringLiteral("1")});
    addMember(*m_shop, {QStringLiteral("B"), QStringLiteral("女"), QStringLiteral("2")});
    Member c{QStringLiteral("C"), QStringLiteral("女"), QStringLiteral("3"), QStringLiteral("借书中")};
    c.points = QStringLiteral("12");
    addMember(*m_shop, c);

    m_host->members->reload();
    ListModel* model = modelOf(m_host->members);
    QCOMPARE(column(model, 1), (QStringList{"C", "B", "A"}));
    // The first row, C: its expiry is the issue date plus its 365 days, its balance ￥100, no open
    // rentals (￥0, 0本), 12 points, and 正常租借 as a borrowing member's note.
    QCOMPARE(rowCells(model, 0), (QStringList{"借书中", "C", "女", "3", "1383", "金卡", "2015年10月1日", "￥100",
                                              "￥0", "0本", "12", "正常租借"}));
    // C and A differ in both sex and state, and their rows get icons 3 and 2.
    QCOMPARE(model->row(0).icon, 3);
    QCOMPARE(model->row(2).icon, 2);
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(), QStringLiteral("共有会员:3名"));
    QVERIFY(m_host->progress->isHidden());
    QCOMPARE(m_host->loading->text(), QString());
    QCOMPARE(model->headerData(11, Qt::Horizontal).toString(), QStringLiteral("备 注"));
    QVERIFY(!warnings());
}

void TestLists::lowBalance_data()
{
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("warningRows");
    // The warning takes the threshold, not the balance, as its amount. A balance equal to the
    // threshold isn't low. "10.0" is shown as ￥10, and 10.5 keeps its half. An empty threshold
    // warns of nothing, not even a balance of 0.
    QTest::newRow("below") << "10" << "5" << "卡内余额不足" << QStringList{"甲|卡内余额不足￥10|"};
    QTest::newRow("exactly") << "10" << "10" << "该会员闲置" << QStringList{};
    QTest::newRow("threshold written 10.0") << "10.0" << "9.5" << "卡内余额不足" << QStringList{"甲|卡内余额不足￥10|"};
    QTest::newRow("threshold 10.5") << "10.5" << "10" << "卡内余额不足" << QStringList{"甲|卡内余额不足￥10.5|"};
    QTest::newRow("no threshold") << "" << "0" << "该会员闲置" << QStringList{};
}

void TestLists::lowBalance()
{
    QFETCH(QString, threshold);
    QFETCH(QString, balance);
    QFETCH(QString, note);
    QFETCH(QStringList, warningRows);
    setAlarms(*m_shop, threshold, QStringLiteral("5"), QStringLiteral("3"));
    Member m{QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1")};
    m.balance = balance;
    addMember(*m_shop, m);

    m_host->members->reload();
    // The note is in column 11. A member who isn't borrowing and has enough money is marked 该会员闲置.
    QCOMPARE(modelOf(m_host->members)->cell(0, 11), note);
    QCOMPARE(::warningRows(), warningRows);

    // The filtered listings mark the row but report nothing.
    closeWarnings();
    // 单选框4 lists the members who aren't borrowing, and so lists this one.
    m_host->click(QStringLiteral("单选框4"));
    QCOMPARE(modelOf(m_host->members)->cell(0, 11), note);
    QVERIFY(!warnings());
}

void TestLists::overdueOnlyInListings()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    addMember(*m_shop, {QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1"), QStringLiteral("借书中")});
    addMember(*m_shop, {QStringLiteral("乙"), QStringLiteral("男"), QStringLiteral("2"), QStringLiteral("借书中")});
    // With the alarm at 5 days, six days out is overdue and five days out isn't. The count must go
    // past the threshold.
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("20"), QStringLiteral("2014-10-3")); // 6 days
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("20"), QStringLiteral("2014-10-4")); // 5 days

    m_host->members->reload();
    // The whole listing marks neither member as overdue. Only the listing of 单选框5 does.
    QCOMPARE(column(modelOf(m_host->members), 11), (QStringList{"正常租借", "正常租借"}));

    m_host->click(QStringLiteral("单选框5"));
    ListModel* model = modelOf(m_host->members);
    // Listing 单选框5 shows both borrowing members, newest first. It marks only the one six days out.
    QCOMPARE(column(model, 1), (QStringList{"乙", "甲"}));
    QCOMPARE(column(model, 11), (QStringList{"正常租借", "超过设定天数未还"}));
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(), QStringLiteral("借书中会员:2名"));
    QVERIFY(m_host->progress->isHidden());
    QVERIFY(m_host->get<QRadioButton>(QStringLiteral("单选框5"))->isChecked());
}

void TestLists::expiredFilter_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("listed");
    // Issued with 30 days, the member expires on the last day of that month. Two days before, they
    // aren't listed. One day before and on the day itself, they are, with the date as their
    // expiry. After it, the cell reads 已到期.
    QTest::newRow("29 March") << QDate(2015, 3, 29) << "2015年3月31日" << false;
    QTest::newRow("30 March") << QDate(2015, 3, 30) << "2015年3月31日" << true;
    QTest::newRow("31 March") << QDate(2015, 3, 31) << "2015年3月31日" << true;
    QTest::newRow("1 April") << QDate(2015, 4, 1) << "已到期" << true;
}

void TestLists::expiredFilter()
{
    QFETCH(QDate, today);
    QFETCH(QString, expiry);
    QFETCH(bool, listed);
    // The shop clock sets "today" for the expiry check.
    m_shop->clock().set(QDateTime(today, QTime(10, 0)));
    Member m{QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1")};
    m.days = QStringLiteral("30");
    m.issued = QStringLiteral("2015年3月1日");
    addMember(*m_shop, m);
    // A member issued with the default 365 days, still far from expiry, who must never be listed.
    addMember(*m_shop, {QStringLiteral("乙"), QStringLiteral("男"), QStringLiteral("2")}); // a year from Oct 2014

    m_host->members->reload();
    // 甲 was appended before 乙, so 甲 is row 1 of the newest-first list.
    QCOMPARE(modelOf(m_host->members)->cell(1, 6), expiry);

    m_host->click(QStringLiteral("单选框6"));
    ListModel* model = modelOf(m_host->members);
    // 单选框6 lists only members due within the day or already expired, and the count label follows.
    QCOMPARE(column(model, 1), listed ? QStringList{"甲"} : QStringList{});
    if (listed)
        QCOMPARE(model->cell(0, 6), expiry);
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(),
             QStringLiteral("已到期会员:%1名").arg(listed ? 1 : 0));
}

void TestLists::openRentalTotals()
{
    addMember(*m_shop, {QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1"), QStringLiteral("借书中")});
    addMember(*m_shop, {QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2"), QStringLiteral("借书中")});
    // 甲's open rentals total 12.5 + 30 = ￥42.5 over 2 books. The returned 99 isn't counted, nor is
    // the rental of 甲甲, whose name only contains 甲.
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("12.5"), QStringLiteral("2014-10-8"));
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("99"), QStringLiteral("2014-10-8"), QStringLiteral("已还"));
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("7"), QStringLiteral("2014-10-8"));
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("30"), QStringLiteral("2014-10-9"));
    addRental(*m_shop, QStringLiteral("甲甲"), QStringLiteral("5"), QStringLiteral("2014-10-9"));

    m_host->members->reload();
    ListModel* model = modelOf(m_host->members);
    QCOMPARE(model->cell(1, 1), QStringLiteral("甲"));
    QCOMPARE(model->cell(1, 8), QStringLiteral("￥42.5"));
    QCOMPARE(model->cell(1, 9), QStringLiteral("2本"));
    // 乙 has one open rental of ￥7.
    QCOMPARE(model->cell(0, 8), QStringLiteral("￥7"));
    QCOMPARE(model->cell(0, 9), QStringLiteral("1本"));

    // The listings give the same totals.
    typeText(m_host->get<QLineEdit>(QStringLiteral("会员查找")), QStringLiteral("甲"), true);
    // Searching for 甲 lists one member, with the same ￥42.5 as the full listing.
    QCOMPARE(column(model, 8), QStringList{"￥42.5"});
}

void TestLists::stateFilters()
{
    Member watched{QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1"), QStringLiteral("借书中")};
    // Only 甲 is watched. 丙 has an empty sex field and a watch of "0".
    watched.watch = QStringLiteral("1");
    addMember(*m_shop, watched);
    addMember(*m_shop, {QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2")});
    Member off{QStringLiteral("丙"), QStringLiteral(""), QStringLiteral("3")};
    off.watch = QStringLiteral("0");
    addMember(*m_shop, off);

    // 单选框4 lists the non-borrowing 丙 and 乙 and leaves out the borrowing 甲.
    m_host->click(QStringLiteral("单选框4"));
    QCOMPARE(column(modelOf(m_host->members), 1), (QStringList{"丙", "乙"}));
    QCOMPARE(modelOf(m_host->members)->row(0).icon, -1); // no sex: a row of its own, no icon
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(), QStringLiteral("未借书会员:2名"));
    m_host->click(QStringLiteral("单选框9"));
    QCOMPARE(column(modelOf(m_host->members), 1), QStringList{"甲"});
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(), QStringLiteral("共关注会员:1名"));
    // The radio keeps its state over a full reload.
    m_host->click(QStringLiteral("超级按钮7"));
    QCOMPARE(modelOf(m_host->members)->count(), 3);
    QVERIFY(m_host->get<QRadioButton>(QStringLiteral("单选框9"))->isChecked());
}

void TestLists::memberSearch()
{
    addMember(*m_shop, {QStringLiteral("张13"), QStringLiteral("男"), QStringLiteral("440")});
    addMember(*m_shop, {QStringLiteral("李四"), QStringLiteral("女"), QStringLiteral("1301")});
    addMember(*m_shop, {QStringLiteral("王五"), QStringLiteral("男"), QStringLiteral("1_3")});
    addMember(*m_shop, {QStringLiteral("赵六"), QStringLiteral("男"), QStringLiteral("99135")});

    QLineEdit* find = m_host->get<QLineEdit>(QStringLiteral("会员查找"));
    // "13" matches inside ID numbers 1301 and 99135, and inside the name 张13. The "_" in ID 1_3 is
    // a plain character, not a wildcard, so that member isn't matched.
    typeText(find, QStringLiteral("13"), true);
    QCOMPARE(column(modelOf(m_host->members), 1), (QStringList{"赵六", "李四", "张13"}));
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(), QStringLiteral("共搜索到:3名"));

    typeText(find, QStringLiteral("无此人"), true);
    QCOMPARE(modelOf(m_host->members)->count(), 0);
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(), QStringLiteral("共搜索到:0名"));

    // An empty search lists every member, under the search count label.
    typeText(find, QString(), true);
    QCOMPARE(modelOf(m_host->members)->count(), 4);
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签6"))->text(), QStringLiteral("共搜索到:4名"));
}

void TestLists::memberDoubleClick()
{
    QList<Opened> opened;
    registerFakeEditors(*m_shop, &opened);
    addMember(*m_shop, {QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1")});
    addMember(*m_shop, {QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2")});
    addMember(*m_shop, {QStringLiteral("丙"), QStringLiteral("女"), QStringLiteral("3")});
    // This operator may change books but not members.
    m_shop->addOperator(QStringLiteral("小王"), QStringLiteral("pw"), {QStringLiteral("修改图书")});
    m_shop->loginAs(QStringLiteral("小王"));
    m_host->members->reload();
    ListView* view = m_host->members->listView();

    {
        BoxWatcher boxes;
        // Without the right, even a double-click on empty space brings the critical refusal and
        // opens nothing. The right is checked before the selection.
        doubleClickRow(view, -1);
        QTRY_COMPARE(boxes.texts(), QStringList{"对不起，你没有操作权限，请联系老板！"});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
    }
    QVERIFY(opened.isEmpty());

    m_shop->loginAs(QStringLiteral("老板"));
    // With the right, empty space opens nothing, and row 1 opens the card in 修改 mode on the record
    // the store stands on, 乙's.
    doubleClickRow(view, -1);
    QVERIFY(opened.isEmpty());
    doubleClickRow(view, 1); // 乙
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).window, QStringLiteral("MemberCardWindow"));
    QCOMPARE(opened.at(0).mode, QStringLiteral("修改"));
    QCOMPARE(opened.at(0).record, QStringLiteral("乙"));
}

void TestLists::bookTotalsAndWarnings()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    addBook(*m_shop, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("10"));
    addBook(*m_shop, QStringLiteral("002"), QStringLiteral("B"), QStringLiteral("5"), QStringLiteral("20"));
    addBook(*m_shop, QStringLiteral("003"), QStringLiteral("C"), QStringLiteral("0"), QStringLiteral("30.5"));
    addBook(*m_shop, QStringLiteral("004"), QStringLiteral("D"), QStringLiteral("3"), QStringLiteral(""));

    m_host->books->reload();
    ListModel* model = modelOf(m_host->books);
    // Four books appended, listed newest first.
    QCOMPARE(column(model, 1), (QStringList{"D", "C", "B", "A"}));
    // A's row: the purchase price 8 and the text 此书还未出借 aren't among the nine columns. The price
    // 10 shows as ￥10.
    QCOMPARE(rowCells(model, 3),
             (QStringList{"001", "A", "JX", "2", "小说", "￥10", "A1", "￥0.5", "备注"}));
    QCOMPARE(model->row(0).icon, 1);
    // Stock 2 + 5 + 0 + 3 = 10 books. Prices 10 + 20 + 30.5 + nothing = 60.5, so an empty price
    // adds 0.
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签5"))->text(),
             QStringLiteral("仓库共有图书:10本   总计价格:60.5元"));
    // Only stocks below 3 warn: C with 0 and A with 2. D, at exactly 3, doesn't. The rows come in
    // list order, newest first.
    QCOMPARE(warningRows(), (QStringList{"C|条形码:003|库存数少于3本", "A|条形码:001|库存数少于3本"}));
    QVERIFY(m_host->progress->isHidden());
    QCOMPARE(m_host->loading->text(), QString());
}

void TestLists::bookSearchIsCaseSensitive()
{
    addBook(*m_shop, QStringLiteral("XY-1"), QStringLiteral("abc"), QStringLiteral("2"), QStringLiteral("10"));
    addBook(*m_shop, QStringLiteral("xy-2"), QStringLiteral("红楼梦XY版"), QStringLiteral("5"), QStringLiteral("20"));
    addBook(*m_shop, QStringLiteral("003"), QStringLiteral("xy"), QStringLiteral("0"), QStringLiteral("30.5"));
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    m_host->books->reload();
    closeWarnings();
    const QString totals = m_host->get<QLabel>(QStringLiteral("标签5"))->text();

    {
        BoxWatcher boxes;
        // "XY" matches the barcode XY-1 (book abc) and the name 红楼梦XY版. Neither the barcode xy-2
        // nor the name xy matches, since the search is case-sensitive.
        typeText(m_host->get<QLineEdit>(QStringLiteral("图书查找")), QStringLiteral("XY"), true);
        QTRY_COMPARE(boxes.texts(), QStringList{"共查找到2条记录！"});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Information);
    }
    QCOMPARE(column(modelOf(m_host->books), 1), (QStringList{"红楼梦XY版", "abc"}));
    // A search leaves the totals label as the full listing set it, and raises no warnings.
    QCOMPARE(m_host->get<QLabel>(QStringLiteral("标签5"))->text(), totals);
    QVERIFY(!warnings());

    // A watcher per box: one box can take the address of the one before it.
    BoxWatcher boxes;
    typeText(m_host->get<QLineEdit>(QStringLiteral("图书查找")), QStringLiteral("没有"), true);
    QTRY_COMPARE(boxes.texts(), QStringList{"共查找到0条记录！"});
    QCOMPARE(modelOf(m_host->books)->count(), 0);
}

void TestLists::bookDoubleClick()
{
    QList<Opened> opened;
    registerFakeEditors(*m_shop, &opened);
    addBook(*m_shop, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("10"));
    addBook(*m_shop, QStringLiteral("002"), QStringLiteral("B"), QStringLiteral("5"), QStringLiteral("20"));
    m_shop->addOperator(QStringLiteral("小王"), QStringLiteral("pw"), {QStringLiteral("修改会员")});
    m_shop->loginAs(QStringLiteral("小王"));
    m_host->books->reload();
    ListView* view = m_host->books->listView();
    {
        BoxWatcher boxes;
        doubleClickRow(view, 0);
        QTRY_COMPARE(boxes.texts(), QStringList{"对不起，你没有操作权限，请联系老板！"});
    }
    QVERIFY(opened.isEmpty());

    m_shop->addOperator(QStringLiteral("小李"), QStringLiteral("pw"), {QStringLiteral("修改图书")});
    m_shop->loginAs(QStringLiteral("小李"));
    doubleClickRow(view, 1); // A
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).window, QStringLiteral("BookStockInWindow"));
    QCOMPARE(opened.at(0).mode, QStringLiteral("修改"));
    QCOMPARE(opened.at(0).record, QStringLiteral("A"));
}

void TestLists::rentalLimit_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("500 load") << 500;
    QTest::newRow("501 refused") << 501;
}

void TestLists::rentalLimit()
{
    QFETCH(int, records);
    {
        // The appends are committed as one action, so 501 records don't each make a commit of
        // their own.
        StoreAction action(m_shop->store());
        for (int i = 1; i <= records; ++i)
            addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("10"), QStringLiteral("2014-10-9"),
                      QStringLiteral("已还"), QStringLiteral("书%1").arg(i));
        action.commit();
    }

    BoxWatcher boxes;
    // 超级按钮4 loads the rental list. Up to 500 records load, newest (书500) first.
    m_host->click(QStringLiteral("超级按钮4"));
    ListModel* model = modelOf(m_host->rentals);
    if (records <= 500) {
        QCOMPARE(model->count(), 500);
        QCOMPARE(model->cell(0, 2), QStringLiteral("书500"));
        QCOMPARE(model->cell(499, 2), QStringLiteral("书1"));
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(!findWindow(QStringLiteral("AdvancedQueryWindow")));
    } else {
        // At 501 the list stays empty, a warning box suggests purging returned rentals, and the
        // advanced query window opens.
        QTRY_COMPARE(boxes.texts(),
                     QStringList{"您的租借数据库已经超过500条，建议清理已经归还的数据，提高运行速度！"});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Warning);
        QCOMPARE(model->count(), 0);
        QTRY_VERIFY(findWindow(QStringLiteral("AdvancedQueryWindow")));
        QCOMPARE(findWindow(QStringLiteral("AdvancedQueryWindow"))->windowTitle(), QStringLiteral("高级查询"));
    }
    QVERIFY(m_host->progress->isHidden());
}

void TestLists::overdueWarnings()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    // Against a 5-day alarm, 甲's rental is six days out and overdue, while 乙's is five days out
    // and isn't. 丙's is older but returned.
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("10"), QStringLiteral("2014-10-3"), QStringLiteral("未还"),
              QStringLiteral("书1"), QStringLiteral("11"));
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("10"), QStringLiteral("2014-10-4"), QStringLiteral("未还"),
              QStringLiteral("书2"), QStringLiteral("22"));
    addRental(*m_shop, QStringLiteral("丙"), QStringLiteral("10"), QStringLiteral("2014-9-1"), QStringLiteral("已还"),
              QStringLiteral("书3"), QStringLiteral("33"));

    m_host->rentals->reload();
    ListModel* model = modelOf(m_host->rentals);
    QCOMPARE(column(model, 5), (QStringList{"丙", "乙", "甲"}));
    // An open row: the date and time are joined in one cell, the return column shows 待归还, and both
    // fees are ￥0.
    QCOMPARE(rowCells(model, 2), (QStringList{"未还", "978书1", "书1", "SGYY", "金卡", "甲", "11", "2014-10-3 9:5",
                                              "待归还", "￥0.5", "￥0", "￥0"}));
    // A returned row shows its return time and the last fee, ￥1.5.
    QCOMPARE(rowCells(model, 0).mid(8), (QStringList{"2014-9-1 17:30", "￥0.5", "￥0", "￥1.5"}));
    // The warning gives the renter's ID number and the day count from the alarm, not the actual
    // six days.
    QCOMPARE(warningRows(), QStringList{"甲|证件号:11|超过5天未还"});
}

void TestLists::rentalSearchIsExact()
{
    addRental(*m_shop, QStringLiteral("张三"), QStringLiteral("10"), QStringLiteral("2014-10-1"), QStringLiteral("未还"),
              QStringLiteral("书1"), QStringLiteral("110"));
    addRental(*m_shop, QStringLiteral("张三丰"), QStringLiteral("10"), QStringLiteral("2014-10-2"), QStringLiteral("未还"),
              QStringLiteral("书2"), QStringLiteral("1101"));
    addRental(*m_shop, QStringLiteral("张三"), QStringLiteral("10"), QStringLiteral("2014-10-3"), QStringLiteral("已还"),
              QStringLiteral("书3"), QStringLiteral("110"));

    // The combo picks what the key is matched against, and every match is exact.
    auto* mode = m_host->get<QComboBox>(QStringLiteral("组合框1"));
    QCOMPARE(mode->count(), 5);
    QLineEdit* key = m_host->get<QLineEdit>(QStringLiteral("查询中心"));
    mode->setCurrentIndex(1);
    // Index 1 with 张三 lists both of 张三's rentals and leaves out 张三丰's.
    typeText(key, QStringLiteral("张三"), true);
    QCOMPARE(column(modelOf(m_host->rentals), 2), (QStringList{"书3", "书1"}));
    mode->setCurrentIndex(0);
    // Index 0 with 1101 lists only that renter, not the renter with ID 110.
    typeText(key, QStringLiteral("1101"), true);
    QCOMPARE(column(modelOf(m_host->rentals), 2), QStringList{"书2"});
    mode->setCurrentIndex(4);
    // Index 4 with "书" lists nothing: a part of a name doesn't match.
    typeText(key, QStringLiteral("书"), true);
    QCOMPARE(modelOf(m_host->rentals)->count(), 0);
    mode->setCurrentIndex(2);
    typeText(key, QStringLiteral("978书3"), true);
    QCOMPARE(column(modelOf(m_host->rentals), 2), QStringList{"书3"});
    QVERIFY(!warnings());
}

void TestLists::todaysRentalsBehindOlderOnes()
{
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("10"), QStringLiteral("2014-10-1"), QStringLiteral("已还"),
              QStringLiteral("旧书"));
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("10"), QStringLiteral("2014-10-9"), QStringLiteral("未还"),
              QStringLiteral("今1"));
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("10"), QStringLiteral("2014-10-8"), QStringLiteral("未还"),
              QStringLiteral("昨天"));
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("10"), QStringLiteral("2014-10-9"), QStringLiteral("已还"),
              QStringLiteral("今2"));
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("10"), QStringLiteral("2014-10-09"), QStringLiteral("未还"),
              QStringLiteral("写法不同"));

    // 单选框1 lists rentals dated today, open or returned. A date written 2014-10-09, with a leading
    // zero, doesn't match today's text and isn't listed.
    m_host->click(QStringLiteral("单选框1"));
    QCOMPARE(column(modelOf(m_host->rentals), 2), (QStringList{"今2", "今1"}));
    QVERIFY(m_host->progress->isHidden());
}

void TestLists::rentalRange()
{
    // Each rental's book name is its date text, so the listed names show which dates fell in the
    // range.
    for (const QString& d : {QStringLiteral("2015-2-28"), QStringLiteral("2015-3-1"), QStringLiteral("2015-3-3"),
                             QStringLiteral("2015-3-4")})
        addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("10"), d, QStringLiteral("未还"), d);

    QTest::mouseClick(m_host->get<QLabel>(QStringLiteral("超级链接框1")), Qt::LeftButton);
    QTRY_VERIFY(findWindow(QStringLiteral("AdvancedQueryWindow")));
    QWidget* query = findWindow(QStringLiteral("AdvancedQueryWindow"));
    child<QDateEdit>(query, QStringLiteral("日期框1"))->setDate(QDate(2015, 3, 1));
    child<QDateEdit>(query, QStringLiteral("日期框2"))->setDate(QDate(2015, 3, 3));
    // The range includes both ends. The days before the start and after the end are left out.
    QTest::mouseClick(child<QPushButton>(query, QStringLiteral("超级按钮1")), Qt::LeftButton);
    QCOMPARE(column(modelOf(m_host->rentals), 2), (QStringList{"2015-3-3", "2015-3-1"}));
    QVERIFY(query->isVisible());

    // A second click on the link brings the same window forward.
    QTest::mouseClick(m_host->get<QLabel>(QStringLiteral("超级链接框1")), Qt::LeftButton);
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        open += w->isVisible() && w->objectName() == QStringLiteral("AdvancedQueryWindow");
    QCOMPARE(open, 1);

    // A start after the end lists nothing.
    child<QDateEdit>(query, QStringLiteral("日期框1"))->setDate(QDate(2015, 3, 4));
    child<QDateEdit>(query, QStringLiteral("日期框2"))->setDate(QDate(2015, 3, 1));
    QTest::mouseClick(child<QPushButton>(query, QStringLiteral("超级按钮1")), Qt::LeftButton);
    QCOMPARE(modelOf(m_host->rentals)->count(), 0);
}

void TestLists::purgeReturnedRentals()
{
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("10"), QStringLiteral("2015-3-1"), QStringLiteral("已还"),
              QStringLiteral("还1"));
    addRental(*m_shop, QStringLiteral("甲"), QStringLiteral("10"), QStringLiteral("2015-3-2"), QStringLiteral("已还"),
              QStringLiteral("还2"));
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("10"), QStringLiteral("2015-3-2"), QStringLiteral("未还"),
              QStringLiteral("未还书"));
    addRental(*m_shop, QStringLiteral("乙"), QStringLiteral("10"), QStringLiteral("2015-3-9"), QStringLiteral("已还"),
              QStringLiteral("范围外"));
    m_host->rentals->reload();
    QCOMPARE(modelOf(m_host->rentals)->count(), 4);

    QTest::mouseClick(m_host->get<QLabel>(QStringLiteral("超级链接框1")), Qt::LeftButton);
    QWidget* query = findWindow(QStringLiteral("AdvancedQueryWindow"));
    QVERIFY(query);
    child<QDateEdit>(query, QStringLiteral("日期框1"))->setDate(QDate(2015, 3, 1));
    child<QDateEdit>(query, QStringLiteral("日期框2"))->setDate(QDate(2015, 3, 3));
    QLabel* purge = child<QLabel>(query, QStringLiteral("超级链接框1"));

    auto books = [&] {
        QStringList out;
        for (const QStringList& rec : m_shop->records(QStringLiteral("borrow")))
            out << rec.at(0);
        return out;
    };
    {
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::No});
        QTest::mouseClick(purge, Qt::LeftButton);
        // Answering No keeps all four records in the table and in the list.
        QCOMPARE(boxes.texts(), QStringList{"是否清理已经归还的数据，以减少数据，提供软件速度？"});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Question);
    }
    QCOMPARE(books().size(), 4);
    QCOMPARE(modelOf(m_host->rentals)->count(), 4);

    BoxWatcher boxes;
    // A watcher with no queued answer lets the purge go ahead. Only returned rentals inside the
    // range go: the open one and the returned one outside the range stay. The list is left empty.
    QTest::mouseClick(purge, Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(books(), (QStringList{"未还书", "范围外"}));
    QCOMPARE(modelOf(m_host->rentals)->count(), 0);
}

void TestLists::warningsAccumulateWhileOpen()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    Member low{QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1")};
    low.balance = QStringLiteral("5");
    addMember(*m_shop, low);
    addMember(*m_shop, {QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2")});

    m_host->click(QStringLiteral("超级按钮7"));
    QWidget* first = warnings();
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("警告提醒"));
    // The window's parent is the host window.
    QCOMPARE(first->parentWidget(), &m_host->window);
    m_host->click(QStringLiteral("超级按钮7"));
    // A second reload adds its rows to the warnings window already open, rather than opening a
    // second one, so 甲 appears twice.
    QCOMPARE(warnings(), first);
    QCOMPARE(warningRows(), (QStringList{"甲|卡内余额不足￥10|", "甲|卡内余额不足￥10|"}));

    first->close();
    QTRY_VERIFY(!warnings());
    m_host->click(QStringLiteral("超级按钮7"));
    QVERIFY(warnings());
    // Once closed, the window starts over: one reload gives one row.
    QCOMPARE(warningRows(), QStringList{"甲|卡内余额不足￥10|"});
}

// A reload that finds warnings brings the warnings window to the front as the active window, also
// when it was open behind the main window already.
void TestLists::warningsComeToTheFront()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    Member low{QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1")};
    low.balance = QStringLiteral("5");
    addMember(*m_shop, low);
    for (int round = 0; round < 2; ++round) {
        // Each round starts with the host window focused, so the warnings window has to take the
        // focus from it.
        QVERIFY(focusOn(&m_host->window));
        m_host->click(QStringLiteral("超级按钮7")); // 刷新数据
        QTRY_VERIFY(warnings());
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(warnings()));
        QVERIFY(!m_host->window.isActiveWindow());
    }
    QCOMPARE(warningRows().size(), 2);
}

void TestLists::warningsAfterLoginReload()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    Member a{QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("1")};
    a.balance = QStringLiteral("1");
    addMember(*m_shop, a);
    Member b{QStringLiteral("乙"), QStringLiteral("男"), QStringLiteral("2")};
    b.balance = QStringLiteral("2");
    addMember(*m_shop, b);
    addRental(*m_shop, QStringLiteral("丙"), QStringLiteral("10"), QStringLiteral("2014-9-1"), QStringLiteral("未还"),
              QStringLiteral("书"), QStringLiteral("33"));
    addBook(*m_shop, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("10"));
    addBook(*m_shop, QStringLiteral("002"), QStringLiteral("B"), QStringLiteral("1"), QStringLiteral("10"));

    // The order the timer runs them after a login.
    m_host->members->reload();
    m_host->rentals->reload();
    m_host->books->reload();
    QCOMPARE(warningRows(), (QStringList{"B|条形码:002|库存数少于3本", "A|条形码:001|库存数少于3本",
                                         "丙|证件号:33|超过5天未还", "乙|卡内余额不足￥10|", "甲|卡内余额不足￥10|"}));
}

void TestLists::warningDoubleClickOpensBoth()
{
    QList<Opened> opened;
    registerFakeEditors(*m_shop, &opened);
    m_shop->loginAs(QStringLiteral("老板"));
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    Member m{QStringLiteral("红楼梦"), QStringLiteral("男"), QStringLiteral("1")};
    m.balance = QStringLiteral("1");
    // A member and a book are added before the matching ones, so the editors must find the record
    // by name, not just stand on the first one.
    addMember(*m_shop, {QStringLiteral("先来的"), QStringLiteral("男"), QStringLiteral("0")});
    addMember(*m_shop, m);
    addBook(*m_shop, QStringLiteral("000"), QStringLiteral("西游记"), QStringLiteral("9"), QStringLiteral("10"));
    addBook(*m_shop, QStringLiteral("001"), QStringLiteral("红楼梦"), QStringLiteral("1"), QStringLiteral("10"));
    m_host->members->reload();
    m_host->books->reload();
    // Two warnings: the book 红楼梦's low stock and the member 红楼梦's low balance.
    ListView* list = warnings()->listView();
    QCOMPARE(list->listModel()->count(), 2);

    doubleClickRow(list, -1);
    QVERIFY(opened.isEmpty());

    // One double-click opens both editors in 修改 mode, the card first, each on the record named in
    // the row.
    doubleClickRow(list, 0);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).window, QStringLiteral("MemberCardWindow"));
    QCOMPARE(opened.at(0).mode, QStringLiteral("修改"));
    QCOMPARE(opened.at(0).record, QStringLiteral("红楼梦"));
    QCOMPARE(opened.at(1).window, QStringLiteral("BookStockInWindow"));
    QCOMPARE(opened.at(1).mode, QStringLiteral("修改"));
    QCOMPARE(opened.at(1).record, QStringLiteral("红楼梦"));

    // Without the member right: the refusal, and the book still opens.
    opened.clear();
    m_shop->addOperator(QStringLiteral("小王"), QStringLiteral("pw"), {QStringLiteral("修改图书")});
    // Without the member right, the card is refused with the box, and the book editor still opens
    // after it.
    m_shop->loginAs(QStringLiteral("小王"));
    BoxWatcher boxes;
    doubleClickRow(list, 0);
    QTRY_COMPARE(boxes.texts(), QStringList{"对不起，你没有操作权限，请联系老板！"});
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).window, QStringLiteral("BookStockInWindow"));
}

void TestLists::alarmSettings()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("abc"));
    QWidget* window = openWindow(m_shop->ctx(), QStringLiteral("AlarmSettingsWindow"), false);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("报警设置"));
    auto* balance = child<QLineEdit>(window, QStringLiteral("编辑框1"));
    auto* days = child<QLineEdit>(window, QStringLiteral("编辑框3"));
    auto* stock = child<QLineEdit>(window, QStringLiteral("编辑框4"));
    QCOMPARE(balance->text(), QStringLiteral("10"));
    QCOMPARE(days->text(), QStringLiteral("5"));
    // A stored value that is no number is shown as stored.
    QCOMPARE(stock->text(), QStringLiteral("abc"));

    {
        BoxWatcher boxes;
        // The days box is emptied and the balance changed. Saving is refused as a whole, with a
        // critical box: the balance stays 10 and the window stays open.
        typeText(days, QString());
        typeText(balance, QStringLiteral("20.50"));
        QTest::mouseClick(child<QPushButton>(window, QStringLiteral("按钮2")), Qt::LeftButton);
        QTRY_COMPARE(boxes.texts(), QStringList{"不能为空"});
        QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
    }
    QCOMPARE(m_shop->ctx().settings().cardBalanceAlarmText(), QStringLiteral("10"));
    QVERIFY(window->isVisible());

    BoxWatcher boxes;
    typeText(days, QStringLiteral("7"));
    typeText(stock, QStringLiteral("2"));
    // With every box filled, the save writes all three texts as typed ("20.50" keeps its zero),
    // reports success and closes the window.
    QTest::mouseClick(child<QPushButton>(window, QStringLiteral("按钮2")), Qt::LeftButton);
    QTRY_COMPARE(boxes.texts(), QStringList{"报警设置已成功保存"});
    QCOMPARE(boxes.boxes.last().icon, QMessageBox::Information);
    QTRY_VERIFY(!findWindow(QStringLiteral("AlarmSettingsWindow")));
    const Settings& s = m_shop->ctx().settings();
    QCOMPARE(s.cardBalanceAlarmText(), QStringLiteral("20.50"));
    QCOMPARE(s.overdueDaysAlarmText(), QStringLiteral("7"));
    QCOMPARE(s.stockAlarmText(), QStringLiteral("2"));

    // A new window reads them back.
    window = openWindow(m_shop->ctx(), QStringLiteral("AlarmSettingsWindow"), false);
    QCOMPARE(child<QLineEdit>(window, QStringLiteral("编辑框1"))->text(), QStringLiteral("20.50"));
    QCOMPARE(child<QLineEdit>(window, QStringLiteral("编辑框4"))->text(), QStringLiteral("2"));
}

void TestLists::alarmSettingsWriteFailure()
{
    // No set.ini at all: three empty boxes. A folder in its place makes every write fail.
    QFile::remove(m_shop->ctx().settings().filePath());
    // A folder in the file's place makes the write fail. The save reports 报警设置保存失败： with the
    // reason, and the window stays open.
    QVERIFY(QDir().mkdir(m_shop->ctx().settings().filePath()));
    QWidget* window = openWindow(m_shop->ctx(), QStringLiteral("AlarmSettingsWindow"), false);
    QCOMPARE(child<QLineEdit>(window, QStringLiteral("编辑框1"))->text(), QString());
    QCOMPARE(child<QLineEdit>(window, QStringLiteral("编辑框3"))->text(), QString());
    typeText(child<QLineEdit>(window, QStringLiteral("编辑框1")), QStringLiteral("10"));
    typeText(child<QLineEdit>(window, QStringLiteral("编辑框3")), QStringLiteral("5"));
    typeText(child<QLineEdit>(window, QStringLiteral("编辑框4")), QStringLiteral("3"));

    BoxWatcher boxes;
    QTest::mouseClick(child<QPushButton>(window, QStringLiteral("按钮2")), Qt::LeftButton);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
    QVERIFY(boxes.lastText().startsWith(QStringLiteral("报警设置保存失败：")));
    QVERIFY(findWindow(QStringLiteral("AlarmSettingsWindow")));
}

void TestLists::alarmSettingsRefuseWhatIsNoThreshold_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // Not a number: letters, a negative value, a leading space and an exponent are all refused.
    // Days and stock also refuse 2.5, since they must be whole counts.
    const QStringList notANumber{"abc", "-5", " 5", "1e3"};
    for (const QString& typed : notANumber)
        QTest::addRow("balance '%s'", qPrintable(typed))
            << "编辑框1" << typed << "报警金额必须是不小于0的数字";
    const QStringList notAWholeCount = QStringList(notANumber) << "2.5";
    for (const QString& typed : notAWholeCount) {
        QTest::addRow("days '%s'", qPrintable(typed)) << "编辑框3" << typed << "报警天数必须是不小于0的整数";
        QTest::addRow("stock '%s'", qPrintable(typed))
            << "编辑框4" << typed << "报警库存数必须是不小于0的整数";
    }
    // An empty stock box is refused as empty before any number check.
    QTest::addRow("stock empty") << "编辑框4" << QString() << "不能为空";
}

// A threshold that is typed must be a number of its range: refused by name, the focus back in the box
// with its text selected, set.ini unchanged and the window open.
void TestLists::alarmSettingsRefuseWhatIsNoThreshold()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
    const auto settingsFile = [this] {
        QFile file(m_shop->ctx().settings().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = settingsFile();
    QVERIFY(!before.isEmpty());
    QWidget* window = openWindow(m_shop->ctx(), QStringLiteral("AlarmSettingsWindow"), false);
    // A valid balance is typed first, so only the box under test is wrong.
    typeText(child<QLineEdit>(window, QStringLiteral("编辑框1")), QStringLiteral("20"));
    BoxWatcher boxes;
    typeText(child<QLineEdit>(window, box), typed, true); // Enter in the box
    // Enter in 编辑框4 saves by itself. In the other boxes, the save button is clicked.
    if (box != QStringLiteral("编辑框4"))
        QTest::mouseClick(child<QPushButton>(window, QStringLiteral("按钮2")), Qt::LeftButton);
    QTRY_COMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(boxes.boxes.at(0).icon, QMessageBox::Critical);
    auto* focused = qobject_cast<QLineEdit*>(window->focusWidget());
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), box);
    // The whole typed text is selected, so the clerk can type over it.
    QCOMPARE(focused->selectedText(), typed);
    // The file is byte for byte as before: a refused save writes nothing.
    QCOMPARE(settingsFile(), before);
    QVERIFY(window->isVisible());
}

// A stored threshold that is no number stays as stored when the box is left alone (every reader
// takes it as 0); Enter in the last box saves.
void TestLists::alarmSettingsKeepAStoredTextThatWasNotTyped()
{
    setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("五"), QStringLiteral("3"));
    QWidget* window = openWindow(m_shop->ctx(), QStringLiteral("AlarmSettingsWindow"), false);
    BoxWatcher boxes;
    // Enter in 编辑框4 saves. The days box, never touched, keeps 五 as stored.
    typeText(child<QLineEdit>(window, QStringLiteral("编辑框1")), QStringLiteral("0"));
    typeText(child<QLineEdit>(window, QStringLiteral("编辑框4")), QStringLiteral("0"), true);
    QTRY_COMPARE(boxes.texts(), QStringList{"报警设置已成功保存"});
    QTRY_VERIFY(!findWindow(QStringLiteral("AlarmSettingsWindow")));
    const Settings& s = m_shop->ctx().settings();
    QCOMPARE(s.cardBalanceAlarmText(), QStringLiteral("0"));
    QCOMPARE(s.overdueDaysAlarmText(), QStringLiteral("五"));
    QCOMPARE(s.stockAlarmText(), QStringLiteral("0"));
}

void TestLists::exports_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("members") << "超级按钮2";
    QTest::newRow("books") << "超级按钮3";
    QTest::newRow("rentals") << "超级按钮1";
    QTest::newRow("warnings") << "按钮1";
}

void TestLists::exports()
{
    QFETCH(QString, button);
    QAbstractButton* b = nullptr;
    if (button == QStringLiteral("按钮1")) {
        setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"));
        addBook(*m_shop, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("0"), QStringLiteral("10"));
        m_host->books->reload();
        // The warnings window's export button. The low-stock book's reload opens that window.
        b = child<QPushButton>(warnings(), button);
    } else {
        b = m_host->get<QAbstractButton>(button);
    }
    QVERIFY(b);
    BoxWatcher boxes;
    QTest::mouseClick(b, Qt::LeftButton); // an empty list exports its titles all the same
    // Exactly one file reaches the opener, it has content, and no box was shown.
    QCOMPARE(m_exported.size(), 1);
    QVERIFY(QFileInfo(m_exported.at(0)).size() > 0);
    QVERIFY(boxes.boxes.isEmpty());
}

namespace {

// The texts of an exported workbook: its first sheet and its shared strings.
QString exportedTexts(const QString& file)
{
    QString texts;
    // An exported workbook is a zip archive. unzip -p prints one member's bytes, and these two
    // members hold the cell texts.
    for (const char* member : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QString::fromLatin1(member)});
        // A member that unzip doesn't give within 30 s adds nothing, so a later contains() check
        // fails instead of the test hanging.
        if (unzip.waitForFinished(30000))
            texts += QString::fromUtf8(unzip.readAllStandardOutput());
    }
    return texts;
}

// Removes the record of the table that holds the text in the field, as cancelling a member or a
// book's deletion does.
void removeRecord(Shop& shop, const QString& alias, int field, const QString& text)
{
    RecordStore& s = shop.store();
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    // Fails the test when no record holds the text. The deletion and purge then run in one
    // committed action.
    QVERIFY(s.findNext(field, text));
    StoreAction action(s);
    s.deleteRecord();
    s.purgeDeleted();
    action.commit();
}

qint64 keyOfRecord(Shop& shop, const QString& alias, int field, const QString& text)
{
    RecordStore& s = shop.store();
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    // The current record's key, or −1 when no record holds the text.
    return s.findNext(field, text) ? s.currentKey() : -1;
}

} // namespace

// The newest record is removed while its list stays as loaded, and a new one is added: the new one
// gets a key of its own, and the old row, drawn already, shows as gone and opens nothing, while the
// rows beside it still open their own records.
void TestLists::removedRecordShowsAsGone_data()
{
    QTest::addColumn<bool>("members");
    QTest::newRow("member list") << true;
    QTest::newRow("book list") << false;
}

void TestLists::removedRecordShowsAsGone()
{
    QFETCH(bool, members);
    QList<Opened> opened;
    registerFakeEditors(*m_shop, &opened);
    m_shop->loginAs(QStringLiteral("老板"));
    const QString alias = members ? QStringLiteral("people") : QStringLiteral("book");
    const int nameField = 2;
    const QStringList names{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    for (int i = 0; i < names.size(); ++i) {
        if (members)
            addMember(*m_shop, {names.at(i), QStringLiteral("男"), QString::number(i + 1)});
        else
            addBook(*m_shop, QString::number(i + 1), names.at(i), QStringLiteral("5"), QStringLiteral("10"));
    }
    ListPage* page = members ? m_host->members : m_host->books;
    page->reload();
    closeWarnings();
    ListModel* model = modelOf(page);
    QCOMPARE(column(model, 1), (QStringList{"丙", "乙", "甲"}));
    // Row 0 is the newest record, 丙, and the row's key is the record's key.
    const qint64 removed = model->keyOf(0);
    QCOMPARE(removed, keyOfRecord(*m_shop, alias, nameField, QStringLiteral("丙")));

    removeRecord(*m_shop, alias, nameField, QStringLiteral("丙"));
    if (members)
        addMember(*m_shop, {QStringLiteral("丁"), QStringLiteral("女"), QStringLiteral("4")});
    else
        addBook(*m_shop, QStringLiteral("4"), QStringLiteral("丁"), QStringLiteral("5"),
                QStringLiteral("10"));
    // The record added after the removal gets a key above the removed one, so keys aren't reused,
    // and the old row can't take the new record for its own.
    QVERIFY(keyOfRecord(*m_shop, alias, nameField, QStringLiteral("丁")) > removed);

    // the window coming back to the front has the rows drawn again
    QSignalSpy redrawn(model, &QAbstractItemModel::dataChanged);
    // recheck signals dataChanged once when the records changed, and not at all the second time,
    // when nothing has changed since.
    model->recheck();
    QCOMPARE(redrawn.size(), 1);
    model->recheck();
    QCOMPARE(redrawn.size(), 1);

    QCOMPARE(model->count(), 3);
    // The gone row keeps its place: 已删除 in the first cell and every other cell empty. The count
    // stays 3.
    QCOMPARE(rowCells(model, 0).first(), QStringLiteral("已删除"));
    QCOMPARE(rowCells(model, 0).mid(1).join(QString()), QString());
    QCOMPARE(model->cell(1, 1), QStringLiteral("乙"));
    ListView* view = page->listView();
    // Double-clicking the gone row opens nothing. Row 1 still opens 乙.
    doubleClickRow(view, 0);
    QVERIFY(opened.isEmpty());
    doubleClickRow(view, 1);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).record, QStringLiteral("乙"));

    page->reload(); // a new listing shows what there is now
    closeWarnings();
    // After a reload, 丁 is the newest row and 丙 is gone.
    QCOMPARE(column(model, 1), (QStringList{"丁", "乙", "甲"}));
}

// A list longer than the rows it keeps formatted shows every record as it was when the list was
// loaded, whether its row was drawn before the change or is drawn only after it, and however often
// it is drawn again; a record removed since shows as gone. The export writes the same rows.
void TestLists::longListShowsRecordsAsLoaded()
{
    // appendRecord is called straight on the store in one action, so 5000 records need no 5000
    // commits.
    constexpr int total = 5000; // more than the 4096 formatted rows a list keeps
    {
        RecordStore& s = m_shop->store();
        s.selectTable(QStringLiteral("people"));
        s.openTable(QStringLiteral("people.bbr"));
        StoreAction action(s);
        for (int i = 0; i < total; ++i)
            s.appendRecord({QStringLiteral("未借书"), QStringLiteral("会员%1").arg(i), QStringLiteral("男"),
                            QString::number(100000 + i), QString(), QStringLiteral("金卡"),
                            QStringLiteral("100"), QStringLiteral("50"), QStringLiteral("365"),
                            QStringLiteral("5"), QStringLiteral("500"), QStringLiteral("2014年10月1日"),
                            QString(), QStringLiteral("1"), QStringLiteral("1"), QString()});
        action.commit();
    }
    m_host->members->reload();
    closeWarnings();
    ListModel* model = modelOf(m_host->members);
    QCOMPARE(model->count(), total);
    // Newest first: row 0 holds 会员4999 and row 4999 holds 会员0.
    const auto nameAt = [&](int row) { return QStringLiteral("会员%1").arg(total - 1 - row); };
    QCOMPARE(model->cell(0, 1), nameAt(0)); // drawn
    QCOMPARE(model->cell(1, 1), nameAt(1));

    // row 0 drawn and changed, row 1 drawn and removed, row 2500 and the last row never drawn
    // before: one changed, one removed
    const auto rename = [&](int row) {
        RecordStore& s = m_shop->store();
        s.selectTable(QStringLiteral("people"));
        s.goFirst();
        QVERIFY(s.findNext(2, nameAt(row)));
        StoreAction action(s);
        // Changes the name (field 2) and the balance (field 7) to 1. The list must go on showing
        // both as loaded.
        s.modifyRecord({{2, QStringLiteral("改名%1").arg(row)}, {7, QStringLiteral("1")}});
        action.commit();
    };
    // Row 0 was drawn before its change, while the last row is drawn only after. Row 1 was drawn
    // before its removal, while row 2500 is drawn only after.
    rename(0);
    rename(total - 1);
    removeRecord(*m_shop, QStringLiteral("people"), 2, nameAt(1));
    removeRecord(*m_shop, QStringLiteral("people"), 2, nameAt(2500));

    const auto expectedName = [&](int row) { return row == 1 || row == 2500 ? QString() : nameAt(row); };
    // 5000 rows exceed the 4096 formatted rows, so a walk over all of them lets the first rows go.
    // The second round formats them again and must get the same texts.
    for (int round = 0; round < 2; ++round) { // the second round draws rows the first one let go
        for (int row = 0; row < total; ++row) {
            if (model->cell(row, 1) != expectedName(row))
                QFAIL(qPrintable(
                    QStringLiteral("round %1, row %2: %3").arg(round).arg(row).arg(model->cell(row, 1))));
        }
    }
    QCOMPARE(model->cell(1, 0), QStringLiteral("已删除"));
    QCOMPARE(model->cell(2500, 0), QStringLiteral("已删除"));
    // Row 0's balance still equals row 2's untouched 100, not the 1 it was changed to.
    QCOMPARE(model->cell(0, 7), model->cell(2, 7)); // the balance as loaded too

    QTest::mouseClick(m_host->get<QAbstractButton>(QStringLiteral("超级按钮2")), Qt::LeftButton);
    QCOMPARE(m_exported.size(), 1);
    const QString texts = exportedTexts(m_exported.at(0));
    QVERIFY(texts.contains(nameAt(0)));
    QVERIFY(texts.contains(nameAt(total - 1)));
    // The export has no renamed text. The removed row's name is never followed by "<", so it is no
    // whole cell, while 已删除 is there.
    QVERIFY(!texts.contains(QStringLiteral("改名")));
    QVERIFY(!texts.contains(nameAt(1) + QLatin1Char('<')));
    QVERIFY(texts.contains(QStringLiteral("已删除")));
}

QTEST_MAIN(TestLists)
#include "test_lists.moc"
