// Killed at any moment, the shop keeps every action whole or not at all.
//
// The test binary runs itself as a child ("--soak-child") that performs an endless random sequence
// of the shop's real actions through the same core functions the windows call, on a generated shop.
// The parent kills it with SIGKILL after a random 50-500 ms, reopens the data and checks that every
// table is sound, that stocks, balances, the journal and the rentals still add up, that every
// member's state, points and rentable days agree with the rentals, returns, purchases and renewals
// on disk, that a record is gone exactly when the log of deletions holds it and every deletion done
// has its entry, and that no super-journal is left; then it starts the next child on the same data.
// TARNWICK_SOAK_SECONDS sets how long the rounds run (default 40); run the binary itself for a long
// soak, as CTest stops it after five minutes.
//
// The run prints its seed; `test_soak --seed N` (or TARNWICK_SOAK_SEED=N) runs the same children
// with the same lifetimes again. Where a kill lands within a child still depends on the machine.
//
// The child writes a line "B<tab>kind<tab>key[<tab>extra]" before each action and "D" (done, after
// an fsync) or "N" (nothing to do) once the action returned; an action with a "B" and no answer is
// the one a kill interrupted, which must be found either whole or not at all.
#include "reliability/LoggedRemovals.h"
#include "support/ShopChecker.h"

#include "catalogue/core/Catalogue.h"
#include "desk/core/DeskRules.h"
#include "generator/core/ShopGenerator.h"
#include "members/core/MemberCards.h"
#include "operators/core/Operators.h"
#include "platform/core/Conversions.h"
#include "sales/core/Sale.h"
#include "store/RecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace tw;
using namespace tw::test;

namespace {

const QString kChildFlag = QStringLiteral("--soak-child");
const QDateTime kShopNow(QDate(2014, 10, 9), QTime(10, 0));
const QString kBorrowing = QStringLiteral("借书中");

// The seed of the parent's random choices, when one is given to replay a run.
std::optional<quint32> g_seed;

QString key(const QStringList& parts)
{
    return parts.join(QLatin1Char('|'));
}

// ----- the child's log ---------------------------------------------------------------------------

struct LoggedAction
{
    QString kind;
    QString key;
    QString extra; // what the check needs beyond the key: the days a renewal added
};

struct Log
{
    QList<LoggedAction> done;
    QList<LoggedAction> interrupted;
    int nothingToDo = 0;
};

Log readLog(const QString& path)
{
    Log log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    std::optional<LoggedAction> pending;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('B'))) {
            if (pending)
                log.interrupted.append(*pending);
            const QStringList parts = line.split(QLatin1Char('\t'));
            pending = LoggedAction{parts.value(1), parts.value(2), parts.value(3)};
        } else if (line == QStringLiteral("D") && pending) {
            log.done.append(*pending);
            pending.reset();
        } else if (line == QStringLiteral("N") && pending) {
            ++log.nothingToDo;
            pending.reset();
        }
    }
    if (pending)
        log.interrupted.append(*pending);
    return log;
}

// ----- the child ---------------------------------------------------------------------------------

class Child
{
public:
    // round: the number of this child, which keeps the names it makes apart from earlier ones.
    Child(const QString& dir, const QString& logPath, quint32 round, quint32 seed)
        : m_store(dir), m_rng(seed), m_round(round), m_now(kShopNow.addSecs(qint64(round % 400) * 3600))
    {
        m_log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    }

    [[noreturn]] void run()
    {
        for (;;) {
            m_now = m_now.addSecs(37);
            const int pick = m_rng.bounded(100);
            if (pick < 25)
                rent();
            else if (pick < 50)
                giveBack();
            else if (pick < 70)
                sell();
            else if (pick < 80)
                topUp();
            else if (pick < 88)
                renew();
            else if (pick < 91)
                issue();
            else if (pick < 94)
                stockIn();
            else
                remove();
            ++m_count;
        }
    }

private:
    struct Member
    {
        QString name, sex, idNumber, mobile, cardType, days, discount;
    };

    void write(const QByteArray& bytes, bool sync)
    {
        if (::write(m_log, bytes.constData(), size_t(bytes.size())) != bytes.size())
            ::_exit(3);
        if (sync)
            ::fsync(m_log);
    }
    void begin(const QString& kind, const QString& actionKey, const QString& extra = QString())
    {
        QString line = QStringLiteral("B\t") + kind + QLatin1Char('\t') + actionKey;
        if (!extra.isEmpty())
            line += QLatin1Char('\t') + extra;
        write((line + QLatin1Char('\n')).toUtf8(), false);
    }
    void done() { write("D\n", true); }
    void nothing() { write("N\n", false); }

    RecordStore& use(const QString& alias)
    {
        m_store.selectTable(alias);
        m_store.openTable(alias + QStringLiteral(".bbr"));
        m_store.goFirst();
        return m_store;
    }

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
        return all.at(m_rng.bounded(int(all.size())));
    }

    QString amount() { return numberToText(double(m_rng.bounded(1, 400)) / 4); }

    // One visit at the renting window: one to three books for the member, each a rental of its own
    // (which sets the member "借书中" with it), then the window closes and sets the state of a member
    // with books out, as the window does.
    void rent()
    {
        const auto m = anyMember();
        if (!m)
            return;
        const int books = m_rng.bounded(1, 4);
        for (int i = 0; i < books; ++i) {
            RecordStore& book = use(QStringLiteral("book"));
            QList<int> inStock;
            for (int r = 1, n = book.recordCount(); r <= n; ++r) {
                book.goToRecord(r);
                if (textToNumber(book.readField(4)) >= 1)
                    inStock.append(r);
            }
            if (inStock.isEmpty())
                break;
            book.goToRecord(inStock.at(m_rng.bounded(int(inStock.size()))));
            const QStringList cells = bookRowCells(book);
            begin(QStringLiteral("rent"), key({m->name, cells.value(1)}));
            recordRental(m_store, cells, Renter{m->name, m->cardType, m->idNumber}, m_now);
            done();
        }
        begin(QStringLiteral("close"), m->name);
        markBorrowingIfOpen(m_store, m->name);
        done();
    }

    void giveBack()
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
            return;
        const QStringList r = open.at(m_rng.bounded(int(open.size())));
        const Member& m = byName[r.at(0)];
        const bool byDailyRent = m_rng.bounded(2) == 0;
        const bool damaged = m_rng.bounded(3) == 0;
        const QString damage =
            damaged ? amount() : (byDailyRent ? QStringLiteral("0") : QStringLiteral(" 0"));
        const ReturnCharge charge = returnCharge(byDailyRent, damage, r.at(2), r.at(3), m_now.date());
        begin(QStringLiteral("return"), key({m.name, r.at(1), r.at(2), charge.charge}));
        const ReturnOutcome out =
            recordReturn(m_store, ReturnRequest{m.name, m.sex, m.mobile, r.at(1), r.at(2)}, charge, m_now);
        if (out.result == ReturnResult::Done)
            done();
        else
            nothing();
    }

    void sell()
    {
        const bool goods = m_rng.bounded(4) == 0;
        RecordStore& s = use(goods ? QStringLiteral("fwjg") : QStringLiteral("book"));
        if (s.recordCount() == 0)
            return;
        s.goToRecord(m_rng.bounded(s.recordCount()) + 1);
        SaleLine line{s.readField(1), s.readField(2), QStringLiteral("￥") + s.readField(goods ? 3 : 7),
                      m_rng.bounded(1, 4)};
        std::optional<Member> m;
        if (m_rng.bounded(3) != 0)
            m = anyMember();
        const QString discount = m ? discountOrOne(m->discount) : QString();
        const SaleFigures figures = figureSale(line, bool(m), discount);
        begin(QStringLiteral("sale"),
              key({line.name, QString::number(line.quantity), m ? m->name : QString()}));
        recordSale(m_store, line, figures, bool(m), discount, m ? m->name : QString(), m_now.date());
        done();
    }

    void topUp()
    {
        const auto m = anyMember();
        if (!m || !positionOnMember(m_store, m->name))
            return;
        const QString a = amount();
        begin(QStringLiteral("topup"), key({m->name, a}));
        topUpCard(m_store, m->name, m->sex, m->mobile, a, m_now.date());
        done();
    }

    void renew()
    {
        const auto m = anyMember();
        if (!m || !positionOnMember(m_store, m->name))
            return;
        const QString a = amount();
        const QString added = QString::number(m_rng.bounded(1, 90));
        begin(QStringLiteral("renew"), key({m->name, a}), added);
        renewCard(m_store, m->days, added, a, m->name, m->sex, m->mobile, m_now.date());
        done();
    }

    void issue()
    {
        const QStringList types = cardTypeNames(m_store);
        if (types.isEmpty())
            return;
        const QString type = types.at(m_rng.bounded(int(types.size())));
        const auto terms = findCardType(m_store, type);
        if (!terms)
            return;
        MemberCard card;
        card.name = QStringLiteral("浸泡会员%1-%2").arg(m_round).arg(m_count);
        card.sex = QStringLiteral("女");
        card.idNumber = QStringLiteral("9%1%2").arg(m_round).arg(m_count);
        card.mobile = QStringLiteral("139%1").arg(m_count);
        card.cardType = type;
        card.balance = terms->prepaid;
        card.deposit = terms->deposit;
        card.rentableDays = terms->rentableDays;
        card.maxBooks = terms->maxBooks;
        card.maxLentValue = terms->maxLentValue;
        card.discount = terms->discount;
        card.issueDate = m_now.date();
        card.dailyRent = terms->dailyRentFlag == QStringLiteral("1");
        begin(QStringLiteral("issue"), card.name);
        issueCard(m_store, card, m_now.date());
        done();
    }

    void stockIn()
    {
        BookForm f;
        f.name = QStringLiteral("浸泡新书%1-%2").arg(m_round).arg(m_count);
        f.barcode = QStringLiteral("77%1%2").arg(m_round).arg(m_count);
        f.code = QStringLiteral("JP%1").arg(m_count);
        f.stock = kNewTitleStock;
        f.type = QStringLiteral("小说");
        f.purchasePrice = QStringLiteral("12");
        f.salePrice = amount();
        f.shelf = QStringLiteral("A1");
        f.dailyRent = QStringLiteral("0.5");
        f.borrowerNote = notLentText();
        begin(QStringLiteral("stockin"), f.name);
        if (stockInBook(m_store, f))
            done();
        else
            nothing();
    }

    // Titles (field 1) or members (field 7) a rental holds: once removed, nothing touches them again.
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

    // The values of the field that only one record of the table holds.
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

    // One of the logged deletions, on a record of its own; the key is the log entry's kind and subject.
    void remove()
    {
        const AuditStamp stamp{QStringLiteral("店员"), m_now};
        struct Target
        {
            QString alias;
            int field;
            int keep; // records the table keeps: a card type for the next issue, the boss
            QString what;
            std::function<bool(const QString&)> remove;
        };
        const Target targets[] = {
            {QStringLiteral("book"), 2, 1, auditDeleteBook(),
             [&](const QString& k) { return deleteBook(m_store, k, stamp); }},
            {QStringLiteral("people"), 2, 1, auditCancelMember(),
             [&](const QString& k) {
                 if (!positionOnMember(m_store, k))
                     return false;
                 cancelMember(m_store, stamp);
                 return true;
             }},
            {QStringLiteral("kaleixing"), 1, 2, auditDeleteCardType(),
             [&](const QString& k) { return deleteRentalPlan(m_store, k, stamp); }},
            {QStringLiteral("zujin"), 1, 1, auditDeleteRentSetting(),
             [&](const QString& k) { return deleteRentSetting(m_store, k, stamp); }},
            {QStringLiteral("hjwz"), 1, 1, auditDeleteShelf(),
             [&](const QString& k) { return deleteBasicData(m_store, QStringLiteral("hjwz"), 1, k, stamp); }},
            {QStringLiteral("system"), 1, 2, auditRemoveOperator(),
             [&](const QString& k) {
                 return removeOperator(m_store, k, &stamp) == OperatorRemoval::Removed;
             }},
        };
        const Target& t = targets[m_rng.bounded(int(std::size(targets)))];
        QSet<QString> skip{QStringLiteral("老板")};
        if (t.alias == QStringLiteral("book"))
            skip = heldByRentals(1);
        else if (t.alias == QStringLiteral("people"))
            skip = heldByRentals(7);
        const QStringList keys = uniqueKeys(t.alias, t.field, skip);
        if (keys.size() < t.keep)
            return;
        const QString k = keys.at(m_rng.bounded(int(keys.size())));
        begin(QStringLiteral("delete"), key({t.what, k}));
        if (t.remove(k))
            done();
        else
            nothing();
    }

    RecordStore m_store;
    QRandomGenerator m_rng;
    quint32 m_round;
    QDateTime m_now;
    int m_log = -1;
    int m_count = 0;
};

// ----- the checks --------------------------------------------------------------------------------

using Multiset = QHash<QString, int>;

class Checker
{
public:
    Checker(const Shop& start, const Shop& now, const Log& log) : m_start(start), m_now(now), m_log(log) {}

    QStringList problems()
    {
        checkBorrowClosedWhole();
        checkActionsPresent();
        checkStocks();
        checkBalances();
        checkMemberCards();
        return m_problems;
    }
    // How many interrupted actions made it to the disk whole (after problems()).
    int interruptedPresent() const { return int(m_presentInterrupted.size()); }

private:
    Records before(const QString& alias) const { return m_start.value(alias); }
    Records after(const QString& alias) const { return m_now.value(alias); }
    Records appended(const QString& alias) const { return after(alias).mid(before(alias).size()); }
    void fail(const QString& text) { m_problems << text; }

    // The borrow records closed since the start: open then (or new) and returned now.
    QList<int> closedSinceStart() const
    {
        QList<int> out;
        const Records& b = before(QStringLiteral("borrow"));
        const Records& a = after(QStringLiteral("borrow"));
        for (int i = 0; i < a.size(); ++i) {
            if (a[i].value(14) == kReturned && (i >= b.size() || b[i].value(14) != kReturned))
                out << i;
        }
        return out;
    }

    void checkBorrowClosedWhole()
    {
        const Records& b = before(QStringLiteral("borrow"));
        const Records& a = after(QStringLiteral("borrow"));
        if (a.size() < b.size())
            fail(QStringLiteral("borrow lost records"));
        for (int i = 0; i < a.size(); ++i) {
            const QStringList& r = a[i];
            if (const QString problem = halfClosedRental(i, r); !problem.isEmpty())
                fail(problem);
            if (i < b.size() && b[i].value(14) == kReturned && r != b[i])
                fail(QStringLiteral("borrow record %1 changed after its return").arg(i + 1));
        }
    }

    // Every done action's key is in its view, and what the view holds beyond them is at most the
    // interrupted actions of that kind.
    void compareView(const QString& kind, const QString& view, const QStringList& tableKeys)
    {
        Multiset table;
        for (const QString& k : tableKeys)
            ++table[k];
        for (const LoggedAction& a : m_log.done) {
            if (a.kind != kind)
                continue;
            if (table.value(a.key) == 0)
                fail(QStringLiteral("done %1 %2 missing from %3").arg(kind, a.key, view));
            else
                --table[a.key];
        }
        for (const LoggedAction& a : m_log.interrupted) {
            if (a.kind == kind && table.value(a.key) > 0) {
                --table[a.key];
                m_presentInterrupted[kind + QLatin1Char('\t') + a.key] << view;
                m_presentInterruptedActions << a;
            }
        }
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (it.value() > 0)
                fail(QStringLiteral("%1 holds %2 unlogged %3 %4")
                         .arg(view)
                         .arg(it.value())
                         .arg(kind, it.key()));
        }
    }

    QStringList journalKeys(const QString& journalKind) const
    {
        QStringList keys;
        for (const QStringList& r : appended(QStringLiteral("kalirun"))) {
            if (r.value(0) == journalKind)
                keys << key({r.value(1), r.value(3)});
        }
        return keys;
    }

    void checkActionsPresent()
    {
        QStringList keys;
        for (const QStringList& r : appended(QStringLiteral("people")))
            keys << r.value(1);
        compareView(QStringLiteral("issue"), QStringLiteral("people"), keys);
        keys.clear();
        for (const QStringList& r : appended(QStringLiteral("kalirun"))) {
            if (r.value(0) == kIssue)
                keys << r.value(1);
        }
        compareView(QStringLiteral("issue"), QStringLiteral("kalirun"), keys);
        compareView(QStringLiteral("topup"), QStringLiteral("kalirun"), journalKeys(kTopUp));
        compareView(QStringLiteral("renew"), QStringLiteral("kalirun"), journalKeys(kRenewal));
        keys.clear();
        for (const QStringList& r : appended(QStringLiteral("borrow")))
            keys << key({r.value(6), r.value(0)});
        compareView(QStringLiteral("rent"), QStringLiteral("borrow"), keys);
        keys.clear();
        const Records& borrow = after(QStringLiteral("borrow"));
        for (int i : closedSinceStart())
            keys << key({borrow[i].value(6), borrow[i].value(0), borrow[i].value(7), borrow[i].value(13)});
        compareView(QStringLiteral("return"), QStringLiteral("borrow"), keys);
        keys.clear();
        for (const QStringList& r : appended(QStringLiteral("sell")))
            keys << key({r.value(1), r.value(2), r.value(8)});
        compareView(QStringLiteral("sale"), QStringLiteral("sell"), keys);
        keys.clear();
        for (const QStringList& r : appended(QStringLiteral("book")))
            keys << r.value(1);
        compareView(QStringLiteral("stockin"), QStringLiteral("book"), keys);

        keys.clear();
        for (const QStringList& r : after(QStringLiteral("audit")))
            keys << key({r.value(2), r.value(3)});
        compareView(QStringLiteral("delete"), QStringLiteral("audit"), keys);

        // An interrupted card issue that reached one table must have reached the other.
        for (auto it = m_presentInterrupted.cbegin(); it != m_presentInterrupted.cend(); ++it) {
            if (it.key().startsWith(QStringLiteral("issue\t")) && it.value().size() != 2)
                fail(QStringLiteral("interrupted issue only partly present: ") + it.key());
        }
    }

    void checkStocks() { m_problems << stockProblems(m_start, m_now, appended(QStringLiteral("sell"))); }

    void checkBalances()
    {
        Records returns;
        const Records& borrow = after(QStringLiteral("borrow"));
        for (int i : closedSinceStart())
            returns << borrow[i];
        m_problems << balanceProblems(m_start, m_now, appended(QStringLiteral("kalirun")), returns,
                                      appended(QStringLiteral("sell")));
    }

    // Each member's state, points and rentable days against what is on disk: "借书中" exactly while
    // a rental is open; the points of the start plus the whole rent of every return by daily rent and
    // the points of every purchase since; the days of the start (or of the card type, for a new card)
    // plus those of every renewal found in the journal.
    void checkMemberCards()
    {
        QHash<QString, QStringList> startMember;
        for (const QStringList& r : before(QStringLiteral("people")))
            startMember.insert(r.value(1), r);

        QHash<QString, int> open;
        for (const QStringList& r : after(QStringLiteral("borrow"))) {
            if (r.value(14) == kOpen)
                ++open[r.value(6)];
        }

        QHash<QString, double> earned;
        const Records& borrow = after(QStringLiteral("borrow"));
        for (int i : closedSinceStart()) {
            const QStringList& r = borrow[i];
            // A return by daily rent charges the rent on top of the damage; one without charges the
            // damage alone. Where the two agree there was no rent to earn points with.
            if (r.value(13) == r.value(12))
                continue;
            const ReturnCharge c =
                returnCharge(true, r.value(12), r.value(7), r.value(8), textToDate(r.value(11)));
            earned[r.value(6)] += double(wholePart(c.rent));
        }
        for (const QStringList& r : appended(QStringLiteral("sell"))) {
            if (r.value(8).isEmpty())
                continue;
            const SaleLine line{r.value(0), r.value(1), r.value(3), qint64(textToNumber(r.value(2)))};
            earned[r.value(8)] += double(figureSale(line, true, r.value(5)).points);
        }

        QHash<QString, double> renewedDays;
        QList<LoggedAction> renewals = m_presentInterruptedActions;
        renewals += m_log.done;
        for (const LoggedAction& a : renewals) {
            if (a.kind == QStringLiteral("renew"))
                renewedDays[a.key.section(QLatin1Char('|'), 0, 0)] += textToNumber(a.extra);
        }
        QHash<QString, QString> typeDays; // card type -> rentable days, the first of that name
        for (const QStringList& t : after(QStringLiteral("kaleixing"))) {
            if (!typeDays.contains(t.value(0)))
                typeDays.insert(t.value(0), t.value(3));
        }

        QHash<QString, int> count;
        for (const QStringList& r : after(QStringLiteral("people")))
            ++count[r.value(1)];
        for (const QStringList& r : after(QStringLiteral("people"))) {
            const QString name = r.value(1);
            if (count.value(name) != 1)
                continue;
            const bool borrowing = r.value(0) == kBorrowing;
            if (borrowing != (open.value(name) > 0))
                fail(QStringLiteral("member %1: state %2 with %3 rentals open")
                         .arg(name, r.value(0))
                         .arg(open.value(name)));

            const auto start = startMember.constFind(name);
            const bool isNew = start == startMember.cend();
            const double points = (isNew ? 0 : textToNumber(start->value(15))) + earned.value(name);
            if (!near(textToNumber(r.value(15)), points))
                fail(QStringLiteral("member %1: points %2, expected %3")
                         .arg(name, r.value(15), numberToText(points)));

            const double days =
                textToNumber(isNew ? typeDays.value(r.value(5)) : start->value(8)) + renewedDays.value(name);
            if (!near(textToNumber(r.value(8)), days))
                fail(QStringLiteral("member %1: rentable days %2, expected %3")
                         .arg(name, r.value(8), numberToText(days)));
        }
    }

    const Shop m_start;
    const Shop m_now;
    const Log m_log;
    QHash<QString, QStringList> m_presentInterrupted; // "kind\tkey" -> views holding it
    QList<LoggedAction> m_presentInterruptedActions;
    QStringList m_problems;
};

// Recovers the data as the program would when it starts, then checks every file and every sum.
QStringList checkShop(const QString& dir, const Shop& start, const QString& logPath)
{
    const Shop now = readShop(dir);
    QStringList problems;
    for (const TableLayout& t : allTables()) {
        const QString problem = integrityProblem(QDir(dir).filePath(t.fileName()));
        if (!problem.isEmpty())
            problems << problem;
        // A journal whose header was never completed is no hot journal (the file itself was not
        // touched yet); one with a header must have been played back by the store's first read.
        QFile journal(QDir(dir).filePath(t.fileName() + QStringLiteral("-journal")));
        if (journal.open(QIODevice::ReadOnly) && journal.read(1) != QByteArray(1, '\0') && journal.size() > 0)
            problems << t.fileName() + QStringLiteral(": hot journal left behind after recovery");
    }
    // A commit over several tables writes a super-journal beside the first; once the store has
    // opened the folder again none may be left, or it lies there for good.
    const QStringList superJournals = QDir(dir).entryList({QStringLiteral("*.bbr-mj*")}, QDir::Files);
    if (!superJournals.isEmpty())
        problems << QStringLiteral("super-journal left behind after the next open: ") +
                        superJournals.join(QStringLiteral(", "));
    const Log log = readLog(logPath);
    const tw::test::LoggedRemovals removals = tw::test::checkLoggedRemovals(start, now);
    return problems + removals.problems + Checker(start, removals.restored, log).problems();
}

int soakSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("TARNWICK_SOAK_SECONDS", &ok);
    return ok && s > 0 ? s : 40;
}

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_data = m_dir.filePath(QStringLiteral("data%1").arg(++m_run));
        m_log = m_dir.filePath(QStringLiteral("actions%1.log").arg(m_run));
        ShopSize size;
        QVERIFY(parseShopSize(QStringLiteral("demo"), &size));
        const QString error = generateShop(m_data, QStringLiteral("boss"), size, kShopNow);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        {
            // Staff beside the boss, for the children's operator removals (the digest is never checked).
            RecordStore store(m_data);
            store.selectTable(QStringLiteral("system"));
            store.openTable(QStringLiteral("system.bbr"));
            for (int i = 1; i <= 30; ++i)
                store.appendRecord(QStringList{QStringLiteral("店员%1").arg(i), QStringLiteral("-")} +
                                   QStringList(10, QStringLiteral("0")));
        }
        m_start = readShop(m_data);
    }

    // The checks themselves see a half-written action: a rental without its stock change, a
    // return that closed the rental without charging the card, a logged action that is missing.
    void checkerSeesHalfWrittenActions()
    {
        QCOMPARE(checkShop(m_data, m_start, m_log), QStringList());
        {
            RecordStore store(m_data);
            store.selectTable(QStringLiteral("book"));
            store.openTable(QStringLiteral("book.bbr"));
            store.goFirst();
            const QStringList cells = bookRowCells(store);
            store.selectTable(QStringLiteral("borrow"));
            store.openTable(QStringLiteral("borrow.bbr"));
            store.appendRecord(
                rentalRecord(cells, Renter{QStringLiteral("某人"), QString(), QString()}, kShopNow));
        }
        QVERIFY(checkShop(m_data, m_start, m_log).join(QLatin1Char('\n')).contains(QStringLiteral("stock")));

        QFile log(m_log);
        QVERIFY(log.open(QIODevice::Append));
        log.write("B\ttopup\t\xe6\x97\xa0\xe4\xba\xba|5\nD\n"); // a top-up of "无人" never written
        log.close();
        QVERIFY(
            checkShop(m_data, m_start, m_log).join(QLatin1Char('\n')).contains(QStringLiteral("missing")));

        m_start = readShop(m_data);
        QFile::remove(m_log);
        {
            RecordStore store(m_data);
            store.selectTable(QStringLiteral("borrow"));
            store.openTable(QStringLiteral("borrow.bbr"));
            store.goFirst();
            QSet<QString> members;
            for (const QStringList& r : m_start[QStringLiteral("people")])
                members.insert(r.value(1));
            QVERIFY(store.findNext(
                [&] { return store.fieldEquals(15, kOpen) && members.contains(store.readField(7)); }));
            store.modifyRecord(
                {{12, QStringLiteral("2014-10-09 10:00:00")}, {14, QStringLiteral("5")}, {15, kReturned}});
        }
        const QString problems = checkShop(m_data, m_start, m_log).join(QLatin1Char('\n'));
        QVERIFY2(problems.contains(QStringLiteral("balance")), qPrintable(problems));
        QVERIFY2(problems.contains(QStringLiteral("unlogged return")), qPrintable(problems));
    }

    // The checks see a record removed without its log entry, and an entry whose record is still there.
    void checkerSeesDeletionsSplitFromTheirEntries()
    {
        const AuditStamp stamp{QStringLiteral("店员"), kShopNow};
        {
            RecordStore store(m_data);
            store.selectTable(QStringLiteral("book"));
            store.openTable(QStringLiteral("book.bbr"));
            store.goFirst();
            store.deleteRecord();
            store.purgeDeleted();
        }
        QString problems = checkShop(m_data, m_start, m_log).join(QLatin1Char('\n'));
        QVERIFY2(problems.contains(QStringLiteral("book: record removed without its log entry")),
                 qPrintable(problems));

        m_start = readShop(m_data);
        {
            RecordStore store(m_data);
            store.selectTable(QStringLiteral("kaleixing"));
            store.openTable(QStringLiteral("kaleixing.bbr"));
            store.goFirst();
            logChange(store, stamp, auditDeleteCardType(), store.readField(1),
                      auditLine(readRecord(store, 8)));
        }
        problems = checkShop(m_data, m_start, m_log).join(QLatin1Char('\n'));
        QVERIFY2(problems.contains(
                     QStringLiteral("kaleixing: log entry for a removal, but the record is still there")),
                 qPrintable(problems));
        // ... and a deletion done whose entry is missing
        QFile log(m_log);
        QVERIFY(log.open(QIODevice::Append));
        log.write(QStringLiteral("B\tdelete\t删除租金设置|小说\nD\n").toUtf8());
        log.close();
        problems = checkShop(m_data, m_start, m_log).join(QLatin1Char('\n'));
        QVERIFY2(problems.contains(QStringLiteral("done delete 删除租金设置|小说 missing from audit")),
                 qPrintable(problems));
    }

    // The checks see a member card that disagrees with the rentals, returns, sales and renewals.
    void checkerSeesWrongMemberCards_data()
    {
        QTest::addColumn<bool>("withRentals"); // the member changed has rentals open
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");
        QTest::newRow("borrowing, nothing out") << false << 1 << "借书中"
                                                << "state 借书中 with 0 rentals open";
        QTest::newRow("idle, books out") << true << 1 << "未借书"
                                         << "state 未借书 with";
        QTest::newRow("points") << false << 16 << "99999"
                                << "points 99999";
        QTest::newRow("rentable days") << true << 9 << "99999"
                                       << "rentable days 99999";
    }
    void checkerSeesWrongMemberCards()
    {
        QFETCH(bool, withRentals);
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        QSet<QString> out;
        for (const QStringList& r : m_start[QStringLiteral("borrow")]) {
            if (r.value(14) == kOpen)
                out.insert(r.value(6));
        }
        {
            RecordStore store(m_data);
            store.selectTable(QStringLiteral("people"));
            store.openTable(QStringLiteral("people.bbr"));
            store.goFirst();
            QVERIFY(store.findNext([&] { return out.contains(store.readField(2)) == withRentals; }));
            store.modifyRecord({{field, value}});
        }
        const QString problems = checkShop(m_data, m_start, m_log).join(QLatin1Char('\n'));
        QVERIFY2(problems.contains(problem), qPrintable(problems));
    }

    void killedAtRandomMomentsKeepsEveryActionWhole()
    {
        QCOMPARE(checkShop(m_data, m_start, m_log), QStringList());
        const quint32 seed = g_seed.value_or(quint32(QDateTime::currentMSecsSinceEpoch()));
        const QString replay = QStringLiteral("soak seed %1 (replay: test_soak --seed %1)").arg(seed);
        qInfo().noquote() << replay;
        QRandomGenerator rng(seed);
        const qint64 budgetMs = qint64(soakSeconds()) * 1000;
        QElapsedTimer clock;
        clock.start();
        int kills = 0;
        while (clock.elapsed() < budgetMs) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(
                QCoreApplication::applicationFilePath(),
                {kChildFlag, m_data, m_log, QString::number(kills + 1), QString::number(rng.generate())});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            const int lifeMs = rng.bounded(50, 501);
            QVERIFY2(!child.waitForFinished(lifeMs),
                     qPrintable(
                         QStringLiteral("the child stopped by itself, exit code %1").arg(child.exitCode())));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(10000));
            ++kills;
            const QStringList problems = checkShop(m_data, m_start, m_log);
            QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("after kill %1 (child lived %2 ms), %3:\n")
                                                        .arg(kills)
                                                        .arg(lifeMs)
                                                        .arg(replay) +
                                                    problems.mid(0, 20).join(QLatin1Char('\n'))));
        }
        const Log log = readLog(m_log);
        const tw::test::LoggedRemovals removals = tw::test::checkLoggedRemovals(m_start, readShop(m_data));
        QCOMPARE(removals.problems, QStringList());
        Checker last(m_start, removals.restored, log);
        QCOMPARE(last.problems(), QStringList());
        QHash<QString, int> byKind;
        for (const LoggedAction& a : log.done)
            ++byKind[a.kind];
        QStringList kinds;
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            kinds << it.key() + QLatin1Char('=') + QString::number(it.value());
        kinds.sort();
        qInfo().noquote() << QStringLiteral("soak: %1 kills in %2 s, %3 actions done (%4), %5 interrupted "
                                            "mid-action, %6 of them found whole")
                                 .arg(kills)
                                 .arg(clock.elapsed() / 1000)
                                 .arg(log.done.size())
                                 .arg(kinds.join(QLatin1Char(' ')))
                                 .arg(log.interrupted.size())
                                 .arg(last.interruptedPresent());
        // A slow machine gets fewer actions done per round, but the children must have worked and
        // each common action must have run.
        QVERIFY2(log.done.size() >= 10, "the children hardly got any action done");
        for (const QString kind : {"rent", "return", "sale"})
            QVERIFY2(byKind.value(kind) > 0, qPrintable(QStringLiteral("no %1 was ever done").arg(kind)));
    }

private:
    QTemporaryDir m_dir;
    int m_run = 0;
    QString m_data;
    QString m_log;
    Shop m_start;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == kChildFlag) {
        try {
            Child(args.at(2), args.at(3), args.at(4).toUInt(), args.at(5).toUInt()).run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "soak child failed: %s\n", e.what());
            return 2;
        }
    }
    // "--seed N" (or TARNWICK_SOAK_SEED) replays a run; the test library does not know the option.
    std::vector<char*> testArgs;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") != 0) {
            testArgs.push_back(argv[i]);
            continue;
        }
        bool ok = false;
        const quint32 seed = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]).toUInt(&ok) : 0;
        if (!ok) {
            std::fprintf(stderr, "--seed needs a whole number from 0 to 4294967295\n");
            return 2;
        }
        g_seed = seed;
        ++i;
    }
    if (!g_seed && qEnvironmentVariableIsSet("TARNWICK_SOAK_SEED")) {
        bool ok = false;
        const quint32 seed = qEnvironmentVariable("TARNWICK_SOAK_SEED").toUInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "TARNWICK_SOAK_SEED needs a whole number from 0 to 4294967295\n");
            return 2;
        }
        g_seed = seed;
    }
    // A longer soak than the default needs a longer limit than the test library's five minutes.
    const qint64 neededMs = (qint64(soakSeconds()) + 120) * 1000;
    if (qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT") < neededMs)
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(neededMs));
    SoakTest test;
    return QTest::qExec(&test, int(testArgs.size()), testArgs.data());
}

#include "test_soak.moc"
