/*
 * Runs the built tarnwick program with --overdue against a small shop and checks each kind of
 * output: the PDF is read back through pdftotext, and the workbook is turned into CSV by headless
 * LibreOffice. init builds a fresh shop before every test function and closes its tables before
 * the separate program opens the shop. cleanup drops the shop again. The data-driven refusal cases
 * put the shop directory in place of "@" and require the settings file to come out byte for byte
 * unchanged.
 */
#include "../desk/DeskFixture.h"

#include "platform/core/Conversions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// The binary path is compiled in as TARNWICK_BINARY; callers read the exit code and error text
// from the returned run.
ProgramRun tarnwick(const QStringList& args)
{
    return runProgram(QStringLiteral(TARNWICK_BINARY), args);
}

// The text of a tool's output, or empty when the tool is missing or fails.
QString toolOutput(const QString& tool, const QStringList& args, const QString& workDir = {})
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(tool, args);
    // A tool that runs past two minutes or exits non-zero gives an empty string, so the caller's
    // contains checks fail instead of hanging.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// tarnwick --overdue writes the call list as a PDF or a workbook, refuses the shop's own files as
// targets (exit 2) and reports a failed write (exit 1).
class TestOverdueCommand : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    // One temporary directory serves the whole test object, so every test function writes its
    // output and the LibreOffice profile under the same path.
    QTemporaryDir m_out;

private Q_SLOTS:
    void init()
    {
        m_shop = std::make_unique<Shop>();
        setAlarms(*m_shop, QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("0"));
        // Member a gets no mobile, so it keeps Member's default, which the PDF check looks for as
        // 13800000000.
        Member a;
        a.name = QStringLiteral("甲");
        Member b;
        b.name = QStringLiteral("乙");
        b.mobile = QStringLiteral("13900000002");
        m_shop->append(QStringLiteral("people"), a.record());
        m_shop->append(QStringLiteral("people"), b.record());
        Book book;
        const QDate today = QDate::currentDate();
        m_shop->append(QStringLiteral("borrow"), openRental(a, book, today.addDays(-8)));  // 3 days over
        m_shop->append(QStringLiteral("borrow"), openRental(b, book, today.addDays(-20))); // 15 days over
        // This rental is not overdue, so the call list has exactly two entries: "共 2 本" in the
        // PDF, and a header plus two rows in the CSV.
        m_shop->append(QStringLiteral("borrow"), openRental(a, book, today.addDays(-2)));  // not yet
        m_shop->store().closeAllTables();
    }
    void cleanup() { m_shop.reset(); }

    void pdfListsMostOverdueFirst()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext is missing: run scripts/setup.sh --tests");
        const QString pdf = QDir(m_out.path()).filePath(QStringLiteral("call.pdf"));
        const ProgramRun run = tarnwick({"--overdue", "--pdf", pdf, "--data", m_shop->dir()});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // The PDF must have no group or other read bits, so the masked permissions must equal the
        // empty set.
        QCOMPARE(QFile(pdf).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        const QString text = toolOutput(QStringLiteral("pdftotext"), {"-layout", pdf, "-"});
        QVERIFY(text.contains(QStringLiteral("逾期催还")));
        QVERIFY(text.contains(QStringLiteral("13900000002")));
        // No character comes back as its radical twin (⽇ for 日).
        for (const QChar c : text)
            QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF, qPrintable(text));
        // Read by the members' phones.
        const qsizetype b = text.indexOf(QStringLiteral("13900000002"));
        const qsizetype a = text.indexOf(QStringLiteral("13800000000"));
        // 乙 is 15 days over and 甲 only 3, so 乙's phone must come first; a > 0 also rules out a
        // missing number.
        QVERIFY(a > 0 && b > 0 && b < a);
        QVERIFY(text.contains(QStringLiteral("￥40"))); // 20 days at ￥2
        QVERIFY(text.contains(QStringLiteral("共 2 本")));
    }

    void workbookOpensInASpreadsheet()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(),
                 "LibreOffice (soffice) is missing: run scripts/setup.sh --tests");
        const QString xlsx = QDir(m_out.path()).filePath(QStringLiteral("call.xlsx"));
        const ProgramRun run = tarnwick({"--overdue", "--xlsx", xlsx, "--data", m_shop->dir()});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // The conversion's output is ignored; if it fails, call.csv is missing and the open below
        // fails. The private UserInstallation keeps LibreOffice off the user's own profile.
        toolOutput(QStringLiteral("soffice"),
                   {"--headless", "-env:UserInstallation=file://" + m_out.path() + "/lo", "--convert-to",
                    // Comma-separated, in UTF-8 (76) whatever the locale.
                    "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", m_out.path(), xlsx});
        QFile csv(QDir(m_out.path()).filePath(QStringLiteral("call.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Empty parts are skipped so a trailing newline does not count as a row: header + 2
        // overdue rentals = 3.
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("会员,电话,图书名称")));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("乙,13900000002,红楼梦")), qPrintable(lines.at(1)));
        // ",15," is 乙's days-overdue column: 20 days out, 15 past the alarm.
        QVERIFY2(lines.at(1).contains(QStringLiteral(",15,")), qPrintable(lines.at(1)));
    }

    void refusedAndFailedTargets_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // "@" is replaced by the shop directory before the run, so these targets point at the
        // shop's own files.
        QTest::newRow("the settings file") << QStringList{"--pdf", "@/set.ini"} << 2;
        QTest::newRow("a table") << QStringList{"--pdf", "@/borrow.bbr"} << 2;
        // Writes to /dev/full fail for lack of space, which makes this a failed write (exit 1)
        // rather than a refused target.
        QTest::newRow("full disk") << QStringList{"--pdf", "/dev/full"} << 1;
        QTest::newRow("both outputs") << QStringList{"--pdf", "/tmp/x.pdf", "--xlsx", "/tmp/x.xlsx"} << 2;
        QTest::newRow("no output") << QStringList{} << 2;
    }
    void refusedAndFailedTargets()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        // The bytes are captured before the run so the comparison afterwards shows that no case,
        // refused or failed, changed set.ini.
        const QByteArray before = [&] {
            QFile f(QDir(m_shop->dir()).filePath(QStringLiteral("set.ini")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        args.replaceInStrings(QStringLiteral("@"), m_shop->dir());
        const ProgramRun run = tarnwick(QStringList{"--overdue"} + args + QStringList{"--data", m_shop->dir()});
        QCOMPARE(run.code, code);
        // Every case, whether refused or failed, must explain itself on stderr.
        QVERIFY(!run.err.isEmpty());
        QFile f(QDir(m_shop->dir()).filePath(QStringLiteral("set.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
};

QTEST_GUILESS_MAIN(TestOverdueCommand)
#include "test_overdue_command.moc"
