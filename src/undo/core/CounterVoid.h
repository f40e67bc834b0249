#pragma once

#include "config/AppContext.h"
#include "operators/core/AuditLog.h"
#include "platform/core/CounterAction.h"
#include "store/RecordStore.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tw {

// How long after an action the counter may still void it.
constexpr qint64 kVoidSeconds = 10 * 60;

// What the audit log calls each void.
QString auditVoidRental();
QString auditVoidReturn();
QString auditVoidSale();
QString auditVoidTopUp();

// The description of an action just committed, by `by`: who made it, when, and the keys the store
// handed back.
CounterAction rentalAction(const AuditStamp& by, const QString& member, qint64 rentalKey);
// Reads the last key of `borrow` now, so that a later rental of the same book can be told apart.
CounterAction returnAction(RecordStore& store, const AuditStamp& by, const QString& member, qint64 rentalKey,
                           const QList<qint64>& journalKeys, double pointsAdded);
// A sale of one or more `sell` lines committed together.
CounterAction saleAction(const AuditStamp& by, const QString& member, const QList<qint64>& sellKeys,
                         bool cardCharged, double pointsAdded);
CounterAction topUpAction(const AuditStamp& by, const QString& member, qint64 journalKey,
                          const QString& balanceAfter);

// Remembering the counter's last action, right after it committed: who made it, when, and the keys
// the store handed back. Each replaces what was remembered before.
void rememberRental(AppContext& ctx, const QString& member, qint64 rentalKey);
void rememberReturn(AppContext& ctx, const QString& member, qint64 rentalKey,
                    const QList<qint64>& journalKeys, double pointsAdded);
void rememberSale(AppContext& ctx, const QString& member, const QList<qint64>& sellKeys, bool cardCharged,
                  double pointsAdded);
void rememberTopUp(AppContext& ctx, const QString& member, qint64 journalKey, const QString& balanceAfter);

// What the void would take back, in words for the operator to confirm.
QString describeCounterAction(RecordStore& store, const CounterAction& action);

// Why the void may not go ahead, or empty when it may: only the operator who made the action, or the
// boss, within kVoidSeconds, and only while no later action of the same member or book depends on it.
// Reads only.
QString voidRefusal(RecordStore& store, const CounterAction& action, const QString& operatorName,
                    const QDateTime& now);

struct VoidOutcome
{
    bool done = false;
    QString text; // the refusal, or what was done
};

// Voids the action as one commit: reversing records (nothing is deleted), the stock and the card put
// back, and an entry in the audit log. The checks are made again inside the transaction that writes,
// so another counter's action in between is seen. Refused: nothing written. Raises StoreError and
// writes nothing when the store fails.
VoidOutcome voidCounterAction(RecordStore& store, const CounterAction& action, const AuditStamp& stamp);

} // namespace tw
