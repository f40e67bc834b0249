// Export of a list to a workbook: the workbook is read back and every cell compared with the list.
#include "../maintenance/ReadOnlyFolder.h"
#include "platform/core/XlsxWriter.h"
#include "platform/ExportList.h"
#include "platform/ListView.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace tw;
using namespace tw::test;

namespace {

// One cell as read back from the sheet XML.
struct Cell
{
    QString text;
    QString type;           // the cell's t attribute: inlineStr, s or str for text, empty for a number
    int style = 0;          // the cell's s attribute: its format
    bool preserved = false; // xml:space="preserve" on the text
};
using Sheet = QMap<QString, Cell>; // by A1 address

// Runs the external unzip tool, which writes the member to standard output. A timeout of 30 s, a
// nonzero exit or an absent member all give an empty array.
QByteArray unzip(const QString& file, const QString& member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, member});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// Reads the first sheet of a workbook; shared strings are resolved. Fails the test on bad XML.
Sheet readSheet(const QString& file)
{
    // Shared strings are read first, because cells of type "s" refer to them by index.
    QStringList shared;
    const QByteArray sharedXml = unzip(file, QStringLiteral("xl/sharedStrings.xml"));
    if (!sharedXml.isEmpty()) {
        QXmlStreamReader xml(sharedXml);
        QString current;
        bool inSi = false;
        while (!xml.atEnd()) {
            xml.readNext();
            // Every t element inside an si is concatenated, because a rich-text string is stored
            // as several runs.
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("t") && inSi) {
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                shared << current;
                inSi = false;
            }
        }
        if (xml.hasError())
            qWarning("sharedStrings.xml: %s", qPrintable(xml.errorString()));
    }

    Sheet sheet;
    const QByteArray sheetXml = unzip(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    // A missing sheet becomes a key of its own, so the key comparison fails and names the cause.
    // It cannot match an empty expectation by accident.
    if (sheetXml.isEmpty()) {
        sheet.insert(QStringLiteral("<no sheet>"), {});
        return sheet;
    }
    QXmlStreamReader xml(sheetXml);
    QString address;
    Cell cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("c")) {
            address = xml.attributes().value(QLatin1String("r")).toString();
            // Each c element starts a fresh Cell from its r, t and s attributes. A missing s
            // attribute reads as style 0.
            cell = Cell{{}, xml.attributes().value(QLatin1String("t")).toString(),
                        xml.attributes().value(QLatin1String("s")).toInt(), false};
        } else if (xml.isStartElement() && xml.name() == QLatin1String("t")) {
            // The preserved flag comes from the last t element of the cell, while the texts of all
            // of them are appended.
            cell.preserved = xml.attributes().value(QLatin1String("xml:space")) == QLatin1String("preserve");
            cell.text += xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
            const QString v = xml.readElementText();
            // For a shared string the value is an index. For any other type, such as a number, it
            // is the value itself.
            cell.text = cell.type == QLatin1String("s") ? shared.value(v.toInt()) : v;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
            sheet.insert(address, cell);
        }
    }
    if (xml.hasError())
        sheet.insert(QStringLiteral("<bad xml: %1>").arg(xml.errorString()), {});
    return sheet;
}

// What the sheet must hold for a list: titles in row 1, list rows below; empty texts leave no cell.
QMap<QString, QString> expectedCells(const QStringList& titles, const QList<QStringList>& rows)
{
    QMap<QString, QString> cells;
    // List row r lands in sheet row r + 2. value(c) gives an empty text for a short row, so no
    // cell is expected there. For example, rows[1][0] is expected at A3.
    for (int c = 0; c < titles.size(); ++c) {
        if (!titles[c].isEmpty())
            cells.insert(columnLetters(c) + QStringLiteral("1"), titles[c]);
        for (int r = 0; r < rows.size(); ++r) {
            if (!rows[r].value(c).isEmpty())
                cells.insert(columnLetters(c) + QString::number(r + 2), rows[r].value(c));
        }
    }
    return cells;
}

// Replaces the desktop opener for one test; records the files it was given.
struct Opener
{
    // Installs an opener that records each path and returns the given result, so a test can act as
    // if no program opened the workbook.
    explicit Opener(bool result = true)
    {
        setDesktopOpener([this, result](const QString& path) {
            opened << path;
            return result;
        });
    }
    ~Opener()
    {
        // Puts back an opener that refuses everything. It then removes each opened file's whole
        // folder, so the next test starts with no earlier exports.
        setDesktopOpener([](const QString&) { return false; });
        for (const QString& path : opened)
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }
    QStringList opened;
};

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Exports go to the documents folder of a home of the test's own.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // HOME is pointed at the test's own folder, so every export lands under it.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        // With no documents setting in the environment, the default Documents folder under HOME
        // applies.
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    // Closes any window the export may have opened, so none is left over for the next test.
    void cleanup() { closeAllWindows(); }
    void columnLettersGoOnPastZ_data();
    void columnLettersGoOnPastZ();
    void exportWritesEveryCellAsShown_data();
    void exportWritesEveryCellAsShown();
    void everyExportIsANewFile();
    void noProgramToOpenTheWorkbook();
    void listOnATabIsNamedAfterTheTab();
    void workbookThatCannotBeWritten();
    void writerReportsAFileItCannotCreate();
    void listTooLongForASheetIsRefused();
    void numbersOfANumberColumn_data();
    void numbersOfANumberColumn();
    void numberColumnsGoInAsNumbers();

private:
    QTemporaryDir m_home;
};

void TestExport::columnLettersGoOnPastZ_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("letters");
    // Columns are counted from zero.
    QTest::newRow("first") << 0 << "A";
    QTest::newRow("twelfth") << 11 << "L";
    QTest::newRow("last single") << 25 << "Z";
    QTest::newRow("first double") << 26 << "AA";
    QTest::newRow("AZ") << 51 << "AZ";
    QTest::newRow("BA") << 52 << "BA";
    // 26 single letters plus 26 × 26 double letters end at index 701, which is ZZ.
    QTest::newRow("last double") << 701 << "ZZ";
    QTest::newRow("first triple") << 702 << "AAA";
    // Index 16383 is the last column a sheet holds.
    QTest::newRow("last of a sheet") << 16383 << "XFD";
}

void TestExport::columnLettersGoOnPastZ()
{
    QFETCH(int, column);
    QFETCH(QString, letters);
    QCOMPARE(columnLetters(column), letters);
}

void TestExport::exportWritesEveryCellAsShown_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<QStringList>>("rows");

    // Titles with inner and outer blanks must reach the sheet unchanged.
    const QStringList members{"  状 态", "姓名", "性别", "身份证号码", "联系电话", "租书卡类型",
                              "卡金额",  "押金", "积分", "办卡日期",   "到期日期", "备 注"};
    QTest::newRow("member list, two rows")
        << members
        << QList<QStringList>{{"借书中", "李四", "女", "320102199001011234", "13900000000", "白金卡",
                               "￥12.5", "￥100", "30", "2014-10-8", "2015-10-8", "常来"},
                              {"未借书", "张三", "男", "320102198001011234", "", "普通卡", "￥0", "￥50", "0",
                               "2014-1-2", "2014-7-1", ""}};
    QTest::newRow("empty book list: titles only")
        << QStringList{"条形码", "书名", "作者", "出版社", "图书类型", "货架位置", "库存", "售价", "备 注"}
        << QList<QStringList>{};
    QTest::newRow("warning list with empty cells")
        << QStringList{"会员姓名", "书名", "提示信息"}
        << QList<QStringList>{{"王五", "", "卡金额不足 ￥5"}, {"赵六", "三国演义", "超过 3 天未还"}};

    QStringList wide;
    QList<QStringList> wideRows{{}, {}};
    for (int c = 0; c < 30; ++c) {
        wide << QStringLiteral("列%1").arg(c + 1);
        wideRows[0] << QStringLiteral("甲%1").arg(c + 1);
        // Where c % 7 == 3 (columns D, K, R and Y of the second row) the text is empty, so those
        // cells must be absent.
        wideRows[1] << (c % 7 == 3 ? QString() : QStringLiteral("乙%1").arg(c + 1));
    }
    QTest::newRow("30 columns: AA to AD") << wide << wideRows;

    // Blanks at the ends, line breaks, a tab, XML special characters and texts that look like
    // formulas or numbers all have to come back exactly as they are.
    QTest::newRow("texts that must stay as they are")
        << QStringList{" 前后空格 ", "公式", "数字", "符号"}
        << QList<QStringList>{{"  两行\n备注  ", "=1+1", "0012", "<a & b> \"引号\" '单'"},
                              {"\t制表", "-5", "1e5", "￥-0.5"}};
}

void TestExport::exportWritesEveryCellAsShown()
{
    QFETCH(QStringList, titles);
    QFETCH(QList<QStringList>, rows);

    QWidget window;
    auto* view = new ListView(QStringLiteral("超级列表框1"), titles, &window);
    // Checks the model's signals and indexes while rows are inserted, and reports any breach as a
    // test failure.
    QAbstractItemModelTester tester(view->listModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The list shows the newest on top; the sheet follows the list from its top row.
    for (int r = int(rows.size()) - 1; r >= 0; --r)
        view->listModel()->insertAtTop(rows[r]);

    Opener opener;
    BoxWatcher watcher;
    QVERIFY(ExportListToExcel(&window, view));
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(opener.opened.size(), 1);
    const QString file = opener.opened.first();
    QVERIFY(file.endsWith(QLatin1String(".xlsx")));

    const Sheet sheet = readSheet(file);
    const QMap<QString, QString> expected = expectedCells(titles, rows);
    // Equal key sets mean no cell is missing and none is extra, including the cells of empty
    // texts.
    QCOMPARE(sheet.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const Cell& cell = sheet[it.key()];
        QCOMPARE(cell.text, it.value());
        // Every cell is text, also where the text looks like a number or a formula.
        QVERIFY2(QStringList({"inlineStr", "s", "str"}).contains(cell.type),
                 qPrintable(it.key() + cell.type));
        // Blanks at either end are kept by the spreadsheet program only when marked.
        if (cell.text != cell.text.trimmed())
            QVERIFY2(cell.preserved, qPrintable(it.key()));
    }
}

void TestExport::everyExportIsANewFile()
{
    QWidget window;
    auto* view = new ListView(QStringLiteral("超级列表框1"), {"姓名"}, &window);
    // The list holds one row here, and a second row is added before the second export.
    view->listModel()->insertAtTop(QStringList{"张三"});
    Opener opener;
    QVERIFY(ExportListToExcel(&window, view));
    view->listModel()->insertAtTop(QStringList{"李四"});
    QVERIFY(ExportListToExcel(&window, view));
    QCOMPARE(opener.opened.size(), 2);
    QVERIFY(opener.opened[0] != opener.opened[1]);
    // The first workbook, perhaps still open in the spreadsheet program, is untouched.
    QCOMPARE(readSheet(opener.opened[0]).size(), 2);
    QCOMPARE(readSheet(opener.opened[1]).value(QStringLiteral("A2")).text, QStringLiteral("李四"));
    QCOMPARE(readSheet(opener.opened[1]).size(), 3);
    // The lists hold members' names and balances: files and folder are their user's alone.
    const QFile::Permissions ownerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    for (const QString& path : std::as_const(opener.opened))
        QCOMPARE(QFileInfo(path).permissions(), ownerOnly);
    // The folder also needs the owner's execute bit so that its files can be reached.
    QCOMPARE(QFileInfo(QFileInfo(opener.opened[0]).absolutePath()).permissions(),
             ownerOnly | QFile::ExeOwner | QFile::ExeUser);
}

void TestExport::noProgramToOpenTheWorkbook()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("收入明细"));
    auto* view = new ListView(QStringLiteral("超级列表框1"), {"姓名"}, &window);
    view->listModel()->insertAtTop(QStringList{"张三"});
    // The opener reports failure, as when no program on the system can open the workbook.
    Opener opener(false);
    BoxWatcher watcher;
    // The workbook is written: that it cannot be opened here is no failure of the export.
    QVERIFY(ExportListToExcel(&window, view));
    QCOMPARE(watcher.boxes.size(), 1);
    // The export still counts as done, so the box is information rather than an error.
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Information);
    QCOMPARE(opener.opened.size(), 1);
    const QString path = opener.opened[0];
    // It lies in the lasting export folder, named after the list, and the box tells where.
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_home.path()).filePath(QStringLiteral("Documents/Tarnwick导出")));
    // The file name begins with the window title and an underscore.
    QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("收入明细_")), qPrintable(path));
    // The box gives the path in native separators.
    QVERIFY(watcher.boxes[0].detail.contains(QDir::toNativeSeparators(path)));
    QCOMPARE(readSheet(path).value(QStringLiteral("A2")).text, QStringLiteral("张三"));
}

void TestExport::listOnATabIsNamedAfterTheTab()
{
    QTabWidget tabs;
    auto* page = new QWidget;
    auto* view = new ListView(QStringLiteral("超级列表框1"), {"姓名"}, page);
    tabs.addTab(new QWidget, QStringLiteral("租书查询"));
    tabs.addTab(page, QStringLiteral("会员信息"));
    // A list on a tab is named after the text of its own tab, not after the first tab.
    QCOMPARE(exportListName(view), QStringLiteral("会员信息"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("a/b:c"));
    auto* other = new ListView(QStringLiteral("超级列表框1"), {"姓名"}, &window);
    // Without a tab the window title is used, with "/" and ":" each replaced by "_".
    QCOMPARE(exportListName(other), QStringLiteral("a_b_c"));
}

void TestExport::workbookThatCannotBeWritten()
{
    QWidget window;
    auto* view = new ListView(QStringLiteral("超级列表框1"), {"姓名"}, &window);
    view->listModel()->insertAtTop(QStringList{"张三"});
    const QString documents = QDir(m_home.path()).filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkpath(documents));
    const QString cwdBefore = QDir::currentPath();
    // Snapshots of the working folder, and later the temporary folder, show whether the failed
    // export wrote anywhere else.
    const QStringList cwdEntries = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // A temporary folder of this test's own, so that other tests running beside it leave no trace
    // in it.
    QTemporaryDir ownTemp;
    QVERIFY(ownTemp.isValid());
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    // TMPDIR is pointed at a folder of this test's own. The guard restores the old value or unsets
    // it on every way out, including a failed QVERIFY.
    qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
    const auto restoreTemp = qScopeGuard([&] {
        if (hadTemp)
            qputenv("TMPDIR", savedTemp);
        else
            qunsetenv("TMPDIR");
    });
    // Confirms the temporary folder really follows TMPDIR before relying on it.
    QCOMPARE(QDir::temp().absolutePath(), QDir(ownTemp.path()).absolutePath());
    const QStringList tempEntries = QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    Opener opener;
    BoxWatcher watcher;
    bool exported = true;
    {
        // The block ends the ReadOnlyFolder before any of the checks below run.
        ReadOnlyFolder readOnly(documents);
        QVERIFY(readOnly.works());
        exported = ExportListToExcel(&window, view);
    }
    QVERIFY(!exported);
    QVERIFY(opener.opened.isEmpty());
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
    // The error box text begins with "导出失败：".
    QVERIFY2(watcher.boxes[0].text.startsWith(QStringLiteral("导出失败：")), qPrintable(watcher.boxes[0].text));
    // Nothing was put anywhere else instead, and no temporary folder is left behind.
    QCOMPARE(QDir(cwdBefore).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), cwdEntries);
    QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), tempEntries);
}

void TestExport::writerReportsAFileItCannotCreate()
{
    QTemporaryDir dir;
    // The writer takes the path, the titles, the row count and a callback that gives the text at
    // row and column. It returns an error text, which is empty on success.
    const QString error = writeListWorkbook(dir.filePath(QStringLiteral("没有的文件夹/a.xlsx")), {"姓名"}, 1,
                                            [](int, int) { return QStringLiteral("张三"); });
    QVERIFY(!error.isEmpty());
    // A write that fails on its way out is told with its reason, never taken for done.
    const QString full = writeListWorkbook(QStringLiteral("/dev/full"), {"姓名"}, 1,
                                           [](int, int) { return QStringLiteral("张三"); });
    QCOMPARE(full, QStringLiteral("无法写入文件 /dev/full：磁盘已满"));
}

void TestExport::listTooLongForASheetIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.xlsx"));
    int calls = 0;
    // The sheet's 1048576 rows include the title row, so 1048576 list rows are one too many. They
    // are refused before any cell is asked for and before any file is made.
    const QString error = writeListWorkbook(path, {"姓名"}, 1048576, [&](int, int) {
        ++calls;
        return QStringLiteral("x");
    });
    QVERIFY2(error.contains(QStringLiteral("超过了工作表最多能放的1048575行")), qPrintable(error));
    QCOMPARE(calls, 0);
    QVERIFY(!QFileInfo::exists(path));
}




void TestExport::numbersOfANumberColumn_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    const QString yuan = QStringLiteral("￥");
    const QString copies = QStringLiteral("本");
    // The decimals count is the number of digits shown after the point, so "￥12.50" gives 2.
    QTest::newRow("money with a decimal") << yuan << "" << "￥129.3" << true << 129.3 << 1;
    QTest::newRow("whole money") << yuan << "" << "￥130" << true << 130.0 << 0;
    QTest::newRow("zero") << yuan << "" << "￥0" << true << 0.0 << 0;
    QTest::newRow("trailing zero kept as shown") << yuan << "" << "￥12.50" << true << 12.5 << 2;
    QTest::newRow("below one") << yuan << "" << "￥0.5" << true << 0.5 << 1;
    QTest::newRow("negative") << yuan << "" << "￥-5" << true << -5.0 << 0;
    QTest::newRow("count") << "" << copies << "3本" << true << 3.0 << 0;
    QTest::newRow("points") << "" << "" << "120" << true << 120.0 << 0;
    QTest::newRow("fifteen digits") << "" << "" << "123456789012.345" << true << 123456789012.345 << 3;
    // Once a column has a prefix, a text without that prefix is not a number.
    QTest::newRow("no prefix") << yuan << "" << "129.3" << false << 0.0 << 0;
    QTest::newRow("prefix alone") << yuan << "" << "￥" << false << 0.0 << 0;
    QTest::newRow("stored text") << yuan << "" << "￥abc" << false << 0.0 << 0;
    QTest::newRow("gone row") << yuan << "" << "已删除" << false << 0.0 << 0;
    QTest::newRow("dash") << "" << "" << "-" << false << 0.0 << 0;
    // A number written in a way the list would not write it, such as with a leading zero, "-0", an
    // exponent, an inner blank or a bare point, stays text.
    QTest::newRow("leading zero") << "" << "" << "007" << false << 0.0 << 0;
    QTest::newRow("minus zero") << yuan << "" << "￥-0" << false << 0.0 << 0;
    QTest::newRow("exponent") << "" << "" << "1e5" << false << 0.0 << 0;
    QTest::newRow("blank inside") << yuan << "" << "￥ 5" << false << 0.0 << 0;
    QTest::newRow("point without digits") << "" << "" << "5." << false << 0.0 << 0;
    // Fifteen digits pass, and sixteen are refused.
    QTest::newRow("sixteen digits") << "" << "" << "1234567890123456" << false << 0.0 << 0;
    QTest::newRow("wrong suffix") << "" << copies << "3张" << false << 0.0 << 0;
}

// A cell of a number column is a number only when it is written as the list writes one: anything
// else stays the text it is, and a number keeps the decimals it is shown with.
void TestExport::numbersOfANumberColumn()
{
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(double, value);
    QFETCH(int, decimals);
    // The fields are title, number flag, prefix and suffix. A column given only a title is a text
    // column.
    const SheetColumn column{QStringLiteral("列"), true, prefix, suffix};
    double v = -1;
    int d = -1;
    QCOMPARE(sheetNumber(column, text, &v, &d), number);
    if (number) {
        QCOMPARE(v, value);
        QCOMPARE(d, decimals);
    }
    // A text column holds no numbers at all.
    QVERIFY(!sheetNumber(SheetColumn{QStringLiteral("列")}, text, &v, &d));
}

// Money, counts and points go into the sheet as numbers shown as the list shows them; ID numbers,
// barcodes and phone numbers stay text although they look like numbers, and so does a cell of a
// number column that holds no number.
void TestExport::numberColumnsGoInAsNumbers()
{
    QWidget window;
    auto* view = new ListView(QStringLiteral("超级列表框2"),
                              {"姓名", "证件号码", "手机", "条形码", "卡余额", "未还本数", "会员积分"}, &window);
    ListModel* model = view->listModel();
    // Column 4 takes the prefix "￥", column 5 the suffix "本", and column 6 plain numbers.
    model->setNumberColumn(4, QStringLiteral("￥"));
    model->setNumberColumn(5, QString(), QStringLiteral("本"));
    model->setNumberColumn(6);
    // The ID, phone and barcode columns look like numbers but stay text. The deleted row's "已删除"
    // in a number column stays text as well.
    const QList<QStringList> rows{
        {"李四", "320102199001011234", "13900000000", "9787000000002", "￥129.3", "3本", "120"},
        {"张三", "110101199003071234", "013900000000", "0012", "￥130", "0本", "0"},
        {"已删除", "", "", "", "已删除", "", ""},
        {"王五", "32010219900101123X", "", "", "￥-0.5", "12本", "7"}};
    for (int r = int(rows.size()) - 1; r >= 0; --r)
        model->insertAtTop(rows[r]);

    Opener opener;
    QVERIFY(ExportListToExcel(&window, view));
    QCOMPARE(opener.opened.size(), 1);
    const Sheet sheet = readSheet(opener.opened.first());
    // Number cells by address. Row 4 is the deleted row and has none.
    const QMap<QString, QString> numbers{
        {"E2", "129.3"}, {"F2", "3"}, {"G2", "120"}, {"E3", "130"}, {"F3", "0"},
        {"G3", "0"},     {"E5", "-0.5"}, {"F5", "12"}, {"G5", "7"}};
    const QMap<QString, QString> expected = expectedCells(model->titles(), rows);
    QCOMPARE(sheet.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const Cell& cell = sheet[it.key()];
        if (numbers.contains(it.key())) {
            // A number cell has no type or type "n", and a style above 0, so it shows with its
            // list format.
            QVERIFY2(cell.type.isEmpty() || cell.type == QLatin1String("n"), qPrintable(it.key() + cell.type));
            QCOMPARE(cell.text.toDouble(), numbers[it.key()].toDouble());
            QVERIFY2(cell.style > 0, qPrintable(it.key()));
        } else {
            QVERIFY2(QStringList({"inlineStr", "s", "str"}).contains(cell.type), qPrintable(it.key() + cell.type));
            QCOMPARE(cell.text, it.value());
        }
    }

    // Each number shows with the prefix, the suffix and the decimals of its cell in the list.
    const QByteArray styles = unzip(opener.opened.first(), QStringLiteral("xl/styles.xml"));
    // styles.xml stores quotes as &quot;. Each format has a positive and a negative section, with
    // the minus after the prefix: -0.5 shows as "￥-0.5" under the one-decimal format.
    for (const char* format : {"&quot;￥&quot;0.0;&quot;￥&quot;-0.0", "&quot;￥&quot;0;&quot;￥&quot;-0",
                               "0&quot;本&quot;;-0&quot;本&quot;", "0;-0"})
        QVERIFY2(styles.contains(format), format);
    // Two decimals give "0.00" in both sections.
    QCOMPARE(sheetNumberFormat(SheetColumn{"卡余额", true, QStringLiteral("￥")}, 2),
             QStringLiteral("\"￥\"0.00;\"￥\"-0.00"));
}

// The exports need widgets, so a full application is created.
QTEST_MAIN(TestExport)
#include "test_export.moc"
