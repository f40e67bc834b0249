#include "members/core/MemberCardLabels.h"

#include "members/core/MemberCards.h"
#include "platform/core/Conversions.h"
#include "store/UseTable.h"

#include <QHash>

namespace tw {

QList<LabelMember> labelMembers(RecordStore& store, const QStringList& ids, QStringList* unknown)
{
    QList<LabelMember> all;
    QHash<QString, qsizetype> firstOfId;
    useTable(store, QStringLiteral("people"));
    const int n = store.recordCount();
    for (int i = 0; i < n; ++i) {
        const LabelMember member{store.readField(4), store.readField(2), store.readField(6),
                                 expiryDate(textToDate(store.readField(12)), store.readField(9))};
        store.skip();
        if (member.id.isEmpty() || firstOfId.contains(member.id))
            continue;
        firstOfId.insert(member.id, all.size());
        all << member;
    }
    if (ids.isEmpty())
        return all;
    QList<LabelMember> asked;
    for (const QString& id : ids) {
        const auto found = firstOfId.constFind(id);
        if (found == firstOfId.constEnd()) {
            if (unknown)
                *unknown << id;
            continue;
        }
        asked << all.at(*found);
    }
    return asked;
}

} // namespace tw
