/*
 * Builds the byte streams sent to ESC/POS receipt printers and reads the printer address a person
 * types. Text is encoded as GB18030 and framed by short command sequences. escPosReceipt prints
 * receiptLines' layout, with bold heading and sums, an optional member barcode and a final feed
 * and cut. escPosTestPage prints the settings and a column ruler so the width can be checked on
 * paper. parsePrinterAddressForm checks only the written form, and parsePrinterAddress adds
 * printerAddressRefusal's verdict.
 */
#include "platform/core/EscPos.h"

#include "platform/core/ChineseText.h"

#include <QRegularExpression>

namespace tw {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char FS = 0x1C;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;

// Each code is narrowed to one byte, so a value above 127 such as 250 is sent as that byte.
QByteArray bytes(std::initializer_list<int> codes)
{
    QByteArray out;
    for (int c : codes)
        out.append(char(c));
    return out;
}

// The labels of the lines that carry a receipt's sums, printed in bold.
bool isTotalLine(const QString& line)
{
    static const QStringList labels = {QStringLiteral("合计:"), QStringLiteral("实收金额:"),
                                       QStringLiteral("总计扣款:"), QStringLiteral("充值金额:"),
                                       QStringLiteral("扣款金额:")};
    for (const QString& label : labels) {
        // A prefix match: a line counts whenever it begins with one of the labels.
        if (line.startsWith(label))
            return true;
    }
    return false;
}

QString centered(const QString& text, int columns)
{
    // Half of the spare columns, measured by receiptTextColumns, become leading blanks: width 12
    // on 32 columns gets 10; text wider than the line gets none.
    return QString(qMax(0, (columns - receiptTextColumns(text)) / 2), QLatin1Char(' ')) + text;
}

} // namespace

std::optional<PrinterAddress> parsePrinterAddress(const QString& text, QString* problem)
{
    std::optional<PrinterAddress> address = parsePrinterAddressForm(text, problem);
    if (!address)
        return address;
    // A well-formed address can still be refused; problem then holds that refusal, and it is left
    // untouched on success.
    if (const QString refusal = printerAddressRefusal(*address); !refusal.isEmpty()) {
        if (problem)
            *problem = refusal;
        return std::nullopt;
    }
    return address;
}

std::optional<PrinterAddress> parsePrinterAddressForm(const QString& text, QString* problem)
{
    auto refuse = [problem](const QString& why) -> std::optional<PrinterAddress> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    // Outer blanks are dropped, and each prefix below is matched regardless of case.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return refuse(QStringLiteral("没有填写打印机"));
    PrinterAddress address;
    if (t.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) {
        static const QRegularExpression form(
            QStringLiteral("^tcp://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+)(?::([0-9]{1,5}))?/?$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = form.match(t);
        if (!m.hasMatch())
            return refuse(QStringLiteral("网络打印机应写作 tcp://地址:端口"));
        address.kind = PrinterAddress::Kind::Tcp;
        address.host = m.captured(1);
        if (address.host.startsWith(QLatin1Char('[')))
            address.host = address.host.mid(1, address.host.size() - 2);
        if (m.hasCaptured(2) && !m.captured(2).isEmpty()) {
            const int port = m.captured(2).toInt();
            // Five digits still allow 0 or 99999, so the range is checked here.
            if (port < 1 || port > 65535)
                return refuse(QStringLiteral("端口应在1到65535之间"));
            address.port = quint16(port);
        }
        return address;
    }
    if (t.startsWith(QStringLiteral("serial:"), Qt::CaseInsensitive)) {
        // A device path, or a Windows port: COM3, or \\.\COM12 as Windows writes the ports above 9.
        static const QRegularExpression form(
            QStringLiteral(
                "^serial:(/[^:]+|COM[1-9][0-9]{0,2}|\\\\\\\\\\.\\\\COM[1-9][0-9]{0,2})(?::([0-9]{1,7}))?$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = form.match(t);
        if (!m.hasMatch())
            return refuse(QStringLiteral("串口打印机应写作 serial:/dev/ttyUSB0:9600 或 serial:COM3:9600"));
        address.kind = PrinterAddress::Kind::Serial;
        // The path cannot hold a colon, so "serial:/dev/ttyUSB0:9600" splits into /dev/ttyUSB0 and
        // baud 9600.
        address.path = m.captured(1);
        if (m.hasCaptured(2) && !m.captured(2).isEmpty()) {
            const int baud = m.captured(2).toInt();
            // Up to seven digits pass the pattern; only a baud under 300 is refused.
            if (baud < 300)
                return refuse(QStringLiteral("波特率不对"));
            address.baud = baud;
        }
        return address;
    }
    if (const QString prefix = QStringLiteral("windows:"); t.startsWith(prefix, Qt::CaseInsensitive)) {
        // The name as Windows shows it under "打印机和扫描仪": any characters but control ones, a
        // shared printer as \\电脑\打印机; Windows keeps such names under 221 characters.
        address.kind = PrinterAddress::Kind::WindowsPrinter;
        address.name = t.mid(prefix.size()).trimmed();
        if (address.name.isEmpty())
            return refuse(QStringLiteral("Windows 打印机应写作 windows:打印机名"));
        static const QRegularExpression control(QStringLiteral("[\\x{0}-\\x{1F}\\x{7F}]"));
        if (address.name.contains(control))
            return refuse(QStringLiteral("打印机名里不能有换行或制表符"));
        if (address.name.size() > 220)
            return refuse(QStringLiteral("打印机名太长"));
        return address;
    }
    // A bare device path such as /dev/usb/lp0, with no trailing slash and no colon.
    if (t.startsWith(QLatin1Char('/')) && !t.endsWith(QLatin1Char('/')) && !t.contains(QLatin1Char(':'))) {
        address.kind = PrinterAddress::Kind::Device;
        address.path = t;
        return address;
    }
    // A Windows port: LPT1, COM3, or a device name after \\.\ (\\.\LPT1).
    static const QRegularExpression windowsPort(
        QStringLiteral("^(?:(?:LPT|COM)[1-9][0-9]{0,2}|\\\\\\\\\\.\\\\[A-Za-z0-9_.#{}-]+)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (windowsPort.match(t).hasMatch()) {
        address.kind = PrinterAddress::Kind::Device;
        address.path = t;
        return address;
    }
    // Any other text is refused with the examples printerAddressExamples gives.
    return refuse(QStringLiteral("应为 ") + printerAddressExamples() + QStringLiteral(" 这样的写法"));
}

QByteArray escPosInit()
{
    return bytes({ESC, '@', FS, '&'});
}

QByteArray escPosText(const QString& text)
{
    // A character GB18030 cannot hold prints as "?".
    return toGb18030(text);
}

QByteArray escPosBold(bool on)
{
    return bytes({ESC, 'E', on ? 1 : 0});
}

QByteArray escPosFeedAndCut()
{
    return bytes({ESC, 'd', 3, GS, 'V', 66, 0});
}

QByteArray escPosCode128(const QString& data)
{
    // Empty or longer data, or any character outside printable ASCII, gives no bytes, so no
    // barcode is printed.
    if (data.isEmpty() || data.size() > 40)
        return {};
    QByteArray payload("{B");
    for (QChar c : data) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return {};
        payload.append(char(c.unicode()));
        if (c == QLatin1Char('{'))
            payload.append('{'); // "{{" is a "{" in the data, not a code set change
    }
    QByteArray out;
    out += bytes({ESC, 'a', 1}); // centred
    out += bytes({GS, 'h', 80}); // 80 dots high
    out += bytes({GS, 'w', 2});  // narrowest bar 2 dots
    out += bytes({GS, 'H', 2});  // the text under the bars
    // The length byte counts the whole payload with its "{B" and doubled braces: "A{1" goes out as
    // "{BA{{1", 6 bytes; 40 characters make at most 82, within one byte.
    out += bytes({GS, 'k', 73, int(payload.size())});
    out += payload;
    out += '\n';
    // Back to left alignment for whatever follows.
    out += bytes({ESC, 'a', 0});
    return out;
}

QByteArray escPosDrawerKick()
{
    return bytes({ESC, 'p', 0, 25, 250});
}

QByteArray escPosPaperStatusQuery()
{
    return bytes({DLE, EOT, 4});
}

std::optional<bool> escPosPaperOut(char answer)
{
    const auto b = quint8(answer);
    // A status byte has bits 1 and 4 set and bits 0 and 7 clear; bits 5 and 6 say the roll is out.
    if ((b & 0x93) != 0x12)
        return std::nullopt;
    // Example: 0x12 is a roll still in (false), 0x72 a roll out (true), 0x00 no status byte (no
    // value).
    return (b & 0x60) != 0;
}

QByteArray escPosReceipt(const Receipt& receipt, int columns, bool memberBarcode)
{
    const QStringList lines = receiptLines(receipt, columns);
    QByteArray out = escPosInit();
    // The heading is everything above the first rule: the shop's name and the title.
    bool heading = true;
    for (const QString& line : lines) {
        // The first line made only of dashes ends the heading; that rule itself is not bold, since
        // heading is cleared before bold is decided.
        if (heading && line.startsWith(QLatin1Char('-')) && line.count(QLatin1Char('-')) == line.size())
            heading = false;
        const bool bold = heading || isTotalLine(line);
        // Bold is switched on and off around each line, so it never spills into the next.
        if (bold)
            out += escPosBold(true);
        out += escPosText(line);
        out += '\n';
        if (bold)
            out += escPosBold(false);
    }
    // Only for a member's receipt; escPosCode128 adds nothing when memberId is empty, too long or
    // not printable ASCII.
    if (memberBarcode && !receipt.member.isEmpty())
        out += escPosCode128(receipt.memberId);
    out += escPosFeedAndCut();
    return out;
}

QByteArray escPosTestPage(const QString& shopName, const QList<std::pair<QString, QString>>& settings,
                          int columns)
{
    QByteArray out = escPosInit();
    out += escPosBold(true);
    // A blank shop name prints no line.
    if (!shopName.trimmed().isEmpty())
        out += escPosText(centered(shopName.trimmed(), columns)) + '\n';
    out += escPosText(centered(QStringLiteral("小票打印测试页"), columns)) + '\n';
    out += escPosBold(false);
    const QString rule(columns, QLatin1Char('-'));
    out += escPosText(rule) + '\n';
    for (const auto& [label, value] : settings) {
        const QString line = label + QLatin1Char(' ') + value;
        // Long values (a printer's address) wrap as receipt text does.
        QString piece;
        int used = 0;
        // Walked by code point, so a character outside the BMP is never split; a line breaks
        // before the character that would pass the width.
        for (uint code : line.toUcs4()) {
            const auto c = char32_t(code);
            const QString ch = QString::fromUcs4(&c, 1);
            const int w = receiptTextColumns(ch);
            if (used + w > columns) {
                out += escPosText(piece) + '\n';
                piece.clear();
                used = 0;
            }
            piece += ch;
            used += w;
        }
        out += escPosText(piece) + '\n';
    }
    out += escPosText(rule) + '\n';
    // The ruler: the tens, then the units, then a line of Chinese that fills the width exactly.
    QString tens;
    QString units;
    for (int i = 1; i <= columns; ++i) {
        // Each tenth column shows its tens digit: on 32 columns, 1, 2 and 3 stand above columns
        // 10, 20 and 30, while the units line runs 1 to 0 over and over.
        tens += i % 10 == 0 ? QChar(u'0' + (i / 10) % 10) : QLatin1Char(' ');
        units += QChar(u'0' + i % 10);
    }
    out += escPosText(tens) + '\n';
    out += escPosText(units) + '\n';
    const QString wide = QStringLiteral("中文");
    QString full;
    // Half as many characters as columns, alternating 中 and 文.
    for (int i = 0; i < columns / 2; ++i)
        full += wide.at(i % 2);
    out += escPosText(full) + '\n';
    out += escPosText(rule) + '\n';
    out += escPosFeedAndCut();
    return out;
}

} // namespace tw
