/*
 * Builds the entries that printed member cards show from `people`. With no IDs given it takes
 * every member with an ID number, once per ID; otherwise it takes the members of the ID numbers
 * asked for and reports the ones not found.
 */
#include "members/core/MemberCardLabels.h"

#include "members/core/MemberCards.h"
#include "platform/core/Conversions.h"
#include "store/UseTable.h"

#include <QSet>

namespace tw {

QList<LabelMember> labelMembers(RecordStore& store, const QStringList& ids, QStringList* unknown)
{
    QList<LabelMember> out;
    RecordStore& people = useTable(store, QStringLiteral("people"));
    // Reads whichever record `people` is positioned on.
    auto current = [&] {
        return LabelMember{people.readField(4), people.readField(2), people.readField(6),
                           expiryDate(textToDate(people.readField(12)), people.readField(9))};
    };
    if (ids.isEmpty()) {
        QSet<QString> seen;
        people.forEach([&] {
            const LabelMember member = current();
            // Records with an empty ID or an already seen ID are skipped, so the first record of
            // each ID wins.
            if (!member.id.isEmpty() && !seen.contains(member.id)) {
                seen.insert(member.id);
                out << member;
            }
            return true;
        });
        return out;
    }
    // The members asked for, each found through the ID number's index.
    for (const QString& id : ids) {
        // Each search starts from the first record, so it finds the first member of that ID; an
        // empty ID goes to *unknown.
        people.goFirst();
        if (!id.isEmpty() && people.findNext(4, id))
            out << current();
        else if (unknown)
            *unknown << id;
    }
    return out;
}

} // namespace tw
