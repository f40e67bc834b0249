// The text of every PDF the program writes reads back as the characters drawn: the CJK font draws
// 日 and the Kangxi radical ⽇ with one glyph, and the PDF must name the glyph 日, or a search for
// "日结报表" finds nothing.

#include "desk/core/OverdueCalls.h"
#include "platform/Labels.h"
#include "platform/PdfText.h"
#include "platform/ReceiptPrinter.h"
#include "platform/core/Receipt.h"
#include "reservations/OverdueOutput.h"
#include "sales/DayReportPrinter.h"
#include "sales/core/DayReport.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;

namespace {

// The words drawn: each of 日 月 山 黄 has a radical twin sharing its glyph.
const QString kWords = QStringLiteral("日月山黄书屋");
const QDateTime kMade(QDate(2014, 10, 9), QTime(10, 0));

QString pdfToText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The radicals (U+2E80-U+2FDF) in the text.
QString radicalsIn(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF)
            out += c;
    }
    return out;
}

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A page with the text drawn as QPdfWriter draws it, in the given font family (empty: the default).
QByteArray drawnPdf(const QString& text, const QString& family = {})
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    QFont font = p.font();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPointSize(14);
    p.setFont(font);
    p.drawText(QPointF(200, 400), text);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QPointF(200, 800), text);
    p.end();
    return pdf;
}

// A PDF of one font whose ToUnicode map is given, laid out as QPdfWriter lays one out (a
// cross-reference table of 20-byte entries), with a page object after the map to show that the
// offsets after it are moved.
QByteArray pdfWithMap(const QByteArray& face, const QByteArray& cmapLines)
{
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
                            cmapLines + "\nendcmap\nend\nend\n";
    const QList<QByteArray> objects{
        "<<\n/Type /Catalog\n/Pages 3 0 R\n>>",
        "<< /Type /Font\n/Subtype /Type0\n/BaseFont /" + face +
            "\n/Encoding /Identity-H\n/DescendantFonts [5 0 R]\n/ToUnicode 4 0 R>>",
        "<<\n/Type /Pages\n/Kids [ ]\n/Count 0\n>>",
        "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
        "<< /Type /Font\n/Subtype /CIDFontType2\n/BaseFont /" + face + " >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<<\n/Size " + QByteArray::number(objects.size() + 1) + "\n/Root 1 0 R\n>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Every object the cross-reference table names starts where it says.
bool offsetsHold(const QByteArray& pdf)
{
    const qsizetype keyword = pdf.lastIndexOf("startxref");
    const qsizetype xref = pdf.mid(keyword + 10).split('\n').value(0).toLongLong();
    if (!pdf.mid(xref).startsWith("xref\n"))
        return false;
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const int count = lines.value(1).split(' ').value(1).toInt();
    for (int i = 1; i < count; ++i) {
        const qsizetype at = lines.value(2 + i).left(10).toLongLong();
        if (!pdf.mid(at).startsWith(QByteArray::number(i) + " 0 obj"))
            return false;
    }
    return true;
}

} // namespace

class TestPdfText : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The file's text as a reader gets it: the words, and no radical.
    static void readsBack(const QString& file, const QStringList& words)
    {
        const QString text = pdfToText(file);
        QVERIFY2(!text.isEmpty(), qPrintable(file));
        QCOMPARE(radicalsIn(text), QString());
        for (const QString& word : words)
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" not in ") + text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils) is needed to read the PDFs back");
        QVERIFY(m_dir.isValid());
    }

    // Without the repair the writer names the glyphs by their radicals: what the repair is for.
    void writerNamesRadicals()
    {
        const QString file = path(QStringLiteral("raw.pdf"));
        QVERIFY(writeAll(file, drawnPdf(kWords)));
        QVERIFY2(!radicalsIn(pdfToText(file)).isEmpty(), "the writer names no radical: nothing to repair");
    }

    // In each CJK face installed, regular and bold, serif and sans.
    void drawnTextReadsBack_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("default") << QString();
        for (const QString& family : {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP"),
                                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK TC")}) {
            QTest::newRow(qPrintable(family)) << family;
        }
    }
    void drawnTextReadsBack()
    {
        QFETCH(QString, family);
        const QStringList words{kWords, QStringLiteral("一二八十户门"), QStringLiteral("日结报表"),
                                QStringLiteral("abc"), QStringLiteral("￥")};
        const QByteArray raw = drawnPdf(words.join(QLatin1Char(' ')), family);
        const QByteArray fixed = withIdeographText(raw);
        const QString file = path(QStringLiteral("drawn.pdf"));
        QVERIFY(writeAll(file, fixed));
        QVERIFY(offsetsHold(fixed));
        readsBack(file, words);
        // Once is enough: a repaired PDF is left as it is.
        QCOMPARE(withIdeographText(fixed), fixed);
    }

    // A run of consecutive radicals named as one range becomes one name a glyph; the maps of other
    // fonts, a radical the face has no other character for, and the offsets after the map follow.
    void rangesAndOffsets()
    {
        const QByteArray before = pdfWithMap("NotoSansCJKsc-Regular",
                                             "3 beginbfrange\n<0000> <0000> <0000>\n<0001> <0003> <2F47>\n"
                                             "<0004> <0005> [<0041> <2EE9> ]\nendbfrange\n"
                                             "1 beginbfchar\n<0006> <2F2D>\nendbfchar");
        QVERIFY(offsetsHold(before));
        const QByteArray after = withIdeographText(before);
        QVERIFY(offsetsHold(after));
        // ⽇⽈⽉ (2F47-2F49) are 日曰月; ⻩ is 黄; ⼭ is 山.
        QVERIFY2(after.contains("<0001> <0003> [<65E5> <66F0> <6708> ]"), after.constData());
        QVERIFY(after.contains("<0004> <0005> [<0041> <9EC4> ]"));
        QVERIFY(after.contains("<0006> <5C71>"));
        QVERIFY(!after.contains("<2F47>") && !after.contains("<2EE9>") && !after.contains("<2F2D>"));
        const qsizetype length = after.indexOf("/Length ") + 8;
        const qsizetype body = after.indexOf("stream\n", length) + 7;
        const qsizetype end = after.indexOf("\nendstream", body);
        QCOMPARE(after.mid(length, after.indexOf(' ', length) - length).toLongLong(), end - body);
    }

    // What is not the writer's own layout is left as it is.
    void otherPdfsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        const QByteArray good = pdfWithMap("NotoSansCJKsc-Regular", "1 beginbfchar\n<0001> <2F47>\nendbfchar");
        QTest::newRow("no radical") << pdfWithMap("NotoSansCJKsc-Regular", "1 beginbfchar\n<0001> <65E5>\nendbfchar");
        QTest::newRow("cut short") << good.left(good.size() - 40);
        QTest::newRow("not a PDF") << QByteArray("<0001> <2F47> /ToUnicode");
        QByteArray filtered = good;
        filtered.replace("<< /Length", "<< /Filter /FlateDecode /Length");
        QTest::newRow("a compressed map") << filtered;
        QByteArray wrongLength = good;
        const qsizetype length = good.indexOf("/Length ") + 8;
        const qsizetype digits = good.indexOf(' ', length) - length;
        wrongLength.replace(length, digits, QByteArray::number(good.mid(length, digits).toLongLong() - 10));
        QTest::newRow("a length that does not hold") << wrongLength;
    }
    void otherPdfsLeftAlone()
    {
        QFETCH(QByteArray, pdf);
        QCOMPARE(withIdeographText(pdf), pdf);
    }

    // Every PDF the program writes, read back.
    void dayReport()
    {
        DayReport report;
        report.span = {kMade.date(), kMade.date()};
        const QString file = path(QStringLiteral("report.pdf"));
        QCOMPARE(writeDayReportPdf(file, report, {QStringLiteral("黄山"), kMade}), QString());
        readsBack(file, {QStringLiteral("日结报表"), QStringLiteral("黄山")});
    }
    void overdueList()
    {
        OverdueRental r;
        r.member = QStringLiteral("黄山");
        r.phone = QStringLiteral("13900000002");
        r.title = QStringLiteral("日月山");
        r.barcode = QStringLiteral("9787020002207");
        r.rentalDay = QStringLiteral("2014-9-20");
        r.daysOverdue = 14;
        r.rentDue = 38;
        const QString file = path(QStringLiteral("overdue.pdf"));
        QCOMPARE(writeOverduePdf(file, {r}, kMade), QString());
        readsBack(file, {QStringLiteral("逾期催还"), QStringLiteral("黄山"), QStringLiteral("日月山")});
    }
    void labels()
    {
        QString error;
        const QByteArray pdf = labelsPdf(
            bookLabelRun({{QStringLiteral("9787020002207"), QStringLiteral("日月山黄"), QStringLiteral("20"),
                           QStringLiteral("日月书屋")}}),
            std::nullopt, 0, QStringLiteral("标签"), &error);
        QVERIFY2(!pdf.isEmpty(), qPrintable(error));
        const QString file = path(QStringLiteral("labels.pdf"));
        QVERIFY(writeAll(file, pdf));
        readsBack(file, {QStringLiteral("日月山黄"), QStringLiteral("日月书屋")});
    }
    // A receipt as a PDF, as the counter and the cash-up write it.
    void receipt()
    {
        Receipt r;
        r.shopName = QStringLiteral("日月书屋");
        r.title = QStringLiteral("交班单");
        r.time = kMade;
        r.operatorName = QStringLiteral("黄山");
        r.rows = {{ReceiptRow::Kind::Pair, QStringLiteral("应有现金:"), QStringLiteral("￥110"), 0}};
        const QString file = path(QStringLiteral("receipts/小票.pdf"));
        QString error;
        QVERIFY2(ReceiptPrinter::savePdf(r, ReceiptPaper::Mm80, file, path(QStringLiteral("shop")), &error),
                 qPrintable(error));
        readsBack(file, {QStringLiteral("日月书屋"), QStringLiteral("黄山"), QStringLiteral("交班单")});
    }
    // A PDF another writer left in a file (the stock-take's) is repaired in place.
    void fileInPlace()
    {
        const QString file = path(QStringLiteral("stocktake.pdf"));
        QVERIFY(writeAll(file, drawnPdf(kWords)));
        QCOMPARE(fixPdfFileText(file), QString());
        readsBack(file, {kWords});
        const QByteArray once = readAll(file);
        QCOMPARE(fixPdfFileText(file), QString());
        QCOMPARE(readAll(file), once);
        QVERIFY(!fixPdfFileText(path(QStringLiteral("none.pdf"))).isEmpty());
    }
};

QTEST_MAIN(TestPdfText)
#include "test_pdf_text.moc"
