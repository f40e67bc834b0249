#pragma once

#include "operators/core/AuditLog.h"
#include "store/RecordStore.h"

#include <QString>
#include <QStringList>

namespace tw {

// The boxes of the book window, as typed; every value is stored as its text.
struct BookForm
{
    QString barcode;
    QString name;
    QString code;
    QString stock;
    QString type;
    QString purchasePrice;
    QString salePrice;
    QString shelf;
    QString remark;
    QString borrowerNote;
    QString dailyRent;
};

// What the borrower box of a new title says until the title is rented.
QString notLentText();
// The message that refuses to save the book form, or empty when it may be saved.
QString bookFormProblem(const BookForm& form);
// The `book` record of a new title, fields 1 to 11.
QStringList bookRecord(const BookForm& form);
// Stock-in of a new title: appends its `book` record; false, writing nothing, when a title of that
// name is already on file.
bool stockInBook(RecordStore& store, const BookForm& form);
// The changes of an edit: every field but the borrower note, which keeps the text of the stock-in.
FieldChanges bookChanges(const BookForm& form);
// Edit of the title `book` is positioned on (its table current). A changed stock or price (stock,
// purchase and sale price, daily rent) goes to the log with the record as it was, in the same commit.
void saveBookEdit(RecordStore& store, const BookForm& form, const AuditStamp& stamp);
// Removes the first title of that name, logged; false, writing nothing, when none is on file.
bool deleteBook(RecordStore& store, const QString& title, const AuditStamp& stamp);
// Every renter of a title in rental order, each followed by "，"; the not-lent text when none.
QString borrowerListText(const QStringList& memberNames);

// A goods row of the basic data lists: barcode, name, "￥" and the price, stock.
QStringList goodsRow(const QStringList& fwjgFields);

// The boxes of the card-type window.
struct RentalPlanForm
{
    QString name;
    QString prepaid;
    QString deposit;
    QString days;
    QString maxBooks;
    QString maxValue;
    QString discount;
    bool chargeDailyRent = false;
};

// The message for the first empty box, in the order the window checks them; empty when none is.
QString rentalPlanProblem(const RentalPlanForm& form);
// An empty discount means no discount.
QString discountOrDefault(const QString& discount);
// The `kaleixing` record, fields 1 to 8.
QStringList rentalPlanRecord(const RentalPlanForm& form);
// Edit of the card type `kaleixing` is positioned on (its table current): a change of its terms goes
// to the log with the record as it was, in the same commit.
void saveRentalPlanEdit(RecordStore& store, const RentalPlanForm& form, const AuditStamp& stamp);
// Removes the first card type of that name, logged; false when none is on file.
bool deleteRentalPlan(RecordStore& store, const QString& name, const AuditStamp& stamp);
// The list row of a card type: name, "￥" prepaid, "￥" deposit, days "天", daily-rent mark.
QStringList rentalPlanRow(const QStringList& kaleixingFields);
// "√ " for "1", "╳ " for "0", empty for anything else.
QString dailyRentMark(const QString& flag);

// The list row of a daily rent: type, "￥" rent, note.
QStringList rentSettingRow(const QStringList& zujinFields);
// Edit of the daily rent `zujin` is positioned on (its table current): type, rent, note; a change goes
// to the log with the record as it was, in the same commit.
void saveRentSettingEdit(RecordStore& store, const QStringList& values, const AuditStamp& stamp);
// Removes the first daily rent of that book type, logged; false when none is on file.
bool deleteRentSetting(RecordStore& store, const QString& type, const AuditStamp& stamp);

// The basic data lists: goods (`fwjg`), book types (`leixing`) and shelf positions (`hjwz`).
// What the log calls the removal of a record of that list.
QString basicDataDeletion(const QString& alias);
// Rewrites the record whose first field is the key with the values; a goods record whose price or
// stock changes goes to the log as it was, in the same commit. False when no record has that key.
bool changeBasicData(RecordStore& store, const QString& alias, const QString& key, const QStringList& values,
                     const AuditStamp& stamp);
// Removes the first record whose field holds the key, logged; false when none does.
bool deleteBasicData(RecordStore& store, const QString& alias, int field, const QString& key,
                     const AuditStamp& stamp);

} // namespace tw
