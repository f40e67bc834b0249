// The ESC/POS bytes of a receipt: the commands around the text, the GB18030 text in the paper's
// columns, and the printer addresses and status bytes the sending side relies on.

#include "platform/core/ChineseText.h"
#include "platform/core/EscPos.h"
#include "store/SystemFiles.h"

#include <QTest>

using namespace tw;

namespace {

// Builds a byte array from a list of ints, each cut to one char, so a table can mix character
// literals with values above 127 such as 0xD6.
QByteArray b(std::initializer_list<int> codes)
{
    QByteArray out;
    for (int c : codes)
        out.append(char(c));
    return out;
}

// The text lines of a page: the commands taken out, the rest decoded from GB18030.
QStringList textLines(QByteArray bytes)
{
    // Each command sequence is removed wherever it occurs, so what remains is only the GB18030
    // text and its line breaks.
    for (const QByteArray& command : {b({0x1B, '@'}), b({0x1C, '&'}), b({0x1B, 'E', 1}), b({0x1B, 'E', 0}),
                                      b({0x1B, 'd', 3}), b({0x1D, 'V', 66, 0})})
        bytes.replace(command, QByteArray());
    // A page ends with a line break, so the split leaves an empty last piece. For example,
    // "A\nB\n" becomes ["A", "B", ""] and then ["A", "B"].
    QStringList lines = fromGb18030(bytes).split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A fixed receipt with only the member fields varying. Its long Text row exercises wrapping, its
// Rule row gives the dashed line, and its "实收金额" Pair is the one bold total.
Receipt sample(const QString& member, const QString& memberId = QString())
{
    Receipt r;
    r.shopName = QStringLiteral("书香书屋");
    r.title = QStringLiteral("消费小票");
    r.time = QDateTime(QDate(2014, 10, 9), QTime(10, 0));
    r.operatorName = QStringLiteral("老板");
    r.member = member;
    r.memberId = memberId;
    r.rows = {
        {ReceiptRow::Kind::Text, QStringLiteral("中华人民共和国地图册（最新版）附赠世界地图一张"), {}, 0},
        {ReceiptRow::Kind::Pair, QStringLiteral("金额:"), QStringLiteral("￥75"), 2},
        {ReceiptRow::Kind::Rule, {}, {}, 0},
        {ReceiptRow::Kind::Pair, QStringLiteral("实收金额:"), QStringLiteral("￥60"), 0},
        {ReceiptRow::Kind::Pair, QStringLiteral("卡内余额:"), QStringLiteral("￥140"), 0}};
    return r;
}

} // namespace

class TestEscPos : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "中A￥" must give two bytes, one byte and two bytes, so ASCII passes through unchanged between
    // double-byte characters.
    void gb18030IsAvailable()
    {
        QCOMPARE(escPosText(QStringLiteral("中A￥")), b({0xD6, 0xD0, 'A', 0xA3, 0xA4}));
        // U+20000 lies outside the 16-bit range, so the QString holds it as a surrogate pair
        // although it is one character.
        const QString rare = QString::fromUcs4(U"\U00020000", 1);
        // Wine has no code page 54936, and the Windows half falls back to GBK there: a character
        // beyond GBK is one "?". Debian and Windows itself always have the four bytes.
        if (escPosText(rare) == QByteArray("?")) {
            // This fallback is accepted only where file names compare case-insensitively. On a
            // case-sensitive system a "?" here fails the test.
            QCOMPARE(fileNameCase(), Qt::CaseInsensitive);
            // Only the rare character turns into "?". The characters around it still encode
            // normally.
            QCOMPARE(escPosText(QStringLiteral("中") + rare + QStringLiteral("A")), b({0xD6, 0xD0, '?', 'A'}));
            return;
        }
        // Beyond GBK, four bytes, as a rare character in a name needs.
        QCOMPARE(escPosText(rare), b({0x95, 0x32, 0x82, 0x36}));
    }

    // Every line fits the paper's columns, a Chinese character counted as two and never split.
    void linesFitTheColumns_data()
    {
        // The two paper widths, counted in single-width columns.
        QTest::addColumn<int>("columns");
        QTest::newRow("58 mm") << 32;
        QTest::newRow("80 mm") << 48;
    }
    void linesFitTheColumns()
    {
        QFETCH(int, columns);
        // The barcode flag is false, so these bytes hold nothing but commands and text.
        const QByteArray bytes = escPosReceipt(sample(QStringLiteral("张三")), columns, false);
        // The page opens and closes with fixed command sequences, the same ones that textLines
        // strips.
        QVERIFY(bytes.startsWith(b({0x1B, '@', 0x1C, '&'})));
        QVERIFY(bytes.endsWith(b({0x1B, 'd', 3, 0x1D, 'V', 66, 0})));
        const QStringList lines = textLines(bytes);
        // The text of the bytes must equal receiptLines for the same receipt. The byte writer
        // therefore adds only commands and never changes the layout.
        QCOMPARE(lines, receiptLines(sample(QStringLiteral("张三")), columns));
        for (const QString& line : lines)
            QVERIFY2(receiptTextColumns(line) <= columns, qPrintable(line));
        // The Rule row becomes a line of dashes exactly as wide as the paper.
        QVERIFY(lines.contains(QString(columns, QLatin1Char('-'))));
        // The long name wraps: its pieces together are the name.
        const qsizetype first = lines.indexOf(QRegularExpression(QStringLiteral("^中华.*")));
        // Greater than zero because the heading lines come before the item.
        QVERIFY(first > 0);
        // The name has 23 characters, which is 46 columns. At 32 columns the width check above
        // already holds its first piece to 16 characters.
        QVERIFY(lines.at(first).size() < 24);
        QString joined;
        // Collects the pieces up to the indented "金额" Pair line. Joining them with no separator
        // must give the name back, so wrapping neither drops characters nor inserts any.
        for (qsizetype i = first; !lines.at(i).startsWith(QStringLiteral("  金额")); ++i)
            joined += lines.at(i);
        QCOMPARE(joined, QStringLiteral("中华人民共和国地图册（最新版）附赠世界地图一张"));
        // Amounts flush right.
        const QString paid = lines.at(lines.indexOf(QRegularExpression(QStringLiteral("^实收金额.*"))));
        // The paid line spans the full width, with the label at the left, the amount at the right
        // and padding between.
        QCOMPARE(receiptTextColumns(paid), columns);
        QVERIFY(paid.endsWith(QStringLiteral("￥60")));
    }

    // The heading and the sums in bold, each bold run closed on its own line; nothing else bold.
    void boldHeadingAndTotals()
    {
        // An empty member, 32 columns and no barcode.
        const QByteArray bytes = escPosReceipt(sample({}), 32, false);
        const QByteArray on = b({0x1B, 'E', 1});
        const QByteArray off = b({0x1B, 'E', 0});
        QStringList boldLines;
        // For each bold-on command, the three bytes right after the next line break must be
        // bold-off. Each bold run therefore ends just past its own line.
        for (qsizetype at = bytes.indexOf(on); at >= 0; at = bytes.indexOf(on, at + 1)) {
            const qsizetype end = bytes.indexOf('\n', at);
            QCOMPARE(bytes.mid(end + 1, 3), off);
            // Skips the three command bytes. simplified() collapses the padding, so the paid row
            // reads "实收金额: ￥60" at any width.
            boldLines << fromGb18030(bytes.mid(at + 3, end - at - 3)).simplified();
        }
        QCOMPARE(boldLines, (QStringList{QStringLiteral("书香书屋"), QStringLiteral("消费小票"),
                                         QStringLiteral("实收金额: ￥60")}));
        // Together with the loop, equal counts mean no bold-off appears without a matching
        // bold-on.
        QCOMPARE(bytes.count(on), bytes.count(off));
    }

    // The member's ID number as CODE128 (GS k 73, code set B) when asked for and printable ASCII;
    // never the member's name.
    void memberBarcode_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("memberId");
        QTest::addColumn<bool>("asked");
        // The payload opens with "{B", and a brace inside the ID is written twice. "A{1" becomes
        // "{BA{{1", which is six bytes.
        QTest::addColumn<QByteArray>("payload"); // empty: no barcode
        QTest::newRow("ID number") << "张三"
                                   << "11010119900307001X" << true << QByteArray("{B11010119900307001X");
        QTest::newRow("brace doubled") << "Anna"
                                       << "A{1" << true << QByteArray("{BA{{1");
        QTest::newRow("not asked") << "张三"
                                   << "0012345" << false << QByteArray();
        // An ID that is not printable ASCII gets no barcode.
        QTest::newRow("Chinese ID") << "张三"
                                    << "张三" << true << QByteArray();
        QTest::newRow("no ID on file") << "Anna"
                                       << "" << true << QByteArray();
        // An empty member name gets no barcode even when an ID is on file.
        QTest::newRow("walk-in") << ""
                                 << "0012345" << true << QByteArray();
        // An ID of 41 characters is refused.
        QTest::newRow("too long") << "张三" << QString(41, QLatin1Char('9')) << true << QByteArray();
    }
    void memberBarcode()
    {
        QFETCH(QString, member);
        QFETCH(QString, memberId);
        QFETCH(bool, asked);
        QFETCH(QByteArray, payload);
        // The barcode appears only when the flag is set and the ID qualifies.
        const QByteArray bytes = escPosReceipt(sample(member, memberId), 32, asked);
        const QByteArray command = b({0x1D, 'k', 73});
        const qsizetype at = bytes.indexOf(command);
        if (payload.isEmpty()) {
            QCOMPARE(at, -1);
            return;
        }
        QVERIFY(at > 0);
        // The byte after the three command bytes is the payload length, read unsigned. For the "ID
        // number" row this is 2 + 18 = 20.
        QCOMPARE(int(quint8(bytes.at(at + 3))), int(payload.size()));
        QCOMPARE(bytes.mid(at + 4, payload.size()), payload);
        // Under the lines, before the cut.
        QVERIFY(at > bytes.lastIndexOf(QByteArray("--------")));
        QVERIFY(at < bytes.indexOf(b({0x1D, 'V', 66})));
    }

    void drawerAndStatus()
    {
        QCOMPARE(escPosDrawerKick(), b({0x1B, 'p', 0, 25, 250}));
        QCOMPARE(escPosPaperStatusQuery(), b({0x10, 0x04, 4}));
        // escPosPaperOut answers only for bytes it takes as a status reply. For any other byte it
        // returns an empty optional.
        QCOMPARE(escPosPaperOut(char(0x12)), std::optional<bool>(false));
        QCOMPARE(escPosPaperOut(char(0x72)), std::optional<bool>(true));  // sensor: roll out
        QCOMPARE(escPosPaperOut(char(0x1E)), std::optional<bool>(false)); // near end: still prints
        // Neither 'A' nor 0x92 is read as a status reply.
        QCOMPARE(escPosPaperOut('A'), std::optional<bool>());             // not a status byte
        QCOMPARE(escPosPaperOut(char(0x92)), std::optional<bool>());
    }

    void testPageRuler_data()
    {
        QTest::addColumn<int>("columns");
        QTest::newRow("58 mm") << 32;
        QTest::newRow("80 mm") << 48;
    }
    void testPageRuler()
    {
        QFETCH(int, columns);
        // The address line is 60 columns: a 7-column label, one space and 52 characters of
        // address. It must wrap into exactly two lines at both widths.
        const QByteArray bytes =
            escPosTestPage(QStringLiteral("书香书屋"),
                           {{QStringLiteral("打印机:"),
                             QStringLiteral("tcp://printer.shop.example.com:9100/a-very-long-name")}},
                           columns);
        const QStringList lines = textLines(bytes);
        for (const QString& line : lines)
            QVERIFY2(receiptTextColumns(line) <= columns, qPrintable(line));
        // The units ruler is exactly one character per column. Its last digit is columns % 10: "2"
        // at 32 columns and "8" at 48.
        const QString units = lines.at(lines.indexOf(QRegularExpression(QStringLiteral("^1234567890.*"))));
        QCOMPARE(units.size(), columns);
        QCOMPARE(units.right(1), QString::number(columns % 10));
        // The tens ruler sits directly above the units ruler, with '1' under the tenth column.
        const QString tens = lines.at(lines.indexOf(units) - 1);
        QCOMPARE(tens.size(), columns);
        QCOMPARE(tens.at(9), QLatin1Char('1'));
        // The line below the ruler fills the width with double-width characters, for example 16 of
        // them at 32 columns.
        const QString wide = lines.at(lines.indexOf(units) + 1);
        QCOMPARE(receiptTextColumns(wide), columns);
        QVERIFY(wide.startsWith(QStringLiteral("中文")));
        // The long address wraps and loses nothing.
        const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^打印机:.*")));
        // The two pieces joined with nothing between them give back the label, one space and the
        // whole address.
        QCOMPARE(lines.at(at) + lines.at(at + 1),
                 QStringLiteral("打印机: tcp://printer.shop.example.com:9100/a-very-long-name"));
        QVERIFY(bytes.endsWith(b({0x1B, 'd', 3, 0x1D, 'V', 66, 0})));
    }

    // The forms, alike on every system.
    void printerAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("where"); // host, path or printer name
        QTest::addColumn<int>("number");    // port or baud
        using K = PrinterAddress::Kind;
        QTest::newRow("tcp with port")
            << "tcp://192.168.1.50:9101" << true << int(K::Tcp) << "192.168.1.50" << 9101;
        // Blanks around the whole text are dropped, and a tcp address without a port gets 9100.
        QTest::newRow("tcp default port")
            << " tcp://printer.local " << true << int(K::Tcp) << "printer.local" << 9100;
        // A bracketed IPv6 host comes back without its brackets.
        QTest::newRow("tcp IPv6") << "tcp://[::1]:9100" << true << int(K::Tcp) << "::1" << 9100;
        QTest::newRow("device") << "/dev/usb/lp0" << true << int(K::Device) << "/dev/usb/lp0" << 0;
        QTest::newRow("Windows port") << "LPT1" << true << int(K::Device) << "LPT1" << 0;
        QTest::newRow("Windows device name") << "\\\\.\\LPT2" << true << int(K::Device) << "\\\\.\\LPT2" << 0;
        QTest::newRow("serial with baud")
            << "serial:/dev/ttyUSB0:19200" << true << int(K::Serial) << "/dev/ttyUSB0" << 19200;
        // A serial address without a baud rate gets 9600.
        QTest::newRow("serial default baud")
            << "serial:/dev/ttyS0" << true << int(K::Serial) << "/dev/ttyS0" << 9600;
        QTest::newRow("serial COM default baud") << "serial:COM3" << true << int(K::Serial) << "COM3" << 9600;
        QTest::newRow("serial COM with baud")
            << "serial:COM3:115200" << true << int(K::Serial) << "COM3" << 115200;
        // The scheme matches in any case, and the COM name is kept as typed.
        QTest::newRow("serial COM above 9, lower case")
            << "SERIAL:com12:9600" << true << int(K::Serial) << "com12" << 9600;
        QTest::newRow("serial COM as Windows writes it")
            << "serial:\\\\.\\COM15:38400" << true << int(K::Serial) << "\\\\.\\COM15" << 38400;
        QTest::newRow("Windows printer, Chinese and spaces")
            << "windows:前台 小票 打印机" << true << int(K::WindowsPrinter) << "前台 小票 打印机" << 0;
        // Blanks around the printer name are trimmed, while the blanks inside it are kept.
        QTest::newRow("Windows printer, spaces around")
            << "  Windows:  EPSON TM-T82 Receipt  " << true << int(K::WindowsPrinter)
            << "EPSON TM-T82 Receipt" << 0;
        QTest::newRow("Windows printer shared by another computer")
            << "windows:\\\\收银电脑\\小票机" << true << int(K::WindowsPrinter) << "\\\\收银电脑\\小票机"
            << 0;
        // Only the first colon ends the scheme. A Windows printer name may hold further colons.
        QTest::newRow("Windows printer with a colon")
            << "windows:小票机:2" << true << int(K::WindowsPrinter) << "小票机:2" << 0;
        // Refused rows carry placeholder kind, place and number. These are never compared, because
        // the test returns after checking the problem text.
        QTest::newRow("empty") << "" << false << 0 << "" << 0;
        QTest::newRow("port zero") << "tcp://host:0" << false << 0 << "" << 0;
        QTest::newRow("port too big") << "tcp://host:70000" << false << 0 << "" << 0;
        QTest::newRow("port not a number") << "tcp://host:abc" << false << 0 << "" << 0;
        QTest::newRow("no host") << "tcp://:9100" << false << 0 << "" << 0;
        QTest::newRow("other scheme") << "http://host:9100" << false << 0 << "" << 0;
        QTest::newRow("relative path") << "dev/usb/lp0" << false << 0 << "" << 0;
        QTest::newRow("a folder") << "/dev/usb/" << false << 0 << "" << 0;
        QTest::newRow("a Windows file") << "C:\\小票.txt" << false << 0 << "" << 0;
        QTest::newRow("a port without number") << "LPT" << false << 0 << "" << 0;
        QTest::newRow("serial relative") << "serial:ttyUSB0:9600" << false << 0 << "" << 0;
        QTest::newRow("serial bad baud") << "serial:/dev/ttyUSB0:12" << false << 0 << "" << 0;
        QTest::newRow("serial COM bad baud") << "serial:COM3:12" << false << 0 << "" << 0;
        QTest::newRow("serial COM zero") << "serial:COM0" << false << 0 << "" << 0;
        QTest::newRow("serial COM baud not a number") << "serial:COM3:fast" << false << 0 << "" << 0;
        QTest::newRow("serial COM without number") << "serial:COM" << false << 0 << "" << 0;
        QTest::newRow("Windows printer without name") << "windows:" << false << 0 << "" << 0;
        QTest::newRow("Windows printer, only spaces") << "windows:   " << false << 0 << "" << 0;
        QTest::newRow("Windows printer with a tab") << "windows:小票\t机" << false << 0 << "" << 0;
        // 221 copies of one character after the scheme make a name that is refused as too long.
        QTest::newRow("Windows printer name too long")
            << QStringLiteral("windows:") + QString(221, QChar(0x7968)) << false << 0 << "" << 0;
    }
    // A refused form must explain itself in problem. An accepted one is checked only on the fields
    // its kind fills, and no number is compared for Device or WindowsPrinter.
    void printerAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, kind);
        QFETCH(QString, where);
        QFETCH(int, number);
        QString problem;
        // This checks the form alone. Whether the system can reach such a printer is left to
        // parsePrinterAddress.
        const std::optional<PrinterAddress> a = parsePrinterAddressForm(text, &problem);
        QCOMPARE(a.has_value(), ok);
        if (!ok) {
            QVERIFY(!problem.isEmpty());
            return;
        }
        QCOMPARE(int(a->kind), kind);
        switch (a->kind) {
        case PrinterAddress::Kind::Tcp:
            QCOMPARE(a->host, where);
            QCOMPARE(int(a->port), number);
            break;
        case PrinterAddress::Kind::Device:
            QCOMPARE(a->path, where);
            break;
        case PrinterAddress::Kind::Serial:
            QCOMPARE(a->path, where);
            QCOMPARE(a->baud, number);
            break;
        case PrinterAddress::Kind::WindowsPrinter:
            QCOMPARE(a->name, where);
            break;
        }
    }

    // What this system has no way to is refused as the settings are checked, with the reason; every
    // other form reads as its form alone.
    void printerAddressesOnThisSystem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("tcp") << "tcp://192.168.1.50:9101";
        QTest::newRow("device") << "/dev/usb/lp0";
        QTest::newRow("Windows port") << "LPT1";
        QTest::newRow("serial") << "serial:/dev/ttyUSB0:19200";
        QTest::newRow("serial COM") << "serial:COM3:9600";
        QTest::newRow("Windows printer") << "windows:前台 小票机";
    }
    void printerAddressesOnThisSystem()
    {
        QFETCH(QString, text);
        // Every form in this table is valid as a form.
        const std::optional<PrinterAddress> form = parsePrinterAddressForm(text);
        QVERIFY(form);
        QString problem;
        const std::optional<PrinterAddress> here = parsePrinterAddress(text, &problem);
#ifdef Q_OS_WIN
        const bool refused = false;
#else
        // Off Windows only the windows: form is refused. On Windows nothing in this table is
        // refused.
        const bool refused = form->kind == PrinterAddress::Kind::WindowsPrinter;
#endif
        QCOMPARE(here.has_value(), !refused);
        if (refused) {
            // The refusal names the address as given and lists forms usable on this system.
            QCOMPARE(problem, QStringLiteral(
                                  "Windows 打印机（windows:前台 小票机）只有在 Windows 上才能使用；这里请写 "
                                  "tcp://地址:端口、/dev/usb/lp0 这样的设备或 serial:/dev/ttyUSB0:9600"));
            return;
        }
        QCOMPARE(int(here->kind), int(form->kind));
        // Concatenation compares whichever of path, host and name the kind fills, without a switch
        // on the kind.
        QCOMPARE(here->path + here->host + here->name, form->path + form->host + form->name);
    }
};

// No widgets are involved, so a core application is enough.
QTEST_GUILESS_MAIN(TestEscPos)
#include "test_escpos.moc"
