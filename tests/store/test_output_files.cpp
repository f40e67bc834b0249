// What the program writes for people (reports, receipts, exports, backups) never lands on a file of
// the shop, and a write that failed is told with its reason; the modes of what it writes and makes;
// the server's connection string and a refused login.
#include "../maintenance/ReadOnlyFolder.h"
#include "maintenance/core/TableCopy.h"
#include "operators/core/Operators.h"
#include "store/OutputFiles.h"
#include "store/PgEngine.h"
#include "store/ShopData.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tw;

namespace {

// Opens with Truncate, so an existing file is cut to the new bytes. It returns true only when the
// open succeeds and every byte is written, so a short write counts as a failure. It builds the
// test files on its own, apart from writeWholeFile, which is the code under test.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Gives an empty array both for an empty file and for one that cannot be opened. A
// before-and-after comparison therefore treats a missing file and an empty one alike.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Uses stat, so a symbolic link is followed to its file. The mask 07777 keeps the permission bits
// together with setuid, setgid and sticky, so a plain file with st_mode 0100600 gives 0600. It
// returns -1 when stat fails.
int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Begins with the PDF signature, so old.pdf counts as a PDF. It is also the content whose survival
// shows that a refused write left a file as it was.
const QByteArray somePdf = QByteArrayLiteral("%PDF-1.4\n%old report\n");

} // namespace

// initTestCase builds the shop and the reports folder once in m_work, and the later slots read
// them. targetCheck only checks and then compares the bytes before and after, so every row sees
// the same fixture.
class TestOutputFiles : public QObject
{
    Q_OBJECT

private:
    // Holds every fixture; the folder goes away with the test object.
    QTemporaryDir m_work;
    // Path of the shop's data folder, set in initTestCase; empty before it runs.
    QString m_data;

    // Joins a path relative to the work folder, e.g. "报表/old.pdf" becomes <work>/报表/old.pdf.
    QString at(const QString& relative) const { return m_work.filePath(relative); }

private Q_SLOTS:
    // A small shop folder beside a folder for reports: tables, set.ini, the lock, a daily copy.
    void initTestCase()
    {
        // Without the temporary folder, every later path would point somewhere else, so the run
        // stops here.
        QVERIFY(m_work.isValid());
        m_data = at(QStringLiteral("店"));
        // createShopData gives an empty string on success and the error text otherwise, which
        // QCOMPARE then prints.
        QCOMPARE(createShopData(m_data, QStringLiteral("pw")), QString());
        // set.ini and the lock are written by hand, so that each shop file named in
        // targetCheck_data exists.
        QVERIFY(writeFile(m_data + QStringLiteral("/set.ini"), "[库存数]\r\n库存数=3\r\n"));
        QVERIFY(writeFile(m_data + QStringLiteral("/.tarnwick.lock"), "1\ntarnwick\nhost\n"));
        QVERIFY(QDir().mkpath(m_data + QStringLiteral("/自动备份/2014-10-09")));
        // A table inside the automatic copies, for the row that names a file among them.
        QVERIFY(QFile::copy(m_data + QStringLiteral("/people.bbr"),
                            m_data + QStringLiteral("/自动备份/2014-10-09/people.bbr")));
        // The sub folder is where the ".." row starts climbing out of the reports folder.
        QVERIFY(QDir().mkpath(at(QStringLiteral("报表/sub"))));
        QVERIFY(writeFile(at(QStringLiteral("报表/notes.txt")), "the shop's notes\n"));
        QVERIFY(writeFile(at(QStringLiteral("报表/old.pdf")), somePdf));
        // Zero bytes, so no signature at all; targetCheck still expects it to be accepted.
        QVERIFY(writeFile(at(QStringLiteral("报表/empty.pdf")), {}));
        // A symbolic link whose own path lies in the reports folder but which points at a table.
        QVERIFY(QFile::link(m_data + QStringLiteral("/system.bbr"), at(QStringLiteral("报表/link.pdf"))));
        // A link to the whole data folder; targetCheck and outputFolders reach shop files through
        // it.
        QVERIFY(QFile::link(m_data, at(QStringLiteral("报表/shop-link"))));
        // The target "nowhere" is never made, so this link leads to nothing.
        QVERIFY(QFile::link(at(QStringLiteral("报表/nowhere")), at(QStringLiteral("报表/dangling.pdf"))));
        // A hard link shares the table's inode, so nothing in its path points to the shop. ::link
        // is used because QFile makes only symbolic links.
        QVERIFY(::link(QFile::encodeName(m_data + QStringLiteral("/kalirun.bbr")).constData(),
                       QFile::encodeName(at(QStringLiteral("报表/hard.pdf"))).constData()) == 0);
    }

    // Every way of naming a file of the shop is refused, and so is a file of another kind; a PDF,
    // an empty file, a new file and a character device may be written.
    void targetCheck_data()
    {
        QTest::addColumn<QString>("target"); // relative to the work folder; absolute when it starts with '/'
        QTest::addColumn<bool>("refused");
        // A piece of the refusal text expected for the row; accepted rows leave it empty.
        QTest::addColumn<QString>("says");
        const QString shop = QStringLiteral("店/");
        // One row for each shop file, named after the file; each must be refused as a data file.
        for (const char* name : {"people.bbr", "system.bbr", "kalirun.bbr", "audit.bbr", "set.ini",
                                 ".tarnwick.lock", ".tarnwick-clean"})
            QTest::newRow(name) << shop + QLatin1String(name) << true << "店的数据文件";
        // The journal does not exist; it is refused all the same, so existence plays no part for
        // this name.
        QTest::newRow("a table not made yet") << "店/borrow.bbr-journal" << true << "店的数据文件";
        // A file among the automatic copies is refused like the tables of the data folder.
        QTest::newRow("an automatic copy") << "店/自动备份/2014-10-09/people.bbr" << true << "店的数据文件";
        // Refused although it is new and its name ends in .pdf.
        QTest::newRow("new file among the copies")
            << "店/自动备份/2014-10-09/r.pdf" << true << "店的数据文件";
        QTest::newRow("symbolic link to a table") << "报表/link.pdf" << true << "店的数据文件";
        QTest::newRow("through a linked folder") << "报表/shop-link/set.ini" << true << "店的数据文件";
        // Resolves as 报表/sub → .. → 报表 → .. → work folder → 店/./people.bbr, a table.
        QTest::newRow("with ..") << "报表/sub/../../店/./people.bbr" << true << "店的数据文件";
        QTest::newRow("hard link to a table") << "报表/hard.pdf" << true << "店的数据文件";
        // The file exists and has no PDF signature, so it is refused for its kind, not its place.
        QTest::newRow("existing text file") << "报表/notes.txt" << true << "不是 PDF 文件";
        QTest::newRow("a folder") << "报表/sub" << true << "是一个文件夹";
        QTest::newRow("the data folder") << "店" << true << "是一个文件夹";
        // A link that resolves to nothing is refused with a reason of its own.
        QTest::newRow("link to nothing") << "报表/dangling.pdf" << true << "符号链接";
        QTest::newRow("existing PDF") << "报表/old.pdf" << false << "";
        QTest::newRow("empty file") << "报表/empty.pdf" << false << "";
        QTest::newRow("new file") << "报表/新.pdf" << false << "";
        // A new file directly in the data folder is allowed, unlike one among the copies.
        QTest::newRow("new file in the data folder") << "店/日结.pdf" << false << "";
        // Only the target is checked; whether its folder exists matters only when writing.
        QTest::newRow("new file in a missing folder") << "报表/no/such/r.pdf" << false << "";
        // An absolute path, used as it stands.
        QTest::newRow("character device") << "/dev/null" << false << "";
    }
    // The target is checked without being opened for writing. The contents read before and after
    // must match, e.g. old.pdf still holds somePdf. An accepted target comes back as a path that
    // contains no "..".
    void targetCheck()
    {
        QFETCH(QString, target);
        QFETCH(bool, refused);
        QFETCH(QString, says);
        // Rows that begin with '/' are absolute; the rest are joined to the work folder.
        const QString path = target.startsWith(QLatin1Char('/')) ? target : at(target);
        // For a file that is not there, this is empty, and the check must leave it that way.
        const QByteArray before = contents(path);
        const OutputTarget checked = checkOutputTarget(m_data, path, OutputKind::Pdf);
        QCOMPARE(!checked.refusal.isEmpty(), refused);
        QVERIFY2(checked.refusal.contains(says), qPrintable(checked.refusal));
        if (!refused) {
            QVERIFY(!checked.path.isEmpty());
            // An accepted path has been resolved, so a later write cannot climb out through "..".
            QVERIFY2(!checked.path.contains(QStringLiteral("..")), qPrintable(checked.path));
        }
        QCOMPARE(contents(path), before);
    }

    void workbookTargetIsKnownByItsBytes()
    {
        // The same PDF that targetCheck accepts is refused when a workbook is asked for.
        QVERIFY(!checkOutputTarget(m_data, at(QStringLiteral("报表/old.pdf")), OutputKind::Workbook)
                     .refusal.isEmpty());
        const QString book = at(QStringLiteral("报表/list.xlsx"));
        // Opens with the zip signature "PK\x03\x04", which makes the file count as a workbook.
        QVERIFY(writeFile(book, QByteArrayLiteral("PK\x03\x04 rest of a zip")));
        QCOMPARE(checkOutputTarget(m_data, book, OutputKind::Workbook).refusal, QString());
    }

    // A file is replaced whole, private to its owner; a symbolic link keeps pointing at its file.
    void writeReplacesWholeAndPrivately()
    {
        // A folder of its own, so the count of files at the end sees only what this test made.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.pdf"));
        QVERIFY(writeFile(file, somePdf));
        // Mode 0644 first, so the 0600 that follows shows that writeWholeFile sets the mode and
        // does not keep the old one.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther));
        // An empty string is success; a failure would give its reason.
        QCOMPARE(writeWholeFile(file, "%PDF-new"), QString());
        QCOMPARE(contents(file), QByteArray("%PDF-new"));
        QCOMPARE(modeOf(file), 0600);
        const QString fresh = dir.filePath(QStringLiteral("新的.pdf"));
        // A file made fresh gets the same 0600.
        QCOMPARE(writeWholeFile(fresh, "%PDF-fresh"), QString());
        QCOMPARE(modeOf(fresh), 0600);
        const QString link = dir.filePath(QStringLiteral("link.pdf"));
        QVERIFY(QFile::link(file, link));
        // Writing through a link must replace the file it points at, not the link.
        QCOMPARE(writeWholeFile(link, "%PDF-through the link"), QString());
        // The link itself is still there after the write.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(contents(file), QByteArray("%PDF-through the link"));
        // Nothing left beside them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
    }

    // A full device, a folder without write permission and a missing folder: the reason in
    // Chinese, and no file, whole or half.
    void failedWritesSayWhy()
    {
        // /dev/full refuses every write as a full disk, so the reason is the one for ENOSPC in
        // errnoReasons.
        QCOMPARE(writeWholeFile(QStringLiteral("/dev/full"), "%PDF-x"), QStringLiteral("磁盘已满"));
        // writeFailureText puts a fixed prefix and the path before the reason, joined with a
        // full-width colon.
        QCOMPARE(writeFailureText(QStringLiteral("/dev/full"), QStringLiteral("磁盘已满")),
                 QStringLiteral("无法写入文件 /dev/full：磁盘已满"));
        QTemporaryDir dir;
        // The folder "no" is never made; writeWholeFile does not create it and names the missing
        // folder as its reason.
        QCOMPARE(writeWholeFile(dir.filePath(QStringLiteral("no/r.pdf")), "%PDF-x"),
                 QStringLiteral("文件或文件夹不存在"));
        const QString kept = dir.filePath(QStringLiteral("kept.pdf"));
        QVERIFY(writeFile(kept, somePdf));
        QString reason;
        {
            // For the scope of the block, this process cannot write to the folder, even as root.
            // If works() is false, nothing below would prove anything, so the test fails.
            ReadOnlyFolder readOnly(dir.path());
            QVERIFY2(readOnly.works(), "the folder could not be made read-only for this process");
            // The refused replacement and the refused new file must give the same reason.
            reason = writeWholeFile(kept, "%PDF-new");
            QCOMPARE(writeWholeFile(dir.filePath(QStringLiteral("new.pdf")), "%PDF-new"), reason);
        }
        // Compared after the block, once the folder can be written again.
        QCOMPARE(reason, QStringLiteral("没有写入权限"));
        // A refused replacement leaves the old bytes whole.
        QCOMPARE(contents(kept), somePdf);
        // Only kept.pdf remains, so neither new.pdf nor any partial file was left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"kept.pdf"});
    }

    void errnoReasons_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full") << ENOSPC << "磁盘已满";
        // A full quota reads the same as a full disk.
        QTest::newRow("quota") << EDQUOT << "磁盘已满";
        QTest::newRow("read-only disk") << EROFS << "磁盘是只读的";
        QTest::newRow("no permission") << EACCES << "没有写入权限";
        QTest::newRow("pulled out") << EIO << "读写错误，磁盘可能已被拔出";
        // Any error without a text of its own gets the generic text with its number filled into
        // %1.
        QTest::newRow("anything else") << EXDEV << QStringLiteral("系统错误（错误号 %1）").arg(EXDEV);
    }
    void errnoReasons()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QCOMPARE(fileErrorText(error), reason);
    }

    // Backups go neither into the data folder nor among its automatic copies; receipts may be kept
    // in a folder of the data folder, never among the copies.
    void outputFolders()
    {
        // A backup folder placed in the data folder is refused.
        QVERIFY(!checkBackupFolder(m_data, backupFolderPath(m_data)).isEmpty());
        QVERIFY(!checkBackupFolder(m_data, m_data).isEmpty());
        // So is one placed among the automatic copies.
        QVERIFY(!checkBackupFolder(m_data, backupFolderPath(m_data + QStringLiteral("/自动备份"))).isEmpty());
        // The link leads into the data folder, so the backup folder is refused through it as well.
        QVERIFY(!checkBackupFolder(m_data, backupFolderPath(at(QStringLiteral("报表/shop-link")))).isEmpty());
        // A folder outside the shop is accepted.
        QCOMPARE(checkBackupFolder(m_data, backupFolderPath(at(QStringLiteral("报表")))), QString());
        // backupTables into a refused folder copies no table, reports a failure and does not
        // create the folder.
        const CopyReport report = backupTables(m_data, backupFolderPath(m_data));
        QVERIFY(report.copied.isEmpty());
        QVERIFY(!report.failed.isEmpty());
        QVERIFY(!QFileInfo::exists(backupFolderPath(m_data)));

        // Receipts may go in a folder inside the data folder, or in the data folder itself.
        QCOMPARE(checkOutputFolder(m_data, m_data + QStringLiteral("/小票"), true), QString());
        QCOMPARE(checkOutputFolder(m_data, m_data, true), QString());
        // Among the automatic copies they are refused.
        QVERIFY(!checkOutputFolder(m_data, m_data + QStringLiteral("/自动备份/2014-10-09"), true).isEmpty());
        // A table file is refused as a folder.
        QVERIFY(!checkOutputFolder(m_data, m_data + QStringLiteral("/people.bbr"), true).isEmpty());
    }

    // Only a folder that holds a shop, or one the program makes, is made private.
    void dataFolderModes()
    {
        // A folder of its own, so the chmod calls below touch nothing of the fixture.
        QTemporaryDir dir;
        const QString someone = dir.filePath(QStringLiteral("someone"));
        QVERIFY(QDir().mkdir(someone));
        QVERIFY(::chmod(QFile::encodeName(someone).constData(), 0755) == 0);
        // The folder exists and holds no shop, so its 0755 is left alone.
        QCOMPARE(ensurePrivateFolder(someone), QString());
        QCOMPARE(modeOf(someone), 0755);

        const QString fresh = dir.filePath(QStringLiteral("new/shop"));
        // ensurePrivateFolder creates both missing levels, and each of them gets 0700.
        QCOMPARE(ensurePrivateFolder(fresh), QString());
        QCOMPARE(modeOf(fresh), 0700);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("new"))), 0700);

        // Loosened again so that the next check shows createShopData tightening the folder itself.
        QVERIFY(::chmod(QFile::encodeName(someone).constData(), 0755) == 0);
        // After this, the folder holds a shop: the folder gets 0700 and its tables 0600.
        QCOMPARE(createShopData(someone, QStringLiteral("pw")), QString());
        QCOMPARE(modeOf(someone), 0700);
        QCOMPARE(modeOf(someone + QStringLiteral("/system.bbr")), 0600);
        // Loosened once more; now that the folder holds a shop, ensurePrivateFolder makes it 0700.
        QVERIFY(::chmod(QFile::encodeName(someone).constData(), 0755) == 0);
        QCOMPARE(ensurePrivateFolder(someone), QString());
        QCOMPARE(modeOf(someone), 0700);
    }

    void passwordInConninfo_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<bool>("hasPassword");
        QTest::newRow("keywords") << "host=db dbname=shop user=counter1 password=secret" << true;
        // A quoted value may contain a space.
        QTest::newRow("quoted") << "host=db password='se cret'" << true;
        // In a URI, the password sits in the user part before '@'.
        QTest::newRow("URI") << "postgresql://counter1:secret@db/shop" << true;
        // The password may also come as a URI query parameter.
        QTest::newRow("URI parameter") << "postgresql://db/shop?user=counter1&password=secret" << true;
        QTest::newRow("none") << "host=db dbname=shop user=counter1" << false;
        QTest::newRow("URI without") << "postgresql://counter1@db/shop" << false;
        QTest::newRow("service") << "service=shop" << false;
        // A password key with an empty value does not count as a password.
        QTest::newRow("empty password") << "host=db password=" << false;
        // A key without '=' makes the string unreadable, and no password is assumed.
        QTest::newRow("not a conninfo") << "host=db password" << false;
    }
    void passwordInConninfo()
    {
        QFETCH(QString, conninfo);
        QFETCH(bool, hasPassword);
        QCOMPARE(conninfoHasPassword(conninfo), hasPassword);
    }

    // The test server lets every login in (trust): libpq's messages of a refused login are
    // classified here, as they come from PostgreSQL 15 and its Chinese translation.
    void refusedLogin_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("refused");
        QTest::newRow("wrong password") << "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  "
                                           "password authentication failed "
                                           "for user \"counter1\""
                                        << true;
        QTest::newRow("no password") << "connection to server at \"db\" (10.0.0.2), port 5432 failed: "
                                        "fe_sendauth: no password supplied"
                                     << true;
        // The server does not let this host in at all, which still counts as a refused login.
        QTest::newRow("not let in")
            << "FATAL:  no pg_hba.conf entry for host \"10.0.0.9\", user \"c\", database "
               "\"shop\", no encryption"
            << true;
        QTest::newRow("unknown user") << "FATAL:  role \"counter9\" does not exist" << true;
        QTest::newRow("peer") << "FATAL:  Peer authentication failed for user \"postgres\"" << true;
        // The Chinese translation of a failed password login must be recognised too.
        QTest::newRow("Chinese") << "致命错误:  用户 \"counter1\" Password 认证失败" << true;
        // The server cannot be reached at all, which is not a refused login.
        QTest::newRow("refused connection") << "connection to server at \"127.0.0.1\", port 1 failed: "
                                               "Connection refused\n\tIs the server running "
                                               "on that host and accepting TCP/IP connections?"
                                            << false;
        QTest::newRow("timeout") << "connection to server at \"10.0.0.2\", port 5432 failed: timeout expired"
                                 << false;
        QTest::newRow("unknown host")
            << "could not translate host name \"db\" to address: Name or service not known" << false;
        // Starts with FATAL like the refusals, yet it is not one.
        QTest::newRow("no database") << "FATAL:  database \"shop\" does not exist" << false;
    }
    void refusedLogin()
    {
        QFETCH(QString, message);
        QFETCH(bool, refused);
        QCOMPARE(isLoginRefusal(message), refused);
    }

    void storeErrorMessages()
    {
        // A refused login starts with the same fixed text whatever the detail passed.
        QVERIFY(StoreError(StoreError::Kind::LoginRefused, QString(), QStringLiteral("x"))
                    .userMessage()
                    .startsWith(QStringLiteral("数据库服务器拒绝了登录…")));
        // A table on the server is named as a table, never as a file.
        const QString onServer = StoreError(StoreError::Kind::BadFile, QStringLiteral("kalirun"),
                                            QStringLiteral("数据表的字段不对"))
                                     .userMessage();
        // A BadFile name without ".bbr" is called a table on the server, with the detail after the
        // colon.
        QCOMPARE(onServer, QStringLiteral("数据库服务器上的数据表 kalirun 不能使用：数据表的字段不对"));
        // With ".bbr" the message names a damaged data file, and the detail "x" does not appear.
        QCOMPARE(StoreError(StoreError::Kind::BadFile, QStringLiteral("kalirun.bbr"), QStringLiteral("x"))
                     .userMessage(),
                 QStringLiteral("数据文件损坏：kalirun.bbr"));
    }
};

// Runs all slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestOutputFiles)
#include "test_output_files.moc"
