// Four counters on one shop on the server, all at once, on the same few members and books.
//
// The test makes a small shop on a fresh test database and starts four copies of itself as counters
// ("--counter"). Each counter does, for a bounded time, random real actions through the core rules
// the windows call: top-ups, rentals with the checks the renting window hands over (the card's most
// books and total, a copy left), returns with their charge, and purchases charged to a member.
// Each writes what it did into a log of its own once the action has returned. Afterwards the test
// checks that the tables add up (balances against the journal, the returns and the purchases;
// stocks against the open rentals and the sales; no half-closed rental; member state and points),
// that they hold exactly what the counters report (no update lost, nothing written twice, a refused
// rental wrote nothing), and, from an audit trigger that numbers every change of `borrow` and `book`
// in commit order, that no member ever had more books out than the card allows and no rental took a
// book with no copy left.
//
// TARNWICK_COUNTERS_SECONDS sets how long the counters work (default 15).
#include "config/AppContext.h"
#include "config/Settings.h"
#include "desk/core/DeskRules.h"
#include "maintenance/core/ShopTransfer.h"
#include "members/core/MemberCards.h"
#include "platform/core/Conversions.h"
#include "sales/core/Sale.h"
#include "store/PgEngine.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"
#include "support/TestSupport.h"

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
#include <QThread>

#include <cmath>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <optional>

using namespace tw;

namespace {

const QString kCounterFlag = QStringLiteral("--counter");
const QDateTime kShopNow(QDate(2014, 10, 9), QTime(10, 0));
constexpr int kCounters = 4;
constexpr int kMaxActions = 20000; // per counter, should a machine be very fast
const QString kTopUp = QStringLiteral("会员充值收入");
const QString kRent = QStringLiteral("日租金收入");
const QString kDamage = QStringLiteral("损坏赔偿金");

QString key(const QStringList& parts)
{
    return parts.join(QLatin1Char('|'));
}

bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a) + std::fabs(b));
}

// ----- the shop ----------------------------------------------------------------------------------

struct MemberSpec
{
    QString name, sex, id, mobile, cardType, balance, maxBooks, maxTotal, discount;
    bool dailyRent;
    QStringList record() const
    {
        return {memberNotBorrowing(),
                name,
                sex,
                id,
                mobile,
                cardType,
                balance,
                QStringLiteral("50"),
                QStringLiteral("365"),
                maxBooks,
                maxTotal,
                longDateText(QDate(2014, 10, 1)),
                QStringLiteral("0"),
                flagText(dailyRent),
                discount,
                QStringLiteral("0")};
    }
};

// Few members with small limits and few copies above the stock alarm (3): the counters meet on the
// same records all the time, and both the card limits and the alarm refuse rentals.
const QList<MemberSpec> kMembers = {
    {"张三", "男", "110", "13900000001", "金卡", "100", "3", "100", "0.8", true},
    {"李四", "女", "120", "13900000002", "金卡", "50", "3", "100", "0.8", true},
    {"王五", "男", "130", "13900000003", "银卡", "20", "2", "60", "1", false},
};

struct BookSpec
{
    QString barcode, name, stock, salePrice, dailyRent;
    QStringList record() const
    {
        return {barcode,
                name,
                QStringLiteral("C") + barcode.right(2),
                stock,
                QStringLiteral("小说"),
                QStringLiteral("10"),
                salePrice,
                QStringLiteral("A1"),
                QString(),
                QStringLiteral("此书还未出借"),
                dailyRent};
    }
};

const QList<BookSpec> kBooks = {
    {"9787000000001", "红楼梦", "6", "20", "1"},
    {"9787000000002", "水浒传", "5", "30", "2"},
    {"9787000000003", "西游记", "4", "45", "0.5"},
};

const QList<QStringList> kGoods = {
    {"6900000000001", "书签", "2.5", "1000"},
    {"6900000000002", "书皮", "5", "1000"},
};

RecordStore& use(RecordStore& store, const QString& alias)
{
    store.selectTable(alias);
    store.openTable(alias + QStringLiteral(".bbr"));
    store.goFirst();
    return store;
}

// Creates the shop on the server; an error text, empty on success.
QString makeShop(const QString& conninfo, const QString& dir)
{
    const QString error = createShopOnServer(conninfo, QStringLiteral("boss"));
    if (!error.isEmpty())
        return error;
    try {
        RecordStore store(dir, makePgEngine(conninfo));
        use(store, QStringLiteral("kaleixing"))
            .appendRecord({"金卡", "100", "50", "365", "3", "100", "0.8", "1"});
        use(store, QStringLiteral("kaleixing"))
            .appendRecord({"银卡", "20", "50", "365", "2", "60", "1", "0"});
        for (const MemberSpec& m : kMembers)
            use(store, QStringLiteral("people")).appendRecord(m.record());
        for (const BookSpec& b : kBooks)
            use(store, QStringLiteral("book")).appendRecord(b.record());
        for (const QStringList& g : kGoods)
            use(store, QStringLiteral("fwjg")).appendRecord(g);
    } catch (const StoreError& e) {
        return e.userMessage();
    }
    return {};
}

using Records = QList<QStringList>;
using Shop = QHash<QString, Records>; // alias -> records in record order

Shop readShop(const QString& conninfo, const QString& dir)
{
    Shop shop;
    RecordStore store(dir, makePgEngine(conninfo));
    for (const TableLayout& t : allTables()) {
        use(store, t.alias);
        Records records;
        for (int i = 0, n = store.recordCount(); i < n; ++i) {
            records.append(readRecord(store, t.fieldCount));
            store.skip();
        }
        shop.insert(t.alias, records);
    }
    return shop;
}

// ----- a counter ---------------------------------------------------------------------------------

// The log lines, one per action that returned (tab-separated):
//   T member amount                     top-up done
//   R member book day                   rental recorded
//   X member book refusal               rental refused inside the transaction
//   P member book                       rental refused by the window's own check, nothing asked
//   C member book day charge            return recorded
//   G member book day                   return found the rental already closed (by another counter)
//   S member item quantity received     purchase recorded and charged to the card
//   E what                              a store error or a purchase that did not charge: a fault
class Counter
{
public:
    Counter(const QString& dir, const QString& conninfo, const QString& logPath, int seconds, quint32 seed)
        : m_ctx(dir, std::make_shared<FixedClock>(kShopNow), conninfo), m_log(logPath), m_rng(seed),
          m_seconds(seconds)
    {
    }

    int run()
    {
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 3;
        try {
            readMembers();
        } catch (const StoreError& e) {
            write({QStringLiteral("E"), QStringLiteral("reading the members: ") + e.userMessage()});
            return 0;
        }
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < kMaxActions && clock.elapsed() < qint64(m_seconds) * 1000; ++n) {
            // Each action has a time of its own within the day, as at a real counter.
            m_now = kShopNow.addSecs(m_rng.bounded(8 * 3600));
            try {
                const int pick = m_rng.bounded(100);
                if (pick < 20)
                    topUp();
                else if (pick < 55)
                    rent();
                else if (pick < 80)
                    giveBack();
                else
                    sell();
            } catch (const StoreError& e) {
                write({QStringLiteral("E"), e.userMessage() + QStringLiteral(" / ") + e.reason()});
            }
        }
        m_log.close();
        return 0;
    }

private:
    struct Member
    {
        QString name, sex, id, mobile, cardType, maxBooks, maxTotal, discount;
        bool dailyRent = false;
    };

    RecordStore& store() { return m_ctx.store(); }

    void write(const QStringList& fields)
    {
        m_log.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
        m_log.flush();
    }

    void readMembers()
    {
        RecordStore& s = use(store(), QStringLiteral("people"));
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            m_members.append({s.readField(2), s.readField(3), s.readField(4), s.readField(5), s.readField(6),
                              s.readField(10), s.readField(11), s.readField(15), s.readField(14) == "1"});
            s.skip();
        }
    }

    const Member& anyMember() { return m_members.at(m_rng.bounded(int(m_members.size()))); }
    QString amount() { return numberToText(double(m_rng.bounded(1, 200)) / 4); }
    // The operator's moment between what the window shows and the key that acts on it.
    void pause()
    {
        if (m_rng.bounded(2) == 0)
            QThread::usleep(m_rng.bounded(2000));
    }

    void topUp()
    {
        const Member& m = anyMember();
        if (!positionOnMember(store(), m.name)) {
            write({QStringLiteral("E"), QStringLiteral("member gone: ") + m.name});
            return;
        }
        const QString a = amount();
        pause();
        topUpCard(store(), m.name, m.sex, m.mobile, a, m_now.date());
        write({QStringLiteral("T"), m.name, a});
    }

    // The renting window: the member's rentals and limits as read when the member was looked up,
    // the book list with its stocks, the window's own check, then the rental with its checks.
    void rent()
    {
        const Member& m = anyMember();
        const OpenRentals open = openRentalsOf(store(), m.name);
        RecordStore& book = use(store(), QStringLiteral("book"));
        book.goToRecord(m_rng.bounded(book.recordCount()) + 1);
        const QStringList cells = bookRowCells(book);
        const double maxBooks = textToNumber(m.maxBooks);
        const QString maxTotalText = QStringLiteral("￥") + m.maxTotal;
        const double maxTotal = moneyToNumber(maxTotalText);
        if (checkRentLimits(open.count + 1, maxBooks, open.totalPrice + moneyToNumber(cells.value(4)),
                            maxTotal) != RentLimit::Allowed) {
            write({QStringLiteral("P"), m.name, cells.value(1)});
            return;
        }
        const RentChecks checks{maxBooks, maxTotal, m.maxBooks, maxTotalText, true};
        pause();
        const QString refusal = recordRental(store(), cells, Renter{m.name, m.cardType, m.id}, m_now, checks);
        if (refusal.isEmpty())
            write({QStringLiteral("R"), m.name, cells.value(1), dayStamp(m_now.date())});
        else
            write({QStringLiteral("X"), m.name, cells.value(1), refusal});
    }

    // The returning window: the member's open rentals as listed, one of them returned.
    void giveBack()
    {
        const Member& m = anyMember();
        const QList<QStringList> rows = openRentalRows(store(), m.name);
        if (rows.isEmpty())
            return;
        const QStringList row = rows.at(m_rng.bounded(int(rows.size())));
        const bool byDailyRent = m_rng.bounded(4) == 0 ? !m.dailyRent : m.dailyRent;
        const bool damaged = m_rng.bounded(4) == 0;
        const QString damage =
            damaged ? amount() : (byDailyRent ? QStringLiteral("0") : QStringLiteral(" 0"));
        const ReturnCharge charge =
            returnCharge(byDailyRent, damage, row.value(0), row.value(7), m_now.date());
        pause();
        const ReturnOutcome out = recordReturn(
            store(), ReturnRequest{m.name, m.sex, m.mobile, row.value(1), row.value(0)}, charge, m_now);
        if (out.result == ReturnResult::Done)
            write({QStringLiteral("C"), m.name, row.value(1), row.value(0), charge.charge});
        else if (out.result == ReturnResult::RentalMissing)
            write({QStringLiteral("G"), m.name, row.value(1), row.value(0)});
        else
            write({QStringLiteral("E"), QStringLiteral("return found no member ") + m.name});
    }

    // A purchase charged to the member: goods mostly, and now and then one copy of a book (a copy
    // sold is gone for good, so each counter sells at most one).
    void sell()
    {
        const Member& m = anyMember();
        const bool aBook = !m_soldBook && m_rng.bounded(10) == 0;
        RecordStore& s = use(store(), aBook ? QStringLiteral("book") : QStringLiteral("fwjg"));
        s.goToRecord(m_rng.bounded(s.recordCount()) + 1);
        const SaleLine line{s.readField(1), s.readField(2), QStringLiteral("￥") + s.readField(aBook ? 7 : 3),
                            aBook ? 1 : m_rng.bounded(1, 4)};
        const QString discount = discountOrOne(m.discount);
        const SaleFigures figures = figureSale(line, true, discount);
        pause();
        const SaleOutcome out = recordSale(store(), line, figures, true, discount, m.name, m_now.date());
        m_soldBook = m_soldBook || aBook;
        if (!out.charged || !out.stockFound)
            write({QStringLiteral("E"), QStringLiteral("purchase of %1 by %2: charged %3, stock found %4")
                                            .arg(line.name, m.name)
                                            .arg(out.charged)
                                            .arg(out.stockFound)});
        write({QStringLiteral("S"), m.name, line.name, QString::number(line.quantity),
               numberToText(figures.received)});
    }

    AppContext m_ctx;
    QFile m_log;
    QRandomGenerator m_rng;
    int m_seconds;
    QDateTime m_now = kShopNow;
    QList<Member> m_members;
    bool m_soldBook = false;
};

// ----- what the counters report ------------------------------------------------------------------

struct Reports
{
    QHash<QString, QList<QStringList>> byKind; // "T" -> the lines' fields after the kind
    QStringList errors;
    QHash<QString, int> perCounter; // counter -> actions that wrote
};

void readReports(const QString& path, const QString& counter, Reports* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out->errors << QStringLiteral("%1: no log").arg(counter);
        return;
    }
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        QStringList fields = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        const QString kind = fields.takeFirst();
        if (kind == QStringLiteral("E"))
            out->errors << counter + QStringLiteral(": ") + fields.join(QLatin1Char(' '));
        else
            out->byKind[kind].append(fields);
        if (kind == QStringLiteral("T") || kind == QStringLiteral("R") || kind == QStringLiteral("C") ||
            kind == QStringLiteral("S"))
            ++out->perCounter[counter];
    }
}

// ----- the audit of commit order -----------------------------------------------------------------

// A trigger numbers every change of `borrow` and `book` with one sequence. A business action holds
// the shop's lock from its first statement to its commit, so the numbers follow the commit order.
const char* const kAuditSetup = R"sql(
CREATE TABLE tw_audit(seq bigserial PRIMARY KEY, tx bigint, tab text, op text, member text, item text,
                      old_state text, new_state text, price text, old_stock text, new_stock text);
CREATE FUNCTION tw_audit_borrow() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO tw_audit(tx, tab, op, member, item, old_state, new_state, price)
  VALUES (txid_current(), 'borrow', TG_OP, NEW.f7, NEW.f1,
          CASE WHEN TG_OP = 'UPDATE' THEN OLD.f15 END, NEW.f15, NEW.f5);
  RETURN NEW;
END $$;
CREATE FUNCTION tw_audit_book() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO tw_audit(tx, tab, op, item, old_stock, new_stock)
  VALUES (txid_current(), 'book', TG_OP, NEW.f2, OLD.f4, NEW.f4);
  RETURN NEW;
END $$;
CREATE TRIGGER tw_audit_borrow AFTER INSERT OR UPDATE ON borrow FOR EACH ROW EXECUTE FUNCTION tw_audit_borrow();
CREATE TRIGGER tw_audit_book AFTER UPDATE ON book FOR EACH ROW EXECUTE FUNCTION tw_audit_book();
)sql";

struct Connection
{
    explicit Connection(const QString& conninfo) : conn(PQconnectdb(conninfo.toUtf8().constData())) {}
    ~Connection() { PQfinish(conn); }
    Q_DISABLE_COPY_MOVE(Connection)
    // The rows of a query, or the error in *error.
    QList<QStringList> rows(const char* sql, QString* error)
    {
        QList<QStringList> out;
        PGresult* r = PQexec(conn, sql);
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_TUPLES_OK) {
            for (int row = 0; row < PQntuples(r); ++row) {
                QStringList fields;
                for (int c = 0; c < PQnfields(r); ++c)
                    fields << QString::fromUtf8(PQgetvalue(r, row, c));
                out << fields;
            }
        } else if (status != PGRES_COMMAND_OK) {
            *error = QString::fromUtf8(PQresultErrorMessage(r));
        }
        PQclear(r);
        return out;
    }
    PGconn* conn;
};

// Replays the audit in commit order: a member's open rentals and their total never above the card's
// limits, every rental taking a copy of a book that had one left.
// `reported`: how many lines of each kind the counters wrote.
QStringList auditProblems(const QList<QStringList>& audit,
                          const QHash<QString, int>& reported, QString* summary)
{
    QHash<QString, MemberSpec> members;
    for (const MemberSpec& m : kMembers)
        members.insert(m.name, m);
    QStringList problems;
    QHash<QString, int> open, most;
    QHash<QString, double> total;
    QHash<QString, QString> rentalTx; // tx -> book of the rental made in it
    int rentals = 0, returns = 0, copiesTaken = 0;
    for (const QStringList& a : audit) {
        // seq, tx, tab, op, member, item, old_state, new_state, price, old_stock, new_stock
        const QString& tx = a.at(1);
        if (a.at(2) == QStringLiteral("borrow")) {
            const QString& member = a.at(4);
            const MemberSpec& m = members[member];
            if (a.at(3) == QStringLiteral("INSERT")) {
                ++rentals;
                if (rentalTx.contains(tx))
                    problems << QStringLiteral("audit %1: two rentals in one action").arg(a.at(0));
                rentalTx.insert(tx, a.at(5));
                ++open[member];
                total[member] += textToNumber(a.at(8));
                most[member] = std::max(most[member], open[member]);
                if (open[member] > textToNumber(m.maxBooks))
                    problems << QStringLiteral("audit %1: %2 has %3 books out, the card allows %4")
                                    .arg(a.at(0), member)
                                    .arg(open[member])
                                    .arg(m.maxBooks);
                if (isBelow(textToNumber(m.maxTotal), total[member]))
                    problems << QStringLiteral("audit %1: %2 has books worth %3 out, the card allows %4")
                                    .arg(a.at(0), member, numberToText(total[member]), m.maxTotal);
            } else if (a.at(6) == rentalOpen() && a.at(7) == rentalReturned()) {
                ++returns;
                --open[member];
                total[member] -= textToNumber(a.at(8));
            } else if (a.at(6) != a.at(7)) {
                problems
                    << QStringLiteral("audit %1: a rental went from %2 to %3").arg(a.at(0), a.at(6), a.at(7));
            }
        } else if (rentalTx.value(tx) == a.at(5)) {
            // The copy a rental takes: the stock read inside the rental's own transaction.
            ++copiesTaken;
            if (!(textToNumber(a.at(9)) > 1e-7))
                problems << QStringLiteral("audit %1: 《%2》 rented at stock %3, with no copy left")
                                .arg(a.at(0), a.at(5), a.at(9));
            if (!near(textToNumber(a.at(10)), textToNumber(a.at(9)) - 1))
                problems << QStringLiteral("audit %1: a rental took 《%2》 from %3 to %4")
                                .arg(a.at(0), a.at(5), a.at(9), a.at(10));
        }
    }
    // The audit saw every rental and return the counters report, and each rental's copy.
    if (rentals != reported.value(QStringLiteral("R")) || returns != reported.value(QStringLiteral("C")) ||
        copiesTaken != rentals)
        problems << QStringLiteral(
                        "audit: %1 rentals taking %2 copies and %3 returns; the counters report %4 "
                        "rentals and %5 returns")
                        .arg(rentals)
                        .arg(copiesTaken)
                        .arg(returns)
                        .arg(reported.value(QStringLiteral("R")))
                        .arg(reported.value(QStringLiteral("C")));
    QStringList peaks;
    for (const MemberSpec& m : kMembers)
        peaks << QStringLiteral("%1 %2/%3").arg(m.name).arg(most.value(m.name)).arg(m.maxBooks);
    *summary = QStringLiteral("audit: %1 rentals, %2 returns in commit order; most books out at once: %3")
                   .arg(rentals)
                   .arg(returns)
                   .arg(peaks.join(QStringLiteral(", ")));
    return problems;
}

// ----- the checks of the tables ------------------------------------------------------------------

using Multiset = QHash<QString, int>;

// Differences of two multisets of keys, "what: key xN" per key that differs.
QStringList compare(const QString& what, const Multiset& reported, const Multiset& stored)
{
    QStringList out;
    QSet<QString> keys;
    for (auto it = reported.cbegin(); it != reported.cend(); ++it)
        keys.insert(it.key());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        keys.insert(it.key());
    for (const QString& k : keys) {
        if (reported.value(k) != stored.value(k))
            out << QStringLiteral("%1 %2: counters report %3, the tables hold %4")
                       .arg(what, k)
                       .arg(reported.value(k))
                       .arg(stored.value(k));
    }
    return out;
}

QStringList tableProblems(const Shop& start, const Shop& now, const Reports& reports)
{
    QStringList problems;
    const Records& borrow = now[QStringLiteral("borrow")];
    const Records& journal = now[QStringLiteral("kalirun")];
    const Records& sells = now[QStringLiteral("sell")];
    if (!start[QStringLiteral("borrow")].isEmpty() || !start[QStringLiteral("kalirun")].isEmpty() ||
        !start[QStringLiteral("sell")].isEmpty())
        problems << QStringLiteral("the shop did not start without rentals, journal and sales");

    // No rental half-closed: returned with its return filled in, or open and waiting.
    QHash<QString, int> openNow;
    for (int i = 0; i < borrow.size(); ++i) {
        const QStringList& r = borrow[i];
        const bool returned = r.value(14) == rentalReturned();
        const bool returnFilled = r.value(11) != QStringLiteral("待归还") && !r.value(11).isEmpty();
        if (returned != returnFilled || (!returned && r.value(14) != rentalOpen()))
            problems << QStringLiteral("borrow record %1 is half-closed: %2")
                            .arg(i + 1)
                            .arg(r.join(QLatin1Char(',')));
        if (!returned)
            ++openNow[r.value(6)];
    }

    // What the counters report against what the tables hold.
    Multiset reported, stored;
    for (const QStringList& t : reports.byKind.value(QStringLiteral("T")))
        ++reported[key({t.value(0), t.value(1)})];
    for (const QStringList& r : journal) {
        if (r.value(0) == kTopUp)
            ++stored[key({r.value(1), r.value(3)})];
    }
    problems += compare(QStringLiteral("top-up"), reported, stored);

    reported.clear();
    stored.clear();
    for (const QStringList& r : reports.byKind.value(QStringLiteral("R")))
        ++reported[key({r.value(0), r.value(1), r.value(2)})];
    for (const QStringList& r : borrow)
        ++stored[key({r.value(6), r.value(0), r.value(7)})];
    // A refused rental, reported or not, would show here as a rental nobody reports.
    problems += compare(QStringLiteral("rental"), reported, stored);

    reported.clear();
    stored.clear();
    for (const QStringList& c : reports.byKind.value(QStringLiteral("C")))
        ++reported[key({c.value(0), c.value(1), c.value(2), c.value(3)})];
    for (const QStringList& r : borrow) {
        if (r.value(14) == rentalReturned())
            ++stored[key({r.value(6), r.value(0), r.value(7), r.value(13)})];
    }
    problems += compare(QStringLiteral("return"), reported, stored);

    reported.clear();
    stored.clear();
    for (const QStringList& s : reports.byKind.value(QStringLiteral("S")))
        ++reported[key({s.value(0), s.value(1), s.value(2), s.value(3)})];
    for (const QStringList& r : sells)
        ++stored[key({r.value(8), r.value(1), r.value(2), numberToText(textToNumber(r.value(6)))})];
    problems += compare(QStringLiteral("purchase"), reported, stored);

    // Balances: the start plus the journal's top-ups, less what the returns charged and the
    // purchases took; the same from the counters' own reports; the journal's rent and damage equal
    // to what the returns charged. Points: the whole rent of each return by daily rent and the points
    // of each purchase.
    QHash<QString, double> journalIn, journalCharges, charges, purchases, reportedMoney, points;
    for (const QStringList& r : journal) {
        const double v = textToNumber(r.value(3));
        if (r.value(0) == kTopUp)
            journalIn[r.value(1)] += v;
        else if (r.value(0) == kRent || r.value(0) == kDamage)
            journalCharges[r.value(1)] += v;
        else
            problems << QStringLiteral("unknown journal entry ") + r.join(QLatin1Char(','));
    }
    for (const QStringList& r : borrow) {
        if (r.value(14) != rentalReturned())
            continue;
        charges[r.value(6)] += textToNumber(r.value(13));
        if (r.value(13) != r.value(12)) { // by daily rent: the rent on top of the damage
            const ReturnCharge c =
                returnCharge(true, r.value(12), r.value(7), r.value(8), textToDate(r.value(11)));
            points[r.value(6)] += double(wholePart(c.rent));
        }
    }
    for (const QStringList& r : sells) {
        purchases[r.value(8)] += textToNumber(r.value(6));
        const SaleLine line{r.value(0), r.value(1), r.value(3), qint64(textToNumber(r.value(2)))};
        points[r.value(8)] += double(figureSale(line, true, r.value(5)).points);
    }
    for (const QStringList& t : reports.byKind.value(QStringLiteral("T")))
        reportedMoney[t.value(0)] += textToNumber(t.value(1));
    for (const QStringList& c : reports.byKind.value(QStringLiteral("C")))
        reportedMoney[c.value(0)] -= textToNumber(c.value(3));
    for (const QStringList& s : reports.byKind.value(QStringLiteral("S")))
        reportedMoney[s.value(0)] -= textToNumber(s.value(3));

    const Records& people = now[QStringLiteral("people")];
    if (people.size() != kMembers.size())
        problems << QStringLiteral("people holds %1 records, not %2").arg(people.size()).arg(kMembers.size());
    for (const QStringList& r : people) {
        const QString name = r.value(1);
        double startBalance = 0;
        for (const MemberSpec& m : kMembers) {
            if (m.name == name)
                startBalance = textToNumber(m.balance);
        }
        const double balance = textToNumber(r.value(6));
        const double expected =
            startBalance + journalIn.value(name) - charges.value(name) - purchases.value(name);
        if (!near(balance, expected))
            problems << QStringLiteral("member %1: balance %2, the journal, returns and purchases make %3")
                            .arg(name, r.value(6), numberToText(expected));
        if (!near(balance, startBalance + reportedMoney.value(name)))
            problems << QStringLiteral("member %1: balance %2, the counters' reports make %3")
                            .arg(name, r.value(6), numberToText(startBalance + reportedMoney.value(name)));
        if (!near(journalCharges.value(name), charges.value(name)))
            problems << QStringLiteral("member %1: journal books %2 rent and damage, the returns charged %3")
                            .arg(name, numberToText(journalCharges.value(name)),
                                 numberToText(charges.value(name)));
        if (!near(textToNumber(r.value(15)), points.value(name)))
            problems << QStringLiteral("member %1: points %2, expected %3")
                            .arg(name, r.value(15), numberToText(points.value(name)));
        const bool borrowing = r.value(0) == memberBorrowing();
        if (borrowing != (openNow.value(name) > 0))
            problems << QStringLiteral("member %1: state %2 with %3 rentals open")
                            .arg(name, r.value(0))
                            .arg(openNow.value(name));
    }

    // Stocks: the start less the open rentals and the copies sold.
    QHash<QString, double> sold, openByBook;
    for (const QStringList& r : sells)
        sold[r.value(1)] += textToNumber(r.value(2));
    for (const QStringList& r : borrow) {
        if (r.value(14) == rentalOpen())
            openByBook[r.value(0)] += 1;
    }
    const Records& books = now[QStringLiteral("book")];
    for (int i = 0; i < books.size(); ++i) {
        const QString name = books[i].value(1);
        const double expected =
            textToNumber(kBooks.value(i).stock) - openByBook.value(name) - sold.value(name);
        if (!near(textToNumber(books[i].value(3)), expected))
            problems << QStringLiteral("book %1: stock %2, expected %3")
                            .arg(name, books[i].value(3), numberToText(expected));
    }
    const Records& goods = now[QStringLiteral("fwjg")];
    for (int i = 0; i < goods.size(); ++i) {
        const QString name = goods[i].value(1);
        const double expected = textToNumber(kGoods.value(i).value(3)) - sold.value(name);
        if (!near(textToNumber(goods[i].value(3)), expected))
            problems << QStringLiteral("goods %1: stock %2, expected %3")
                            .arg(name, goods[i].value(3), numberToText(expected));
    }
    return problems;
}

int counterSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("TARNWICK_COUNTERS_SECONDS", &ok);
    return ok && s > 0 ? s : 15;
}

} // namespace

class CountersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fourCountersOnOneShopKeepEverySum()
    {
        TW_REQUIRE_TEST_SERVER();
        test::TestDatabase db;
        QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString error = makeShop(db.conninfo(), dir.filePath(QStringLiteral("setup")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        {
            Connection c(db.conninfo());
            QString sqlError;
            c.rows(kAuditSetup, &sqlError);
            QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
        }
        const Shop start = readShop(db.conninfo(), dir.filePath(QStringLiteral("setup")));

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo().noquote() << QStringLiteral("counters seed %1").arg(seed);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QProcess>> counters;
        for (int i = 0; i < kCounters; ++i) {
            const QString own = dir.filePath(QStringLiteral("counter%1").arg(i + 1));
            QVERIFY(QDir().mkpath(own));
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            p->start(QCoreApplication::applicationFilePath(),
                     {kCounterFlag, own, db.conninfo(), QDir(own).filePath(QStringLiteral("actions.log")),
                      QString::number(counterSeconds()), QString::number(seed + quint32(i))});
            QVERIFY2(p->waitForStarted(10000), qPrintable(p->errorString()));
            counters.push_back(std::move(p));
        }
        bool allEnded = true;
        for (auto& p : counters) {
            if (!p->waitForFinished((counterSeconds() + 60) * 1000)) {
                p->kill();
                p->waitForFinished(10000);
                allEnded = false;
            }
        }
        const qint64 workedMs = clock.elapsed();
        QVERIFY2(allEnded, "a counter did not end within its time and a minute");
        for (int i = 0; i < kCounters; ++i) {
            QCOMPARE(counters[size_t(i)]->exitStatus(), QProcess::NormalExit);
            QCOMPARE(counters[size_t(i)]->exitCode(), 0);
        }

        Reports reports;
        for (int i = 0; i < kCounters; ++i) {
            const QString name = QStringLiteral("counter%1").arg(i + 1);
            readReports(dir.filePath(name + QStringLiteral("/actions.log")), name, &reports);
        }
        QVERIFY2(reports.errors.isEmpty(), qPrintable(reports.errors.mid(0, 20).join(QLatin1Char('\n'))));

        const Shop now = readShop(db.conninfo(), dir.filePath(QStringLiteral("setup")));
        const QStringList problems = tableProblems(start, now, reports);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 30).join(QLatin1Char('\n'))));

        QList<QStringList> audit;
        {
            Connection c(db.conninfo());
            QString sqlError;
            audit = c.rows(
                "SELECT seq, tx, tab, op, coalesce(member,''), coalesce(item,''), coalesce(old_state,''), "
                "coalesce(new_state,''), coalesce(price,''), coalesce(old_stock,''), "
                "coalesce(new_stock,'') FROM tw_audit ORDER BY seq",
                &sqlError);
            QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
        }
        QString auditSummary;
        QHash<QString, int> reportedCount;
        for (auto it = reports.byKind.cbegin(); it != reports.byKind.cend(); ++it)
            reportedCount.insert(it.key(), int(it.value().size()));
        const QStringList auditFound = auditProblems(audit, reportedCount, &auditSummary);
        QVERIFY2(auditFound.isEmpty(), qPrintable(auditFound.mid(0, 30).join(QLatin1Char('\n'))));

        QStringList perKind;
        for (const char* kind : {"T", "R", "X", "P", "C", "G", "S"})
            perKind << QStringLiteral("%1=%2")
                           .arg(QLatin1String(kind))
                           .arg(reports.byKind.value(QLatin1String(kind)).size());
        int limitRefusals = 0, stockRefusals = 0;
        for (const QStringList& x : reports.byKind.value(QStringLiteral("X"))) {
            if (x.value(2).contains(QStringLiteral("库存")))
                ++stockRefusals;
            else
                ++limitRefusals;
        }
        qInfo().noquote() << QStringLiteral(
                                 "counters: %1 ms; top-ups, rentals, refused in the transaction, refused "
                                 "by the window, returns, returns already made, purchases: %2; "
                                 "refused in the transaction for the card %3, for the stock %4")
                                 .arg(workedMs)
                                 .arg(perKind.join(QLatin1Char(' ')))
                                 .arg(limitRefusals)
                                 .arg(stockRefusals);
        qInfo().noquote() << auditSummary;

        // Every counter got work done, and each kind of action ran.
        for (int i = 0; i < kCounters; ++i) {
            const QString name = QStringLiteral("counter%1").arg(i + 1);
            QVERIFY2(reports.perCounter.value(name) > 0,
                     qPrintable(name + QStringLiteral(" got nothing done")));
        }
        for (const char* kind : {"T", "R", "C", "S"})
            QVERIFY2(!reports.byKind.value(QLatin1String(kind)).isEmpty(),
                     qPrintable(QStringLiteral("no action of kind %1 was done").arg(QLatin1String(kind))));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 7 && args.at(1) == kCounterFlag) {
        try {
            return Counter(args.at(2), args.at(3), args.at(4), args.at(5).toInt(), args.at(6).toUInt()).run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "counter failed: %s\n", e.what());
            return 2;
        }
    }
    CountersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_counters.moc"
