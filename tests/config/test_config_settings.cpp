// set.ini: the three alarm thresholds, written in GBK, read as GBK or UTF-8.

#include "../store/FileTrouble.h"

#include "config/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

const QString balance = QStringLiteral("卡金额报警");
const QString days = QStringLiteral("超过天数");
const QString stock = QStringLiteral("库存数");

// A file written by the shop's first save of 20, 7 and 2, byte for byte in GBK.
const QByteArray firstSaveGbk = QByteArray::fromHex("5bbfa8bdf0b6eeb1a8beaf5d0d0abfa8bdf0b6eeb1a8beaf3d32300d"
                                                    "0a5bb3acb9fdcceccafd5d0d0ab3acb9fdcceccafd3d370d0a"
                                                    "5bbfe2b4e6cafd5d0d0abfe2b4e6cafd3d320d0a");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper, not from the calling test. A failed write is
// recorded as a failure, but the caller carries on with whatever is on disk.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Each test function gets a fresh temporary folder: init creates it before the function and
    // cleanup deletes it after. Files left by one data row therefore never reach the next row.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Built from m_dir on every call, so it is only usable between init and cleanup.
    QString iniPath() const { return QDir(m_dir->path()).filePath(QStringLiteral("set.ini")); }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        // Write and search permission come back first. refusedWriteKeepsTheOldFile sets the folder
        // to 0555, and if a check fails before it restores the mode itself, the temporary folder
        // could not delete its contents.
        setMode(m_dir->path(), 0700);
        m_dir.reset();
    }

    // Missing file, section or key: empty text, which counts as 0.
    void missingReadsEmpty_data()
    {
        // Each row is the whole content of set.ini. The "no file" row's bytes are never written,
        // because the test skips writing for that tag.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("empty file") << QByteArray("");
        // The rows are UTF-8 bytes. In each, the stock key is absent, commented out or outside a
        // stock section, so nothing may be found.
        QTest::newRow("other section") << QByteArray("[other]\r\n") + stock.toUtf8() + "=3\r\n";
        QTest::newRow("section without key") << "[" + stock.toUtf8() + "]\r\nother=3\r\n";
        QTest::newRow("key before any section") << stock.toUtf8() + "=3\r\n";
        QTest::newRow("commented out") << "[" + stock.toUtf8() + "]\r\n;" + stock.toUtf8() + "=3\r\n";
        // The stock key sits under the days section, so it must not count for stock, even though
        // an empty stock section comes just before.
        QTest::newRow("key of the next section")
            << "[" + stock.toUtf8() + "]\r\n[" + days.toUtf8() + "]\r\n" + stock.toUtf8() + "=3\r\n";
    }
    void missingReadsEmpty()
    {
        QFETCH(QByteArray, content);
        // The tag, not the content, marks the missing-file case: "no file" and "empty file" both
        // carry empty bytes, and only the write tells them apart.
        if (QTest::currentDataTag() != QByteArray("no file"))
            writeAll(iniPath(), content);
        Settings settings(iniPath());
        // Both the text and the number accessors are checked. An absent value must give a
        // null-looking empty text and exactly 0.0.
        QCOMPARE(settings.stockAlarmText(), QString());
        QCOMPARE(settings.stockAlarm(), 0.0);
        QCOMPARE(settings.cardBalanceAlarmText(), QString());
        QCOMPARE(settings.overdueDaysAlarm(), 0.0);
    }

    // A file that is there but is no settings file is said (its thresholds all read empty); a file
    // of sections with a stray line, an empty one or none at all is not.
    void unreadableFileIsSaid_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // Deterministic filler, the same 512 bytes on every run, so a failure can be repeated.
        QByteArray noise(512, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 256);
        QTest::newRow("random bytes") << noise << "不是设置文件";
        QTest::newRow("neither UTF-8 nor GBK") << QByteArray("[\x81\x20]\r\n") << "不是设置文件";
        QTest::newRow("text without a section") << QByteArray("title,price\nA,10\n") << "不是设置文件";
        // An empty expected reason means the file is accepted. A line without '=' among sections,
        // a GBK file, an empty file and a missing file are all accepted.
        QTest::newRow("a stray line among sections")
            << "[" + stock.toUtf8() + "]\r\nnotes\r\n" + stock.toUtf8() + "=3\r\n" << "";
        QTest::newRow("GBK") << toGbk("[" + stock + "]\r\n" + stock + "=3\r\n") << "";
        QTest::newRow("empty file") << QByteArray() << "";
        QTest::newRow("no file") << QByteArray() << "";
    }
    void unreadableFileIsSaid()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        if (QTest::currentDataTag() != QByteArray("no file"))
            writeAll(iniPath(), content);
        const Settings settings(iniPath());
        QCOMPARE(settings.unreadableReason(), reason);
        if (reason.isEmpty()) {
            QCOMPARE(settings.unreadableMessage(), QString());
        } else {
            // The message names the path in native separators, so on Windows it shows backslashes.
            QCOMPARE(settings.unreadableMessage(),
                     QStringLiteral("无法读取设置文件 %1（不是设置文件），报警阈值都按空值处理。")
                         .arg(QDir::toNativeSeparators(iniPath())));
            // A rejected file also yields no thresholds.
            QCOMPARE(settings.stockAlarmText(), QString());
        }
    }

    // The first save creates the three sections in the order of the alarm window, in GBK.
    void firstSaveWritesGbk()
    {
        // No file exists before the first write. The order of the three writes decides the order
        // of the sections, which the byte comparison below checks.
        Settings settings(iniPath());
        QString error;
        QVERIFY(settings.write(balance, balance, QStringLiteral("20"), &error));
        QVERIFY(settings.write(days, days, QStringLiteral("7"), &error));
        QVERIFY(settings.write(stock, stock, QStringLiteral("2"), &error));
        QCOMPARE(readAll(iniPath()), firstSaveGbk);
        // The numbers are read back after the GBK bytes are on disk. Since each read goes to the
        // file (see readsTheFileAfresh), this also checks that those bytes decode.
        QCOMPARE(settings.cardBalanceAlarm(), 20.0);
        QCOMPARE(settings.overdueDaysAlarm(), 7.0);
        QCOMPARE(settings.stockAlarm(), 2.0);
    }

    // A second save replaces the values in place and keeps everything else.
    void saveReplacesInPlace()
    {
        writeAll(iniPath(), firstSaveGbk);
        Settings settings(iniPath());
        QVERIFY(settings.write(days, days, QStringLiteral("14")));
        // Only the days value changes. Replacing "=7\r\n" by "=14\r\n" in the expected bytes means
        // the line grows by one byte in place, and every other byte, CRLF line ends included, is
        // kept.
        QCOMPARE(readAll(iniPath()), QByteArray(firstSaveGbk).replace("=7\r\n", "=14\r\n"));
        QCOMPARE(settings.overdueDaysAlarmText(), QStringLiteral("14"));
        QCOMPARE(settings.cardBalanceAlarmText(), QStringLiteral("20"));
        QCOMPARE(settings.stockAlarmText(), QStringLiteral("2"));
    }

    // Files from elsewhere: GBK, UTF-8 with or without a byte-order mark, Unix line ends, blanks.
    void readsGbkAndUtf8_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("value");
        // The one row given as raw bytes, since every literal elsewhere is UTF-8.
        QTest::newRow("GBK") << QByteArray::fromHex("5bbfe2b4e6cafd5d0abfe2b4e6cafd3db6fecaae0a") << "二十";
        const QByteArray utf8 = "[" + stock.toUtf8() + "]\n" + stock.toUtf8() + "=二十\n";
        QTest::newRow("UTF-8") << utf8 << "二十";
        // EF BB BF is the UTF-8 byte-order mark, which must not end up in the section name.
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") + utf8 << "二十";
        // Blanks around the section name, the key and the value are trimmed, so the value reads
        // "10.5" with no spaces.
        QTest::newRow("blanks") << "  [ " + stock.toUtf8() + " ]  \r\n  " + stock.toUtf8() + " =  10.5  \r\n"
                                << "10.5";
        // A lone CR ends a line just as LF and CRLF do.
        QTest::newRow("old Mac line ends") << "[" + stock.toUtf8() + "]\r" + stock.toUtf8() + "=3\r"
                                           << "3";
        QTest::newRow("no line end at the end") << "[" + stock.toUtf8() + "]\n" + stock.toUtf8() + "=3"
                                                << "3";
        QTest::newRow("equals sign in the value") << "[" + stock.toUtf8() + "]\n" + stock.toUtf8() + "=a=b\n"
                                                  << "a=b";
        // When a key appears twice in its section, the first one wins.
        QTest::newRow("first of two keys")
            << "[" + stock.toUtf8() + "]\n" + stock.toUtf8() + "=3\n" + stock.toUtf8() + "=4\n"
            << "3";
    }
    void readsGbkAndUtf8()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, value);
        writeAll(iniPath(), content);
        // A temporary Settings per row, read once; no write happens here.
        QCOMPARE(Settings(iniPath()).stockAlarmText(), value);
    }

    // A UTF-8 file from elsewhere is written back in GBK, losing nothing.
    void utf8FileIsWrittenBackInGbk()
    {
        writeAll(iniPath(), "[" + stock.toUtf8() + "]\r\n" + stock.toUtf8() + "=二十\r\n");
        Settings settings(iniPath());
        // Writing an unrelated key is what re-encodes the file. Afterwards the untouched stock
        // value must appear as GBK bytes and still read back as the same text.
        QVERIFY(settings.write(days, days, QStringLiteral("5")));
        const QByteArray bytes = readAll(iniPath());
        QVERIFY(bytes.contains(QByteArray::fromHex("b6fecaae"))); // 二十 in GBK
        QCOMPARE(settings.stockAlarmText(), QStringLiteral("二十"));
        QCOMPARE(settings.overdueDaysAlarmText(), QStringLiteral("5"));
    }

    // Stored as typed; numbers read with the ordinary conversion.
    void valuesAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("number");
        // The text is stored exactly as typed, and the number is read from its start. "30天" gives
        // 30, while "二十" and "￥5" begin with no digit and give 0.
        QTest::newRow("decimal") << "10.5" << 10.5;
        QTest::newRow("days") << "30天" << 30.0;
        QTest::newRow("words") << "二十" << 0.0;
        QTest::newRow("money") << "￥5" << 0.0;
        QTest::newRow("negative") << "-1" << -1.0;
        QTest::newRow("empty") << "" << 0.0;
    }
    void valuesAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(double, number);
        Settings settings(iniPath());
        QVERIFY(settings.write(balance, balance, typed));
        QCOMPARE(settings.cardBalanceAlarmText(), typed);
        QCOMPARE(settings.cardBalanceAlarm(), number);
    }

    // A line break typed into a box stays inside the value: it cannot add keys or sections.
    void lineBreakInAValue()
    {
        Settings settings(iniPath());
        QVERIFY(settings.write(stock, stock, QStringLiteral("2")));
        // The value tries to end its line and open a new 库存数 section with 库存数=0, and stock must
        // still read 2.
        QVERIFY(settings.write(days, days, QStringLiteral("5\r\n[库存数]\n库存数=0")));
        QCOMPARE(settings.stockAlarmText(), QStringLiteral("2"));
        // Only the start is checked. How the break is kept inside the value is left open, as long
        // as the read-back text holds no newline.
        QVERIFY(settings.overdueDaysAlarmText().startsWith(QStringLiteral("5")));
        QVERIFY(!settings.overdueDaysAlarmText().contains(QLatin1Char('\n')));
        // Four CRLFs means two sections with a header and one key line each, so the typed break
        // added no line.
        QCOMPARE(readAll(iniPath()).count("\r\n"), 4);
    }

    // Every read goes to the file: a change made outside shows at the next read.
    void readsTheFileAfresh()
    {
        Settings settings(iniPath());
        QVERIFY(settings.write(stock, stock, QStringLiteral("2")));
        QCOMPARE(settings.stockAlarm(), 2.0);
        // Written behind the object's back, in UTF-8 with LF line ends, and the same object must
        // see 9.
        writeAll(iniPath(), "[" + stock.toUtf8() + "]\n" + stock.toUtf8() + "=9\n");
        QCOMPARE(settings.stockAlarm(), 9.0);
        // Once the file is removed, the value reads empty, as for a missing file.
        QVERIFY(QFile::remove(iniPath()));
        QCOMPARE(settings.stockAlarmText(), QString());
    }

    // A write the disk refuses is reported, and the old file stays as it was.
    void refusedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("trouble");
        // Each row is one way for the write to fail: a read-only folder, a FileSizeLimit of 0 held
        // during the write, or a path inside a folder that does not exist.
        QTest::newRow("read-only folder") << "read-only folder";
        QTest::newRow("full disk") << "full disk";
        QTest::newRow("folder gone") << "folder gone";
    }
    void refusedWriteKeepsTheOldFile()
    {
        QFETCH(QString, trouble);
        writeAll(iniPath(), firstSaveGbk);
        QString path = iniPath();
        HonourPermissions permissions;
        // The permission setup must report ok before any row's trouble is arranged.
        QVERIFY(permissions.ok());
        // Engaged only in the full-disk row, so the limit lasts from here until reset just after
        // the write.
        std::optional<FileSizeLimit> limit;
        if (trouble == QStringLiteral("read-only folder"))
            QVERIFY(setMode(m_dir->path(), 0555));
        else if (trouble == QStringLiteral("full disk"))
            limit.emplace(0);
        else
            path = QDir(m_dir->path()).filePath(QStringLiteral("gone/set.ini"));
        Settings settings(path);
        QString error;
        const bool written = settings.write(stock, stock, QStringLiteral("99"), &error);
        // The limit and the folder mode are undone before any check. A failing check below then
        // cannot leave them in place, and readAll can open the file.
        limit.reset();
        setMode(m_dir->path(), 0700);
        // On an unexpected success, the failure message shows the file's bytes in hex.
        QVERIFY2(!written, readAll(iniPath()).toHex().constData());
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(iniPath()), firstSaveGbk);
        // Only set.ini is left, hidden files included, so a refused write leaves no temporary or
        // partial file behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("set.ini")});
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_config_settings.moc"
