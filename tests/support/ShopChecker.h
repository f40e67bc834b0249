#pragma once

// What the crash tests check on a shop after a kill or a power cut: the data read back as the program
// reads it, every table file sound, and the sums that tie stocks and balances to the actions' records.
// Each test picks the records its run made (by the log of its child, or by their date) and hands them
// in; the sums are the same either way.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw::test {

using Records = QList<QStringList>;
using Shop = QHash<QString, Records>; // alias -> records in file order

inline const QString kNewTitleStock = QStringLiteral("6"); // the stock a stocked-in title starts with
inline const QString kReturned = QStringLiteral("已还");
inline const QString kOpen = QStringLiteral("未还");
inline const QString kIssue = QStringLiteral("会员办卡");
inline const QString kTopUp = QStringLiteral("会员充值收入");
inline const QString kRenewal = QStringLiteral("会员续费");
inline const QString kRent = QStringLiteral("日租金收入");
inline const QString kDamage = QStringLiteral("损坏赔偿金");

// Opens the store on the folder (which rolls back what a crash left half done), reads every table and
// closes it again.
Shop readShop(const QString& dir);
// SQLite's own integrity check of one table file; empty when it answers "ok".
QString integrityProblem(const QString& file);
bool near(double a, double b);

// A rental whose state and return time disagree; empty for a sound one. `index` counts from 0.
QString halfClosedRental(int index, const QStringList& borrow);

// Stocks: a goods item holds its start less what was sold; a title (the first book record of its
// name) its start, or the stock a new title starts with, less the rentals opened since, less what was
// sold of it. `sales`: the `sell` records of the run.
QStringList stockProblems(const Shop& start, const Shop& now, const Records& sales);

// Balances: a member holds the start plus the run's card income (issues and top-ups, less renewals)
// less the charges of the run's returns and its card purchases, and the journal books what the
// returns charged. `journal`: the `kalirun` entries of the run; `returns`: the `borrow` records the
// run closed; `sales`: its `sell` records.
QStringList balanceProblems(const Shop& start, const Shop& now, const Records& journal,
                            const Records& returns, const Records& sales);

} // namespace tw::test
