/*
 * Builds a known shop and checks which records an action touched. fillSmallShop appends rows in a
 * fixed order, so each record's position is fixed: people#0 is 张三, book#1 is 西游记. snapshot copies
 * every table, and unexpectedChanges compares two copies position by position against an
 * allow-list. need and tickAll drive a window's widgets, aborting the test when a named control is
 * missing.
 */
#pragma once

// A small shop for the reliability tests: one card type, two members, two books, one open rental,
// the basic data; and snapshots of every table to tell which records an action changed.

#include "platform/Platform.h"
#include "platform/WindowRegistry.h"
#include "store/Tables.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTest>

namespace tw::test {

// Registers the windows of all seven areas into r, so a test can open any of them.
inline void registerEveryArea(WindowRegistry& r)
{
    registerOperatorWindows(r);
    registerCatalogueWindows(r);
    registerMemberWindows(r);
    registerDeskWindows(r);
    registerSalesWindows(r);
    registerMainWindows(r);
    registerMaintenanceWindows(r);
}

// people#0 张三 (id 110, ￥100) rents book#0 红楼梦; people#1 李四 and book#1 西游记 stand by.
inline void fillSmallShop(Shop& shop)
{
    // Records are numbered by append order within each table, and unexpectedChanges refers to them
    // by that number.
    shop.append(QStringLiteral("kaleixing"), {"金卡", "500", "50", "30", "5", "300", "0.8", "1"});
    shop.append(QStringLiteral("people"), {"借书中", "张三", "男", "110", "13800000000", "金卡", "100", "50",
                                           "30", "5", "300", "2014年10月1日", "", "1", "0.8", "12"});
    shop.append(QStringLiteral("people"), {"未借书", "李四", "女", "220", "13900000000", "金卡", "80", "50",
                                           "30", "5", "300", "2014年10月1日", "", "1", "0.8", "3"});
    shop.append(QStringLiteral("book"), {"9787000000001", "红楼梦", "HLM", "4", "小说", "10", "30", "A1", "",
                                         "此书还未出借", "2"});
    shop.append(QStringLiteral("book"), {"9787000000002", "西游记", "XYJ", "3", "小说", "12", "25", "A1", "",
                                         "此书还未出借", "1"});
    shop.append(QStringLiteral("borrow"), {"红楼梦", "9787000000001", "HLM", "4", "30", "金卡", "张三",
                                           "2014-10-1", "￥2", "110", "9:5", "待归还", "0", "0", "未还"});
    shop.append(QStringLiteral("zujin"), {"小说", "1", "常用"});
    shop.append(QStringLiteral("leixing"), {"小说"});
    shop.append(QStringLiteral("hjwz"), {"A1"});
    shop.append(QStringLiteral("fwjg"), {"6900000000001", "矿泉水", "2", "10"});
    shop.append(QStringLiteral("kalirun"), {"会员充值收入", "张三", "男", "100", "13800000000", "2014-10-1"});
    shop.append(QStringLiteral("sell"), {"9787000000002", "西游记", "1", "25", "李四", "2014-10-2", "9:0", "", ""});
}

using Snapshot = QMap<QString, QList<QStringList>>;

// One entry per alias in allTables, holding that table's records in the order shop.records returns
// them.
inline Snapshot snapshot(Shop& shop)
{
    Snapshot s;
    for (const TableLayout& t : allTables())
        s.insert(t.alias, shop.records(t.alias));
    return s;
}

// Compares two snapshots. `mayChange` names what an action may write: "people#0" (that record may
// change), "borrow+" (records may be added), "book*" (anything in the table). Returns the
// differences that are not allowed, one a line.
inline QString unexpectedChanges(const Snapshot& before, const Snapshot& after, const QStringList& mayChange)
{
    QStringList out;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString& alias = it.key();
        // A "name*" entry skips the table entirely, so even lost records there go unreported.
        if (mayChange.contains(alias + QLatin1Char('*')))
            continue;
        const QList<QStringList>& old = it.value();
        const QList<QStringList> now = after.value(alias);
        // Lost records are reported even when "+" allows additions.
        if (now.size() < old.size())
            out << QStringLiteral("%1: %2 records lost").arg(alias).arg(old.size() - now.size());
        if (now.size() > old.size() && !mayChange.contains(alias + QLatin1Char('+')))
            out << QStringLiteral("%1: %2 records added").arg(alias).arg(now.size() - old.size());
        // Records are matched by index, not by content. A record inserted in the middle shows up
        // as every later index changed plus one added. Example: with {"borrow+"}, three old
        // records and four new ones, only indices 0 to 2 are compared.
        for (int i = 0; i < old.size() && i < now.size(); ++i) {
            if (old.at(i) != now.at(i) && !mayChange.contains(QStringLiteral("%1#%2").arg(alias).arg(i)))
                out << QStringLiteral("%1#%2 changed: %3 -> %4")
                           .arg(alias)
                           .arg(i)
                           .arg(old.at(i).join(QLatin1Char('|')).left(200), now.at(i).join(QLatin1Char('|')).left(200));
        }
    }
    // An empty string means nothing unexpected, so a test can QCOMPARE the result with QString().
    return out.join(QLatin1Char('\n'));
}

template <typename T> T* need(QWidget* window, const QString& name)
{
    T* w = child<T>(window, name);
    // qFatal ends the process, so callers never receive null.
    if (!w)
        qFatal("no control %s in %s", qPrintable(name), window ? qPrintable(window->objectName()) : "nothing");
    return w;
}

inline void tickAll(QWidget* window, const QString& listName)
{
    auto* view = need<QAbstractItemView>(window, listName);
    // QPointer stops the loop if the model is destroyed while events run. rowCount is read again
    // on each pass.
    QPointer<QAbstractItemModel> model = view->model();
    for (int r = 0; model && r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        if (model->flags(index) & Qt::ItemIsUserCheckable)
            model->setData(index, Qt::Checked, Qt::CheckStateRole);
        // Lets the window react to each tick before the next row is ticked.
        QCoreApplication::processEvents();
    }
}

} // namespace tw::test
