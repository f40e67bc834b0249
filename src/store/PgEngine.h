#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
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

// Whether a connection string (keyword form or URI) holds a password: one on the command line is
// seen by every user of the computer (ps). False as well for a string libpq cannot read.
bool conninfoHasPassword(const QString& conninfo);

// Whether libpq's message of a failed connection says that the server refused the login (a wrong
// or missing password, a user it does not know, a computer it does not let in), rather than that
// it could not be reached.
bool isLoginRefusal(const QString& message);

// Creates the shop's tables and settings in a database that holds no shop yet, with `boss` as the
// first operator, in one transaction. Returns an error text, empty on success.
QString createServerShop(const QString& conninfo, const QStringList& boss, const QList<ShopSetting>& settings);

// Copies the tables of `from`, in record order, and the settings onto the server in one
// transaction: every table into a database that holds no shop yet, or, when `replace` names
// tables (aliases), those over the shop's tables of those names. `alsoWrite` adds its own writes to
// the same transaction. A field holding a NUL character, which the server's text cannot keep, stops
// the copy with nothing written. Returns an error text, empty on success.
QString copyShopToServer(TableEngine& from, const QString& conninfo, const QList<ShopSetting>& settings,
                         const QStringList& replace = {},
                         const std::function<void(TableEngine& server)>& alsoWrite = {});

} // namespace tw
