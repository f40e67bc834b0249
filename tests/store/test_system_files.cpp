// The system layer under the store, the same on Debian and on Windows: durable writes, renames that
// replace, hard links, a file's identity under another name, device names, Chinese error texts; and
// the Chinese encodings of the shop's files and printers.
#include "platform/core/ChineseText.h"
#include "store/OutputFiles.h"
#include "store/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

class TestSystemFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QString at(const QString& name) const { return m_work.filePath(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_work.isValid()); }

    // Write, sync, read back by offset; a second create of the same name is refused with a reason.
    void writesNewFilesOnce()
    {
        const QString path = at(QStringLiteral("新 文件.bbr"));
        SystemFile out;
        QVERIFY(out.open(path, SystemFile::Mode::ReadWriteNew));
        QVERIFY(out.writeAll(QByteArrayLiteral("SQLite format 3\0 and more")));
        QVERIFY(out.sync());
        char head[6] = {};
        QCOMPARE(out.readAt(head, 6, 0), qint64(6));
        QCOMPARE(QByteArray(head, 6), QByteArray("SQLite"));
        const FileFacts facts = out.facts();
        QCOMPARE(facts.kind, FileFacts::Kind::Regular);
        QCOMPARE(facts.size, qint64(25));
        QVERIFY(out.close());
        QVERIFY(facts.sameFile(fileFacts(path)));

        SystemFile again;
        QVERIFY(!again.open(path, SystemFile::Mode::WriteNew));
        QVERIFY(isChinese(again.errorText()));
        SystemFile missing;
        QVERIFY(!missing.open(at(QStringLiteral("没有这个文件")), SystemFile::Mode::Read));
        QCOMPARE(missing.errorText(), QStringLiteral("文件或文件夹不存在"));
    }

    // A temporary file beside its target takes the target's place in one step, over the old file.
    void temporaryReplacesTarget()
    {
        const QString target = at(QStringLiteral("报表.pdf"));
        QVERIFY(writeWholeFile(target, "old").isEmpty());
        SystemFile temp;
        QVERIFY(temp.openTemporaryBeside(target));
        QVERIFY(QFileInfo(temp.path()).fileName().startsWith(QStringLiteral(".报表.pdf.tw-")));
        QVERIFY(temp.writeAll(QByteArrayLiteral("new")));
        QVERIFY(temp.sync());
        QVERIFY(temp.close());
        QCOMPARE(replaceFile(temp.path(), target), 0);
        QCOMPARE(contents(target), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(temp.path()));
        QCOMPARE(syncFolder(m_work.path()), 0);
        QVERIFY(writeWholeFile(target, "third").isEmpty());
        QCOMPARE(contents(target), QByteArray("third"));
    }

    // A hard link is the same file under another name, and the output check knows it for a shop file.
    void hardLinksAreTheSameFile()
    {
        const QString data = at(QStringLiteral("店"));
        QCOMPARE(createFolder(data), 0);
        QCOMPARE(createFolder(data), 0); // one that exists is no error
        const QString table = QDir(data).filePath(QStringLiteral("book.bbr"));
        QVERIFY(writeWholeFile(table, "SQLite format 3").isEmpty());
        const QString other = at(QStringLiteral("另一个名字.pdf"));
        QCOMPARE(hardLink(table, other), 0);
        QVERIFY(fileFacts(table).sameFile(fileFacts(other)));
        QVERIFY(!fileFacts(table).sameFile(fileFacts(at(QStringLiteral("报表.pdf")))));
        QVERIFY(isShopFile(data, other));
        QVERIFY(!checkOutputTarget(data, other, OutputKind::Pdf).refusal.isEmpty());
        QVERIFY(hardLink(table, other) != 0); // the name is taken
        QCOMPARE(removeFile(other), 0);
        QCOMPARE(removeFile(other), 0); // gone already: no error
        QCOMPARE(fileFacts(other).kind, FileFacts::Kind::Missing);
    }

    void temporaryFolders()
    {
        int error = -1;
        const QString folder = createTemporaryFolder(at(QStringLiteral(".2026-12-18.tw-")), &error);
        QCOMPARE(error, 0);
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(fileFacts(folder).kind, FileFacts::Kind::Folder);
        QVERIFY(makeOwnerOnly(folder));
        const QString second = createTemporaryFolder(at(QStringLiteral(".2026-12-18.tw-")), &error);
        QVERIFY(!second.isEmpty());
        QVERIFY(second != folder);
        QVERIFY(createTemporaryFolder(at(QStringLiteral("没有/这个/文件夹/x")), &error).isEmpty());
        QVERIFY(error != 0);
        QVERIFY(isChinese(fileErrorText(error)));
    }

    // The null device is a device whatever folder names it, and writing to it is no failure.
    void nullDevice()
    {
        const QString null = fileNameCase() == Qt::CaseInsensitive ? QStringLiteral("NUL") : QStringLiteral("/dev/null");
        QCOMPARE(fileFacts(null).kind, FileFacts::Kind::Device);
        QVERIFY(writeWholeFile(null, "receipt").isEmpty());
        QVERIFY(checkOutputTarget(m_work.path(), null, OutputKind::Pdf).refusal.isEmpty());
    }

    void defaultDataFolder()
    {
        const QString folder = systemDataFolder();
        QVERIFY(QFileInfo(folder).isAbsolute());
        QCOMPARE(QFileInfo(folder).fileName().toLower(), QStringLiteral("tarnwick"));
    }

    void chineseText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("ABC 123");
        QTest::newRow("gbk") << QStringLiteral("[库存数]\r\n库存数=3 书香书屋");
        QTest::newRow("empty") << QString();
    }

    void chineseText()
    {
        QFETCH(QString, text);
        bool ok = false;
        const QByteArray gbk = toGbk(text, &ok);
        QVERIFY(ok);
        QCOMPARE(fromGbk(gbk), text);
        bool valid = false;
        QCOMPARE(fromGb18030(toGb18030(text), &valid), text);
        QVERIFY(valid);
    }

    void chineseTextRefusals()
    {
        // GBK for 书 is CA E9; an emoji is not GBK and becomes "?".
        QCOMPARE(toGbk(QStringLiteral("书")), QByteArray("\xCA\xE9"));
        bool ok = true;
        QCOMPARE(toGbk(QStringLiteral("书\U0001F600书"), &ok), QByteArray("\xCA\xE9?\xCA\xE9"));
        QVERIFY(!ok);
        // A lone lead byte and a byte no GBK text holds each become one replacement character.
        QCOMPARE(fromGbk(QByteArray("\xCA\xE9\xFF" "a")), QStringLiteral("书\uFFFDa"));
        bool valid = true;
        const QString broken = fromGb18030(QByteArray("\xCA\xE9\x81"), &valid);
        QVERIFY(!valid);
        QVERIFY(broken.startsWith(QStringLiteral("书")));
        fromGb18030(QByteArray("\xCA\xE9\xFF"), &valid);
        QVERIFY(!valid);
    }

    // The four-byte part of GB18030 (beyond GBK). Wine has no code page 54936: there the Windows
    // half falls back to GBK, where such a character is "?" and its four bytes are refused.
    void gb18030BeyondGbk()
    {
        if (toGb18030(QStringLiteral("\u0080")) == QByteArray("?")) {
            QCOMPARE(fileNameCase(), Qt::CaseInsensitive); // never on Debian
            QCOMPARE(toGb18030(QStringLiteral("书\u0080")), QByteArray("\xCA\xE9?"));
            bool valid = true;
            fromGb18030(QByteArray("\x81\x30\x81\x30"), &valid);
            QVERIFY(!valid);
            return;
        }
        QCOMPARE(toGb18030(QStringLiteral("\u0080")), QByteArray("\x81\x30\x81\x30"));
        bool valid = false;
        QCOMPARE(fromGb18030(QByteArray("\x81\x30\x81\x30"), &valid), QStringLiteral("\u0080"));
        QVERIFY(valid);
    }
};

QTEST_GUILESS_MAIN(TestSystemFiles)
#include "test_system_files.moc"
