// The member and book lists exported and opened by a real spreadsheet program (LibreOffice, headless):
// money, counts and points show as the lists show them, are numbers and add up; ID numbers, phone
// numbers and barcodes stay the texts they are. Exits 77 (skipped) where LibreOffice is not installed.
#include "main/ListPages.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <cstdio>

using namespace tw;
using namespace tw::test;

namespace {

struct SheetCell
{
    QString type; // office:value-type: float for a number, string for text
    double value = 0;
    QString shown; // the text the spreadsheet shows
};
using Grid = QList<QList<SheetCell>>; // rows of cells, from A1

// Runs LibreOffice once: converts the file to the format into the folder; the converted file's path,
// empty (the test failed) when it did not come out.
QString convert(const QString& file, const QString& format, const QString& outDir, const QString& profile)
{
    // Output is merged so that a single readAll() after the run holds both LibreOffice's messages
    // and its errors for the warnings below.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The -env:UserInstallation argument points LibreOffice at the given profile folder as a file
    // URL, so the run keeps its settings there instead of in the user's own profile; the caller
    // passes the same profile to both conversions.
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
             QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
             format, QStringLiteral("--outdir"), outDir, file});
    // Waits up to 180 seconds; a timeout or a non-zero exit both count as failure and yield an
    // empty path.
    if (!p.waitForFinished(180000) || p.exitCode() != 0) {
        qWarning("soffice: %s", p.readAll().constData());
        return {};
    }
    // LibreOffice names its output after the input's base name, with the part of the format before
    // any colon as the extension: "list.csv" with format "fods" becomes "outDir/list.fods".
    const QString out = QDir(outDir).filePath(QFileInfo(file).completeBaseName() + QLatin1Char('.') +
                                              format.section(QLatin1Char(':'), 0, 0));
    if (!QFileInfo::exists(out))
        qWarning("soffice made no %s: %s", qPrintable(out), p.readAll().constData());
    return QFileInfo::exists(out) ? out : QString();
}

// The first table of a flat OpenDocument spreadsheet.
Grid readTable(const QByteArray& fods)
{
    // Rows are added as table-row elements start, and cells are appended to the last row, so cells
    // met before any row are dropped; a repeated row is read only once.
    Grid grid;
    QXmlStreamReader xml(fods);
    int tables = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        // Only the first sheet is wanted, so reading stops as soon as a second table:table element
        // starts.
        if (xml.isStartElement() && xml.qualifiedName() == QLatin1String("table:table") && ++tables > 1)
            break;
        if (xml.isStartElement() && xml.qualifiedName() == QLatin1String("table:table-row")) {
            grid.append(QList<SheetCell>());
        } else if (xml.isStartElement() &&
                   (xml.qualifiedName() == QLatin1String("table:table-cell") ||
                    xml.qualifiedName() == QLatin1String("table:covered-table-cell"))) {
            const auto a = xml.attributes();
            // A cell without office:value-type, such as an empty one, gets an empty type and value
            // 0.
            SheetCell cell{a.value(QLatin1String("office:value-type")).toString(),
                           a.value(QLatin1String("office:value")).toDouble(),
                           {}};
            // A run of equal cells is written once with a repeat count; a missing or zero count
            // means one cell.
            const int repeat = qMax(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            // the shown text: the paragraph inside the cell, its runs of blanks written as <text:s>
            bool inParagraph = false;
            // Reads up to the cell's own end tag; endsWith matches both table-cell and
            // covered-table-cell, so merged-over cells end the same way.
            while (!(xml.isEndElement() && xml.qualifiedName().endsWith(QLatin1String("table-cell"))) &&
                   !xml.atEnd()) {
                xml.readNext();
                // Only text inside text:p counts as shown text, and each text:p start or end
                // switches that on or off.
                if (xml.qualifiedName() == QLatin1String("text:p"))
                    inParagraph = xml.isStartElement();
                else if (xml.isCharacters() && inParagraph)
                    cell.shown += xml.text();
                else if (xml.isStartElement() && xml.qualifiedName() == QLatin1String("text:s"))
                    cell.shown += QString(qMax(1, xml.attributes().value(QLatin1String("text:c")).toInt()),
                                          QLatin1Char(' '));
            }
            // Runs of 100 or more copies are skipped, which drops the long filler runs of empty
            // cells that pad a row out to the sheet's width.
            if (!grid.isEmpty() && repeat < 100)
                for (int i = 0; i < repeat; ++i)
                    grid.last().append(cell);
        }
    }
    if (xml.hasError())
        qWarning("fods: %s", qPrintable(xml.errorString()));
    return grid;
}

// Out-of-range rows or columns give a default SheetCell, with an empty type and empty text, so a
// missing cell fails the comparisons instead of crashing.
SheetCell at(const Grid& grid, int row, int column)
{
    return grid.value(row).value(column);
}

// Adds one member row to the shop's "people" table; every field is fixed except name, ID, phone,
// balance and points, which go in positions 2, 4, 5, 7 and 16.
void member(Shop& shop, const QString& name, const QString& id, const QString& phone, const QString& balance,
            const QString& points)
{
    shop.append(QStringLiteral("people"),
                {QStringLiteral("未借书"), name, QStringLiteral("男"), id, phone, QStringLiteral("金卡"),
                 balance, QStringLiteral("50"), QStringLiteral("365"), QStringLiteral("5"),
                 QStringLiteral("500"), QStringLiteral("2014年10月1日"), QString(), QStringLiteral("1"),
                 QStringLiteral("1"), points});
}

// Adds one book row to the "book" table; barcode, name, stock, price and rent fill positions 1, 2,
// 4, 7 and 11.
void book(Shop& shop, const QString& barcode, const QString& name, const QString& stock, const QString& price,
          const QString& rent)
{
    shop.append(QStringLiteral("book"),
                {barcode, name, QStringLiteral("HLM"), stock, QStringLiteral("小说"), QStringLiteral("30"),
                 price, QStringLiteral("A-01"), QString(), QString(), rent});
}

} // namespace

class TestExportSums : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // HOME and XDG_CONFIG_HOME are pointed into the temporary folder, and XDG_DOCUMENTS_DIR is
        // unset, so config and document paths resolve under that folder and not under the user's.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        qunsetenv("XDG_DOCUMENTS_DIR");
    }

    // Each list's number columns, as the spreadsheet shows them, hold numbers; a SUM over each adds
    // them up; the text columns hold the texts, leading zeros and all.
    void listsAddUp_data()
    {
        QTest::addColumn<int>("page");           // 0 members, 1 books
        QTest::addColumn<QList<int>>("numbers"); // the number columns
        QTest::addColumn<QList<int>>("texts");   // columns whose cells look like numbers but are text
        QTest::addColumn<QList<double>>("sums");
        // The expected sums follow from the rows added below: balances 129.3 + 130 + 0.5 = 259.8
        // and points 120 + 7 + 0 = 127; the two middle columns sum to 0.
        QTest::newRow("members") << 0 << QList<int>{7, 8, 9, 10} << QList<int>{3, 4}
                                 << QList<double>{259.8, 0, 0, 127};
        // Stock 5 + 7 = 12, price 45 + 50.5 = 95.5, rent 0.5 + 0.8 = 1.3; column 0 holds barcodes,
        // one of which has a leading zero.
        QTest::newRow("books") << 1 << QList<int>{3, 5, 7} << QList<int>{0} << QList<double>{12, 95.5, 1.3};
    }
    void listsAddUp()
    {
        QFETCH(int, page);
        QFETCH(QList<int>, numbers);
        QFETCH(QList<int>, texts);
        QFETCH(QList<double>, sums);

        Shop shop;
        shop.loginAs(QStringLiteral("老板"));
        // The phone number 013900000000 has a leading zero, which must survive as text; the third
        // member has no phone, which the text check skips.
        member(shop, QStringLiteral("李四"), QStringLiteral("320102199001011234"),
               QStringLiteral("013900000000"), QStringLiteral("129.3"), QStringLiteral("120"));
        member(shop, QStringLiteral("张三"), QStringLiteral("110101199003071234"),
               QStringLiteral("13800138000"), QStringLiteral("130"), QStringLiteral("7"));
        member(shop, QStringLiteral("王五"), QStringLiteral("110101199003071235"), QString(),
               QStringLiteral("0.5"), QStringLiteral("0"));
        book(shop, QStringLiteral("0978702000220"), QStringLiteral("红楼梦"), QStringLiteral("5"),
             QStringLiteral("45"), QStringLiteral("0.5"));
        book(shop, QStringLiteral("9787020008735"), QStringLiteral("西游记"), QStringLiteral("7"),
             QStringLiteral("50.5"), QStringLiteral("0.8"));

        QWidget window;
        window.resize(1150, 700);
        auto* progress = new QProgressBar(&window);
        auto* loading = new QLabel(&window);
        const ListPageHost host{&shop.ctx(), &window, progress, loading};
        ListPage* list = page == 0 ? createMemberListPage(host, &window) : createBookListPage(host, &window);
        list->setGeometry(0, 90, 1140, 560);
        window.show();
        BoxWatcher boxes;
        list->reload();
        closeAllWindows(); // the warnings
        window.show();
        ListModel* model = list->listView()->listModel();
        QCOMPARE(model->count(), page == 0 ? 3 : 2);

        QStringList exported;
        // The export hands its file to the desktop opener; this one records the path instead of
        // opening a program.
        setDesktopOpener([&exported](const QString& path) {
            exported << path;
            return true;
        });
        QTest::mouseClick(list->findChild<QAbstractButton*>(page == 0 ? QStringLiteral("超级按钮2")
                                                                      : QStringLiteral("超级按钮3")),
                          Qt::LeftButton);
        // Swapped back before `exported` goes out of scope, since the first lambda captures it by
        // reference.
        setDesktopOpener([](const QString&) { return false; });
        QCOMPARE(exported.size(), 1);

        // A fresh LibreOffice profile per test run keeps both conversions independent of any
        // installed profile.
        QTemporaryDir work;
        const QString profile = work.filePath(QStringLiteral("profile"));
        const QString opened = convert(exported.first(), QStringLiteral("fods"), work.path(), profile);
        QVERIFY(!opened.isEmpty());
        QFile f(opened);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray fods = f.readAll();
        const Grid grid = readTable(fods);

        const int rows = model->count();
        for (int c = 0; c < model->columnCount(); ++c)
            QCOMPARE(at(grid, 0, c).shown, model->titles().at(c));
        for (int r = 0; r < rows; ++r) {
            for (int c : numbers) {
                const SheetCell cell = at(grid, r + 1, c);
                // Sheet rows and columns are reported 1-based, with the header as row 1, so model
                // row 0 is sheet row 2.
                const QString where = QStringLiteral("row %1, column %2").arg(r + 2).arg(c + 1);
                QVERIFY2(cell.type == QLatin1String("float"),
                         qPrintable(where + QLatin1Char(' ') + cell.type));
                QCOMPARE(cell.shown, model->cell(r, c));
            }
            for (int c : texts) {
                const SheetCell cell = at(grid, r + 1, c);
                // Empty text cells are skipped, because an empty cell has no string type to
                // compare.
                if (model->cell(r, c).isEmpty())
                    continue;
                QCOMPARE(cell.type, QStringLiteral("string"));
                QCOMPARE(cell.shown, model->cell(r, c));
            }
        }

        // A row of sums below the list, one SUM per number column, worked out by the spreadsheet.
        QByteArray sumRow = "<table:table-row>";
        // One cell per column up to the last number column, empty where the column is not a number
        // column, so each SUM lands under its own column.
        for (int c = 0; c <= numbers.last(); ++c) {
            if (!numbers.contains(c)) {
                sumRow += "<table:table-cell/>";
                continue;
            }
            // Column letters are formed as 'A' + c, which holds only for the first 26 columns; for
            // members with 3 rows, column 7 gives SUM([.H2:.H4]).
            const QByteArray letter(1, char('A' + c));
            sumRow += "<table:table-cell table:formula=\"of:=SUM([." + letter + "2:." + letter +
                      QByteArray::number(rows + 1) + "])\" office:value-type=\"float\" office:value=\"0\"/>";
        }
        sumRow += "</table:table-row>";
        // right below the list: the empty rows of the sheet follow it
        qsizetype end = 0;
        // Passes the rows + 1 row end tags of the header and the data rows, so `end` points just
        // after the last data row.
        for (int row = 0; row <= rows; ++row) {
            end = fods.indexOf("</table:table-row>", end);
            QVERIFY(end > 0);
            end += qsizetype(qstrlen("</table:table-row>"));
        }
        fods.insert(end, sumRow);
        QDir(work.path()).mkdir(QStringLiteral("sums"));
        const QString withSums = work.filePath(QStringLiteral("sums/list.fods"));
        QFile out(withSums);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(fods), fods.size());
        out.close();
        QDir(work.path()).mkdir(QStringLiteral("recalculated"));
        // Loading and saving again makes LibreOffice evaluate the inserted formulas; a separate
        // folder keeps the output from overwriting its input.
        const QString recalculated =
            convert(withSums, QStringLiteral("fods"), work.filePath(QStringLiteral("recalculated")), profile);
        QVERIFY(!recalculated.isEmpty());
        QFile r(recalculated);
        QVERIFY(r.open(QIODevice::ReadOnly));
        const Grid summed = readTable(r.readAll());
        for (int i = 0; i < numbers.size(); ++i) {
            // The sum row sits at grid index rows + 1, right after the header and the data rows.
            const SheetCell sum = at(summed, rows + 1, numbers[i]);
            QCOMPARE(sum.type, QStringLiteral("float"));
            // A small tolerance absorbs binary rounding, as 0.5 + 0.8 is not exactly 1.3 in
            // floating point.
            QVERIFY2(qAbs(sum.value - sums[i]) < 1e-9,
                     qPrintable(QStringLiteral("column %1: %2").arg(numbers[i] + 1).arg(sum.value)));
        }
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an soffice on the PATH the test returns 77 before running, the exit code that test
    // runners can treat as skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        std::fprintf(stderr, "LibreOffice (soffice) is not installed: skipped\n");
        return 77;
    }
    TestExportSums test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_export_sums.moc"
