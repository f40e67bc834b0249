/*
 * Holds the record rules of the catalogue. It validates the book and card-type forms and builds
 * records from them, turns table records into list rows, and writes edits and deletions through
 * the logged helpers. Records are QStringLists addressed by field numbers that start at 1.
 * Deletions, basic-data changes and stock-in select, open and search their table themselves. The
 * save…Edit functions write to whatever record the caller left current.
 */
#include "catalogue/core/Catalogue.h"

namespace tw {

namespace {
QString fieldAt(const QStringList& fields, int field)
{
    // A field number of 1 maps to index 0. QStringList::value gives an empty string for any number
    // outside the record, so a short record yields empty cells.
    return fields.value(field - 1);
}
const QString yuan()
{
    return QStringLiteral("￥");
}
RecordStore& useTable(RecordStore& store, const QString& alias)
{
    // Selects the alias, opens the file of the same name with .bbr added, and rewinds, so the next
    // findNext searches from the first record. For example, kaleixing opens kaleixing.bbr.
    store.selectTable(alias);
    store.openTable(alias + QStringLiteral(".bbr"));
    store.goFirst();
    return store;
}
// Removes the first record whose field holds the key, with its log entry; false when none does.
bool deleteFirstLogged(RecordStore& store, const QString& alias, int field, const QString& key,
                       const AuditStamp& stamp, const QString& what, int subjectField)
{
    if (!useTable(store, alias).findNext(field, key))
        return false;
    // The log subject is read from the record just found, before deleteCurrentLogged removes it.
    deleteCurrentLogged(store, stamp, what, store.readField(subjectField));
    return true;
}
FieldChanges wholeRecord(const QStringList& values)
{
    FieldChanges changes;
    // Values are numbered from 1, so {"a","b"} gives {1,"a"} and {2,"b"}.
    for (int i = 0; i < values.size(); ++i)
        changes.append({i + 1, values.at(i)});
    return changes;
}
} // namespace

QString notLentText()
{
    return QStringLiteral("此书还未出借");
}

QString bookFormProblem(const BookForm& form)
{
    if (form.name.isEmpty())
        return QStringLiteral("请输入图书名称！");
    if (form.type.isEmpty())
        return QStringLiteral("请输入图书类型！");
    return {};
}

QStringList bookRecord(const BookForm& form)
{
    return {form.barcode,   form.name,  form.code,   form.stock,        form.type,     form.purchasePrice,
            form.salePrice, form.shelf, form.remark, form.borrowerNote, form.dailyRent};
}

bool stockInBook(RecordStore& store, const BookForm& form)
{
    store.selectTable(QStringLiteral("book"));
    store.openTable(QStringLiteral("book.bbr"));
    store.goFirst();
    // A title whose name in field 2 is already on file is refused before anything is appended. The
    // second goFirst rewinds after the failed search.
    if (store.findNext(2, form.name))
        return false;
    store.goFirst();
    store.appendRecord(bookRecord(form));
    return true;
}

FieldChanges bookChanges(const BookForm& form)
{
    return {{1, form.barcode}, {2, form.name},          {3, form.code},      {4, form.stock},
            {5, form.type},    {6, form.purchasePrice}, {7, form.salePrice}, {8, form.shelf},
            {9, form.remark},  {11, form.dailyRent}};
}

void saveBookEdit(RecordStore& store, const BookForm& form, const AuditStamp& stamp)
{
    // The subject is the name in field 2, read from the current record before the change. The
    // numbers 4, 6, 7 and 11 are the stock, price and daily-rent fields handed to
    // modifyCurrentLogged.
    modifyCurrentLogged(store, stamp, auditEditBook(), store.readField(2), bookChanges(form), {4, 6, 7, 11});
}

bool deleteBook(RecordStore& store, const QString& title, const AuditStamp& stamp)
{
    return deleteFirstLogged(store, QStringLiteral("book"), 2, title, stamp, auditDeleteBook(), 2);
}

QString borrowerListText(const QStringList& memberNames)
{
    if (memberNames.isEmpty())
        return notLentText();
    QString text;
    for (const QString& name : memberNames)
        text += name + QStringLiteral("，");
    return text;
}

QStringList goodsRow(const QStringList& fwjgFields)
{
    return {fieldAt(fwjgFields, 1), fieldAt(fwjgFields, 2), yuan() + fieldAt(fwjgFields, 3),
            fieldAt(fwjgFields, 4)};
}

QString rentalPlanProblem(const RentalPlanForm& form)
{
    // The discount box is left out of the checks, because discountOrDefault stores an empty
    // discount as 1.
    const std::pair<const QString*, QString> checks[] = {
        {&form.name, QStringLiteral("请输入卡名称！")},
        {&form.prepaid, QStringLiteral("请输入预存金额")},
        {&form.deposit, QStringLiteral("请输入押金")},
        {&form.days, QStringLiteral("请输入可租借天数")},
        {&form.maxBooks, QStringLiteral("请输入最多可租借本数")},
        {&form.maxValue, QStringLiteral("请输入最多可外借图书总价")},
    };
    for (const auto& [box, message] : checks) {
        if (box->isEmpty())
            return message;
    }
    return {};
}

QString discountOrDefault(const QString& discount)
{
    return discount.isEmpty() ? QStringLiteral("1") : discount;
}

QStringList rentalPlanRecord(const RentalPlanForm& form)
{
    // Field 7 is the discount. Field 8 holds flagText of the checkbox, which rentalPlanRow later
    // passes to dailyRentMark.
    return {form.name,
            form.prepaid,
            form.deposit,
            form.days,
            form.maxBooks,
            form.maxValue,
            discountOrDefault(form.discount),
            flagText(form.chargeDailyRent)};
}

QString dailyRentMark(const QString& flag)
{
    if (flag == QStringLiteral("1"))
        return QStringLiteral("√ ");
    if (flag == QStringLiteral("0"))
        return QStringLiteral("╳ ");
    return {};
}

QStringList rentalPlanRow(const QStringList& kaleixingFields)
{
    // Fields 5 to 7 are not shown. For example, fields {"月卡","100","50","30",…,"1"} give 月卡, ￥100,
    // ￥50, 30天 and √.
    return {fieldAt(kaleixingFields, 1), yuan() + fieldAt(kaleixingFields, 2),
            yuan() + fieldAt(kaleixingFields, 3), fieldAt(kaleixingFields, 4) + QStringLiteral("天"),
            dailyRentMark(fieldAt(kaleixingFields, 8))};
}

QStringList rentSettingRow(const QStringList& zujinFields)
{
    return {fieldAt(zujinFields, 1), yuan() + fieldAt(zujinFields, 2), fieldAt(zujinFields, 3)};
}

void saveRentalPlanEdit(RecordStore& store, const RentalPlanForm& form, const AuditStamp& stamp)
{
    // The whole record, with the discount default applied, is rewritten. The subject is field 1 as
    // it was before the change, so a renamed card is logged under its old name.
    modifyCurrentLogged(store, stamp, auditEditCardType(), store.readField(1),
                        wholeRecord(rentalPlanRecord(form)));
}

bool deleteRentalPlan(RecordStore& store, const QString& name, const AuditStamp& stamp)
{
    return deleteFirstLogged(store, QStringLiteral("kaleixing"), 1, name, stamp, auditDeleteCardType(), 1);
}

void saveRentSettingEdit(RecordStore& store, const QStringList& values, const AuditStamp& stamp)
{
    // mid(0, 3) keeps only the first three values, so any extra entries are not written.
    modifyCurrentLogged(store, stamp, auditEditRentSetting(), store.readField(1),
                        wholeRecord(values.mid(0, 3)));
}

bool deleteRentSetting(RecordStore& store, const QString& type, const AuditStamp& stamp)
{
    return deleteFirstLogged(store, QStringLiteral("zujin"), 1, type, stamp, auditDeleteRentSetting(), 1);
}

QString basicDataDeletion(const QString& alias)
{
    if (alias == QStringLiteral("fwjg"))
        return auditDeleteGoods();
    if (alias == QStringLiteral("leixing"))
        return auditDeleteBookType();
    // Any alias other than fwjg and leixing, including hjwz, is logged as a shelf removal.
    return auditDeleteShelf();
}

bool changeBasicData(RecordStore& store, const QString& alias, const QString& key, const QStringList& values,
                     const AuditStamp& stamp)
{
    if (!useTable(store, alias).findNext(1, key))
        return false;
    const FieldChanges changes = wholeRecord(values);
    // Only goods go through the log, named by field 2, with price (3) and stock (4) as the fields
    // handed to it. Book types and shelves are rewritten with no log entry.
    if (alias == QStringLiteral("fwjg"))
        modifyCurrentLogged(store, stamp, auditEditGoods(), store.readField(2), changes, {3, 4});
    else
        store.modifyRecord(changes);
    return true;
}

bool deleteBasicData(RecordStore& store, const QString& alias, int field, const QString& key,
                     const AuditStamp& stamp)
{
    // A goods record is named by its name (field 2), the one-field lists by their only field.
    return deleteFirstLogged(store, alias, field, key, stamp, basicDataDeletion(alias),
                             alias == QStringLiteral("fwjg") ? 2 : 1);
}

} // namespace tw
