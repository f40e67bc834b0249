#include "catalogue/core/Catalogue.h"

namespace tw {

namespace {
QString fieldAt(const QStringList& fields, int field)
{
    return fields.value(field - 1);
}
const QString yuan()
{
    return QStringLiteral("￥");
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
    return {fieldAt(kaleixingFields, 1), yuan() + fieldAt(kaleixingFields, 2),
            yuan() + fieldAt(kaleixingFields, 3), fieldAt(kaleixingFields, 4) + QStringLiteral("天"),
            dailyRentMark(fieldAt(kaleixingFields, 8))};
}

QStringList rentSettingRow(const QStringList& zujinFields)
{
    return {fieldAt(zujinFields, 1), yuan() + fieldAt(zujinFields, 2), fieldAt(zujinFields, 3)};
}

} // namespace tw
