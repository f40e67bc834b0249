#pragma once

#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

class QComboBox;

namespace tw::test {

// A member card as the desk reads it. Defaults: a valid card with money, daily rent billing.
struct Member
{
    QString name = QStringLiteral("张三");
    QString id = QStringLiteral("110101");
    QString sex = QStringLiteral("男");
    QString mobile = QStringLiteral("13800000000");
    QString cardType = QStringLiteral("金卡");
    QString balance = QStringLiteral("100");
    QString deposit = QStringLiteral("50");
    QString days = QStringLiteral("30");
    QString maxBooks = QStringLiteral("5");
    QString maxTotal = QStringLiteral("500");
    QDate issued = QDate(2014, 10, 1);
    QString watch;
    bool byDailyRent = true;
    QString points;
    QString state = QStringLiteral("未借书");

    QStringList record() const;
};

struct Book
{
    QString barcode = QStringLiteral("9787000000001");
    QString name = QStringLiteral("红楼梦");
    QString code = QStringLiteral("HLM");
    QString stock = QStringLiteral("5");
    QString type = QStringLiteral("小说");
    QString salePrice = QStringLiteral("30");
    QString dailyRent = QStringLiteral("2");

    QStringList record() const;
};

// An open rental of `book` by `member` made on `day`, as the renting window writes it.
QStringList openRental(const Member& member, const Book& book, const QDate& day);

// The three thresholds, written as stored text.
void setAlarms(Shop& shop, const QString& balance, const QString& overdueDays, const QString& stock);

template <typename T> T* need(QWidget* window, const QString& name)
{
    T* w = child<T>(window, name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

} // namespace tw::test
