#include "stock/core/SupplierList.h"

#include "platform/core/ChineseText.h"

#include "platform/core/Conversions.h"
#include "platform/core/TextFields.h"
#include "store/SystemFiles.h"
#include "store/UseTable.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cmath>
#include <optional>
#include <minizip/unzip.h>

namespace tw {

namespace {

// An archive open for reading; closed with the object.
struct ZipReader
{
    explicit ZipReader(const QString& path) : handle(unzOpen64(cFileName(path).constData())) {}
    ~ZipReader()
    {
        if (handle)
            unzClose(handle);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    unzFile handle;
};

// What a supplier's list may hold. A list beyond these is no list a shop keeps: it is refused before
// it is read whole, so that no file makes the program run out of memory or time.
constexpr qint64 kLargestCsv = 256LL * 1024 * 1024;      // bytes of a .csv file
constexpr quint64 kLargestWorkbook = 32ULL * 1024 * 1024; // unpacked bytes of all of a workbook's parts
constexpr int kMostRows = 20000;                          // rows of a list, the header included
constexpr int kMostColumns = 64;                          // columns that hold text
// The characters of one cell kept: more than the longest field, so that the check of the field
// still says it is too long.
constexpr qsizetype kLongestCell = 4096;
// The characters of the whole list kept.
constexpr qint64 kMostCharacters = 16LL * 1024 * 1024;

QString tooLargeWorkbook()
{
    return QStringLiteral("工作簿太大，不是一张进货单");
}

// The unpacked size of every member of the archive, from its central directory; false when it
// cannot be read or they add up to more than a list could be.
bool workbookSizeFits(ZipReader& zip, QString* error)
{
    quint64 total = 0;
    int members = 0;
    int step = unzGoToFirstFile(zip.handle);
    while (step == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        total += info.uncompressed_size;
        if (info.uncompressed_size > kLargestWorkbook || total > kLargestWorkbook || ++members > 10000) {
            *error = tooLargeWorkbook();
            return false;
        }
        step = unzGoToNextFile(zip.handle);
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) {
        *error = QStringLiteral("不是 Excel 工作簿（.xlsx）");
        return false;
    }
    return true;
}

enum class MemberRead { Read, Missing, TooLarge, Broken };

// The whole of one member of the archive. The bytes inflated are counted as they come, so that a
// member whose directory entry understates it is stopped at the size it claims.
MemberRead readMember(ZipReader& zip, const QString& name, QByteArray* data)
{
    data->clear();
    unz_file_info64 info{};
    if (unzLocateFile(zip.handle, name.toUtf8().constData(), 1) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip.handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return MemberRead::Missing;
    if (info.uncompressed_size > kLargestWorkbook)
        return MemberRead::TooLarge;
    if (unzOpenCurrentFile(zip.handle) != UNZ_OK)
        return MemberRead::Broken;
    QByteArray read;
    read.reserve(qsizetype(info.uncompressed_size));
    char buffer[65536];
    int got = 0;
    bool tooLarge = false;
    while ((got = unzReadCurrentFile(zip.handle, buffer, sizeof buffer)) > 0) {
        if (quint64(read.size()) + quint64(got) > info.uncompressed_size) {
            tooLarge = true;
            break;
        }
        read.append(buffer, got);
    }
    if (tooLarge) {
        unzCloseCurrentFile(zip.handle);
        return MemberRead::TooLarge;
    }
    // Closing checks the member's CRC once it has been read whole.
    const bool ok = got == 0 && unzCloseCurrentFile(zip.handle) == UNZ_OK;
    if (got != 0)
        unzCloseCurrentFile(zip.handle);
    if (!ok)
        return MemberRead::Broken;
    *data = read;
    return MemberRead::Read;
}

// The rows of a list as they are read, within the bounds of a list: a cell beyond kLongestCell
// characters keeps only its start, a text cell beyond kMostColumns, a row beyond kMostRows or more
// than kMostCharacters in all stop the reading with the reason.
class RowCollector
{
public:
    explicit RowCollector(QList<QStringList>* rows) : m_rows(rows) {}
    QString error;

    bool ok() const { return error.isEmpty(); }
    // The number of the row being filled, from 1.
    int rowNumber() const { return int(m_rows->size()) + 1; }
    // Sets a cell of the row being filled.
    bool setCell(QStringList* row, int column, const QString& text)
    {
        if (!ok())
            return false;
        if (column >= kMostColumns) {
            // Empty cells far right (a column formatted to its end) are no text.
            if (text.isEmpty())
                return true;
            error = QStringLiteral("第%1行：超过%2列").arg(rowNumber()).arg(kMostColumns);
            return false;
        }
        const QString kept = text.size() > kLongestCell ? text.left(kLongestCell) : text;
        m_characters += kept.size();
        if (m_characters > kMostCharacters) {
            error = QStringLiteral("进货单太大，不是一张进货单");
            return false;
        }
        while (row->size() < column)
            *row << QString();
        if (row->size() == column)
            *row << kept;
        else
            (*row)[column] = kept;
        return true;
    }
    // Ends the row being filled (an empty one keeps its place).
    bool endRow(const QStringList& row)
    {
        if (!ok())
            return false;
        if (m_rows->size() >= kMostRows) {
            error = QStringLiteral("进货单超过%1行").arg(kMostRows);
            return false;
        }
        *m_rows << row;
        return true;
    }

private:
    QList<QStringList>* m_rows;
    qint64 m_characters = 0;
};

// CSV text read piece by piece: fields split at commas, quoted fields may hold commas, quotes ("")
// and line breaks; blank rows are skipped. A cell keeps at most kLongestCell characters.
class CsvParser
{
public:
    explicit CsvParser(RowCollector& rows) : m_rows(rows) {}

    bool add(QStringView text)
    {
        for (qsizetype i = 0; i < text.size() && m_rows.ok(); ++i) {
            const QChar c = text.at(i);
            if (m_quoteSeen) {
                // A quote inside a quoted field: a second one is a quote, anything else ends it.
                m_quoteSeen = false;
                if (c == QLatin1Char('"')) {
                    put(c);
                    continue;
                }
                m_quoted = false;
            }
            if (m_quoted) {
                if (c == QLatin1Char('"'))
                    m_quoteSeen = true;
                else
                    put(c);
            } else if (c == QLatin1Char('"') && m_field.isEmpty() && !m_fieldCut) {
                m_quoted = true;
                m_any = true;
            } else if (c == QLatin1Char(',')) {
                endField();
                m_any = true;
            } else if (c == QLatin1Char('\n')) {
                endRow();
            } else if (c != QLatin1Char('\r')) {
                put(c);
                m_any = true;
            }
        }
        return m_rows.ok();
    }
    bool finish()
    {
        if (m_any || !m_field.isEmpty() || !m_row.isEmpty())
            endRow();
        return m_rows.ok();
    }

private:
    void put(QChar c)
    {
        if (m_field.size() <= kLongestCell)
            m_field += c;
        else
            m_fieldCut = true;
    }
    void endField()
    {
        m_rows.setCell(&m_row, int(m_cells), m_field);
        ++m_cells;
        m_field.clear();
        m_fieldCut = false;
    }
    void endRow()
    {
        endField();
        bool blank = true;
        for (const QString& f : std::as_const(m_row))
            blank = blank && f.trimmed().isEmpty();
        if (!blank)
            m_rows.endRow(m_row);
        m_row.clear();
        m_cells = 0;
        m_any = false;
    }

    RowCollector& m_rows;
    QStringList m_row;
    qsizetype m_cells = 0;
    QString m_field;
    bool m_fieldCut = false;
    bool m_quoted = false;
    bool m_quoteSeen = false;
    bool m_any = false;
};

// The text of the <t> elements inside the current element (a shared or an inline string), up to
// its end.
QString stringItem(QXmlStreamReader& xml)
{
    QString text;
    const QString end = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("t"))
            text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (xml.isStartElement() && (xml.name() == QLatin1String("rPh")))
            xml.skipCurrentElement(); // phonetic runs are not part of the text
        else if (xml.isEndElement() && xml.name() == end)
            break;
    }
    return text;
}

QStringList sharedStrings(const QByteArray& data)
{
    QStringList strings;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings << stringItem(xml);
    }
    return strings;
}

// The archive path of the first sheet of the workbook: its first <sheet> through the workbook's
// relations, else the usual name.
QString firstSheetPath(ZipReader& zip)
{
    QByteArray workbook;
    QByteArray rels;
    if (readMember(zip, QStringLiteral("xl/workbook.xml"), &workbook) == MemberRead::Read &&
        readMember(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), &rels) == MemberRead::Read) {
        QString id;
        QXmlStreamReader xml(workbook);
        while (!xml.atEnd() && id.isEmpty()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    if (a.name() == QLatin1String("id"))
                        id = a.value().toString();
                }
            }
        }
        QXmlStreamReader relXml(rels);
        while (!id.isEmpty() && !relXml.atEnd()) {
            relXml.readNext();
            if (relXml.isStartElement() && relXml.name() == QLatin1String("Relationship") &&
                relXml.attributes().value(QLatin1String("Id")) == id) {
                QString target = relXml.attributes().value(QLatin1String("Target")).toString();
                if (target.startsWith(QLatin1Char('/')))
                    return target.mid(1);
                return QStringLiteral("xl/") + target;
            }
        }
    }
    return QStringLiteral("xl/worksheets/sheet1.xml");
}

// Column index from a cell reference: "A1" 0, "AB7" 27; -1 when there is none.
int columnOf(QStringView ref)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref.at(i).isLetter(); ++i)
        column = column * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
    return i == 0 ? -1 : column - 1;
}

// A number cell as a person would write it: whole numbers (barcodes) as their digits.
QString numberCellText(const QString& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value;
    if (std::fabs(number) < 1e15 && number == std::floor(number))
        return QString::number(qint64(number));
    return numberToText(number);
}

} // namespace

QString decodeListText(const QByteArray& data)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (utf8.hasError())
        text = fromGb18030(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QList<QStringList> parseCsv(const QString& text)
{
    QList<QStringList> rows;
    RowCollector collector(&rows);
    CsvParser parser(collector);
    parser.add(text);
    parser.finish();
    return rows;
}

bool readXlsxRows(const QString& path, QList<QStringList>* rows, QString* error)
{
    rows->clear();
    QByteArray data;
    QStringList strings;
    ZipReader zip(path);
    if (!zip.handle) {
        *error = QStringLiteral("不是 Excel 工作簿（.xlsx）");
        return false;
    }
    if (!workbookSizeFits(zip, error))
        return false;
    const auto refused = [error](MemberRead read) {
        *error = read == MemberRead::TooLarge ? tooLargeWorkbook() : QStringLiteral("工作簿已损坏，无法读取");
        return false;
    };
    MemberRead read = readMember(zip, QStringLiteral("xl/sharedStrings.xml"), &data);
    if (read == MemberRead::Read)
        strings = sharedStrings(data);
    else if (read != MemberRead::Missing)
        return refused(read);
    read = readMember(zip, firstSheetPath(zip), &data);
    if (read == MemberRead::Missing) {
        *error = QStringLiteral("工作簿中没有工作表");
        return false;
    }
    if (read != MemberRead::Read)
        return refused(read);

    RowCollector collector(rows);
    QXmlStreamReader xml(data);
    QStringList row;
    int rowIndex = -1;
    while (!xml.atEnd() && collector.ok()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("row")) {
            row.clear();
            bool ok = false;
            const int number = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // Rows left out of the sheet (empty) keep the numbering of the rest.
            const int index = ok && number > rowIndex + 1 ? number - 1 : rowIndex + 1;
            if (index >= kMostRows) {
                collector.error = QStringLiteral("进货单超过%1行").arg(kMostRows);
                break;
            }
            while (rowIndex + 1 < index && collector.endRow(QStringList()))
                ++rowIndex;
            rowIndex = index;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
            collector.endRow(row);
        } else if (xml.isStartElement() && xml.name() == QLatin1String("c")) {
            const QXmlStreamAttributes a = xml.attributes();
            const QString type = a.value(QLatin1String("t")).toString();
            int column = columnOf(a.value(QLatin1String("r")));
            if (column < 0)
                column = int(row.size());
            QString value;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("v"))
                    value = xml.readElementText();
                else if (xml.isStartElement() && xml.name() == QLatin1String("is"))
                    value = stringItem(xml);
                else if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
            }
            QString text;
            if (type == QLatin1String("s"))
                text = strings.value(value.toInt());
            else if (type.isEmpty() || type == QLatin1String("n"))
                text = numberCellText(value);
            else
                text = value; // inlineStr, str (a formula's text), b, e
            collector.setCell(&row, column, text);
        }
    }
    if (!collector.ok()) {
        rows->clear();
        *error = collector.error;
        return false;
    }
    if (xml.hasError()) {
        rows->clear();
        *error = QStringLiteral("工作表无法读取（第%1行XML有错）").arg(xml.lineNumber());
        return false;
    }
    return true;
}

namespace {

// The byte structure of GB18030 (GBK is part of it), followed across the pieces of a line: a byte
// below 0x80, a lead byte 0x81-0xFE and a second byte 0x40-0x7E or 0x80-0xFE, or a lead byte, a digit,
// a byte 0x81-0xFE and a digit. Qt's converter replaces what breaks it without saying so.
class Gb18030Check
{
public:
    // False once a byte breaks the structure.
    bool add(QByteArrayView bytes)
    {
        for (const char ch : bytes) {
            const auto b = quint8(ch);
            switch (m_state) {
            case 0:
                if (b >= 0x81 && b <= 0xFE)
                    m_state = 1;
                else if (b >= 0x80)
                    m_broken = true;
                break;
            case 1:
                if (b >= 0x30 && b <= 0x39)
                    m_state = 2;
                else if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE))
                    m_state = 0;
                else
                    m_broken = true;
                break;
            case 2:
                m_broken = m_broken || b < 0x81 || b > 0xFE;
                m_state = 3;
                break;
            default:
                m_broken = m_broken || b < 0x30 || b > 0x39;
                m_state = 0;
                break;
            }
        }
        return !m_broken;
    }
    // True when the bytes so far end a character.
    bool complete() const { return !m_broken && m_state == 0; }

private:
    int m_state = 0;
    bool m_broken = false;
};

} // namespace

bool readCsvRows(QIODevice& file, QList<QStringList>* rows, QString* error)
{
    rows->clear();
    constexpr qint64 kPiece = 1024 * 1024;
    // Valid UTF-8 throughout (or marked so by its byte-order mark) is UTF-8, anything else GB18030.
    const QByteArray head = file.peek(3);
    const bool marked = head == QByteArray("\xEF\xBB\xBF");
    bool utf8 = true;
    if (!marked) {
        QStringDecoder check(QStringDecoder::Utf8);
        while (!file.atEnd() && !check.hasError()) {
            const QByteArray piece = file.read(kPiece);
            if (piece.isEmpty())
                break;
            // The decoder works when its result is made; the text itself is not needed.
            const QString decoded = check.decode(piece);
            Q_UNUSED(decoded);
        }
        const QString last = check.decode(QByteArrayView("\n")); // an unfinished sequence at the end is an error
        Q_UNUSED(last);
        utf8 = !check.hasError();
        if (!file.seek(0)) {
            *error = QStringLiteral("无法读取进货单");
            return false;
        }
    } else {
        file.read(3);
    }
    const QString encodingName = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK");

    RowCollector collector(rows);
    CsvParser parser(collector);
    int line = 1;
    std::optional<QStringDecoder> decoder;
    Gb18030Check gb;
    QByteArray gbLine; // a GB18030 line is decoded whole, once its structure is known to be sound
    while (collector.ok()) {
        if (!decoder) {
            decoder.emplace(QStringDecoder::Utf8);
            gb = Gb18030Check();
            gbLine.clear();
        }
        QByteArray piece = file.readLine(kPiece);
        const bool end = piece.isEmpty();
        const bool lineEnds = end || piece.endsWith('\n');
        // A line's last piece is decoded with its line break, so that a sequence left unfinished at
        // the end of the line is an error of that line.
        if (end)
            piece = "\n";
        QString text;
        bool broken = false;
        if (utf8) {
            text = decoder->decode(piece);
            broken = decoder->hasError();
        } else {
            broken = !gb.add(piece) || (lineEnds && !gb.complete());
            gbLine += piece;
            if (!broken && lineEnds) {
                bool valid = false;
                text = fromGb18030(gbLine, &valid);
                broken = !valid;
            }
        }
        if (broken) {
            rows->clear();
            *error = QStringLiteral("第%1行：不是有效的%2文本").arg(line).arg(encodingName);
            return false;
        }
        // At the end the line break added above is not the list's; an unfinished last GB18030 line
        // comes whole with it.
        parser.add(end ? (utf8 || text.isEmpty() ? QStringView() : QStringView(text).chopped(1)) : QStringView(text));
        if (end)
            break;
        if (lineEnds) {
            ++line;
            decoder.reset();
        }
    }
    if (!parser.finish() || !collector.ok()) {
        rows->clear();
        *error = collector.error;
        return false;
    }
    return true;
}

bool readSupplierFile(const QString& path, QList<QStringList>* rows, QString* error)
{
    rows->clear();
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return readXlsxRows(path, rows, error);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取 %1：%2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kLargestCsv) {
        *error = QStringLiteral("进货单太大，不是一张进货单");
        return false;
    }
    return readCsvRows(file, rows, error);
}

QString listFieldName(ListField field)
{
    static const QStringList names{QStringLiteral("条形码"),   QStringLiteral("书名"),
                                   QStringLiteral("数量"),     QStringLiteral("定价"),
                                   QStringLiteral("进货价格"), QStringLiteral("类型"),
                                   QStringLiteral("简写代码"), QStringLiteral("货架位置"),
                                   QStringLiteral("备注"),     QStringLiteral("日租金")};
    return names.value(int(field));
}

TextField listFieldKind(ListField field)
{
    switch (field) {
    case ListField::Barcode:
        return TextField::Barcode;
    case ListField::Name:
        return TextField::Title;
    case ListField::Quantity:
    case ListField::SalePrice:
    case ListField::PurchasePrice:
    case ListField::DailyRent:
        return TextField::Number;
    case ListField::Type:
    case ListField::Shelf:
        return TextField::ListItem;
    case ListField::Code:
        return TextField::Code;
    case ListField::Remark:
        return TextField::Remark;
    }
    return TextField::Other;
}

QList<int> matchColumns(const QStringList& header)
{
    static const QList<QStringList> names{
        {QStringLiteral("条形码"), QStringLiteral("ISBN"), QStringLiteral("书号"), QStringLiteral("条码")},
        {QStringLiteral("书名"), QStringLiteral("图书名称"), QStringLiteral("名称")},
        {QStringLiteral("数量"), QStringLiteral("进货数量"), QStringLiteral("册数")},
        {QStringLiteral("定价"), QStringLiteral("单价"), QStringLiteral("售价"), QStringLiteral("售出价格")},
        {QStringLiteral("进价"), QStringLiteral("进货价"), QStringLiteral("进货价格")},
        {QStringLiteral("类型"), QStringLiteral("图书类型")},
        {QStringLiteral("简写代码"), QStringLiteral("简码")},
        {QStringLiteral("货架位置"), QStringLiteral("货架")},
        {QStringLiteral("备注")},
        {QStringLiteral("日租金")}};
    QList<int> columns(listFieldCount, -1);
    for (int f = 0; f < listFieldCount; ++f) {
        for (int c = 0; c < header.size() && columns[f] < 0; ++c) {
            const QString h = header.at(c).trimmed().remove(QLatin1Char(':')).remove(QChar(0xFF1A));
            if (names.at(f).contains(h, Qt::CaseInsensitive))
                columns[f] = c;
        }
    }
    return columns;
}

QString normalizedBarcode(const QString& text)
{
    QString code = text.trimmed();
    code.remove(QLatin1Char('-'));
    code.remove(QLatin1Char(' '));
    if (code.isEmpty())
        return {};
    for (const QChar c : std::as_const(code)) {
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return {};
    }
    const auto digits = [](const QString& s, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i) {
            if (!s.at(i).isDigit())
                return false;
        }
        return true;
    };
    if (code.size() == 13 && digits(code, 13)) {
        int sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += code.at(i).digitValue() * (i % 2 ? 3 : 1);
        return (10 - sum % 10) % 10 == code.at(12).digitValue() ? code : QString();
    }
    if (code.size() == 10 && digits(code, 9) && (code.at(9).isDigit() || code.at(9).toUpper() == QLatin1Char('X'))) {
        int sum = 0;
        for (int i = 0; i < 9; ++i)
            sum += code.at(i).digitValue() * (10 - i);
        const int check = code.at(9).isDigit() ? code.at(9).digitValue() : 10;
        if ((sum + check) % 11 != 0)
            return {};
        QString ean = QStringLiteral("978") + code.left(9);
        int eanSum = 0;
        for (int i = 0; i < 12; ++i)
            eanSum += ean.at(i).digitValue() * (i % 2 ? 3 : 1);
        return ean + QString::number((10 - eanSum % 10) % 10);
    }
    return code;
}

QList<ImportRow> previewImport(RecordStore& store, const QList<QStringList>& rows, const QList<int>& columns)
{
    QList<ImportRow> out;
    const StoreReads reads(store);
    QStringList types;
    RecordStore& leixing = useTable(store, QStringLiteral("leixing"));
    leixing.forEach([&] {
        types << leixing.readField(1);
        return true;
    });
    QHash<QString, QString> rentOfType;
    RecordStore& zujin = useTable(store, QStringLiteral("zujin"));
    zujin.forEach([&] {
        if (!rentOfType.contains(zujin.readField(1)))
            rentOfType.insert(zujin.readField(1), zujin.readField(2));
        return true;
    });

    QHash<QString, int> barcodeRow;
    QHash<QString, int> nameRow;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList& cells = rows.at(i);
        const auto cell = [&](ListField f) { return cells.value(columns.value(int(f), -1)).trimmed(); };
        bool blank = true;
        for (const QString& c : cells)
            blank = blank && c.trimmed().isEmpty();
        if (blank)
            continue;
        ImportRow row;
        row.rowNumber = int(i) + 1;
        const auto problem = [&row](ListField f, const QString& reason) { row.problems << RowProblem{f, reason}; };

        // A text no shop holds is refused first, with its field; its other checks would only repeat it.
        bool refusedText[listFieldCount] = {};
        for (int f = 0; f < listFieldCount; ++f) {
            const QString problemText = textFieldProblem(cell(ListField(f)), listFieldKind(ListField(f)));
            if (!problemText.isEmpty()) {
                problem(ListField(f), problemText);
                refusedText[f] = true;
            }
        }
        if (refusedText[int(ListField::Barcode)] || refusedText[int(ListField::Name)]) {
            row.book.barcode = cell(ListField::Barcode).left(64);
            row.book.name = cell(ListField::Name).left(200);
            out << row;
            continue;
        }

        const QString rawBarcode = cell(ListField::Barcode);
        // A code the shop already uses is taken as it is, check digit or not (its own codes).
        QString cleaned = rawBarcode;
        cleaned.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
        row.book.barcode = !cleaned.isEmpty() && useTable(store, QStringLiteral("book")).findNext(1, cleaned)
                               ? cleaned
                               : normalizedBarcode(rawBarcode);
        if (rawBarcode.isEmpty())
            problem(ListField::Barcode, QStringLiteral("没有条形码"));
        else if (row.book.barcode.isEmpty())
            problem(ListField::Barcode, QStringLiteral("条形码不正确：") + rawBarcode);
        if (row.book.barcode.isEmpty())
            row.book.barcode = rawBarcode; // shown as it came; such a row is never written
        row.book.name = cell(ListField::Name);
        if (row.book.name.isEmpty())
            problem(ListField::Name, QStringLiteral("没有书名"));

        const QString quantity = cell(ListField::Quantity);
        if (const auto q = typedNumber(quantity, TypedRange::WholeAboveZero); q && *q <= 1e9)
            row.quantity = qint64(*q);
        else if (!refusedText[int(ListField::Quantity)])
            problem(ListField::Quantity, QStringLiteral("不是大于0的整数：") + quantity);
        row.book.stock = row.quantity > 0 ? QString::number(row.quantity) : quantity;

        const auto price = [&](ListField f, QString* target) {
            QString text = cell(f);
            if (refusedText[int(f)])
                return;
            if (text.startsWith(QChar(0xFFE5)) || text.startsWith(QChar(0xA5)))
                text.remove(0, 1);
            *target = text;
            if (!text.isEmpty() && !typedNumber(text, TypedRange::AtLeastZero))
                problem(f, QStringLiteral("不是数字：") + cell(f));
        };
        price(ListField::SalePrice, &row.book.salePrice);
        price(ListField::PurchasePrice, &row.book.purchasePrice);
        price(ListField::DailyRent, &row.book.dailyRent);

        row.book.type = cell(ListField::Type);
        if (refusedText[int(ListField::Type)]) {
            // refused above
        } else if (row.book.type.isEmpty()) {
            problem(ListField::Type, QStringLiteral("没有类型"));
        } else if (!types.contains(row.book.type)) {
            problem(ListField::Type, QStringLiteral("没有这个图书类型：") + row.book.type);
        }
        if (cell(ListField::DailyRent).isEmpty())
            row.book.dailyRent = rentOfType.value(row.book.type);
        row.book.code = cell(ListField::Code);
        row.book.shelf = cell(ListField::Shelf);
        row.book.remark = cell(ListField::Remark);
        row.book.borrowerNote = notLentText();

        bool barcodeGood = !row.book.barcode.isEmpty();
        for (const RowProblem& p : std::as_const(row.problems))
            barcodeGood = barcodeGood && p.field != ListField::Barcode;
        if (barcodeGood) {
            if (const int first = barcodeRow.value(row.book.barcode); first > 0)
                problem(ListField::Barcode, QStringLiteral("与第%1行重复").arg(first));
            else
                barcodeRow.insert(row.book.barcode, row.rowNumber);
        }
        if (!row.book.name.isEmpty()) {
            if (const int first = nameRow.value(row.book.name); first > 0)
                problem(ListField::Name, QStringLiteral("与第%1行重复").arg(first));
            else
                nameRow.insert(row.book.name, row.rowNumber);
        }

        RecordStore& book = useTable(store, QStringLiteral("book"));
        if (!row.book.name.isEmpty() && book.findNext(2, row.book.name)) {
            row.existing = true;
            row.stockBefore = book.readField(4);
            if (barcodeGood && book.readField(1) != row.book.barcode)
                problem(ListField::Barcode, QStringLiteral("《%1》在库的条形码是 %2").arg(row.book.name, book.readField(1)));
        } else if (barcodeGood && useTable(store, QStringLiteral("book")).findNext(1, row.book.barcode)) {
            problem(ListField::Barcode, QStringLiteral("条形码已属于《%1》").arg(store.readField(2)));
        }
        out << row;
    }
    return out;
}

QString problemLine(const ImportRow& row, const RowProblem& problem)
{
    return QStringLiteral("第%1行 %2：%3").arg(row.rowNumber).arg(listFieldName(problem.field), problem.reason);
}

QStringList problemLines(const QList<ImportRow>& rows)
{
    QStringList lines;
    for (const ImportRow& row : rows) {
        for (const RowProblem& p : row.problems)
            lines << problemLine(row, p);
    }
    return lines;
}

ImportOutcome importRows(RecordStore& store, const QList<QStringList>& rows, const QList<int>& columns,
                         const AuditStamp& stamp)
{
    ImportOutcome out;
    StoreAction action(store);
    const QList<ImportRow> preview = previewImport(store, rows, columns);
    out.problems = problemLines(preview);
    if (!out.problems.isEmpty())
        return out;
    if (preview.isEmpty()) {
        out.problems << QStringLiteral("进货单中没有图书");
        return out;
    }
    for (const ImportRow& row : preview) {
        if (row.existing) {
            RecordStore& book = useTable(store, QStringLiteral("book"));
            if (book.findNext(2, row.book.name)) {
                const QString raised = numberToText(textToNumber(book.readField(4)) + double(row.quantity));
                modifyCurrentLogged(book, stamp, auditListStockIn(), row.book.name, {{4, raised}}, {4});
                ++out.raised;
            }
        } else if (stockInBook(store, row.book)) {
            ++out.added;
        }
    }
    action.commit();
    return out;
}

} // namespace tw
