#pragma once

#include "store/RecordStore.h"

#include <QString>

namespace tw {

// Makes the table current, opening its file "<alias>.bbr" when needed, and by default puts its cursor
// on the first record. Returns the store, so that a call can go on: useTable(store, "book").findNext(…).
inline RecordStore& useTable(RecordStore& store, const QString& alias, bool goFirst = true)
{
    store.selectTable(alias);
    store.openTable(alias + QStringLiteral(".bbr"));
    if (goFirst)
        store.goFirst();
    return store;
}

} // namespace tw
