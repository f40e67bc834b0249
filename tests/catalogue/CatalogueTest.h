#pragma once

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolTip>

namespace tw::test {

inline void click(QWidget* window, const QString& buttonName)
{
    auto* button = child<QAbstractButton>(window, buttonName);
    QVERIFY2(button, qPrintable(buttonName));
    button->click();
}

// Clicks a row of a list as the user does (which selects it).
inline void clickRow(QAbstractItemView* view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QVERIFY(rect.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// Clicks a check box on its indicator, as the user does.
inline void clickCheckBox(QWidget* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

inline void doubleClickAt(QAbstractItemView* view, const QPoint& pos)
{
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, pos);
}

// Drops the list down and picks the item with this text with the keyboard, as a user would.
inline bool pick(QComboBox* combo, const QString& text)
{
    combo->showPopup();
    const int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        combo->hidePopup();
        return false;
    }
    combo->view()->setCurrentIndex(combo->model()->index(i, 0));
    pressEnter(combo->view());
    return combo->currentText() == text;
}

inline QStringList comboItems(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

inline QList<QStringList> listRows(QAbstractItemView* view)
{
    QList<QStringList> rows;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        rows << cells;
    }
    return rows;
}

inline int rowWithFirstCell(QAbstractItemView* view, const QString& text)
{
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        if (m->index(r, 0).data().toString() == text)
            return r;
    }
    return -1;
}

// Where a refusal left the clerk: the box that has the focus and the text selected in it.
inline QStringList focusedBox(QWidget* window)
{
    auto* box = window ? qobject_cast<QLineEdit*>(window->focusWidget()) : nullptr;
    return box ? QStringList{box->objectName(), box->selectedText()} : QStringList();
}

// The bad texts a number box must refuse, each with what is wrong with it: a word, a negative, a
// leading blank, an exponent; a whole count also refuses a fraction.
inline QStringList notANumber()
{
    return {QStringLiteral("abc"), QStringLiteral("-5"), QStringLiteral(" 5"), QStringLiteral("1e3")};
}
inline QStringList notAWholeCount()
{
    return notANumber() << QStringLiteral("2.5");
}

// Closes a window a modal handler left open, so that a failed step cannot hang the test.
inline void closeIfOpen(const QPointer<QWidget>& window)
{
    if (window && window->isVisible())
        window->close();
}

} // namespace tw::test
