#include "stock/core/SupplierList.h"

#include "platform/core/Conversions.h"
#include "store/UseTable.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cmath>
#include <minizip/unzip.h>

namespace tw {

namespace {

// An archive open for reading; closed with the object.
struct ZipReader
{
    explicit ZipReader(const QString& path) : handle(unzOpen64(QFile::encodeName(path).constData())) {}
    ~ZipReader()
    {
        if (handle)
            unzClose(handle);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    unzFile handle;
};

// The whole of one member of the archive; false when it is not there or cannot be read. A member
// larger than a supplier's list could be is refused rather than read.
bool readMember(ZipReader& zip, const QString& name, QByteArray* data)
{
    data->clear();
    constexpr quint64 kLargest = 256 * 1024 * 1024;
    unz_file_info64 info{};
    if (unzLocateFile(zip.handle, name.toUtf8().constData(), 1) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip.handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kLargest || unzOpenCurrentFile(zip.handle) != UNZ_OK)
        return false;
    QByteArray read;
    char buffer[65536];
    int got = 0;
    while ((got = unzReadCurrentFile(zip.handle, buffer, sizeof buffer)) > 0) {
        read.append(buffer, got);
        if (quint64(read.size()) > kLargest)
            break;
    }
    // Closing checks the member's CRC once it has been read whole.
    const bool ok = got == 0 && unzCloseCurrentFile(zip.handle) == UNZ_OK;
    if (got != 0)
        unzCloseCurrentFile(zip.handle);
    if (ok)
        *data = read;
    return ok;
}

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
    if (readMember(zip, QStringLiteral("xl/workbook.xml"), &workbook) &&
        readMember(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), &rels)) {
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
    if (utf8.hasError()) {
        QStringDecoder gb("GB18030");
        text = gb.isValid() ? QString(gb.decode(data)) : QString::fromLocal8Bit(data);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QList<QStringList> parseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool any = false;
    const auto endRow = [&] {
        row << field;
        field.clear();
        bool blank = true;
        for (const QString& f : std::as_const(row))
            blank = blank && f.trimmed().isEmpty();
        if (!blank)
            rows << row;
        row.clear();
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\n')) {
            endRow();
        } else if (c != QLatin1Char('\r')) {
            field += c;
            any = true;
        }
    }
    if (any || !field.isEmpty() || !row.isEmpty())
        endRow();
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
    if (readMember(zip, QStringLiteral("xl/sharedStrings.xml"), &data))
        strings = sharedStrings(data);
    if (!readMember(zip, firstSheetPath(zip), &data)) {
        *error = QStringLiteral("工作簿中没有工作表");
        return false;
    }

    QXmlStreamReader xml(data);
    QStringList row;
    int rowIndex = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("row")) {
            row.clear();
            bool ok = false;
            const int number = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // Rows left out of the sheet (empty) keep the numbering of the rest.
            const int index = ok ? number - 1 : rowIndex + 1;
            while (rowIndex + 1 < index) {
                *rows << QStringList();
                ++rowIndex;
            }
            rowIndex = index;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
            *rows << row;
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
            while (row.size() < column)
                row << QString();
            if (row.size() == column)
                row << text;
            else
                row[column] = text;
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("工作表无法读取：") + xml.errorString();
        return false;
    }
    return true;
}

bool readSupplierFile(const QString& path, QList<QStringList>* rows, QString* error)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return readXlsxRows(path, rows, error);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取 %1：%2").arg(path, file.errorString());
        return false;
    }
    *rows = parseCsv(decodeListText(file.readAll()));
    return true;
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
        else
            problem(ListField::Quantity, QStringLiteral("不是大于0的整数：") + quantity);
        row.book.stock = row.quantity > 0 ? QString::number(row.quantity) : quantity;

        const auto price = [&](ListField f, QString* target) {
            QString text = cell(f);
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
        if (row.book.type.isEmpty())
            problem(ListField::Type, QStringLiteral("没有类型"));
        else if (!types.contains(row.book.type))
            problem(ListField::Type, QStringLiteral("没有这个图书类型：") + row.book.type);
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
