#include "platform/PdfText.h"

#include "store/OutputFiles.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QRawFont>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <optional>

namespace tw {

namespace {

using CodeMap = QHash<uint, uint>; // radical -> the character that shares its glyph

constexpr uint kRadicalsFirst = 0x2E80;
constexpr uint kRadicalsLast = 0x2FDF;

bool isRadical(uint u)
{
    return u >= kRadicalsFirst && u <= kRadicalsLast;
}

// The face's PostScript name (the `name` table's name 6), as a PDF's BaseFont gives it.
QByteArray postscriptName(const QRawFont& raw)
{
    const QByteArray t = raw.fontTable("name");
    auto u16 = [&t](qsizetype at) -> int {
        return at >= 0 && at + 1 < t.size() ? (int(uchar(t.at(at))) << 8) | int(uchar(t.at(at + 1))) : -1;
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count && strings >= 0; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        const int platform = u16(record);
        const int nameId = u16(record + 6);
        const int length = u16(record + 8);
        const int offset = u16(record + 10);
        if (nameId != 6 || length <= 0 || offset < 0 || strings + offset + length > t.size())
            continue;
        const QByteArray bytes = t.mid(strings + offset, length);
        if (platform == 1)
            return bytes; // Macintosh: a PostScript name is ASCII
        QByteArray ascii; // UTF-16BE of ASCII characters
        for (qsizetype k = 0; k + 1 < bytes.size(); k += 2)
            ascii += bytes.at(k + 1);
        return ascii;
    }
    return {};
}

// For each radical the face draws with a glyph it also gives another character: the lowest such
// character (the one the writer would have named, were the radical not lower).
CodeMap radicalsOf(const QRawFont& raw)
{
    QString radicals;
    for (uint u = kRadicalsFirst; u <= kRadicalsLast; ++u)
        radicals += QChar(char16_t(u));
    QString others;
    for (uint u = kRadicalsLast + 1; u <= 0xFFFF; ++u) {
        if (u < 0xD800 || u > 0xDFFF)
            others += QChar(char16_t(u));
    }
    const QList<quint32> radicalGlyphs = raw.glyphIndexesForString(radicals);
    const QList<quint32> otherGlyphs = raw.glyphIndexesForString(others);
    if (radicalGlyphs.size() != radicals.size() || otherGlyphs.size() != others.size())
        return {};
    QHash<quint32, uint> lowest;
    for (qsizetype i = 0; i < others.size(); ++i) {
        if (otherGlyphs.at(i) != 0 && !lowest.contains(otherGlyphs.at(i)))
            lowest.insert(otherGlyphs.at(i), others.at(i).unicode());
    }
    CodeMap out;
    for (qsizetype i = 0; i < radicals.size(); ++i) {
        const auto it = lowest.constFind(radicalGlyphs.at(i));
        if (radicalGlyphs.at(i) != 0 && it != lowest.constEnd())
            out.insert(radicals.at(i).unicode(), *it);
    }
    return out;
}

// The installed CJK faces' maps by PostScript name, each made when first asked for.
class Faces
{
public:
    static Faces& instance()
    {
        static Faces faces;
        return faces;
    }

    // The map of the named face; of the first face that maps the radicals when that face is not
    // found (the PDF names a face the program no longer sees).
    CodeMap mapFor(const QByteArray& postscript)
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_maps.constFind(postscript); it != m_maps.constEnd())
            return *it;
        // A face's family is most often its PostScript name before the style, without the spaces
        // ("Noto Sans CJK JP" for NotoSansCJKjp-Bold): those families are looked at first, since
        // loading every face takes long.
        const QString prefix = QString::fromLatin1(postscript.left(postscript.indexOf('-'))).toLower();
        if (const auto it = m_faces.constFind(postscript); it != m_faces.constEnd())
            return *m_maps.insert(postscript, radicalsOf(*it));
        if (m_families.isEmpty())
            m_families = cjkFamilies();
        for (bool all : {false, true}) {
            for (const QString& family : std::as_const(m_families)) {
                if (!all && QString(family).remove(QLatin1Char(' ')).toLower() != prefix)
                    continue;
                for (const QString& style : QFontDatabase::styles(family)) {
                    const QString face = family + QLatin1Char('\n') + style;
                    if (m_looked.contains(face))
                        continue;
                    m_looked << face;
                    const QRawFont raw = QRawFont::fromFont(QFontDatabase::font(family, style, 12));
                    if (!raw.isValid())
                        continue;
                    if (!m_fallback)
                        m_fallback = radicalsOf(raw);
                    const QByteArray name = postscriptName(raw);
                    if (!m_faces.contains(name))
                        m_faces.insert(name, raw);
                    if (name == postscript)
                        return *m_maps.insert(name, radicalsOf(raw));
                }
            }
        }
        return *m_maps.insert(postscript, m_fallback.value_or(CodeMap()));
    }

private:
    static QStringList cjkFamilies()
    {
        QStringList families;
        for (QFontDatabase::WritingSystem ws : {QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese,
                                                QFontDatabase::Japanese, QFontDatabase::Korean}) {
            for (const QString& family : QFontDatabase::families(ws)) {
                if (!families.contains(family))
                    families << family;
            }
        }
        return families;
    }

    QMutex m_mutex;
    QStringList m_families;
    QStringList m_looked;                // the faces loaded once already
    QHash<QByteArray, QRawFont> m_faces; // the faces loaded, by PostScript name
    QHash<QByteArray, CodeMap> m_maps;   // by PostScript name
    std::optional<CodeMap> m_fallback;   // of the first CJK face, for a face not found
};

QByteArray hex4(uint code)
{
    return QByteArray::number(code, 16).toUpper().rightJustified(4, '0');
}

// A `<XXXX>` token's value; nullopt when it is not four hex digits.
std::optional<uint> code4(const QByteArray& token)
{
    if (token.size() != 4)
        return std::nullopt;
    bool ok = false;
    const uint value = token.toUInt(&ok, 16);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

// The hex tokens of a line, each with where its digits start.
QList<std::pair<qsizetype, QByteArray>> hexTokens(const QByteArray& line)
{
    QList<std::pair<qsizetype, QByteArray>> out;
    qsizetype at = 0;
    while ((at = line.indexOf('<', at)) >= 0) {
        const qsizetype end = line.indexOf('>', at + 1);
        if (end < 0)
            break;
        out.append({at + 1, line.mid(at + 1, end - at - 1)});
        at = end + 1;
    }
    return out;
}

// One line of a bfrange or bfchar section with its radicals replaced.
QByteArray rewriteLine(const QByteArray& line, bool range, const CodeMap& map)
{
    const auto tokens = hexTokens(line);
    auto mapped = [&map](uint code) { return isRadical(code) ? map.value(code, code) : code; };
    QByteArray out = line;
    auto replaceDestinations = [&](qsizetype first) {
        for (qsizetype i = tokens.size() - 1; i >= first; --i) {
            if (const auto code = code4(tokens.at(i).second); code && mapped(*code) != *code)
                out.replace(tokens.at(i).first, 4, hex4(mapped(*code)));
        }
    };
    if (!range) {
        if (tokens.size() == 2)
            replaceDestinations(1);
        return out;
    }
    if (line.contains('[')) {
        replaceDestinations(2);
        return out;
    }
    if (tokens.size() != 3)
        return out;
    const auto lo = code4(tokens.at(0).second);
    const auto hi = code4(tokens.at(1).second);
    const auto first = code4(tokens.at(2).second);
    if (!lo || !hi || !first || *hi < *lo)
        return out;
    bool changes = false;
    for (uint i = 0; i <= *hi - *lo; ++i)
        changes = changes || mapped(*first + i) != *first + i;
    if (!changes)
        return out;
    if (*hi == *lo) {
        replaceDestinations(2);
        return out;
    }
    // A run of consecutive characters no longer consecutive: each glyph named on its own.
    QByteArray each = "<" + hex4(*lo) + "> <" + hex4(*hi) + "> [";
    for (uint i = 0; i <= *hi - *lo; ++i)
        each += "<" + hex4(mapped(*first + i)) + "> ";
    return each + "]";
}

QByteArray rewriteCMap(const QByteArray& body, const CodeMap& map)
{
    QList<QByteArray> lines = body.split('\n');
    enum class Section { None, Range, Char } section = Section::None;
    for (QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.endsWith("beginbfrange"))
            section = Section::Range;
        else if (trimmed.endsWith("beginbfchar"))
            section = Section::Char;
        else if (trimmed == "endbfrange" || trimmed == "endbfchar")
            section = Section::None;
        else if (section != Section::None)
            line = rewriteLine(line, section == Section::Range, map);
    }
    return lines.join('\n');
}

bool hasRadical(const QByteArray& body)
{
    for (const auto& token : hexTokens(body)) {
        const auto code = code4(token.second);
        if (code && isRadical(*code))
            return true;
    }
    return false;
}

struct Edit
{
    qsizetype at;
    qsizetype length;
    QByteArray with;
};

// The cross-reference table of a PDF with one section from object 0: where it starts and each
// object's offset (-1 for a free one).
struct Xref
{
    qsizetype startxrefNumber = -1; // where the number after "startxref" begins
    qsizetype startxrefLength = 0;
    qsizetype table = -1;           // the "xref" keyword
    qsizetype entries = -1;         // the first 20-byte entry
    QList<qsizetype> offsets;
};

std::optional<Xref> readXref(const QByteArray& pdf)
{
    Xref x;
    const qsizetype keyword = pdf.lastIndexOf("startxref");
    if (keyword < 0)
        return std::nullopt;
    x.startxrefNumber = keyword + 9;
    while (x.startxrefNumber < pdf.size() && std::isspace(uchar(pdf.at(x.startxrefNumber))))
        ++x.startxrefNumber;
    qsizetype end = x.startxrefNumber;
    while (end < pdf.size() && std::isdigit(uchar(pdf.at(end))))
        ++end;
    x.startxrefLength = end - x.startxrefNumber;
    bool ok = false;
    x.table = pdf.mid(x.startxrefNumber, x.startxrefLength).toLongLong(&ok);
    if (!ok || !pdf.mid(x.table, 4).startsWith("xref"))
        return std::nullopt;
    const qsizetype header = pdf.indexOf('\n', x.table) + 1;
    const qsizetype headerEnd = pdf.indexOf('\n', header);
    if (header <= 0 || headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> section = pdf.mid(header, headerEnd - header).trimmed().split(' ');
    const qsizetype count = section.size() == 2 && section.at(0) == "0" ? section.at(1).toLongLong(&ok) : 0;
    if (!ok || count <= 0 || headerEnd + 1 + count * 20 > x.startxrefNumber)
        return std::nullopt;
    x.entries = headerEnd + 1;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray entry = pdf.mid(x.entries + i * 20, 20);
        if (entry.size() != 20 || (entry.at(17) != 'n' && entry.at(17) != 'f'))
            return std::nullopt;
        x.offsets << (entry.at(17) == 'n' ? entry.left(10).toLongLong() : -1);
    }
    return x;
}

// The edits of one ToUnicode stream object: its /Length and its map; none when it needs none or is
// not laid out as expected.
QList<Edit> editsOfMap(const QByteArray& pdf, qsizetype object, int number, const QByteArray& face)
{
    const QByteArray head = QByteArray::number(number) + " 0 obj";
    if (object < 0 || !pdf.mid(object, head.size()).startsWith(head))
        return {};
    const qsizetype dictEnd = pdf.indexOf(">>", object);
    const qsizetype lengthKey = pdf.indexOf("/Length", object);
    if (dictEnd < 0 || lengthKey < 0 || lengthKey > dictEnd)
        return {};
    qsizetype lengthAt = lengthKey + 7;
    while (lengthAt < dictEnd && pdf.at(lengthAt) == ' ')
        ++lengthAt;
    qsizetype lengthEnd = lengthAt;
    while (lengthEnd < dictEnd && std::isdigit(uchar(pdf.at(lengthEnd))))
        ++lengthEnd;
    bool ok = false;
    const qsizetype length = pdf.mid(lengthAt, lengthEnd - lengthAt).toLongLong(&ok);
    // A length given by reference ("9 0 R") or a filter: not the writer's plain map.
    const QByteArray dict = pdf.mid(object, dictEnd - object);
    if (!ok || dict.contains("/Filter") || pdf.mid(lengthEnd, 3).trimmed().startsWith("0 R"))
        return {};
    qsizetype body = pdf.indexOf("stream", dictEnd);
    if (body < 0)
        return {};
    body += 6;
    if (pdf.mid(body, 2) == "\r\n")
        body += 2;
    else if (body < pdf.size() && pdf.at(body) == '\n')
        body += 1;
    else
        return {};
    if (body + length > pdf.size() || !pdf.mid(body + length, 12).trimmed().startsWith("endstream"))
        return {};
    const QByteArray cmap = pdf.mid(body, length);
    if (!cmap.contains("begincmap") || !hasRadical(cmap))
        return {};
    const QByteArray rewritten = rewriteCMap(cmap, Faces::instance().mapFor(face));
    if (rewritten == cmap)
        return {};
    return {{lengthAt, lengthEnd - lengthAt, QByteArray::number(rewritten.size())}, {body, length, rewritten}};
}

} // namespace

QByteArray withIdeographText(const QByteArray& pdf)
{
    if (!pdf.startsWith("%PDF") || !pdf.contains("/ToUnicode"))
        return pdf;
    const std::optional<Xref> xref = readXref(pdf);
    if (!xref)
        return pdf;
    // Each font that names its glyphs, with the face it was drawn in.
    static const QRegularExpression fontWithMap(
        QStringLiteral(R"(/BaseFont\s*/([^\s/\[\]<>()]+)[^>]*?/ToUnicode\s+(\d+)\s+0\s+R)"));
    const QString text = QString::fromLatin1(pdf);
    QList<Edit> edits;
    QList<int> seen;
    for (auto it = fontWithMap.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int number = m.captured(2).toInt();
        if (seen.contains(number) || number <= 0 || number >= xref->offsets.size())
            continue;
        seen << number;
        edits << editsOfMap(pdf, xref->offsets.at(number), number, m.captured(1).toLatin1());
    }
    if (edits.isEmpty())
        return pdf;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    // Where a byte of the old file lands in the new one.
    auto moved = [&edits](qsizetype at) {
        qsizetype shift = 0;
        for (const Edit& e : std::as_const(edits)) {
            if (e.at < at)
                shift += e.with.size() - e.length;
        }
        return at + shift;
    };
    QByteArray out;
    out.reserve(pdf.size() + 1024);
    qsizetype from = 0;
    for (const Edit& e : std::as_const(edits)) {
        if (e.at < from || e.at > xref->table)
            return pdf;
        out += pdf.mid(from, e.at - from);
        out += e.with;
        from = e.at + e.length;
    }
    out += pdf.mid(from, xref->startxrefNumber - from);
    out += QByteArray::number(moved(xref->table));
    out += pdf.mid(xref->startxrefNumber + xref->startxrefLength);
    // The offsets of the objects after the maps.
    const qsizetype entries = moved(xref->entries);
    for (qsizetype i = 0; i < xref->offsets.size(); ++i) {
        if (xref->offsets.at(i) >= 0)
            out.replace(entries + i * 20, 10, QByteArray::number(moved(xref->offsets.at(i))).rightJustified(10, '0'));
    }
    return out;
}

QString fixPdfFileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray pdf = file.readAll();
    file.close();
    const QByteArray fixed = withIdeographText(pdf);
    if (fixed == pdf)
        return {};
    return writeWholeFile(path, fixed);
}

} // namespace tw
