// BackupWindow and the restore, driven as the shop's staff would: buttons, questions answered,
// a folder picked.
#include "FolderFiles.h"
#include "ReadOnlyFolder.h"
#include "maintenance/Restore.h"
#include "maintenance/core/AutoBackup.h"
#include "maintenance/core/TableCopy.h"
#include "operators/core/AuditLog.h"
#include "platform/Platform.h"
#include "platform/WindowRegistry.h"
#include "store/Tables.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

// Reads every table file named by allTables() from dir into a map keyed by file name. Two
// snapshots compare equal only when each table file is byte for byte the same, so a test takes one
// before an action that must change nothing and compares it with one taken after.
QHash<QString, QByteArray> snapshot(const QString& dir)
{
    QHash<QString, QByteArray> files;
    for (const TableLayout& t : allTables())
        files[t.fileName()] = readAll(QDir(dir).filePath(t.fileName()));
    return files;
}

// One expected message box: its exact text, or a prefix when the text ends in '*', plus its icon.
// compareBoxes works out the expected title from the icon.
struct Box
{
    QString text;
    QMessageBox::Icon icon;
};

// Checks that the watcher saw exactly the expected boxes, in the same order, each with its text,
// its icon and the title that belongs to that icon. A trailing '*' in the expected text turns the
// text check into a prefix match, for messages that go on to list files or reasons.
void compareBoxes(const BoxWatcher& watcher, const QList<Box>& expected)
{
    // The counts are compared first. A failing QCOMPARE returns at once, so the indexing of
    // watcher.boxes below never runs past its end.
    QCOMPARE(watcher.texts().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // chopped(1) drops the '*'. An expected text such as "…：\n*" therefore requires the shown
        // text to start with everything up to and including the newline.
        if (expected[i].text.endsWith(QLatin1Char('*')))
            QVERIFY2(watcher.boxes[i].text.startsWith(expected[i].text.chopped(1)),
                     qPrintable(watcher.boxes[i].text));
        else
            QCOMPARE(watcher.boxes[i].text, expected[i].text);
        QCOMPARE(watcher.boxes[i].icon, expected[i].icon);
        // The title follows the icon: Critical gives 错误, Warning gives 警告 and Question gives 请确认.
        // Any other icon, Information included, gives 提示. backupQuestion, for example, must carry
        // the title 请确认.
        const QString kindTitle = expected[i].icon == QMessageBox::Critical  ? QStringLiteral("错误")
                                  : expected[i].icon == QMessageBox::Warning ? QStringLiteral("警告")
                                  : expected[i].icon == QMessageBox::Question ? QStringLiteral("请确认")
                                                                              : QStringLiteral("提示");
        QCOMPARE(watcher.boxes[i].title, kindTitle);
    }
}

// The restore asks restoreQuestion1 before its folder dialog and restoreQuestion2 only after a
// folder is chosen. restoreCancelledChangesNothing checks this order by counting the boxes and the
// chooser calls.
const Box backupQuestion{QStringLiteral("是否将Tarnwick数据库备份到此目录？"), QMessageBox::Question};
const Box restoreQuestion1{QStringLiteral("是否真的要导入数据库,恢复上次备份的数据？"),
                           QMessageBox::Question};
const Box restoreQuestion2{QStringLiteral("是否真的要导入数据库？"), QMessageBox::Question};

} // namespace

// Each private slot is one QtTest case, and cleanup runs after every one of them. A slot ending in
// _data feeds its rows to the slot of the same name without that ending.
class TestWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void backupWindowShowsItsControls();
    void backupGoesToTheChosenPlace();
    void backupAnsweredNoChangesNothing();
    void backupOntoReadOnlyPlaceNamesTheFiles();
    void cancelClosesTheWindow();
    void restoreCancelledChangesNothing_data();
    void restoreCancelledChangesNothing();
    void restoreFromFolderWithSomeFiles();
    void restoreOfBadFiles_data();
    void restoreOfBadFiles();
    void restoreFromFolderWithoutTables();
    void restoreOfADamagedAutomaticCopy();
    void restoreOfAPackedAutomaticCopy();
    void restoreDialogOpensInTheBackupFolder();

private:
    QWidget* openBackupWindow(Shop& shop, const QList<BackupPlace>& places);
};

// Tests install folder choosers that capture their locals by reference, so the chooser is cleared
// before the next test starts. Closing every window keeps findWindow in the next test from seeing
// a window left open here.
void TestWindows::cleanup()
{
    setRestoreFolderChooser({});
    closeAllWindows();
}

// Opens BackupWindow without blocking and replaces the places offered by its drive box 驱动器框1 with
// the given ones, so a backup writes only into the test's folders. Returns nullptr when either the
// window or the drive box is missing, and every caller QVERIFYs the result.
QWidget* TestWindows::openBackupWindow(Shop& shop, const QList<BackupPlace>& places)
{
    // The window is opened by name through the registry, so the maintenance windows are registered
    // first. cancelClosesTheWindow registers them again on the same shop before a second opening.
    registerMaintenanceWindows(shop.registry());
    QWidget* window = openWindow(shop.ctx(), QStringLiteral("BackupWindow"), false);
    if (!window)
        return nullptr;
    auto* drives = child<DriveBox>(window, QStringLiteral("驱动器框1"));
    if (!drives)
        return nullptr;
    drives->setPlaces(places);
    return window;
}

// Opens the window without replacing its places, so the drive box shows the places the window
// offers by itself.
void TestWindows::backupWindowShowsItsControls()
{
    Shop shop;
    registerMaintenanceWindows(shop.registry());
    QWidget* window = openWindow(shop.ctx(), QStringLiteral("BackupWindow"), false);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("备份数据库"));
    QStringList labels;
    for (QLabel* l : window->findChildren<QLabel*>())
        labels << l->text();
    // Each of the four texts must be the text of some label. QVERIFY2 prints the text that is
    // missing.
    for (const char* text :
         {"欢迎使用Tarnwick数据库备份系统", "1.系统重装时,重新安装软件,导入备份数据库,即可恢复以前业务数据!",
          "2.电脑具有不确定性,如电脑硬件损坏,更换电脑时导入备份数据库,即可恢复以前业务数据!",
          "选择要存放数据库的目录"})
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    QCOMPARE(child<QPushButton>(window, QStringLiteral("按钮1"))->text(), QStringLiteral("备份"));
    QCOMPARE(child<QPushButton>(window, QStringLiteral("按钮2"))->text(), QStringLiteral("取消"));
    // The home folder is the first place offered.
    auto* drives = child<DriveBox>(window, QStringLiteral("驱动器框1"));
    QVERIFY(drives);
    // At least one place is offered, and the one chosen at first is the home folder.
    // restoreDialogOpensInTheBackupFolder relies on that place.
    QVERIFY(drives->count() >= 1);
    QCOMPARE(drives->chosenRoot(), QDir::homePath());
}

// Two places are offered and the second one is picked. No answer is queued, and the test expects
// the question to count as Yes, so the backup runs, reports success and closes the window.
void TestWindows::backupGoesToTheChosenPlace()
{
    Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("张三")});
    QTemporaryDir first;
    QTemporaryDir second;
    QWidget* window = openBackupWindow(
        shop, {{QStringLiteral("主文件夹"), first.path()}, {QStringLiteral("U盘 (sdb1)"), second.path()}});
    QVERIFY(window);
    child<DriveBox>(window, QStringLiteral("驱动器框1"))->setCurrentIndex(1);
    // The table is open before the click, so the check after the click shows that the backup
    // closed it.
    QVERIFY(shop.store().isOpen(QStringLiteral("people")));

    BoxWatcher watcher;
    child<QPushButton>(window, QStringLiteral("按钮1"))->click();
    compareBoxes(watcher,
                 {backupQuestion, {QStringLiteral("Tarnwick数据库备份成功！"), QMessageBox::Information}});
    // QTRY_VERIFY polls, because the window may be gone only after events have been processed.
    QTRY_VERIFY(!findWindow(QStringLiteral("BackupWindow")));

    const QString folder = backupFolderPath(second.path());
    // The success message names the folder it wrote, so the copy can be found again.
    QCOMPARE(watcher.boxes.last().detail, QStringLiteral("备份在：") + QDir::toNativeSeparators(folder));
    // Hidden files are listed too, and both lists are sorted. The folder must therefore hold
    // exactly the files of backupFileOrder, no more and no fewer, whatever order the listing comes
    // in.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    QStringList expected = backupFileOrder();
    expected.sort();
    QCOMPARE(names, expected);
    // The first place was offered but not chosen, so no backup folder may exist there.
    QVERIFY(!QFileInfo::exists(backupFolderPath(first.path())));
    // The tables were closed for the copy; work goes on at once.
    QVERIFY(!shop.store().isOpen(QStringLiteral("people")));
    QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("people.bbr"))),
             readAll(QDir(shop.dir()).filePath(QStringLiteral("people.bbr"))));
    // Right after the backup a second record can be appended, and both records are read back.
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("李四")});
    QCOMPARE(shop.records(QStringLiteral("people")).size(), 2);

    // The same place again: the backup is replaced.
    window = openBackupWindow(shop, {{QStringLiteral("U盘 (sdb1)"), second.path()}});
    watcher.clear();
    child<QPushButton>(window, QStringLiteral("按钮1"))->click();
    QCOMPARE(watcher.lastText(), QStringLiteral("Tarnwick数据库备份成功！"));
    QCOMPARE(readAll(QDir(folder).filePath(QStringLiteral("people.bbr"))),
             readAll(QDir(shop.dir()).filePath(QStringLiteral("people.bbr"))));
}

// Answering No to the backup question must leave the window open, create no backup folder and
// leave the table open.
void TestWindows::backupAnsweredNoChangesNothing()
{
    Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("张三")});
    QTemporaryDir place;
    QWidget* window = openBackupWindow(shop, {{QStringLiteral("主文件夹"), place.path()}});
    QVERIFY(window);
    BoxWatcher watcher;
    watcher.queueAnswers({QMessageBox::No});
    child<QPushButton>(window, QStringLiteral("按钮1"))->click();
    compareBoxes(watcher, {backupQuestion});
    QVERIFY(findWindow(QStringLiteral("BackupWindow")));
    QVERIFY(!QFileInfo::exists(backupFolderPath(place.path())));
    QVERIFY(shop.store().isOpen(QStringLiteral("people")));
}

// The place is made read-only only around the click. works() must hold, or the backup could
// succeed and the checks of the error message would not apply.
void TestWindows::backupOntoReadOnlyPlaceNamesTheFiles()
{
    Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("张三")});
    const auto before = snapshot(shop.dir());
    QTemporaryDir place;
    QWidget* window = openBackupWindow(shop, {{QStringLiteral("只读盘"), place.path()}});
    QVERIFY(window);
    BoxWatcher watcher;
    {
        ReadOnlyFolder readOnly(place.path());
        QVERIFY(readOnly.works());
        child<QPushButton>(window, QStringLiteral("按钮1"))->click();
    }
    // The Critical message starts with its fixed sentence and a newline, then names the files. The
    // loop below checks each named file.
    compareBoxes(watcher, {backupQuestion,
                           {QStringLiteral("Tarnwick数据库备份没有完成，以下文件没有备份：\n*"),
                            QMessageBox::Critical}});
    const QString text = watcher.lastText();
    // Every file of backupFileOrder must be listed with the reason that its folder could not be
    // created, and the message must also name the missing write permission.
    for (const QString& name : backupFileOrder())
        QVERIFY2(text.contains(name + QStringLiteral("：无法创建文件夹")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("没有写入权限")));
    // yanse is not among the files the backup copies, so it must not be reported as a failure.
    QVERIFY(!text.contains(QStringLiteral("yanse")));
    // Nothing reported as done, the window stays for another place, the data are whole.
    QVERIFY(findWindow(QStringLiteral("BackupWindow")));
    // A failed backup leaves every table file and the record count as they were.
    QCOMPARE(snapshot(shop.dir()), before);
    QCOMPARE(shop.records(QStringLiteral("people")).size(), 1);
}

void TestWindows::cancelClosesTheWindow()
{
    Shop shop;
    QTemporaryDir place;
    QWidget* window = openBackupWindow(shop, {{QStringLiteral("主文件夹"), place.path()}});
    QVERIFY(window);
    BoxWatcher watcher;
    // 按钮2 closes the window without any message box and writes nothing at the place.
    child<QPushButton>(window, QStringLiteral("按钮2"))->click();
    QTRY_VERIFY(!findWindow(QStringLiteral("BackupWindow")));
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(!QFileInfo::exists(backupFolderPath(place.path())));

    // Opened modally, as from the toolbar, it returns when closed.
    registerMaintenanceWindows(shop.registry());
    // The hook clicks 按钮2 as soon as the window appears, so the modal opening comes back. Opened
    // modally, openWindow returns nullptr once the window has closed.
    watcher.onWindow(QStringLiteral("BackupWindow"),
                     [](QWidget* w) { child<QPushButton>(w, QStringLiteral("按钮2"))->click(); });
    QCOMPARE(openWindow(shop.ctx(), QStringLiteral("BackupWindow"), true), nullptr);
}

// Three ways to stop a restore. `boxes` is how many questions appear before it stops, and
// folderChosen says whether the chooser returns the backup folder. After No at the first question
// the chooser is never called. With no answers queued, the first question counts as Yes and the
// empty folder stops the restore after one box. Yes followed by No shows both questions.
void TestWindows::restoreCancelledChangesNothing_data()
{
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<bool>("folderChosen");
    QTest::addColumn<int>("boxes");
    QTest::newRow("No at the first question")
        << QList<QMessageBox::StandardButton>{QMessageBox::No} << true << 1;
    QTest::newRow("folder dialog cancelled") << QList<QMessageBox::StandardButton>{} << false << 1;
    QTest::newRow("No at the second question")
        << QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No} << true << 2;
}

// Stopping at any of the three points must leave every table file, the open tables and the record
// count as they were.
void TestWindows::restoreCancelledChangesNothing()
{
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(bool, folderChosen);
    QFETCH(int, boxes);

    Shop shop;
    // The tables are closed before backupTables copies their files. The backup is taken before 张三
    // is added, so any restore would show up as a lost record and a changed people.bbr.
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("张三")});
    const auto before = snapshot(shop.dir());

    int dialogs = 0;
    // Counts the dialog openings. It returns either the backup folder or an empty string, and the
    // empty string cancels the dialog.
    setRestoreFolderChooser([&](QWidget*, const QString&, const QString&) {
        ++dialogs;
        return folderChosen ? folder : QString();
    });
    BoxWatcher watcher;
    watcher.queueAnswers(answers);
    QCOMPARE(RestoreDatabase(nullptr, shop.ctx()), false);
    QList<Box> expected{restoreQuestion1, restoreQuestion2};
    compareBoxes(watcher, expected.mid(0, boxes));
    // The dialog opens only when the first answer is Yes. value(0, Yes) gives Yes for an empty
    // list, so the folder-dialog row expects one call and the row answering No expects none.
    QCOMPARE(dialogs, answers.value(0, QMessageBox::Yes) == QMessageBox::Yes ? 1 : 0);
    QCOMPARE(snapshot(shop.dir()), before);
    QVERIFY(shop.store().isOpen(QStringLiteral("people")));
    QCOMPARE(shop.records(QStringLiteral("people")).size(), 1);
}

// The backup keeps only people.bbr and zujin.bbr. The restore must take those two files, keep the
// current file of every other table, and log what it did.
void TestWindows::restoreFromFolderWithSomeFiles()
{
    Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("备份里的会员")});
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
    // Removes every backed-up file except the two that are kept. QVERIFY fails the test if a
    // listed file was not there.
    for (const QString& name : backupFileOrder()) {
        if (name != QLatin1String("people.bbr") && name != QLatin1String("zujin.bbr"))
            QVERIFY(QFile::remove(QDir(folder).filePath(name)));
    }
    // The later records make the live people.bbr and book.bbr differ from the backup, so the
    // comparison below shows which files were replaced.
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("后来的会员")});
    shop.append(QStringLiteral("book"), {QStringLiteral("后来的书")});
    const auto before = snapshot(shop.dir());

    QString prompt;
    setRestoreFolderChooser([&](QWidget*, const QString& p, const QString&) {
        prompt = p;
        return folder;
    });
    // The operator logged in here is the one the audit entry must name.
    shop.loginAs(QStringLiteral("店员甲"));
    BoxWatcher watcher;
    QCOMPARE(RestoreDatabase(nullptr, shop.ctx()), true);
    QCOMPARE(prompt, QStringLiteral("请选择要导入的数据库的文件夹"));
    compareBoxes(watcher, {restoreQuestion1,
                           restoreQuestion2,
                           {QStringLiteral("数据库导入成功,请重新启动软件！"), QMessageBox::Information}});
    // The second question names the backup and the tables that keep their current files.
    QCOMPARE(watcher.boxes[1].detail,
             QStringLiteral("要导入的备份：") + QDir::toNativeSeparators(folder) +
                 QStringLiteral(
                     "\n备份中没有以下数据表，保留当前的文件：book.bbr、borrow.bbr、sell.bbr、system.bbr、"
                     "leixing.bbr、kaleixing.bbr、fwjg.bbr、kalirun.bbr、hjwz.bbr"));
    const auto after = snapshot(shop.dir());
    // The two imported tables must equal the backup's files, and every other table its file from
    // before. audit.bbr is left out because the restore writes its log entry there.
    for (const TableLayout& t : allTables()) {
        const QString name = t.fileName();
        if (name == QLatin1String("people.bbr") || name == QLatin1String("zujin.bbr"))
            QCOMPARE(after[name], readAll(QDir(folder).filePath(name)));
        else if (name != QLatin1String("audit.bbr"))
            QCOMPARE(after[name], before[name]);
    }
    // Makes sure people.bbr really changed, so the equality checks above cannot pass by a restore
    // that copied nothing.
    QVERIFY(after[QStringLiteral("people.bbr")] != before[QStringLiteral("people.bbr")]);
    // The log has the restore: who, when, from where, which tables.
    const QList<AuditEntry> log = auditEntries(shop.store(), shop.ctx().today(), shop.ctx().today());
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).operatorName, QStringLiteral("店员甲"));
    QCOMPARE(log.at(0).time, QStringLiteral("2014-10-9 10:00:00"));
    QCOMPARE(log.at(0).what, QStringLiteral("导入数据库"));
    QCOMPARE(log.at(0).subject, QDir::toNativeSeparators(folder));
    QVERIFY2(log.at(0).before.startsWith(QStringLiteral("导入的数据表：people.bbr、zujin.bbr\n")),
             qPrintable(log.at(0).before));
}

void TestWindows::restoreOfBadFiles_data()
{
    QTest::addColumn<bool>("withGoodFile");
    QTest::newRow("only a corrupt file") << false;
    QTest::newRow("a corrupt file beside a good one") << true;
}

// The backup folder is emptied and book.bbr is replaced by a file that starts with the SQLite
// header text and continues with 5000 bytes of 0x7f. In one row a good people.bbr stands beside
// it. In either row the restore must refuse the whole import.
void TestWindows::restoreOfBadFiles()
{
    QFETCH(bool, withGoodFile);
    Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("备份里的会员")});
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
    for (const QString& name : backupFileOrder())
        QVERIFY(QFile::remove(QDir(folder).filePath(name)));
    QVERIFY(QFile::copy(QDir(shop.dir()).filePath(QStringLiteral("people.bbr")),
                        QDir(folder).filePath(QStringLiteral("people.bbr"))));
    // For the row without a good file, the copy is removed again, leaving book.bbr on its own.
    if (!withGoodFile) {
        QFile::remove(QDir(folder).filePath(QStringLiteral("people.bbr")));
    }
    writeFile(QDir(folder).filePath(QStringLiteral("book.bbr")),
              QByteArray("SQLite format 3") + QByteArray(5000, '\x7f'));

    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("后来的会员")});
    shop.append(QStringLiteral("book"), {QStringLiteral("后来的书")});
    const auto before = snapshot(shop.dir());

    setRestoreFolderChooser([&](QWidget*, const QString&, const QString&) { return folder; });
    BoxWatcher watcher;
    // A bad file stops the whole restore, a good one beside it included.
    QCOMPARE(RestoreDatabase(nullptr, shop.ctx()), false);
    compareBoxes(watcher,
                 {restoreQuestion1,
                  restoreQuestion2,
                  {QStringLiteral("数据库没有导入，当前的数据保持不变。备份中以下文件有问题：\nbook.bbr：*"),
                   QMessageBox::Critical}});
    // The reason names the table. The single newline shows that book.bbr is the only file listed,
    // so people.bbr is not reported when present.
    QVERIFY(watcher.lastText().contains(QStringLiteral("不是有效的book数据表")));
    QCOMPARE(watcher.lastText().count(QLatin1Char('\n')), 1);

    // Nothing changed: the program goes on with its tables.
    QCOMPARE(snapshot(shop.dir()), before);
    // The live book and people tables still read their later records, and no audit entry was
    // written.
    QCOMPARE(shop.records(QStringLiteral("book")).at(0).at(0), QStringLiteral("后来的书"));
    QCOMPARE(shop.records(QStringLiteral("people")).size(), 2);
    QCOMPARE(auditEntries(shop.store(), shop.ctx().today(), shop.ctx().today()).size(), 0);
}

// A folder holding nothing the restore takes stops it after the first question, before
// restoreQuestion2 is asked. Nothing changes and the table stays open.
void TestWindows::restoreFromFolderWithoutTables()
{
    Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("张三")});
    const auto before = snapshot(shop.dir());
    // A folder holding only the colour table and other files has nothing a restore takes.
    QTemporaryDir folder;
    QVERIFY(QFile::copy(QDir(shop.dir()).filePath(QStringLiteral("yanse.bbr")),
                        QDir(folder.path()).filePath(QStringLiteral("yanse.bbr"))));
    writeFile(QDir(folder.path()).filePath(QStringLiteral("说明.txt")), "backup");
    // A folder named like a table file must not count as that table.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("book.bbr")));
    setRestoreFolderChooser([&](QWidget*, const QString&, const QString&) { return folder.path(); });
    BoxWatcher watcher;
    QCOMPARE(RestoreDatabase(nullptr, shop.ctx()), false);
    compareBoxes(watcher, {restoreQuestion1,
                           {QStringLiteral("所选文件夹中没有可导入的数据库文件"), QMessageBox::Critical}});
    QCOMPARE(snapshot(shop.dir()), before);
    QVERIFY(shop.store().isOpen(QStringLiteral("people")));
}

// A daily copy whose income journal is damaged is not restored at all: neither the journal nor the
// members, rentals or sales beside it, so the balances stay with today's top-ups.
void TestWindows::restoreOfADamagedAutomaticCopy()
{
    // 300 journal records with 100-character texts, written inside one committed StoreAction, make
    // kalirun.bbr large enough for the overwritten range below to fall inside it.
    Shop shop;
    {
        StoreAction action(shop.store());
        for (int i = 0; i < 300; ++i)
            shop.append(QStringLiteral("kalirun"), {QStringLiteral("会员充值收入"),
                                                    QStringLiteral("林晓"),
                                                    {},
                                                    QString::number(i),
                                                    QString(100, QLatin1Char('x'))});
        action.commit();
    }
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("八号的会员")});
    QVERIFY(shop.store().closeAllTables());
    const QDate day(2014, 10, 8);
    // An empty string is what the test expects from writeAutoBackup when the copy for that day is
    // written.
    QCOMPARE(writeAutoBackup(shop.store(), QString(), day), QString());
    const QString journal = QDir(autoBackupFolder(shop.dir(), day)).filePath(QStringLiteral("kalirun.bbr"));
    QByteArray bytes = readAll(journal);
    // The file must be larger than 32768 bytes (8 × 4096) before bytes 12288 up to 24575 (3 × 4096
    // up to 6 × 4096 − 1) are overwritten with 0x5A.
    QVERIFY(bytes.size() > 8 * 4096);
    for (int i = 3 * 4096; i < 6 * 4096; ++i)
        bytes[i] = char(0x5A);
    writeFile(journal, bytes);
    // A member and a journal record are added after the copy, and a restore would drop them.
    // Finding 2 members and 301 journal records (300 + 1) afterwards shows that nothing was
    // restored.
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("今天的会员")});
    shop.append(QStringLiteral("kalirun"), {QStringLiteral("会员充值收入"), QStringLiteral("今天的会员")});
    QVERIFY(shop.store().closeAllTables());
    const auto before = snapshot(shop.dir());

    BoxWatcher watcher;
    // When the window listing the daily copies appears, the hook picks row 0 and presses Enter.
    // Only one copy was written, so that row is the damaged copy.
    watcher.onWindow(QStringLiteral("AutoBackupChoiceWindow"), [](QWidget* w) {
        auto* list = w->findChild<QListWidget*>(QStringLiteral("列表框1"));
        list->setCurrentRow(0);
        pressEnter(list);
    });
    QCOMPARE(RestoreDatabase(nullptr, shop.ctx()), false);
    compareBoxes(
        watcher,
        {restoreQuestion1,
         restoreQuestion2,
         {QStringLiteral("数据库没有导入，当前的数据保持不变。备份中以下文件有问题：\nkalirun.bbr：*"),
          QMessageBox::Critical}});
    // The second question names a daily copy by its day, not by a folder.
    QCOMPARE(watcher.boxes[1].detail, QStringLiteral("要导入的备份：2014年10月8日 自动备份"));
    QCOMPARE(snapshot(shop.dir()), before);
    QCOMPARE(shop.records(QStringLiteral("people")).size(), 2);
    QCOMPARE(shop.records(QStringLiteral("kalirun")).size(), 301);
}

// An older daily copy is kept packed; chosen by its date it is unpacked and restored whole, and
// nothing of the unpacking stays behind.
void TestWindows::restoreOfAPackedAutomaticCopy()
{
    // The three daily copies are written with the packing time set to -1. The test then sets it to
    // 0, after which the first day's copy must report as packed.
    setAutoBackupPackingTime(-1);
    Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("八号的会员")});
    QVERIFY(shop.store().closeAllTables());
    const QDate day(2014, 10, 8);
    QCOMPARE(writeAutoBackup(shop.store(), QString(), day), QString());
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("九号的会员")});
    QVERIFY(shop.store().closeAllTables());
    QCOMPARE(writeAutoBackup(shop.store(), QString(), day.addDays(1)), QString());
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("十号的会员")});
    QVERIFY(shop.store().closeAllTables());
    QCOMPARE(writeAutoBackup(shop.store(), QString(), day.addDays(2)), QString());
    setAutoBackupPackingTime(0);
    QVERIFY(autoBackupPacked(shop.dir(), day));
    // Lists everything in the daily copies' root, hidden entries included, before the restore. An
    // equal list afterwards shows that the unpacking left nothing behind.
    const QStringList copiesBefore = QDir(autoBackupRoot(shop.dir()))
                                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    BoxWatcher watcher;
    watcher.onWindow(QStringLiteral("AutoBackupChoiceWindow"), [](QWidget* w) {
        auto* list = w->findChild<QListWidget*>(QStringLiteral("列表框1"));
        list->setCurrentRow(2); // newest first: the 10th, the 9th, the 8th
        pressEnter(list);
    });
    QCOMPARE(RestoreDatabase(nullptr, shop.ctx()), true);
    compareBoxes(watcher, {restoreQuestion1,
                           restoreQuestion2,
                           {QStringLiteral("数据库导入成功,请重新启动软件！"), QMessageBox::Information}});
    QCOMPARE(watcher.boxes[1].detail, QStringLiteral("要导入的备份：2014年10月8日 自动备份"));
    // Only the first day's member remains, so that day's copy replaced the later people table.
    const QList<QStringList> people = shop.records(QStringLiteral("people"));
    QCOMPARE(people.size(), 1);
    QCOMPARE(people.at(0).at(1), QStringLiteral("八号的会员"));
    QCOMPARE(QDir(autoBackupRoot(shop.dir())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             copiesBefore);
}

// The folder dialog of the restore starts where the backup put its copy (the home folder is the
// first place the backup offers).
void TestWindows::restoreDialogOpensInTheBackupFolder()
{
    // HOME is pointed at a temporary folder. Before any backup, the restore starts in that home.
    // After a backup into it, the restore starts in the backup folder.
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString noBackupYet = restoreStartFolder();
    Shop shop;
    QVERIFY(shop.store().closeAllTables());
    const QString folder = backupFolderPath(home.path());
    QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
    QString start;
    setRestoreFolderChooser([&](QWidget*, const QString&, const QString& startFolder) {
        start = startFolder;
        // Cancelling the dialog stops the restore once the start folder has been captured.
        return QString();
    });
    BoxWatcher watcher;
    RestoreDatabase(nullptr, shop.ctx());
    // HOME is put back before the comparisons, because a failing QCOMPARE returns at once and
    // would otherwise leave HOME changed for later tests.
    qputenv("HOME", savedHome);
    QCOMPARE(noBackupYet, home.path());
    QCOMPARE(start, folder);
}

QTEST_MAIN(TestWindows)
#include "test_windows.moc"
