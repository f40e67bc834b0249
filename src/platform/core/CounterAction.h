#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace tw {

// The last rental, return, sale or top-up made at this counter, as the void ("撤销上一笔") needs it:
// which records the action appended or completed (by key, since keys are never given again) and
// what of its effect the records themselves do not hold. Kept for the session only.
struct CounterAction
{
    enum class Kind { Rental, Return, Sale, TopUp };

    Kind kind = Kind::Rental;
    QString operatorName;
    QDateTime when;
    QString member;     // empty for a walk-in sale
    QList<qint64> keys; // rental, return: the `borrow` record; sale: its `sell` lines; top-up: `kalirun`
    QList<qint64> journalKeys; // return: the `kalirun` lines it charged
    QString balanceAfter;      // top-up: the card balance it left
    double pointsAdded = 0;    // return, sale: the points the card earned
    bool cardCharged = false;  // sale: the member's card paid
    qint64 rentalsBefore = 0;  // return: every `borrow` key up to this one existed before the return
    qint64 salesBefore = 0;    // return: every `sell` key up to this one existed before the return
};

} // namespace tw
