#pragma once

#include <QString>

namespace tw {

// What a command-line stock command prints and returns.
struct CommandOutcome
{
    int exitCode = 0;
    QString output; // standard output
    QString errors; // standard error, one line each
};

// --stocktake FILE [--apply [--all]]: the difference list of a batch scanner's file, tab-separated;
// with `apply` the stock of every differing title the file counted is set to the count, each logged;
// with `all` too the titles not in the file are set to 0, and their number is told.
CommandOutcome stockTakeCommand(const QString& dataDir, const QString& server, const QString& file, bool apply,
                                bool all = false);
// --import-books FILE: the supplier's list into stock, or, when any row has a problem, one line per
// problem, exit 1 and nothing written.
CommandOutcome importBooksCommand(const QString& dataDir, const QString& server, const QString& file);

} // namespace tw
