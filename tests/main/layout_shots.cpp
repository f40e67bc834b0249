// Pictures of the windows a clerk meets in the first hour, on a generated demo shop: the main
// window's three lists, the warnings, the query window, the counter windows with a member looked
// up. Not part of the test run; run it by hand to look at the layout:
//   QT_QPA_PLATFORM=offscreen tests/main/layout_shots [OUT_DIR] [FONT_FAMILY [POINT_SIZE]]
// OUT_DIR defaults to /tmp/shots.
#include "generator/core/ShopGenerator.h"
#include "main/AdvancedQueryWindow.h"
#include "main/ListPages.h"
#include "main/MainWindow.h"
#include "main/RentalListPage.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace tw;
using namespace tw::test;

namespace {

// Folder the pictures go to, set once in main from the first argument before any save; every
// picture's path is built on it.
QString g_out;

// Raises the window and waits 50 ms so it is painted on top, then grabs it into NAME.png under
// g_out. A null window or an unwritable file is reported on stderr and skipped, so one failure
// does not stop the rest of the run.
void save(QWidget* window, const QString& name)
{
    if (!window) {
        std::fprintf(stderr, "no window for %s\n", qPrintable(name));
        return;
    }
    window->raise();
    QTest::qWait(50);
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s %dx%d\n", qPrintable(path), window->width(), window->height());
}

// Reads fields 1 to FIELDS of each record of ALIAS, in order from the first record. The store is
// left on that table. Fields are 1-based here but 0-based in each list: field 15 of "borrow" is
// at(14).
QList<QStringList> records(AppContext& ctx, const QString& alias, int fields)
{
    RecordStore& s = ctx.store();
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    QList<QStringList> out;
    const int n = s.recordCount();
    for (int i = 0; i < n; ++i) {
        QStringList record;
        for (int f = 1; f <= fields; ++f)
            record << s.readField(f);
        out << record;
        s.skip();
    }
    return out;
}

// Opens the window and looks the member up by ID number; the window is returned when it still
// shows the member.
QWidget* openWithMember(AppContext& ctx, const QString& className, const QString& id)
{
    QWidget* window = openWindow(ctx, className, false);
    if (!window)
        return nullptr;
    // A window that never shows on screen is treated like one that did not open.
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    typeText(window->findChild<QLineEdit*>(QStringLiteral("会员查找")), id, true);
    QTest::qWait(100);
    // The window is looked up again by class name after the wait, rather than reusing the pointer.
    // An empty name field means no member was found, so the window is closed and the caller can
    // try another ID.
    QWidget* still = findWindow(className);
    auto* name = still ? still->findChild<QLineEdit*>(QStringLiteral("姓名")) : nullptr;
    if (!name || name->text().isEmpty()) {
        if (still)
            still->close();
        return nullptr;
    }
    return still;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // With no arguments, pictures go to /tmp/shots and the application's default font is kept; a
    // point size is applied only when a family is given too.
    g_out = args.value(1, QStringLiteral("/tmp/shots"));
    if (args.size() > 2) {
        QFont font(args.at(2));
        if (args.size() > 3)
            font.setPointSizeF(args.at(3).toDouble());
        QApplication::setFont(font);
    }
    // mkpath's result is not checked; save reports each file it cannot write.
    QDir().mkpath(g_out);
    std::printf("font %s %g pt\n", qPrintable(QApplication::font().family()),
                QApplication::font().pointSizeF());

    QTemporaryDir dir;
    // One fixed time is used both for the generated shop and for the context's clock, so the dates
    // shown agree.
    const QDateTime now(QDate(2015, 3, 9), QTime(10, 0));
    ShopSize size;
    // A non-empty string from generateShop is an error message, and the run stops with exit code
    // 1.
    QString error = generateShop(dir.path(), QStringLiteral("pw"), size, now);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    AppContext ctx(dir.path(), std::make_shared<FixedClock>(now));
    WindowRegistry registry(ctx);
    registerOperatorWindows(registry);
    registerCatalogueWindows(registry);
    registerMemberWindows(registry);
    registerDeskWindows(registry);
    registerSalesWindows(registry);
    registerMainWindows(registry);

    // A book with a remark of two lines, on top of the warehouse list.
    {
        // This book is appended before the main window loads its lists, so it appears in the
        // warehouse list. Its 11 fields include a remark with a line break, which shows how
        // two-line cells are drawn.
        RecordStore& s = ctx.store();
        s.selectTable(QStringLiteral("book"));
        s.openTable(QStringLiteral("book.bbr"));
        s.goFirst();
        s.appendRecord({QStringLiteral("9787020002207"), QStringLiteral("红楼梦"), QStringLiteral("HLM"),
                        QStringLiteral("5"), QStringLiteral("小说"), QStringLiteral("30"),
                        QStringLiteral("45"), QStringLiteral("A-01"),
                        QStringLiteral("精装本\n第二册封面有折痕"), QString(), QStringLiteral("1")});
    }

    BoxWatcher watcher;
    // The login window is photographed before the password is typed. "pw" is the password the shop
    // was generated with, so startUp below can log in.
    watcher.onWindow(QStringLiteral("LoginWindow"), [](QWidget* login) {
        save(login, QStringLiteral("login"));
        typeText(login->findChild<QLineEdit*>(QStringLiteral("编辑框1")), QStringLiteral("pw"), true);
    });

    auto* main = new MainWindow(ctx);
    main->show();
    if (!QTest::qWaitForWindowExposed(main))
        return 1;
    // The spy is created before startUp so the listsLoaded signal emitted during start-up is not
    // missed. The wait's result is ignored, and the pictures are taken anyway.
    QSignalSpy loaded(main, &MainWindow::listsLoaded);
    if (!main->startUp()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    loaded.wait(5000);
    auto* tabs = main->findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    const char* tabNames[] = {"main-members", "main-rentals", "main-books"};
    // Tab index i matches tabNames[i].
    for (int i = 0; i < 3; ++i) {
        tabs->setCurrentIndex(i);
        save(main, QString::fromLatin1(tabNames[i]));
    }
    save(findWindow(QStringLiteral("WarningsWindow")), QStringLiteral("warnings"));
    // Maximising and then resizing to 700x420 shows the books list at a small size. showNormal and
    // setGeometry afterwards restore a normal window for the later pictures.
    main->showMaximized();
    QTest::qWait(100);
    main->resize(700, 420);
    QTest::qWait(100);
    tabs->setCurrentIndex(2);
    save(main, QStringLiteral("main-books-small"));
    main->showNormal();
    main->setGeometry(50, 50, 1143, 679);

    if (auto* page = main->findChild<RentalListPage*>())
        save(page->openAdvancedQuery(), QStringLiteral("query-center"));

    // A member with books out, and one whose card is good for renting.
    QString borrowerId;
    // The last unreturned rental wins. Its member ID is read from field 10. If there is none,
    // borrowerId stays empty, the lookup finds no member and the return picture is skipped.
    for (const QStringList& r : records(ctx, QStringLiteral("borrow"), 15)) {
        if (r.at(14) == QStringLiteral("未还"))
            borrowerId = r.at(9);
    }
    const QList<QStringList> people = records(ctx, QStringLiteral("people"), 16);

    QWidget* rent = nullptr;
    // Members are tried in order until one's ID (field 4) leaves the rent window showing a name.
    for (const QStringList& p : people) {
        if ((rent = openWithMember(ctx, QStringLiteral("RentBooksWindow"), p.at(3))))
            break;
    }
    if (rent) {
        typeText(rent->findChild<QLineEdit*>(QStringLiteral("图书查找")), QStringLiteral("9787020002207"),
                 true);
        save(rent, QStringLiteral("rent"));
        rent->close();
    }
    if (QWidget* back = openWithMember(ctx, QStringLiteral("ReturnBooksWindow"), borrowerId)) {
        save(back, QStringLiteral("return"));
        back->close();
    }
    if (QWidget* sales = openWithMember(ctx, QStringLiteral("InStoreSalesWindow"), people.first().at(3))) {
        typeText(sales->findChild<QLineEdit*>(QStringLiteral("图书查找")), QStringLiteral("9787020002207"),
                 true);
        save(sales, QStringLiteral("sales"));
        sales->close();
    }
    if (QWidget* topUp = openWithMember(ctx, QStringLiteral("TopUpWindow"), people.first().at(3))) {
        save(topUp, QStringLiteral("top-up"));
        topUp->close();
    }

    // The mode is set on the context before each card window is opened; add mode first, then edit
    // mode.
    ctx.memberCardMode = modeAdd();
    if (QWidget* card = openWindow(ctx, QStringLiteral("MemberCardWindow"), false)) {
        save(card, QStringLiteral("card-issue"));
        card->close();
    }
    {
        // findNext on field 4 moves the people table to the borrower's record, so the edit-mode
        // card window opens on that member.
        RecordStore& s = ctx.store();
        s.selectTable(QStringLiteral("people"));
        s.openTable(QStringLiteral("people.bbr"));
        s.goFirst();
        s.findNext(4, borrowerId);
        ctx.memberCardMode = modeEdit();
        if (QWidget* card = openWindow(ctx, QStringLiteral("MemberCardWindow"), false)) {
            save(card, QStringLiteral("card-edit"));
            card->close();
        }
    }
    ctx.bookStockInMode = modeAdd();
    if (QWidget* stockIn = openWindow(ctx, QStringLiteral("BookStockInWindow"), false)) {
        save(stockIn, QStringLiteral("stock-in"));
        stockIn->close();
    }
    // The alarm settings with the button that opens the receipt settings.
    for (const auto& [className, shot] : {std::pair{"AlarmSettingsWindow", "alarm-settings"},
                                          std::pair{"ReceiptSettingsWindow", "receipt-settings"}}) {
        if (QWidget* w = openWindow(ctx, QString::fromLatin1(className), false)) {
            save(w, QString::fromLatin1(shot));
            w->close();
        }
    }
    // Prints the text of every message box the watcher saw during the run.
    for (const SeenBox& box : watcher.boxes)
        std::printf("box: %s\n", qPrintable(box.text));
    // The program-end callback is replaced by one that ignores its code before all windows are
    // closed and the main window is deleted.
    main->setProgramEnd([](int) {});
    closeAllWindows();
    delete main;
    return 0;
}
