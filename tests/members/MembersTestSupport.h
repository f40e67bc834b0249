#pragma once

#include "platform/Platform.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QTest>

#include <sqlite3.h>

namespace members_test {

using namespace tw;
using namespace tw::test;

inline QStringList memberRecord(const QString& name, const QString& id, const QString& balance,
                                const QString& issued = QStringLiteral("2014年10月19日"),
                                const QString& days = QStringLiteral("30"))
{
    return {QStringLiteral("未借书"),
            name,
            QStringLiteral("男"),
            id,
            QStringLiteral("13900000000"),
            QStringLiteral("金卡"),
            balance,
            QStringLiteral("50"),
            days,
            QStringLiteral("5"),
            QStringLiteral("300"),
            issued,
            QString(),
            QStringLiteral("1"),
            QStringLiteral("0.8"),
            QStringLiteral("12")};
}

// Two card types: 金卡 charged by daily rent, 银卡 not.
inline void addCardTypes(Shop& shop)
{
    shop.append(QStringLiteral("kaleixing"),
                {QStringLiteral("金卡"), QStringLiteral("500"), QStringLiteral("50"), QStringLiteral("30"),
                 QStringLiteral("5"), QStringLiteral("300"), QStringLiteral("0.8"), QStringLiteral("1")});
    shop.append(QStringLiteral("kaleixing"),
                {QStringLiteral("银卡"), QStringLiteral("200"), QStringLiteral("20"), QStringLiteral("60"),
                 QStringLiteral("3"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("0")});
}

// Leaves `people` on the member of that name, as the member list does before it opens the card.
inline bool positionPeople(Shop& shop, const QString& name)
{
    RecordStore& s = shop.store();
    s.selectTable(QStringLiteral("people"));
    s.openTable(QStringLiteral("people.bbr"));
    s.goFirst();
    return s.findNext(2, name);
}

// Drops the list down and clicks the item, as the operator would.
inline void chooseItem(QComboBox* combo, const QString& text)
{
    QVERIFY(combo);
    combo->showPopup();
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    QAbstractItemView* view = combo->view();
    QTRY_VERIFY(view->isVisible());
    const QRect rect = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(combo->currentText(), text);
}

// Makes every new record of a table fail to reach the disk, as a full disk would.
inline void refuseInserts(const QString& dir, const QString& alias)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QDir(dir).filePath(alias + QStringLiteral(".bbr")).toUtf8().constData(), &db),
             SQLITE_OK);
    const QByteArray sql =
        QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
            .arg(alias)
            .toUtf8();
    QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace members_test
