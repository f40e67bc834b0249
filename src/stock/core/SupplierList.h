#pragma once

#include "catalogue/core/Catalogue.h"
#include "operators/core/AuditLog.h"
#include "platform/core/TextFields.h"
#include "store/RecordStore.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

// A supplier's list of books (进货单) read into stock.

// The text of a .csv file: valid UTF-8 (a byte-order mark dropped) is UTF-8, anything else GB18030.
QString decodeListText(const QByteArray& data);
// The rows of CSV text: fields split at commas, quoted fields may hold commas, quotes ("") and line
// breaks. Blank lines are skipped. A cell keeps its first 4096 characters (more than any field may
// hold, so that its check still refuses it).
QList<QStringList> parseCsv(const QString& text);
// The rows of a .csv file, read a piece at a time: UTF-8 when it is valid UTF-8 throughout or starts
// with a UTF-8 byte-order mark, else GB18030 (GBK). Bytes that are not valid in that encoding are
// refused, naming the line: "第12行：不是有效的GBK文本". A list of more than 20000 rows or 64 columns
// of text, or of more text than a list holds, is refused too. False with the reason, and no rows.
bool readCsvRows(QIODevice& file, QList<QStringList>* rows, QString* error);
// The rows of the first sheet of an .xlsx workbook, each cell as its text (a number written
// without an exponent, so that a barcode stored as a number reads as its digits). False with the
// reason when the file is no workbook, or when it unpacks to more than a list could be ("工作簿太大…",
// checked on the sizes its directory gives before anything is unpacked, and on the bytes unpacked).
bool readXlsxRows(const QString& path, QList<QStringList>* rows, QString* error);
// A .xlsx or .csv file by its name's ending; false with the reason when it cannot be read.
bool readSupplierFile(const QString& path, QList<QStringList>* rows, QString* error);

// The values of a book a list can give.
enum class ListField { Barcode, Name, Quantity, SalePrice, PurchasePrice, Type, Code, Shelf, Remark, DailyRent };
constexpr int listFieldCount = 10;
// The name a field goes by in the preview and the problems: "条形码", "书名", "数量", ...
QString listFieldName(ListField field);
// The kind of text a field holds, and so its longest text.
TextField listFieldKind(ListField field);
// The column of each field (by its position in the header row; -1: none), matched by name:
// 条形码 / ISBN / 书号, 书名 / 图书名称, 数量 / 进货数量, 定价 / 单价 / 售价, 进价 / 进货价格,
// 类型 / 图书类型, 简写代码, 货架位置, 备注, 日租金.
QList<int> matchColumns(const QStringList& header);

struct RowProblem
{
    ListField field;
    QString reason;
};

// One row of the list as it would be stored.
struct ImportRow
{
    int rowNumber = 0; // in the file, from 1 (the header is row 1)
    BookForm book;     // the stock field holds the quantity
    qint64 quantity = 0;
    bool existing = false; // a title of that name is in stock: its stock goes up
    QString stockBefore;   // of an existing title
    QList<RowProblem> problems;
};

// The barcode as digits (spaces and hyphens dropped, an ISBN-10 turned into its EAN-13), or empty
// when it is no barcode: an EAN-13 (ISBN) with a wrong check digit, an ISBN-10 with a wrong check
// digit, or anything but letters and digits.
QString normalizedBarcode(const QString& text);

// The data rows (after the header) as they would be stored, with their problems: a text longer than
// its field holds or holding a control character or NUL (line breaks only in a remark), a bad barcode,
// a missing name, a quantity that is no whole number above 0, a price that is no number, an unknown
// type, a row repeating an earlier row's barcode or name, a barcode that belongs to another title
// in stock. The daily rent, when the list has none, is the type's.
QList<ImportRow> previewImport(RecordStore& store, const QList<QStringList>& rows, const QList<int>& columns);
// "第3行 数量：不是大于0的整数".
QString problemLine(const ImportRow& row, const RowProblem& problem);
QStringList problemLines(const QList<ImportRow>& rows);

// What the log calls the stock added to a title in stock by a supplier's list.
inline QString auditListStockIn()
{
    return QStringLiteral("进货单加库存");
}

struct ImportOutcome
{
    QStringList problems; // not empty: nothing was written
    int added = 0;        // new titles
    int raised = 0;       // titles in stock whose stock went up
};
// Writes the rows in one commit, or nothing when any row has a problem (the rows are checked again
// inside the action). A new title is stocked in as the stock-in window does; a title in stock gets
// the quantity added to its stock, logged with the record as it was.
ImportOutcome importRows(RecordStore& store, const QList<QStringList>& rows, const QList<int>& columns,
                         const AuditStamp& stamp);

} // namespace tw
