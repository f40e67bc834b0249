#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace tw {

class TableEngine;

// One value of the shop's settings (the alarm thresholds and the like), which a server shop keeps
// with its tables so that every counter works with the same ones.
struct ShopSetting
{
    QString section;
    QString key;
    QString value;
};

// The engine of a shop on a PostgreSQL server. `conninfo` is a libpq connection string or a
// postgresql:// URI.
std::unique_ptr<TableEngine> makePgEngine(const QString& conninfo);

// Creates the shop's tables and settings in a database that holds no shop yet, with `boss` as the
// first operator, in one transaction. Returns an error text, empty on success.
QString createServerShop(const QString& conninfo, const QStringList& boss, const QList<ShopSetting>& settings);

// Copies the tables of `from`, in record order, and the settings onto the server in one
// transaction: every table into a database that holds no shop yet, or, when `replace` names
// tables (aliases), those over the shop's tables of those names. A field holding a NUL character,
// which the server's text cannot keep, stops the copy with nothing written. Returns an error text,
// empty on success.
QString copyShopToServer(TableEngine& from, const QString& conninfo, const QList<ShopSetting>& settings,
                         const QStringList& replace = {});

} // namespace tw
