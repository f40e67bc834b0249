// A power cut at any write or sync loses nothing the shop acknowledged and leaves no action half done.
//
// A kill cannot show this: what the program wrote survives a kill even when it was never synced.
// So the test runs the store over PowerCutVfs, which keeps unsynced writes and unsynced directory
// changes apart and, at the power cut, builds the disk a real machine could come back to.
//
// A script is a shuffled day at the counter on a generated shop: a card issue, a top-up, a renewal, a
// rental, a return, a return with damage, a sale, a stock-in, the three range deletions (journal,
// sales, returned rentals), and the logged deletions and changes of the catalogue, the members and the
// operators (a book, a book's price, a member, a card type, a rent setting, a book type, a shelf
// position, an operator),
// each through the core function its window calls. A reference run records
// the shop after each action and the numbered writes, truncations, syncs and deletes of the files.
// Then, for each cut point N, the script runs again from the start on a fresh copy with the power cut
// at event N; the data is reopened with a fresh RecordStore (which rolls back what SQLite finds half
// done) and must hold every action that returned, and the action under way either whole or not at
// all, exactly as the reference run left it; the sums a shop keeps (balances against the journal,
// stocks against rentals and sales, closed rentals) must hold too, and a record is gone exactly when
// the log of deletions holds it. In a quarter of the runs a second cut
// is planned within the first dozen events of the recovery, where SQLite rolls back a hot journal.
//
// Every event of every script the run starts is a cut point. TARNWICK_POWER_CUTS sets how many cut
// points the run reaches at least, in whole scripts (default 600: the first script, every event of it);
// TARNWICK_POWER_CUT_SEED picks the scripts and the tearing (default 1, "time" for a new one each run);
// TARNWICK_POWER_CUT_ONLY=script:event replays one cut point, as a failure prints it. Run the binary itself
// for a long run, as CTest stops it after ten minutes.
#include "LoggedRemovals.h"
#include "PowerCutVfs.h"
#include "support/ShopChecker.h"

#include "catalogue/core/Catalogue.h"
#include "desk/core/DeskRules.h"
#include "generator/core/ShopGenerator.h"
#include "main/core/ListRules.h"
#include "members/core/MemberCards.h"
#include "operators/core/Operators.h"
#include "platform/core/Conversions.h"
#include "sales/core/Income.h"
#include "sales/core/Sale.h"
#include "store/RecordStore.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <sqlite3.h>

using namespace tw;
using namespace tw::test;

namespace {

const QDateTime kShopNow(QDate(2014, 10, 9), QTime(18, 0));
// The script's day follows the generated history, so its records are told apart by their date.
const QDate kScriptDay = kShopNow.date().addDays(1);
const int kDefaultCuts = 600;

// ----- the data as records -------------------------------------------------------------------------

struct FolderCheck
{
    QStringList problems;
    QStringList leftovers; // files SQLite may leave after a crash that hold nothing of the shop
};

// Every table there and sound, and no journal left that still holds a transaction to roll back. The
// program's other files (settings, its own records) are not the store's tables and are not judged.
FolderCheck checkFolder(const QString& dir)
{
    FolderCheck out;
    for (const TableLayout& t : allTables()) {
        const QString file = QDir(dir).filePath(t.fileName());
        const QString problem =
            QFileInfo::exists(file) ? integrityProblem(file) : t.fileName() + QStringLiteral(": missing");
        if (!problem.isEmpty())
            out.problems << problem;
    }
    const QStringList present = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : present) {
        const bool journal = name.endsWith(QStringLiteral("-journal"));
        if (!journal && !name.contains(QStringLiteral(".bbr-mj")))
            continue;
        QFile file(QDir(dir).filePath(name));
        if (journal && file.open(QIODevice::ReadOnly) && file.size() > 0 &&
            file.read(1) != QByteArray(1, '\0'))
            out.problems << name + QStringLiteral(": hot journal left behind after recovery");
        else
            out.leftovers << name;
    }
    return out;
}

// Which tables differ, with the first difference of each.
QStringList differences(const Shop& a, const Shop& b)
{
    QStringList out;
    for (const TableLayout& t : allTables()) {
        const Records& ra = a.value(t.alias);
        const Records& rb = b.value(t.alias);
        if (ra == rb)
            continue;
        QString first;
        for (qsizetype i = 0; i < std::max(ra.size(), rb.size()); ++i) {
            if (ra.value(i) != rb.value(i)) {
                first = QStringLiteral("record %1: [%2] vs [%3]")
                            .arg(i + 1)
                            .arg(ra.value(i).join(QLatin1Char(',')), rb.value(i).join(QLatin1Char(',')));
                break;
            }
        }
        out << QStringLiteral("%1 (%2 vs %3 records; %4)")
                   .arg(t.alias)
                   .arg(ra.size())
                   .arg(rb.size())
                   .arg(first);
    }
    return out;
}

// ----- the sums a shop keeps ------------------------------------------------------------------------

// Checks a shop against the generated one it started from, knowing only that every record the script
// made is dated on the script's day and that the range deletions touch only older records.
class Invariants
{
public:
    Invariants(const Shop& start, const Shop& now) : m_start(start), m_now(now) {}

    QStringList problems()
    {
        checkRentals();
        checkMembers();
        checkStocks();
        checkBalances();
        return m_problems;
    }

private:
    void fail(const QString& text) { m_problems << text; }
    static const Records& table(const Shop& shop, const QString& alias)
    {
        static const Records none;
        const auto it = shop.constFind(alias);
        return it == shop.cend() ? none : *it;
    }
    const Records& before(const QString& alias) const { return table(m_start, alias); }
    const Records& after(const QString& alias) const { return table(m_now, alias); }

    Records dated(const QString& alias, int field) const
    {
        Records out;
        for (const QStringList& r : after(alias)) {
            if (r.value(field - 1) == m_day)
                out << r;
        }
        return out;
    }
    bool returnedToday(const QStringList& borrow) const
    {
        return borrow.value(14) == kReturned && borrow.value(11).startsWith(m_day + QLatin1Char(' '));
    }

    // No rental is half closed; a rental returned before the script never changes; every rental open
    // at the start is still there, open or returned today; every other rental was made today.
    void checkRentals()
    {
        QHash<QString, int> returnedBefore;
        for (const QStringList& r : before(QStringLiteral("borrow"))) {
            if (r.value(14) == kReturned)
                ++returnedBefore[r.join(QLatin1Char('\t'))];
        }
        QHash<QString, int> current; // open or returned today, by the fields a rental is made with
        const Records& rows = after(QStringLiteral("borrow"));
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList& r = rows[i];
            const bool returned = r.value(14) == kReturned;
            if (const QString problem = halfClosedRental(i, r); !problem.isEmpty())
                fail(problem);
            if (returned && !returnedToday(r)) {
                if (returnedBefore.value(r.join(QLatin1Char('\t'))) == 0)
                    fail(QStringLiteral("borrow record %1 changed after its return: %2")
                             .arg(i + 1)
                             .arg(r.join(QLatin1Char(','))));
                else
                    --returnedBefore[r.join(QLatin1Char('\t'))];
            } else {
                ++current[r.mid(0, 11).join(QLatin1Char('\t'))];
            }
        }
        for (const QStringList& r : before(QStringLiteral("borrow"))) {
            if (r.value(14) != kOpen)
                continue;
            const QString key = r.mid(0, 11).join(QLatin1Char('\t'));
            if (current.value(key) == 0)
                fail(QStringLiteral("open rental lost: ") + r.join(QLatin1Char(',')));
            else
                --current[key];
        }
        for (const QStringList& r : rows) {
            const QString key = r.mid(0, 11).join(QLatin1Char('\t'));
            if ((r.value(14) == kOpen || returnedToday(r)) && current.value(key) > 0) {
                --current[key];
                if (r.value(7) != m_day)
                    fail(QStringLiteral("rental from nowhere: ") + r.join(QLatin1Char(',')));
            }
        }
    }

    // Members are only added, by a card issue with its journal entry; the others change only in
    // state, balance, rentable days and points.
    void checkMembers()
    {
        const Records& b = before(QStringLiteral("people"));
        const Records& a = after(QStringLiteral("people"));
        if (a.size() < b.size()) {
            fail(QStringLiteral("people lost records"));
            return;
        }
        for (int i = 0; i < b.size(); ++i) {
            for (int f = 0; f < b[i].size(); ++f) {
                if (f != 0 && f != 6 && f != 8 && f != 15 && a[i].value(f) != b[i].value(f))
                    fail(QStringLiteral("member %1 field %2 changed: %3 -> %4")
                             .arg(b[i].value(1))
                             .arg(f + 1)
                             .arg(b[i].value(f), a[i].value(f)));
            }
        }
        QStringList added;
        for (qsizetype i = b.size(); i < a.size(); ++i)
            added << a[i].value(1);
        QStringList issued;
        for (const QStringList& r : dated(QStringLiteral("kalirun"), 6)) {
            if (r.value(0) == kIssue)
                issued << r.value(1);
        }
        added.sort();
        issued.sort();
        if (added != issued)
            fail(QStringLiteral("members added [%1] but cards issued [%2]")
                     .arg(added.join(QLatin1Char(',')), issued.join(QLatin1Char(','))));
    }

    // Stock equals the start less the rentals opened since, less what was sold today; goods are
    // never added and books never lost.
    void checkStocks()
    {
        if (after(QStringLiteral("fwjg")).size() != before(QStringLiteral("fwjg")).size())
            fail(QStringLiteral("fwjg changed its number of records"));
        if (after(QStringLiteral("book")).size() < before(QStringLiteral("book")).size())
            fail(QStringLiteral("book lost records"));
        m_problems << stockProblems(m_start, m_now, dated(QStringLiteral("sell"), 8));
    }

    // A balance equals the start plus today's card income less today's charges and purchases; the
    // journal books what the returns charged.
    void checkBalances()
    {
        Records returns;
        for (const QStringList& r : after(QStringLiteral("borrow"))) {
            if (returnedToday(r))
                returns << r;
        }
        m_problems << balanceProblems(m_start, m_now, dated(QStringLiteral("kalirun"), 6), returns,
                                      dated(QStringLiteral("sell"), 8));
    }

    const Shop& m_start;
    const Shop& m_now;
    const QString m_day = dayStamp(kScriptDay);
    QStringList m_problems;
};

// The sums on the shop with the logged removals put back where they stood, and every removal against
// its entry in the log.
QStringList shopProblems(const Shop& start, const Shop& now)
{
    const tw::test::LoggedRemovals removals = tw::test::checkLoggedRemovals(start, now);
    return removals.problems + Invariants(start, removals.restored).problems();
}

// ----- the script -----------------------------------------------------------------------------------

enum class Kind {
    Issue,
    TopUp,
    Renewal,
    Rental,
    Return,
    DamagedReturn,
    Sale,
    StockIn,
    DeleteJournal,
    DeleteSales,
    PurgeRentals,
    DeleteBook,
    EditBookPrice,
    CancelMember,
    DeleteCardType,
    DeleteRentSetting,
    DeleteBookType,
    DeleteShelf,
    RemoveOperator
};

const QList<Kind> kEveryKind = {
    Kind::Issue,          Kind::TopUp,         Kind::Renewal,        Kind::Rental,
    Kind::Return,         Kind::DamagedReturn, Kind::Sale,           Kind::StockIn,
    Kind::DeleteJournal,  Kind::DeleteSales,   Kind::PurgeRentals,   Kind::DeleteBook,
    Kind::EditBookPrice,  Kind::CancelMember,  Kind::DeleteCardType, Kind::DeleteRentSetting,
    Kind::DeleteBookType, Kind::DeleteShelf,   Kind::RemoveOperator};

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Issue:
        return QStringLiteral("card issue");
    case Kind::TopUp:
        return QStringLiteral("top-up");
    case Kind::Renewal:
        return QStringLiteral("renewal");
    case Kind::Rental:
        return QStringLiteral("rental");
    case Kind::Return:
        return QStringLiteral("return");
    case Kind::DamagedReturn:
        return QStringLiteral("return with damage");
    case Kind::Sale:
        return QStringLiteral("sale");
    case Kind::StockIn:
        return QStringLiteral("stock-in");
    case Kind::DeleteJournal:
        return QStringLiteral("journal range deletion");
    case Kind::DeleteSales:
        return QStringLiteral("sales range deletion");
    case Kind::PurgeRentals:
        return QStringLiteral("returned rentals range deletion");
    case Kind::DeleteBook:
        return QStringLiteral("book deletion");
    case Kind::EditBookPrice:
        return QStringLiteral("book price change");
    case Kind::CancelMember:
        return QStringLiteral("member cancellation");
    case Kind::DeleteCardType:
        return QStringLiteral("card type deletion");
    case Kind::DeleteRentSetting:
        return QStringLiteral("rent setting deletion");
    case Kind::DeleteBookType:
        return QStringLiteral("book type deletion");
    case Kind::DeleteShelf:
        return QStringLiteral("shelf position deletion");
    case Kind::RemoveOperator:
        return QStringLiteral("operator removal");
    }
    return {};
}

// Does the script's actions through the core functions the windows call. Its choices depend only on
// its seed and on what the store holds, so a run repeats the reference run up to the power cut.
class Driver
{
public:
    Driver(RecordStore& store, quint32 seed, int script, const Shop& start)
        : m_store(store), m_rng(seed), m_script(script), m_start(start)
    {
    }

    // Does one action; returns what it did, or an empty text when it found nothing to do. Raises
    // StoreError when the store fails.
    QString perform(Kind kind, int step)
    {
        m_now = QDateTime(kScriptDay, QTime(9, 0)).addSecs(qint64(step) * 420);
        m_stamp = {QStringLiteral("店员"), m_now};
        m_step = step;
        switch (kind) {
        case Kind::Issue:
            return issue();
        case Kind::TopUp:
            return topUp();
        case Kind::Renewal:
            return renew();
        case Kind::Rental:
            return rent();
        case Kind::Return:
            return giveBack(false);
        case Kind::DamagedReturn:
            return giveBack(true);
        case Kind::Sale:
            return sell();
        case Kind::StockIn:
            return stockIn();
        case Kind::DeleteJournal:
            return deleteRange(QStringLiteral("kalirun"), 6);
        case Kind::DeleteSales:
            return deleteRange(QStringLiteral("sell"), 8);
        case Kind::PurgeRentals:
            return purgeRentals();
        case Kind::DeleteBook:
            return deleteTitle();
        case Kind::EditBookPrice:
            return editPrice();
        case Kind::CancelMember:
            return cancel();
        case Kind::DeleteCardType:
            return deleteFirstField(QStringLiteral("kaleixing"), 2, [&](const QString& name) {
                return deleteRentalPlan(m_store, name, stamp());
            });
        case Kind::DeleteRentSetting:
            return deleteFirstField(QStringLiteral("zujin"), 1, [&](const QString& type) {
                return deleteRentSetting(m_store, type, stamp());
            });
        case Kind::DeleteBookType:
            return deleteFirstField(QStringLiteral("leixing"), 1, [&](const QString& type) {
                return deleteBasicData(m_store, QStringLiteral("leixing"), 1, type, stamp());
            });
        case Kind::DeleteShelf:
            return deleteFirstField(QStringLiteral("hjwz"), 1, [&](const QString& shelf) {
                return deleteBasicData(m_store, QStringLiteral("hjwz"), 1, shelf, stamp());
            });
        case Kind::RemoveOperator:
            return deleteFirstField(QStringLiteral("system"), 2, [&](const QString& name) {
                return removeOperator(m_store, name, &m_stamp) == OperatorRemoval::Removed;
            });
        }
        return {};
    }

private:
    struct Member
    {
        QString name, sex, idNumber, mobile, cardType, days, discount;
    };

    RecordStore& use(const QString& alias)
    {
        m_store.selectTable(alias);
        m_store.openTable(alias + QStringLiteral(".bbr"));
        m_store.goFirst();
        return m_store;
    }

    int pick(int n) { return int(m_rng.bounded(quint32(n))); }
    QString amount() { return numberToText(double(m_rng.bounded(1, 400)) / 4); }

    // Members whose name is theirs alone, so that name lookups find them.
    QList<Member> members()
    {
        RecordStore& s = use(QStringLiteral("people"));
        QHash<QString, int> seen;
        QList<Member> all;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            all.append({s.readField(2), s.readField(3), s.readField(4), s.readField(5), s.readField(6),
                        s.readField(9), s.readField(15)});
            ++seen[s.readField(2)];
            s.skip();
        }
        all.removeIf([&](const Member& m) { return m.name.isEmpty() || seen.value(m.name) != 1; });
        return all;
    }

    std::optional<Member> anyMember()
    {
        const QList<Member> all = members();
        if (all.isEmpty())
            return std::nullopt;
        return all.at(pick(int(all.size())));
    }

    QString issue()
    {
        const QStringList types = cardTypeNames(m_store);
        if (types.isEmpty())
            return {};
        const QString type = types.at(pick(int(types.size())));
        const auto terms = findCardType(m_store, type);
        if (!terms)
            return {};
        MemberCard card;
        card.name = QStringLiteral("断电会员%1-%2").arg(m_script).arg(m_step);
        card.sex = QStringLiteral("女");
        card.idNumber = QStringLiteral("8%1%2").arg(m_script).arg(m_step);
        card.mobile = QStringLiteral("137%1").arg(m_step);
        card.cardType = type;
        card.balance = terms->prepaid;
        card.deposit = terms->deposit;
        card.rentableDays = terms->rentableDays;
        card.maxBooks = terms->maxBooks;
        card.maxLentValue = terms->maxLentValue;
        card.discount = terms->discount;
        card.issueDate = m_now.date();
        card.dailyRent = terms->dailyRentFlag == QStringLiteral("1");
        issueCard(m_store, card, m_now.date());
        return card.name + QLatin1Char(' ') + type;
    }

    QString topUp()
    {
        const auto m = anyMember();
        if (!m || !positionOnMember(m_store, m->name))
            return {};
        const QString a = amount();
        topUpCard(m_store, m->name, m->sex, m->mobile, a, m_now.date());
        return m->name + QStringLiteral(" +") + a;
    }

    QString renew()
    {
        const auto m = anyMember();
        if (!m || !positionOnMember(m_store, m->name))
            return {};
        const QString a = amount();
        const QString days = QString::number(m_rng.bounded(1, 90));
        renewCard(m_store, m->days, days, a, m->name, m->sex, m->mobile, m_now.date());
        return m->name + QStringLiteral(" ") + days + QStringLiteral(" days for ") + a;
    }

    QString rent()
    {
        const auto m = anyMember();
        RecordStore& books = use(QStringLiteral("book"));
        QList<int> inStock;
        for (int i = 1, n = books.recordCount(); i <= n; ++i) {
            books.goToRecord(i);
            if (textToNumber(books.readField(4)) >= 1)
                inStock.append(i);
        }
        if (!m || inStock.isEmpty())
            return {};
        books.goToRecord(inStock.at(pick(int(inStock.size()))));
        const QStringList cells = bookRowCells(books);
        recordRental(m_store, cells, Renter{m->name, m->cardType, m->idNumber}, m_now);
        return m->name + QStringLiteral(" takes ") + cells.value(1);
    }

    QString giveBack(bool damaged)
    {
        QHash<QString, Member> byName;
        for (const Member& m : members())
            byName.insert(m.name, m);
        RecordStore& borrow = use(QStringLiteral("borrow"));
        QList<QStringList> open;
        while (borrow.findNext(15, kOpen)) {
            if (byName.contains(borrow.readField(7)))
                open.append(
                    {borrow.readField(7), borrow.readField(1), borrow.readField(8), borrow.readField(9)});
            borrow.skip();
        }
        if (open.isEmpty())
            return {};
        const QStringList r = open.at(pick(int(open.size())));
        const Member& m = byName[r.at(0)];
        const bool byDailyRent = pick(2) == 0;
        const QString damage =
            damaged ? amount() : (byDailyRent ? QStringLiteral("0") : QStringLiteral(" 0"));
        const ReturnCharge charge = returnCharge(byDailyRent, damage, r.at(2), r.at(3), m_now.date());
        const ReturnOutcome out =
            recordReturn(m_store, ReturnRequest{m.name, m.sex, m.mobile, r.at(1), r.at(2)}, charge, m_now);
        if (out.result != ReturnResult::Done)
            return {};
        return m.name + QStringLiteral(" returns ") + r.at(1) + QStringLiteral(" rented ") + r.at(2) +
               QStringLiteral(", charged ") + charge.charge;
    }

    QString sell()
    {
        const bool goods = pick(3) == 0;
        RecordStore& s = use(goods ? QStringLiteral("fwjg") : QStringLiteral("book"));
        if (s.recordCount() == 0)
            return {};
        s.goToRecord(pick(s.recordCount()) + 1);
        const SaleLine line{s.readField(1), s.readField(2), QStringLiteral("￥") + s.readField(goods ? 3 : 7),
                            m_rng.bounded(1, 4)};
        std::optional<Member> m;
        if (pick(3) != 0)
            m = anyMember();
        const QString discount = m ? discountOrOne(m->discount) : QString();
        const SaleFigures figures = figureSale(line, bool(m), discount);
        recordSale(m_store, line, figures, bool(m), discount, m ? m->name : QString(), m_now.date());
        return QStringLiteral("%1 x%2 to %3")
            .arg(line.name)
            .arg(line.quantity)
            .arg(m ? m->name : QStringLiteral("a walk-in"));
    }

    QString stockIn()
    {
        BookForm f;
        f.name = QStringLiteral("断电新书%1-%2").arg(m_script).arg(m_step);
        f.barcode = QStringLiteral("66%1%2").arg(m_script).arg(m_step);
        f.code = QStringLiteral("DD%1").arg(m_step);
        f.stock = kNewTitleStock;
        f.type = QStringLiteral("小说");
        f.purchasePrice = QStringLiteral("12");
        f.salePrice = amount();
        f.shelf = QStringLiteral("A1");
        f.dailyRent = QStringLiteral("0.5");
        f.borrowerNote = notLentText();
        return stockInBook(m_store, f) ? f.name : QString();
    }

    // A few days of the generated history around one of its records, so that something goes.
    QString deleteRange(const QString& alias, int dateField)
    {
        RecordStore& s = use(alias);
        QList<QDate> dates;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            const QDate d = textToDate(s.readField(dateField));
            if (d.isValid() && d < kScriptDay)
                dates << d;
            s.skip();
        }
        if (dates.isEmpty())
            return {};
        const QDate from = dates.at(pick(int(dates.size())));
        const QDate to = std::min(from.addDays(pick(4)), kScriptDay.addDays(-1));
        s.goFirst();
        const int n = alias == QStringLiteral("kalirun") ? deleteJournalRange(m_store, from, to, stamp())
                                                         : deleteSalesRange(m_store, from, to, stamp());
        return QStringLiteral("%1 records of %2 to %3").arg(n).arg(dayStamp(from), dayStamp(to));
    }

    // Returned rentals of a day on which no rental that was open at the start was made: those may be
    // returned today, and the sums follow what today's returns charged.
    QString purgeRentals()
    {
        QSet<QDate> keep;
        for (const QStringList& r : m_start.value(QStringLiteral("borrow"))) {
            if (r.value(14) == kOpen)
                keep.insert(textToDate(r.value(7)));
        }
        RecordStore& s = use(QStringLiteral("borrow"));
        QList<QDate> days;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            const QDate d = textToDate(s.readField(8));
            if (s.readField(15) == kReturned && d.isValid() && d < kScriptDay && !keep.contains(d))
                days << d;
            s.skip();
        }
        if (days.isEmpty())
            return {};
        const QDate day = days.at(pick(int(days.size())));
        const int n = purgeReturnedRentals(m_store, day, day, &m_stamp);
        return QStringLiteral("%1 returned rentals of %2").arg(n).arg(dayStamp(day));
    }

    const AuditStamp& stamp() const { return m_stamp; }

    // Titles and members no rental holds: once removed, nothing the script does later touches them.
    QSet<QString> heldByRentals(int field)
    {
        QSet<QString> held;
        RecordStore& borrow = use(QStringLiteral("borrow"));
        while (borrow.findNext(15, kOpen)) {
            held.insert(borrow.readField(field));
            borrow.skip();
        }
        return held;
    }

    // Records of the table with a first field (or name) of their own, as `field` reads it.
    QStringList uniqueKeys(const QString& alias, int field, const QSet<QString>& skip = {})
    {
        RecordStore& s = use(alias);
        QHash<QString, int> seen;
        QStringList keys;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            keys << s.readField(field);
            ++seen[s.readField(field)];
            s.skip();
        }
        keys.removeIf(
            [&](const QString& k) { return k.isEmpty() || seen.value(k) != 1 || skip.contains(k); });
        return keys;
    }

    QString deleteTitle()
    {
        const QStringList titles = uniqueKeys(QStringLiteral("book"), 2, heldByRentals(1));
        if (titles.isEmpty())
            return {};
        const QString title = titles.at(pick(int(titles.size())));
        return deleteBook(m_store, title, stamp()) ? title : QString();
    }

    QString editPrice()
    {
        RecordStore& s = use(QStringLiteral("book"));
        if (s.recordCount() == 0)
            return {};
        s.goToRecord(pick(s.recordCount()) + 1);
        const QStringList r = readRecord(s, 11);
        const BookForm f{r[0], r[1], r[2], r[3], r[4], r[5], amount(), r[7], r[8], r[9], amount()};
        saveBookEdit(s, f, stamp());
        return r[1] + QStringLiteral(" now ") + f.salePrice + QStringLiteral(", rent ") + f.dailyRent;
    }

    QString cancel()
    {
        const QSet<QString> held = heldByRentals(7);
        QList<Member> free = members();
        free.removeIf([&](const Member& m) { return held.contains(m.name); });
        if (free.isEmpty())
            return {};
        const Member m = free.at(pick(int(free.size())));
        if (!positionOnMember(m_store, m.name))
            return {};
        cancelMember(m_store, stamp());
        return m.name;
    }

    // One of the table's records named by field 1, removed through its deletion; a table keeps
    // at least `keep` records (the boss, a card type for the next issue).
    QString deleteFirstField(const QString& alias, int keep,
                             const std::function<bool(const QString&)>& remove)
    {
        QStringList keys = uniqueKeys(alias, 1);
        if (alias == QStringLiteral("system"))
            keys.removeAll(QStringLiteral("老板"));
        if (keys.size() < keep)
            return {};
        const QString key = keys.at(pick(int(keys.size())));
        return remove(key) ? key : QString();
    }

    RecordStore& m_store;
    QRandomGenerator m_rng;
    int m_script;
    const Shop& m_start;
    QDateTime m_now;
    AuditStamp m_stamp;
    int m_step = 0;
};

quint64 mix(quint64 a, quint64 b, quint64 c = 0)
{
    std::seed_seq seq{quint32(a),       quint32(a >> 32), quint32(b),
                      quint32(b >> 32), quint32(c),       quint32(c >> 32)};
    std::mt19937_64 g(seq);
    return g();
}

// One script as the reference run did it.
struct Reference
{
    int script = 0;
    quint32 seed = 0;
    QList<Kind> kinds;
    QStringList done;        // what each action did
    QList<qint64> eventsEnd; // the number of events when each action returned
    QList<Shop> states;      // the shop before the first action, and after each
    std::vector<IoEvent> trace;

    int actionAt(qint64 event) const
    {
        for (int i = 0; i < eventsEnd.size(); ++i) {
            if (event <= eventsEnd[i])
                return i;
        }
        return -1;
    }
};

struct Tally
{
    int cuts = 0;
    QHash<QString, int> byKind;
    int foundWhole = 0;        // the action under way at the cut reached the disk whole ...
    int foundAbsent = 0;       // ... or not at all
    int acknowledgedAtCut = 0; // it returned although the power failed at its last step
    int recoveryCuts = 0;      // the power failed again while the data was recovered
    int sectors512 = 0;
    QHash<QString, int> byEvent;   // what the power failed at: write, sync, truncate, delete
    QHash<QString, int> leftovers; // files SQLite left after recovery that hold nothing, by kind
    QStringList failures;
};

// A cut as the test plans it unless told otherwise.
struct CutOptions
{
    std::optional<TearPolicy> policy;
    bool mayCutRecovery = true;
};

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

} // namespace

class PowerCutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void vfsModelsWhatADiskKeeps_data();
    void vfsModelsWhatADiskKeeps();
    void checksSeeHalfAppliedActions();
    void cutsFindCommitsLeftUnsynced();
    void powerCutsLoseNothingAcknowledgedAndHalveNothing();

private:
    QString copyTemplate();
    QString referenceRun(int script, Reference* ref, bool requireSynced = true);
    QString cutRun(const Reference& ref, qint64 event, Tally* tally, const CutOptions& options = {});

    QTemporaryDir m_dir;
    QString m_template;
    QStringList m_files;
    Shop m_start;
    quint64 m_seed = 1;
    int m_copies = 0;
};

void PowerCutTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_template = m_dir.filePath(QStringLiteral("template"));
    // The shim spares the generator real syncs; the shop is on the disk once it settles.
    PowerCutVfs& vfs = PowerCutVfs::install();
    vfs.powerOn(0, 4096);
    ShopSize size;
    QVERIFY(parseShopSize(QStringLiteral("demo"), &size));
    const QString error = generateShop(m_template, QStringLiteral("boss"), size, kShopNow);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    {
        // Staff beside the boss, for the script's operator removals (the digest is never checked).
        RecordStore store(m_template);
        store.selectTable(QStringLiteral("system"));
        store.openTable(QStringLiteral("system.bbr"));
        for (int i = 1; i <= 4; ++i)
            store.appendRecord(QStringList{QStringLiteral("店员%1").arg(i), QStringLiteral("-")} +
                               QStringList(10, QStringLiteral("0")));
    }
    vfs.settle();
    m_files = QDir(m_template).entryList(QDir::Files | QDir::Hidden);
    m_start = readShop(m_template);
    const QByteArray seed = qgetenv("TARNWICK_POWER_CUT_SEED");
    if (seed == "time")
        m_seed = quint64(QDateTime::currentMSecsSinceEpoch());
    else if (!seed.isEmpty())
        m_seed = seed.toULongLong();
}

QString PowerCutTest::copyTemplate()
{
    // Paths of one length: the super-journal holds the journals' paths, and the journals its own, so
    // a longer path would move the writes of a run away from those of the reference run.
    const QString dir = m_dir.filePath(QStringLiteral("run%1").arg(++m_copies, 7, 10, QLatin1Char('0')));
    if (!QDir().mkpath(dir))
        return {};
    // A plain copy: QFile::copy syncs every file, which would cost most of the test's time.
    for (const QString& name : std::as_const(m_files)) {
        QFile from(QDir(m_template).filePath(name));
        QFile to(QDir(dir).filePath(name));
        if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly) ||
            to.write(from.readAll()) != from.size())
            return {};
    }
    return dir;
}

// ----- the shim against plain SQLite ----------------------------------------------------------------

// A commit is made and the power fails at once: what of it a disk may keep. Only the directory sync
// after the journal's deletion (synchronous=EXTRA) keeps a committed change from being rolled back by
// its own journal, brought back by the cut.
void PowerCutTest::vfsModelsWhatADiskKeeps_data()
{
    QTest::addColumn<QString>("synchronous");
    QTest::addColumn<int>("sectors");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("kept");
    const int keepAll = int(TearPolicy::Sectors::KeepAll);
    const int dropAll = int(TearPolicy::Sectors::DropAll);
    const int entriesKept = int(TearPolicy::Entries::KeepAll);
    const int entriesReverted = int(TearPolicy::Entries::RevertAll);
    QTest::newRow("no sync, writes lost") << "OFF" << dropAll << entriesKept << false;
    QTest::newRow("no sync, writes reached the disk") << "OFF" << keepAll << entriesKept << true;
    QTest::newRow("full, journal deletion lost") << "FULL" << keepAll << entriesReverted << false;
    QTest::newRow("full, journal deletion reached the disk") << "FULL" << keepAll << entriesKept << true;
    QTest::newRow("extra, journal deletion lost") << "EXTRA" << dropAll << entriesReverted << true;
    QTest::newRow("extra, everything kept") << "EXTRA" << keepAll << entriesKept << true;
}

void PowerCutTest::vfsModelsWhatADiskKeeps()
{
    QFETCH(QString, synchronous);
    QFETCH(int, sectors);
    QFETCH(int, entries);
    QFETCH(bool, kept);
    PowerCutVfs& vfs = PowerCutVfs::install();
    const QString dir = m_dir.filePath(QStringLiteral("plain%1").arg(++m_copies));
    QVERIFY(QDir().mkpath(dir));
    const QByteArray file = QFile::encodeName(QDir(dir).filePath(QStringLiteral("t.db")));
    vfs.powerOn(7, 512, {TearPolicy::Sectors(sectors), TearPolicy::Entries(entries)});

    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
             SQLITE_OK);
    QCOMPARE(
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES('before');", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    vfs.settle();

    vfs.powerOn(7, 512, {TearPolicy::Sectors(sectors), TearPolicy::Entries(entries)});
    QCOMPARE(sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const QByteArray pragmas = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=" + synchronous.toLatin1();
    QCOMPARE(sqlite3_exec(db, pragmas.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "BEGIN; UPDATE t SET x='after'; INSERT INTO t SELECT 'more' FROM t; COMMIT;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    const bool nothingWaits = vfs.unsynced().empty();
    vfs.cutNow();
    sqlite3_close(db);
    QVERIFY2(vfs.lastCut().error.empty(), vfs.lastCut().error.c_str());
    QCOMPARE(nothingWaits, synchronous == QStringLiteral("EXTRA"));

    vfs.powerOn(8, 512);
    QCOMPARE(sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT group_concat(x) FROM t", -1, &st, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    const QString rows = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    QCOMPARE(rows, kept ? QStringLiteral("after,more") : QStringLiteral("before"));
    QCOMPARE(integrityProblem(QString::fromLocal8Bit(file)), QString());
}

// ----- the checks against half-applied actions ---------------------------------------------------------

// The checks tell a half-applied action from a whole one: a rental whose stock change is missing, a
// return that closed the rental without charging the card.
void PowerCutTest::checksSeeHalfAppliedActions()
{
    Reference ref;
    QString problem = referenceRun(0, &ref);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const int rental = int(ref.kinds.indexOf(Kind::Rental));
    const int damaged = int(ref.kinds.indexOf(Kind::DamagedReturn));

    Shop half = ref.states[rental];
    half[QStringLiteral("borrow")] = ref.states[rental + 1].value(QStringLiteral("borrow"));
    QVERIFY(half != ref.states[rental] && half != ref.states[rental + 1]);
    QString found = Invariants(m_start, half).problems().join(QLatin1Char('\n'));
    QVERIFY2(found.contains(QStringLiteral("stock")), qPrintable(found));

    half = ref.states[damaged];
    half[QStringLiteral("borrow")] = ref.states[damaged + 1].value(QStringLiteral("borrow"));
    QVERIFY(half != ref.states[damaged] && half != ref.states[damaged + 1]);
    found = Invariants(m_start, half).problems().join(QLatin1Char('\n'));
    QVERIFY2(found.contains(QStringLiteral("balance")), qPrintable(found));

    // Each logged deletion or change, split from its entry either way: the record gone without its
    // entry, or the entry written and the record still there.
    const QString audit = QStringLiteral("audit");
    for (Kind kind : {Kind::DeleteBook, Kind::CancelMember, Kind::DeleteCardType, Kind::DeleteRentSetting,
                      Kind::DeleteBookType, Kind::DeleteShelf, Kind::RemoveOperator, Kind::DeleteJournal,
                      Kind::PurgeRentals}) {
        const int at = int(ref.kinds.indexOf(kind));
        const Shop& whole = ref.states[at + 1];
        QVERIFY2(shopProblems(m_start, whole).isEmpty(), qPrintable(kindName(kind)));
        QVERIFY(whole.value(audit).size() == ref.states[at].value(audit).size() + 1);
        half = whole;
        half[audit] = ref.states[at].value(audit);
        found = shopProblems(m_start, half).join(QLatin1Char('\n'));
        QVERIFY2(found.contains(QStringLiteral("removed without its log entry")), qPrintable(kindName(kind)));
        half = ref.states[at];
        half[audit] = whole.value(audit);
        found = shopProblems(m_start, half).join(QLatin1Char('\n'));
        QVERIFY2(found.contains(QStringLiteral("the record is still there")), qPrintable(kindName(kind)));
    }
}

// A store that deleted its journals without syncing the directory (synchronous=FULL) would lose an
// acknowledged action when the power fails before the next sync: the cut brings the journal back and
// the action is rolled back. The reference run sees the deletion waiting and the cut finds the loss.
void PowerCutTest::cutsFindCommitsLeftUnsynced()
{
    PowerCutVfs& vfs = PowerCutVfs::install();
    vfs.setDeleteSyncsHonoured(false);
    const auto honour = qScopeGuard([&] { vfs.setDeleteSyncsHonoured(true); });
    Reference ref;
    QString problem = referenceRun(0, &ref);
    QVERIFY2(problem.contains(QStringLiteral("returned before its writes were on the disk")),
             qPrintable(problem));
    problem = referenceRun(0, &ref, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    Tally tally;
    // The first write of the second action, before its journal's first sync syncs the directory.
    const QString failure =
        cutRun(ref, ref.eventsEnd[0] + 1, &tally,
               {TearPolicy{TearPolicy::Sectors::Random, TearPolicy::Entries::RevertAll}, false});
    QVERIFY2(failure.contains(QStringLiteral("neither as before the action nor as after it")),
             qPrintable(failure));
}

// ----- the power cuts ---------------------------------------------------------------------------------

// Runs the script without a cut: records the shop after each action and the events, and checks that
// when an action returns nothing it wrote still waits for a sync.
QString PowerCutTest::referenceRun(int script, Reference* ref, bool requireSynced)
{
    PowerCutVfs& vfs = PowerCutVfs::install();
    *ref = Reference{};
    ref->script = script;
    ref->seed = quint32(mix(m_seed, quint64(script)));
    std::mt19937 order(ref->seed);
    ref->kinds = kEveryKind;
    ref->kinds << (order() % 2 ? Kind::Rental : Kind::Sale);
    std::shuffle(ref->kinds.begin(), ref->kinds.end(), order);
    const QString dir = copyTemplate();
    if (dir.isEmpty())
        return QStringLiteral("cannot copy the shop");
    vfs.powerOn(ref->seed, 4096);
    ref->states = {m_start};
    {
        RecordStore store(dir);
        Driver driver(store, ref->seed, script, m_start);
        for (int i = 0; i < ref->kinds.size(); ++i) {
            const QString what = QStringLiteral("script %1 action %2 (%3)")
                                     .arg(script)
                                     .arg(i + 1)
                                     .arg(kindName(ref->kinds[i]));
            QString done;
            try {
                done = driver.perform(ref->kinds[i], i);
            } catch (const std::exception& e) {
                return what + QStringLiteral(" failed without a power cut: ") + QString::fromUtf8(e.what());
            }
            if (done.isEmpty() || vfs.eventCount() == (i == 0 ? 0 : ref->eventsEnd.last()))
                return what + QStringLiteral(" found nothing to do");
            const std::vector<std::string> waiting = vfs.unsynced();
            if (requireSynced && !waiting.empty()) {
                QStringList texts;
                for (const std::string& w : waiting)
                    texts << QString::fromStdString(w);
                return what + QStringLiteral(" returned before its writes were on the disk: ") +
                       texts.join(QStringLiteral("; "));
            }
            ref->done << done;
            ref->eventsEnd << vfs.eventCount();
            ref->states << readShop(dir);
            if (vfs.eventCount() != ref->eventsEnd.last())
                return QStringLiteral("reading the shop wrote to it");
            const QStringList problems = shopProblems(m_start, ref->states.last());
            if (!problems.isEmpty())
                return what + QStringLiteral(" broke the shop's sums without a power cut: ") +
                       problems.join(QLatin1Char('\n'));
        }
    }
    ref->trace = vfs.trace();
    QDir(dir).removeRecursively();
    return {};
}

// Runs the script again with the power cut at the event, recovers and checks. Returns what is wrong.
QString PowerCutTest::cutRun(const Reference& ref, qint64 event, Tally* tally, const CutOptions& options)
{
    PowerCutVfs& vfs = PowerCutVfs::install();
    const quint64 seed = mix(m_seed, quint64(ref.script), quint64(event));
    std::mt19937_64 rng(seed);
    const int sectorSize = rng() % 2 ? 512 : 4096;
    TearPolicy policy;
    switch (rng() % 8) {
    case 0:
        policy.sectors = TearPolicy::Sectors::KeepAll;
        break;
    case 1:
        policy.sectors = TearPolicy::Sectors::DropAll;
        break;
    case 2:
        policy.entries = TearPolicy::Entries::RevertAll;
        break;
    default:
        break;
    }
    policy = options.policy.value_or(policy);
    const QString dir = copyTemplate();
    if (dir.isEmpty())
        return QStringLiteral("cannot copy the shop");
    const int expected = ref.actionAt(event);
    const QString where =
        QStringLiteral("%1 of %2 (script %3, action %4: %5)")
            .arg(QString::fromStdString(ref.trace[size_t(event - 1)].text()))
            .arg(ref.trace.size())
            .arg(ref.script)
            .arg(expected + 1)
            .arg(kindName(ref.kinds.value(expected)) + QStringLiteral(", ") + ref.done.value(expected));

    vfs.powerOn(seed, sectorSize, policy);
    vfs.cutAtEvent(event);
    int underWay = -1;
    bool acknowledged = false;
    {
        RecordStore store(dir);
        Driver driver(store, ref.seed, ref.script, m_start);
        for (int i = 0; i < ref.kinds.size(); ++i) {
            bool returned = true;
            QString why;
            try {
                driver.perform(ref.kinds[i], i);
            } catch (const std::exception& e) {
                returned = false;
                why = QString::fromUtf8(e.what());
            }
            if (vfs.powerIsOff()) {
                underWay = i;
                acknowledged = returned;
                break;
            }
            if (!returned)
                return where + QStringLiteral(": action %1 failed before the cut: ").arg(i + 1) + why;
        }
    }
    const std::string cutText = vfs.lastCut().text();
    if (!vfs.lastCut().error.empty())
        return where + QStringLiteral(": ") + QString::fromStdString(vfs.lastCut().error);
    const std::vector<IoEvent> trace = vfs.trace();
    if (underWay != expected || trace.size() != size_t(event) ||
        !std::equal(trace.begin(), trace.end(), ref.trace.begin())) {
        size_t at = 0;
        while (at < trace.size() && trace[at] == ref.trace[at])
            ++at;
        return where +
               QStringLiteral(": the run did not repeat the reference run's writes: action %1 was under way, "
                              "event %2 was %3 instead of %4")
                   .arg(underWay + 1)
                   .arg(at + 1)
                   .arg(QString::fromStdString(at < trace.size() ? trace[at].text() : "nothing"),
                        QString::fromStdString(ref.trace[at].text()));
    }

    ++tally->cuts;
    ++tally->byKind[kindName(ref.kinds[underWay])];
    ++tally->byEvent[QString::fromStdString(ref.trace[size_t(event - 1)].text())
                         .section(QLatin1Char(' '), 0, 0)];
    tally->sectors512 += sectorSize == 512 ? 1 : 0;
    tally->acknowledgedAtCut += acknowledged ? 1 : 0;

    // The power may fail again while SQLite rolls back what the first cut left.
    QString recovery = QStringLiteral("recovered at once");
    if (rng() % 4 == 0 && options.mayCutRecovery) {
        const qint64 second = qint64(1 + rng() % 12);
        vfs.powerOn(seed ^ 0x5eed, sectorSize, {});
        vfs.cutAtEvent(second);
        try {
            readShop(dir);
        } catch (const std::exception&) {
        }
        if (vfs.powerIsOff()) {
            ++tally->recoveryCuts;
            recovery = QStringLiteral("power failed again at event %1 of the recovery (%2)")
                           .arg(second)
                           .arg(QString::fromStdString(vfs.lastCut().text()));
        }
    }
    vfs.powerOn(seed ^ 0xface, sectorSize);
    const QString context = where + QStringLiteral("\n  ") + QString::fromStdString(cutText) +
                            QStringLiteral("\n  the action ") +
                            (acknowledged ? QStringLiteral("returned") : QStringLiteral("failed")) +
                            QStringLiteral("; ") + recovery;
    Shop now;
    try {
        now = readShop(dir);
    } catch (const std::exception& e) {
        return context + QStringLiteral("\n  the data cannot be opened: ") + QString::fromUtf8(e.what());
    }
    QStringList problems;
    const FolderCheck folder = checkFolder(dir);
    problems << folder.problems;
    for (const QString& name : folder.leftovers)
        ++tally->leftovers[name.contains(QStringLiteral("-mj")) ? QStringLiteral("super-journal")
                                                                : name.section(QLatin1Char('.'), 1)];

    const Shop& before = ref.states[underWay];
    const Shop& after = ref.states[underWay + 1];
    if (now == after) {
        ++tally->foundWhole;
    } else if (now == before && !acknowledged) {
        ++tally->foundAbsent;
    } else if (now == before) {
        problems << QStringLiteral("the action returned, but it is lost");
    } else {
        problems << QStringLiteral(
                        "the shop is neither as before the action nor as after it; against before: ") +
                        differences(now, before).join(QStringLiteral("; ")) +
                        QStringLiteral("; against after: ") +
                        differences(now, after).join(QStringLiteral("; "));
    }
    problems << shopProblems(m_start, now);
    if (!problems.isEmpty())
        return context + QStringLiteral("\n  ") + problems.mid(0, 12).join(QStringLiteral("\n  "));
    QDir(dir).removeRecursively();
    return {};
}

void PowerCutTest::powerCutsLoseNothingAcknowledgedAndHalveNothing()
{
    const int budget = envInt("TARNWICK_POWER_CUTS", kDefaultCuts);
    int onlyScript = -1;
    qint64 onlyEvent = 0;
    const QString only = qEnvironmentVariable("TARNWICK_POWER_CUT_ONLY");
    if (!only.isEmpty()) {
        const QStringList parts = only.split(QLatin1Char(':'));
        onlyScript = parts.value(0).toInt();
        onlyEvent = parts.value(1).toLongLong();
        QVERIFY2(parts.size() == 2 && onlyEvent > 0, "TARNWICK_POWER_CUT_ONLY takes script:event");
    }
    QElapsedTimer clock;
    clock.start();
    Tally tally;
    int scripts = 0;
    qint64 events = 0;
    int planned = 0;
    for (int script = onlyScript < 0 ? 0 : onlyScript; planned < budget; ++script) {
        Reference ref;
        const QString problem = referenceRun(script, &ref);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        ++scripts;
        const qint64 total = qint64(ref.trace.size());
        QStringList actions;
        for (int i = 0; i < ref.kinds.size(); ++i)
            actions << QStringLiteral("%1 to %2").arg(kindName(ref.kinds[i])).arg(ref.eventsEnd[i]);
        qInfo().noquote() << QStringLiteral("script %1, the events each action ends at: ").arg(script) +
                                 actions.join(QStringLiteral(", "));
        events += total;
        // Every event of every script the run starts: a script cut at only some of its events would
        // leave the writes of some action untried.
        QList<qint64> points;
        if (onlyEvent > 0) {
            QVERIFY2(onlyEvent <= total, "the script has fewer events");
            points << onlyEvent;
        } else {
            for (qint64 e = 1; e <= total; ++e)
                points << e;
        }
        planned += int(points.size());
        for (qint64 e : std::as_const(points)) {
            const QString failure = cutRun(ref, e, &tally);
            if (!failure.isEmpty())
                tally.failures
                    << failure + QStringLiteral(
                                     "\n  replay: TARNWICK_POWER_CUT_SEED=%1 TARNWICK_POWER_CUT_ONLY=%2:%3")
                                     .arg(m_seed)
                                     .arg(script)
                                     .arg(e);
            if (tally.failures.size() >= 10)
                break;
        }
        if (onlyEvent > 0 || tally.failures.size() >= 10)
            break;
    }

    auto list = [](const QHash<QString, int>& counts) {
        QStringList out;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            out << it.key() + QLatin1Char('=') + QString::number(it.value());
        out.sort();
        return out.isEmpty() ? QStringLiteral("none") : out.join(QLatin1Char(' '));
    };
    qInfo().noquote()
        << QStringLiteral(
               "power cut: seed %1, %2 scripts of %3 events in all, cut at %4 of them in %5 s (%6; "
               "at %13); "
               "the action under way found whole %7 times (%8 of them had returned), "
               "absent %9 times; %10 cuts with 512-byte sectors; the power failed again "
               "during %11 recoveries; files left that hold nothing: %12")
               .arg(m_seed)
               .arg(scripts)
               .arg(events)
               .arg(tally.cuts)
               .arg(clock.elapsed() / 1000)
               .arg(list(tally.byKind))
               .arg(tally.foundWhole)
               .arg(tally.acknowledgedAtCut)
               .arg(tally.foundAbsent)
               .arg(tally.sectors512)
               .arg(tally.recoveryCuts)
               .arg(list(tally.leftovers))
               .arg(list(tally.byEvent));
    if (!tally.failures.isEmpty()) {
        m_dir.setAutoRemove(false);
        qInfo().noquote() << "the data folders of the failed runs are kept in" << m_dir.path();
    }
    QVERIFY2(tally.failures.isEmpty(), qPrintable(tally.failures.join(QStringLiteral("\n\n"))));
    if (onlyEvent > 0)
        return;
    QCOMPARE(qint64(tally.cuts), events);
    for (Kind kind : kEveryKind)
        QVERIFY2(tally.byKind.value(kindName(kind)) > 0,
                 qPrintable(QStringLiteral("no cut during a %1").arg(kindName(kind))));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A longer run than the default needs a longer limit than the test library's.
    const qint64 neededMs = (qint64(envInt("TARNWICK_POWER_CUTS", kDefaultCuts)) + 300) * 1000;
    if (qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT") < neededMs)
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(neededMs));
    PowerCutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_power_cut.moc"
