#pragma once

#include "store/RecordStore.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

// What a printed member card shows of its `people` record.
struct LabelMember
{
    QString id;       // field 4, the ID number the counter looks members up by
    QString name;     // field 2
    QString cardType; // field 6
    QDate expiry;     // from the issue date (field 12) and the rentable days (field 9); invalid if none
};

// The members of those ID numbers in the order asked, the first member of each; without IDs, every
// member that has one, in stored order. An ID that no member has goes to *unknown.
QList<LabelMember> labelMembers(RecordStore& store, const QStringList& ids, QStringList* unknown);

} // namespace tw
