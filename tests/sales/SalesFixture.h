/*
 * Builds sales-test rows as string lists in stored field order: a member card and a book, each
 * taking as arguments only the fields a test varies and fixing the rest, plus a helper that reads
 * one field from every record.
 */
#pragma once

#include "support/TestSupport.h"

#include <QStringList>

namespace tw::test {

// A member card as issue writes it: balance, deposit and discount as given, points empty unless given.
inline QStringList memberRecord(const QString& name, const QString& id, const QString& balance,
                                const QString& discount, const QString& sex = QStringLiteral("男"),
                                const QString& points = QString(),
                                const QString& deposit = QStringLiteral("50"))
{
    // The card always has sixteen entries: balance at index 6, deposit at 7, discount at 14 and
    // points last at 15, kept as an empty entry when no points are given.
    return {QStringLiteral("未借书"),
            name,
            sex,
            id,
            QStringLiteral("13800000000"),
            QStringLiteral("金卡"),
            balance,
            deposit,
            QStringLiteral("365"),
            QStringLiteral("5"),
            QStringLiteral("300"),
            QStringLiteral("2014年1月1日"),
            QString(),
            QStringLiteral("0"),
            discount,
            points};
}

// barcode, name, abbreviation code, stock, type, purchase price, sale price
inline QStringList bookRecord(const QString& barcode, const QString& name, const QString& code,
                              const QString& stock, const QString& salePrice,
                              const QString& type = QStringLiteral("小说"))
{
    return {barcode,
            name,
            code,
            stock,
            type,
            QStringLiteral("10"),
            salePrice,
            QStringLiteral("A1"),
            QString(),
            QStringLiteral("此书还未出借"),
            QStringLiteral("0.5")};
}

// field counts from 1, so field 1 reads index 0; value() gives an empty string for a short record,
// so the result has one entry per record. Example: field 4 over two bookRecord rows gives their
// two stocks.
inline QStringList column(const QList<QStringList>& records, int field)
{
    QStringList out;
    for (const QStringList& r : records)
        out << r.value(field - 1);
    return out;
}

} // namespace tw::test
