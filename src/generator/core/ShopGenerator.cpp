/*
 * Fills an empty data folder with a made-up shop: card plans, book types, shelves, goods, books,
 * members, and a history of card issues, rentals, returns and sales spread over the days before
 * now. generateShop creates the shop data and calls makeAndWrite, which runs a Generator on a
 * thread of its own. The Generator hands each table's records to a TableSink, which groups them
 * into batches for a bounded BatchQueue, while the calling thread pops the batches and appends
 * each one in a single transaction. The small tables are written first, the journal, sales and
 * rentals as their records become final, and the goods, books and members last, once their stock,
 * balances and points are known.
 */
#include "generator/core/ShopGenerator.h"

#include "catalogue/core/Catalogue.h"
#include "config/Settings.h"
#include "desk/core/DeskRules.h"
#include "members/core/MemberCards.h"
#include "operators/core/Operators.h"
#include "platform/core/Conversions.h"
#include "sales/core/Sale.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"
#include "store/TableEngine.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

namespace tw {

// "demo" takes the default ShopSize. A number from 1 to 1000000 sets rentals and sales to it, and
// members and books to a tenth of it kept within 10 to 100000. For example, 50 gives 10 members,
// 10 books, 50 rentals and 50 sales over 730 days. Any other text leaves *size untouched and
// returns false.
bool parseShopSize(const QString& text, ShopSize* size)
{
    if (text == QStringLiteral("demo")) {
        *size = ShopSize{};
        return true;
    }
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 1 || n > 1000000)
        return false;
    ShopSize s;
    s.demo = false;
    s.cardTypes = 6;
    s.members = int(std::clamp<qint64>(n / 10, 10, 100000));
    s.books = int(std::clamp<qint64>(n / 10, 10, 100000));
    s.rentals = int(n);
    s.sales = int(n);
    s.days = 730;
    *size = s;
    return true;
}

namespace {

const QStringList kSurnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                               QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄"),
                               QStringLiteral("周"), QStringLiteral("吴"), QStringLiteral("徐"), QStringLiteral("孙")};
const QStringList kGiven = {QStringLiteral("伟"), QStringLiteral("芳"), QStringLiteral("娜"), QStringLiteral("敏"),
                            QStringLiteral("静"), QStringLiteral("磊"), QStringLiteral("洋"), QStringLiteral("艳"),
                            QStringLiteral("勇"), QStringLiteral("军"), QStringLiteral("杰"), QStringLiteral("涛"),
                            QStringLiteral("明"), QStringLiteral("超"), QStringLiteral("霞"), QStringLiteral("平")};
const QStringList kTitleWords = {QStringLiteral("春"), QStringLiteral("夜"), QStringLiteral("山"), QStringLiteral("海"),
                                 QStringLiteral("风"), QStringLiteral("雪"), QStringLiteral("星"), QStringLiteral("城"),
                                 QStringLiteral("梦"), QStringLiteral("剑"), QStringLiteral("花"), QStringLiteral("月")};
// Index for index with kTitleWords: the two words picked for a book's title also give the two
// letters that start its code.
const QStringList kTitleInitials = {QStringLiteral("C"), QStringLiteral("Y"), QStringLiteral("S"), QStringLiteral("H"),
                                    QStringLiteral("F"), QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("C"),
                                    QStringLiteral("M"), QStringLiteral("J"), QStringLiteral("H"), QStringLiteral("Y")};

// A book type and its daily rent text, written to `leixing` and `zujin`.
struct BookType
{
    QString name;
    QString dailyRent;
};

struct CardType
{
    RentalPlanForm form;
};

struct Book
{
    QStringList record; // `book` fields, stock kept up to date in field 4
    // The running stock; it is copied into the record only when the books are written at the end.
    double stock = 0;
};

struct Member
{
    QStringList record; // `people` fields
    MemberCard card;
    const CardType* type = nullptr;
    // The running figures, written back into the record at the end. `open` and `openValue` are the
    // count and summed price of the member's rentals still out, checked against the card's limits.
    double balance = 0;
    double points = 0;
    // Rentable days from the issue date, growing with every renewal.
    double days = 0;
    QDate issued;
    int open = 0;
    double openValue = 0;
};

struct Rental
{
    // Indices into m_members and m_books, through which giveBack finds the member and the book.
    int member;
    int book;
    QDateTime at;
};

// The tables a shop is written into, in the order their files are opened.
enum TableId { Kaleixing, Leixing, Zujin, Hjwz, Fwjg, BookTable, People, Borrow, Kalirun, Sell, TableCount };

// Same order as TableId: makeAndWrite opens the tables in this order and finds a batch's layout by
// its TableId.
const QStringList& tableAliases()
{
    static const QStringList aliases = {
        QStringLiteral("kaleixing"), QStringLiteral("leixing"), QStringLiteral("zujin"), QStringLiteral("hjwz"),
        QStringLiteral("fwjg"),      QStringLiteral("book"),    QStringLiteral("people"), QStringLiteral("borrow"),
        QStringLiteral("kalirun"),   QStringLiteral("sell")};
    return aliases;
}

// Large batches keep the number of disk syncs small; each batch is all-or-nothing.
constexpr size_t kBatchRows = 50000;

// The texts of a batch's records, one after another in a few large blocks: the writer reads them
// in the order they lie in memory instead of chasing a separate allocation for every field.
class BatchText
{
public:
    // A text that reads the copy kept here; it is valid as long as this is.
    QString keep(const QString& text)
    {
        const qsizetype n = text.size();
        // An empty text is returned as it is, without using a block.
        if (n == 0)
            return text;
        // A new block is started when there is none, or when the text does not fit in what is left
        // of the current one; the rest of the old block stays unused. A block holds at least
        // kBlockChars characters, or more for a longer text. Earlier blocks stay allocated, so
        // texts already handed out still point at live characters. Moving the BatchText along with
        // its Batch moves only the block pointers, not the characters.
        if (m_blocks.empty() || m_used + n > m_blockSize) {
            m_blockSize = std::max(kBlockChars, n);
            m_blocks.push_back(std::make_unique<QChar[]>(size_t(m_blockSize)));
            m_used = 0;
        }
        QChar* at = m_blocks.back().get() + m_used;
        std::copy_n(text.constData(), n, at);
        m_used += n;
        // fromRawData does not copy: the returned string reads the block directly.
        return QString::fromRawData(at, n);
    }

private:
    // 2^18 = 262144 characters per block.
    static constexpr qsizetype kBlockChars = qsizetype(1) << 18;
    std::vector<std::unique_ptr<QChar[]>> m_blocks;
    qsizetype m_blockSize = 0;
    qsizetype m_used = 0;
};

struct Batch
{
    TableId table = Kaleixing;
    BatchText text; // before the rows, which read it: it goes after them
    std::vector<QStringList> rows;
    bool last = false; // the table's final batch
};

// The batches on their way from the history being made to the files, a few at a time, so that the
// history is made while the disk syncs the batch before.
class BatchQueue
{
public:
    // False when the writer gave up: the history need not go on.
    bool push(Batch&& batch)
    {
        std::unique_lock lock(m_mutex);
        // Blocks while four batches already wait, so the history runs only a few batches ahead of
        // the disk; stop() also wakes it.
        m_changed.wait(lock, [&] { return m_batches.size() < kMaxWaiting || m_stopped; });
        if (m_stopped)
            return false;
        m_batches.push_back(std::move(batch));
        // One condition variable serves both sides, so notify_all wakes a waiting popper as well
        // as a waiting pusher.
        m_changed.notify_all();
        return true;
    }
    // False once every batch has been taken and no more will come.
    bool pop(Batch* batch)
    {
        std::unique_lock lock(m_mutex);
        // Waits for a batch or for finish(); batches pushed before finish are still handed out,
        // and false comes only when the queue is empty as well.
        m_changed.wait(lock, [&] { return !m_batches.empty() || m_finished; });
        if (m_batches.empty())
            return false;
        *batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return true;
    }
    void finish()
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Drops the batches not yet written, and makes every later push fail; the TableSink turns
        // that failure into WritingStopped.
        m_batches.clear();
        m_changed.notify_all();
    }

private:
    static constexpr size_t kMaxWaiting = 4;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    bool m_finished = false;
    bool m_stopped = false;
};

// Thrown inside the history when the writer has stopped.
struct WritingStopped
{
};

// Collects each table's records into batches as the history produces them.
class TableSink
{
public:
    explicit TableSink(BatchQueue& queue) : m_queue(queue)
    {
        // Every table gets an empty batch at once, so close sends a last batch even for a table
        // that never received a record.
        for (int t = 0; t < TableCount; ++t)
            start(TableId(t));
    }

    void add(TableId table, QStringList&& record)
    {
        Batch& batch = m_batches[table];
        // Each field is replaced by a copy in the batch's own text blocks, so the batch owns all
        // the characters its rows read.
        for (QString& field : record)
            field = batch.text.keep(field);
        batch.rows.push_back(std::move(record));
        // The 50000th record of a table sends a full batch and starts a fresh one; whatever
        // remains goes out with close.
        if (batch.rows.size() == kBatchRows)
            send(table, false);
    }
    // The table is complete: its last records go out, its file is written to the end.
    void close(TableId table) { send(table, true); }

private:
    void start(TableId table)
    {
        m_batches[table] = Batch{};
        m_batches[table].table = table;
        m_batches[table].rows.reserve(kBatchRows);
    }
    void send(TableId table, bool last)
    {
        Batch batch = std::move(m_batches[table]);
        batch.last = last;
        // Only a batch that is not the last is replaced with a fresh one.
        if (!last)
            start(table);
        // A refused push means the writer has stopped. The exception unwinds the history up to
        // makeAndWrite's thread, which ends quietly.
        if (!m_queue.push(std::move(batch)))
            throw WritingStopped{};
    }

    BatchQueue& m_queue;
    Batch m_batches[TableCount];
};

// One shop's history, made in time order. The records of the journal, the sales and the rentals
// go to their tables as soon as they are final; the catalogue, the members and the goods, whose
// counts and balances change to the end, are written last.
class Generator
{
public:
    Generator(const ShopSize& size, const QDateTime& now, TableSink& sink)
        : m_size(size), m_now(now), m_rng(20141009u), m_sink(sink)
    {
    }

    void run();

private:
    // Gives 0 to n − 1, so n must be at least 1.
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }
    double chance() { return std::uniform_real_distribution<double>(0, 1)(m_rng); }
    QDateTime timeOn(const QDate& day)
    {
        // A time between 9:00 and 20:59 on the day.
        return QDateTime(day, QTime(9 + pick(12), pick(60)));
    }

    void makeCatalogue();
    void issueMember(const QDateTime& at);
    bool rent(const QDateTime& at, std::vector<std::pair<QDateTime, int>>& returns);
    bool tryRent(const QDateTime& at, std::vector<std::pair<QDateTime, int>>& returns);
    void giveBack(int rentalIndex, const QDateTime& at);
    void sell(const QDateTime& at);
    void journal(const QString& kind, const Member& m, const QString& amount, const QDate& day)
    {
        m_sink.add(Kalirun, journalRecord(kind, m.card.name, m.card.sex, amount, m.card.mobile, day));
    }
    void passFinishedRentals();
    void writeSmallTables();
    void writeFinalTables();
    void topUpIfLow(Member& m, const QDate& day);
    void renewIfEnding(Member& m, const QDate& day);

    ShopSize m_size;
    QDateTime m_now;
    std::mt19937 m_rng;

    QList<CardType> m_cardTypes;
    QList<BookType> m_bookTypes;
    QStringList m_shelves;
    QList<QStringList> m_goods;
    std::vector<Book> m_books;
    std::vector<Member> m_members;
    // The rentals not yet written, from number m_borrowBase on, and whether each still waits for
    // its return.
    std::deque<QStringList> m_borrow;
    std::deque<bool> m_borrowOut;
    // How many rentals have already gone to the sink; rental i lies at m_borrow[i − m_borrowBase].
    qsizetype m_borrowBase = 0;
    // Every rental made, indexed by the number that a pending return carries.
    std::vector<Rental> m_rentals;
    TableSink& m_sink;
};

void Generator::makeCatalogue()
{
    const QList<RentalPlanForm> plans = {
        {QStringLiteral("普通卡"), QStringLiteral("100"), QStringLiteral("20"), QStringLiteral("365"),
         QStringLiteral("5"), QStringLiteral("200"), QStringLiteral("0.95"), true},
        {QStringLiteral("金卡"), QStringLiteral("500"), QStringLiteral("50"), QStringLiteral("730"),
         QStringLiteral("10"), QStringLiteral("1000"), QStringLiteral("0.8"), true},
        {QStringLiteral("学生卡"), QStringLiteral("50"), QStringLiteral("10"), QStringLiteral("180"),
         QStringLiteral("3"), QStringLiteral("100"), QStringLiteral("1"), true},
        {QStringLiteral("包月卡"), QStringLiteral("60"), QStringLiteral("0"), QStringLiteral("30"),
         QStringLiteral("5"), QStringLiteral("300"), QStringLiteral("1"), false},
        {QStringLiteral("家庭卡"), QStringLiteral("300"), QStringLiteral("30"), QStringLiteral("365"),
         QStringLiteral("8"), QStringLiteral("500"), QStringLiteral("0.9"), true},
        {QStringLiteral("体验卡"), QStringLiteral("20"), QStringLiteral("0"), QStringLiteral("30"),
         QStringLiteral("2"), QStringLiteral("60"), QString(), true},
    };
    // Only the first cardTypes plans are used, at most all six.
    for (int i = 0; i < std::min<int>(m_size.cardTypes, int(plans.size())); ++i)
        m_cardTypes.append({plans.at(i)});

    m_bookTypes = {{QStringLiteral("小说"), QStringLiteral("1")},   {QStringLiteral("漫画"), QStringLiteral("0.5")},
                   {QStringLiteral("杂志"), QStringLiteral("0.3")}, {QStringLiteral("教辅"), QStringLiteral("1.5")},
                   {QStringLiteral("历史"), QStringLiteral("1")},   {QStringLiteral("科技"), QStringLiteral("2")}};
    for (const QString& row : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        for (int col = 1; col <= 4; ++col)
            m_shelves << row + QString::number(col);
    const QList<std::pair<QString, QString>> goods = {
        {QStringLiteral("矿泉水"), QStringLiteral("2")},  {QStringLiteral("笔记本"), QStringLiteral("5")},
        {QStringLiteral("书签"), QStringLiteral("1.5")}, {QStringLiteral("书皮"), QStringLiteral("3")},
        {QStringLiteral("中性笔"), QStringLiteral("2.5")}, {QStringLiteral("便利贴"), QStringLiteral("4")},
        {QStringLiteral("明信片"), QStringLiteral("6")}, {QStringLiteral("帆布袋"), QStringLiteral("25")}};
    // Example: the first goods item gets barcode "6900000000001". The demo keeps 50 of each, a
    // generated shop 1000000.
    for (int i = 0; i < goods.size(); ++i)
        m_goods.append({QStringLiteral("69000000%1").arg(i + 1, 5, 10, QLatin1Char('0')), goods.at(i).first,
                        goods.at(i).second, QString::number(m_size.demo ? 50 : 1000000)});

    m_books.reserve(size_t(m_size.books));
    for (int i = 0; i < m_size.books; ++i) {
        const BookType& type = m_bookTypes.at(pick(int(m_bookTypes.size())));
        const int a = pick(int(kTitleWords.size()));
        const int b = pick(int(kTitleWords.size()));
        BookForm form;
        // Example: book 0 gets "9787000000000"; books are numbered from 0 and their titles and
        // codes from 1.
        form.barcode = QStringLiteral("978%1").arg(7000000000LL + i, 10, 10, QLatin1Char('0'));
        form.name = kTitleWords.at(a) + kTitleWords.at(b) + QStringLiteral("之卷") + QString::number(i + 1);
        form.code = kTitleInitials.at(a) + kTitleInitials.at(b) + QString::number(i + 1);
        // A demo shows a few books below its stock alarm (3); the others have room for the day's
        // rentals and sales, so that renting one does not close the renting window.
        const int stock = !m_size.demo ? 1 + pick(12) : i % 10 == 3 ? 2 : 6 + pick(6);
        // Outside the demo, stock is 1 to 12. In the demo, books 3, 13, 23, … get 2 and the rest 6
        // to 11.
        form.stock = QString::number(stock);
        form.type = type.name;
        const int price = 10 + pick(60);
        // Sale price 10 to 69, bought at 60% of it; e.g. 30 is bought at 18.
        form.purchasePrice = numberToText(price * 0.6);
        form.salePrice = QString::number(price);
        form.shelf = m_shelves.at(pick(int(m_shelves.size())));
        // Every seventh book, starting with the first, carries a two-line remark.
        form.remark = i % 7 == 0 ? QStringLiteral("精装本\n附赠书签") : QString();
        form.borrowerNote = notLentText();
        form.dailyRent = type.dailyRent;
        m_books.push_back({bookRecord(form), double(stock)});
    }
}

void Generator::issueMember(const QDateTime& at)
{
    // The new member's number from 0. It gives the name suffix and ID and mobile numbers that
    // differ for each member.
    const int i = int(m_members.size());
    const CardType& type = m_cardTypes.at(pick(int(m_cardTypes.size())));
    Member m;
    // Points into m_cardTypes, which makeCatalogue fills and nothing changes afterwards.
    m.type = &type;
    m.card.name = kSurnames.at(pick(int(kSurnames.size()))) + kGiven.at(pick(int(kGiven.size()))) +
                  (m_size.demo && i < 12 ? QString() : QString::number(i + 1));
    // a demo shop reads naturally; a big one keeps names unique with a number
    if (m_size.demo) {
        // In a demo, a name that clashes with an earlier member's gets the member's number
        // appended.
        for (const Member& other : m_members)
            if (other.card.name == m.card.name)
                m.card.name += QString::number(i + 1);
    }
    m.card.sex = i % 2 ? QStringLiteral("女") : QStringLiteral("男");
    m.card.idNumber = QStringLiteral("3301%1").arg(1980000000000LL + qint64(i) * 7919, 14, 10, QLatin1Char('0'));
    // Steps with i: member 0 gets mobile "13900000000", member 1 "13900000037".
    m.card.mobile = QStringLiteral("13%1").arg(900000000LL + qint64(i) * 37, 9, 10, QLatin1Char('0'));
    m.card.cardType = type.form.name;
    m.card.balance = type.form.prepaid;
    m.card.deposit = type.form.deposit;
    m.card.rentableDays = type.form.days;
    m.card.maxBooks = type.form.maxBooks;
    m.card.maxLentValue = type.form.maxValue;
    m.card.discount = discountOrDefault(type.form.discount);
    m.card.issueDate = at.date();
    m.card.dailyRent = type.form.chargeDailyRent;
    // The balance starts at the plan's prepaid amount, which is also what the issue line of the
    // journal records.
    m.balance = textToNumber(type.form.prepaid);
    m.days = textToNumber(type.form.days);
    m.issued = at.date();
    m.record = newMemberRecord(m.card);
    journal(cardIssueKind(), m, type.form.prepaid, at.date());
    m_members.push_back(std::move(m));
}

void Generator::topUpIfLow(Member& m, const QDate& day)
{
    // Only a balance below 20 is topped up, by 50, 100, 150 or 200, with one journal line.
    if (m.balance >= 20)
        return;
    const QString amount = QString::number(50 * (1 + pick(4)));
    m.balance += textToNumber(amount);
    journal(topUpKind(), m, amount, day);
}

void Generator::renewIfEnding(Member& m, const QDate& day)
{
    // A member who comes back after the card ran out renews as often as it takes to rent again.
    for (int times = 0; times < 100 && isExpired(m.issued, numberToText(m.days), day.addDays(3)); ++times) {
        const QString added = m.type->form.days;
        const QString fee = numberToText(std::max(10.0, textToNumber(m.type->form.prepaid) / 5));
        m.days += textToNumber(added);
        m.balance -= textToNumber(fee);
        journal(renewalKind(), m, fee, day);
    }
}

bool Generator::rent(const QDateTime& at, std::vector<std::pair<QDateTime, int>>& returns)
{
    // A refused rental (card limits, no copy left) is tried again with another member and book, a
    // few times, so that a shop gets about as many rentals as were asked for.
    for (int attempt = 0; attempt < 12; ++attempt) {
        if (tryRent(at, returns))
            return true;
    }
    return false;
}

bool Generator::tryRent(const QDateTime& at, std::vector<std::pair<QDateTime, int>>& returns)
{
    if (m_members.empty() || m_books.empty())
        return false;
    const int mi = pick(int(m_members.size()));
    Member& m = m_members[size_t(mi)];
    // Refused once `open` reaches the card's most books, so exactly that many may be out.
    if (m.open >= textToNumber(m.card.maxBooks))
        return false;
    // Renewal and top-up come before the expiry check. Their journal lines stay even when this
    // attempt is refused further on.
    renewIfEnding(m, at.date());
    topUpIfLow(m, at.date());
    if (isExpired(m.issued, numberToText(m.days), at.date()))
        return false;
    const int bi = pick(int(m_books.size()));
    Book& b = m_books[size_t(bi)];
    const double price = textToNumber(b.record.at(6));
    // Refused when no copy is left or the total price would pass the card's limit; reaching the
    // limit exactly is allowed.
    if (b.stock < 1 || m.openValue + price > textToNumber(m.card.maxLentValue))
        return false;
    // The cells the renting list would show; the stock is the count before this rental takes its
    // copy.
    const QStringList cells{b.record.at(0), b.record.at(1), b.record.at(2), numberToText(b.stock),
                            QStringLiteral("￥") + b.record.at(6), b.record.at(4),
                            QStringLiteral("￥") + b.record.at(10)};
    m_borrow.push_back(rentalRecord(cells, Renter{m.card.name, m.card.cardType, m.card.idNumber}, at));
    m_borrowOut.push_back(false);
    b.stock -= 1;
    m.open += 1;
    m.openValue += price;
    const int index = int(m_rentals.size());
    m_rentals.push_back({mi, bi, at});
    // Most books come back within three weeks; a few stay out (some of them overdue by now).
    if (chance() < 0.97) {
        // 0 to 20 days later, plus 1 to 6 hours, so a return always comes after its rental. A
        // return not before now is not scheduled and the rental stays open.
        const QDateTime back = at.addDays(pick(21)).addSecs(qint64(3600) * (1 + pick(6)));
        if (back < m_now) {
            returns.emplace_back(back, index);
            // The flag holds the record back until giveBack closes the rental.
            m_borrowOut.back() = true;
        }
    }
    return true;
}

void Generator::passFinishedRentals()
{
    // Rentals go out strictly in the order made. The front one goes only once it is returned, or
    // when it has no return scheduled, so a rental waiting for its return holds back every rental
    // behind it.
    while (!m_borrow.empty() && !m_borrowOut.front()) {
        m_sink.add(Borrow, std::move(m_borrow.front()));
        m_borrow.pop_front();
        m_borrowOut.pop_front();
        ++m_borrowBase;
    }
}

void Generator::giveBack(int rentalIndex, const QDateTime& at)
{
    const Rental& r = m_rentals[size_t(rentalIndex)];
    Member& m = m_members[size_t(r.member)];
    Book& b = m_books[size_t(r.book)];
    // Its flag kept this record in m_borrow, so the index is at least m_borrowBase.
    QStringList& rec = m_borrow[size_t(rentalIndex - m_borrowBase)];
    const bool damaged = chance() < 0.03;
    QString damage;
    // The damage text returnCharge expects: "0" with daily rent, " 0" without. In 3% of returns
    // there is damage of 5 to 24 instead.
    if (m.card.dailyRent)
        damage = damaged ? QString::number(5 + pick(20)) : QStringLiteral("0");
    else
        damage = damaged ? QString::number(5 + pick(20)) : QStringLiteral(" 0");
    // List indices are one below the `borrow` field numbers: index 7 is the rental day (field 8)
    // and index 8 the daily rent (field 9).
    const ReturnCharge charge = returnCharge(m.card.dailyRent, damage, rec.at(7), rec.at(8), at.date());
    m.balance -= textToNumber(charge.charge);
    if (charge.byDailyRent)
        m.points = double(wholePart(m.points + charge.rent));
    for (const auto& [kind, amount] : charge.journal)
        journal(kind, m, amount, at.date());
    b.stock += 1;
    m.open -= 1;
    m.openValue -= textToNumber(rec.at(4));
    // Fields 12 to 15: the return time, the damage, the charge and the returned state.
    rec[11] = dayStamp(at.date()) + QStringLiteral(" ") + clockStamp(at.time());
    rec[12] = charge.damage;
    rec[13] = charge.charge;
    rec[14] = rentalReturned();
    // Clearing the flag lets passFinishedRentals write this rental, and the finished ones queued
    // behind it.
    m_borrowOut[size_t(rentalIndex - m_borrowBase)] = false;
    topUpIfLow(m, at.date());
}

void Generator::sell(const QDateTime& at)
{
    // Goods in 60% of sales, and always when there are no books. A book is sold only while a copy
    // is left.
    bool goods = chance() < 0.6 || m_books.empty();
    SaleLine line;
    if (goods) {
        const QStringList& g = m_goods.at(pick(int(m_goods.size())));
        line = {g.at(0), g.at(1), QStringLiteral("￥") + g.at(2), 1 + pick(3)};
    } else {
        Book& b = m_books[size_t(pick(int(m_books.size())))];
        if (b.stock >= 1) {
            line = {b.record.at(0), b.record.at(1), QStringLiteral("￥") + b.record.at(6), 1};
            b.stock -= 1;
        } else {
            goods = true; // no copy left: the customer takes goods instead
            const QStringList& g = m_goods.at(pick(int(m_goods.size())));
            line = {g.at(0), g.at(1), QStringLiteral("￥") + g.at(2), 1 + pick(3)};
        }
    }
    // 70% of sales go to a member when there is one. The member is topped up first, then pays the
    // sale's amount from the balance and gains its points.
    const bool member = !m_members.empty() && chance() < 0.7;
    if (!member) {
        const SaleFigures f = figureSale(line, false, QString());
        m_sink.add(Sell, sellRecord(line, f, at.date(), false, QString(), QString()));
    } else {
        Member& m = m_members[size_t(pick(int(m_members.size())))];
        topUpIfLow(m, at.date());
        const QString discount = discountOrOne(m.card.discount);
        const SaleFigures f = figureSale(line, true, discount);
        m.balance -= f.received;
        m.points += double(f.points);
        m_sink.add(Sell, sellRecord(line, f, at.date(), true, discount, m.card.name));
    }
    // Goods stock drops by the quantity here; a sold book's stock was lowered above.
    if (goods) {
        for (QStringList& g : m_goods)
            if (g.at(0) == line.barcode)
                g[3] = numberToText(textToNumber(g.at(3)) - double(line.quantity));
    }
}

void Generator::run()
{
    makeCatalogue();
    writeSmallTables();
    const QDate first = m_now.date().addDays(-m_size.days);
    // Members join over the first half of the history; rentals and sales spread over all of it.
    std::vector<std::pair<QDateTime, int>> events; // 0 issue, 1 rent, 2 sell
    events.reserve(size_t(m_size.members) + size_t(m_size.rentals) + size_t(m_size.sales));
    // With 730 days: members join on days 0 to 364 after `first`, rentals fall on days 182 to 728,
    // and sales on days 0 to 730, the last being today.
    for (int i = 0; i < m_size.members; ++i)
        events.emplace_back(timeOn(first.addDays(pick(std::max(1, m_size.days / 2)))), 0);
    for (int i = 0; i < m_size.rentals; ++i)
        events.emplace_back(timeOn(first.addDays(m_size.days / 4 + pick(std::max(1, m_size.days * 3 / 4)))), 1);
    for (int i = 0; i < m_size.sales; ++i) {
        // a demo shows a day of sales: a third of them today
        const int offset = m_size.demo && i % 3 == 0 ? m_size.days : pick(m_size.days + 1);
        events.emplace_back(timeOn(first.addDays(offset)), 2);
    }
    // Stable, so events at the same minute keep the order they were added in: issues, then
    // rentals, then sales.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_rentals.reserve(size_t(m_size.rentals));

    using Return = std::pair<QDateTime, int>;
    // A min-heap on (time, rental number): the earliest return comes out first.
    std::priority_queue<Return, std::vector<Return>, std::greater<Return>> pending;
    std::vector<Return> newReturns;
    for (const auto& [at, kind] : events) {
        // Event times later today than now are dropped.
        if (at > m_now)
            continue;
        // Returns due by this event are applied first, in time order, so stock and balances are
        // those at the event's time.
        while (!pending.empty() && pending.top().first <= at) {
            giveBack(pending.top().second, pending.top().first);
            pending.pop();
        }
        newReturns.clear();
        if (kind == 0)
            issueMember(at);
        else if (kind == 1)
            rent(at, newReturns);
        else
            sell(at);
        // New returns join the heap after their rental; each falls at least an hour later.
        for (const Return& r : newReturns)
            pending.push(r);
        passFinishedRentals();
    }
    // Frees the event list's memory before the final tables.
    events = {};
    // The returns left are all before now, since only those were scheduled.
    while (!pending.empty()) {
        giveBack(pending.top().second, pending.top().first);
        pending.pop();
    }
    passFinishedRentals();
    // The journal, sales and rentals are complete only after the last return.
    m_sink.close(Borrow);
    m_sink.close(Kalirun);
    m_sink.close(Sell);
    writeFinalTables();
}

void Generator::writeSmallTables()
{
    // Known before the history starts, so these tables are written and closed first.
    for (const CardType& t : std::as_const(m_cardTypes))
        m_sink.add(Kaleixing, rentalPlanRecord(t.form));
    m_sink.close(Kaleixing);
    for (const BookType& t : std::as_const(m_bookTypes))
        m_sink.add(Leixing, {t.name});
    m_sink.close(Leixing);
    for (const BookType& t : std::as_const(m_bookTypes))
        m_sink.add(Zujin, {t.name, t.dailyRent, QString()});
    m_sink.close(Zujin);
    for (const QString& s : std::as_const(m_shelves))
        m_sink.add(Hjwz, {s});
    m_sink.close(Hjwz);
}

void Generator::writeFinalTables()
{
    for (QStringList& g : m_goods)
        m_sink.add(Fwjg, std::move(g));
    m_sink.close(Fwjg);
    for (Book& b : m_books) {
        // The stock goes into index 3. Records are moved out, so the books can be written only
        // once.
        b.record[3] = numberToText(b.stock);
        m_sink.add(BookTable, std::move(b.record));
    }
    m_sink.close(BookTable);
    for (Member& m : m_members) {
        // Padded to 16 fields. Then index 0 takes the borrowing state, 6 the balance, 8 the
        // rentable days, and 15 the points, left empty when there are none.
        while (m.record.size() < 16)
            m.record << QString();
        m.record[0] = m.open > 0 ? memberBorrowing() : memberNotBorrowing();
        m.record[6] = numberToText(m.balance);
        m.record[8] = numberToText(m.days);
        m.record[15] = m.points > 0 ? numberToText(m.points) : QString();
        m_sink.add(People, std::move(m.record));
    }
    m_sink.close(People);
}

// Makes the history on a thread of its own and writes its batches here as they come, each in one
// transaction. Returns an error text, empty on success.
QString makeAndWrite(const QString& dir, const ShopSize& size, const QDateTime& now,
                     const std::function<void(const QString&)>& progress)
{
    BatchQueue queue;
    std::exception_ptr failure;
    std::thread maker([&] {
        // WritingStopped means the writer gave up and there is nothing to report. Any other
        // failure is kept and rethrown here after the join.
        try {
            TableSink sink(queue);
            Generator(size, now, sink).run();
        } catch (const WritingStopped&) {
        } catch (...) {
            failure = std::current_exception();
        }
        // Always reached, so the writer's pop cannot wait forever.
        queue.finish();
    });
    QString error;
    try {
        const std::unique_ptr<TableEngine> engine = makeSqliteEngine(dir);
        std::vector<const TableLayout*> layouts;
        // Every table is opened in TableId order before any batch arrives, so each file exists
        // even when no rows come for it.
        for (const QString& alias : tableAliases()) {
            const TableLayout* layout = findTable(alias);
            engine->open(*layout); // creates the file and its indexes
            layouts.push_back(layout);
        }
        qint64 written[TableCount] = {};
        Batch batch;
        while (queue.pop(&batch)) {
            const TableLayout& layout = *layouts[size_t(batch.table)];
            // An empty last batch opens no transaction but still reports its count.
            if (!batch.rows.empty()) {
                engine->begin();
                try {
                    engine->appendMany(layout, batch.rows);
                    engine->commit();
                } catch (...) {
                    engine->rollback();
                    throw;
                }
                written[batch.table] += qint64(batch.rows.size());
            }
            const qint64 n = written[batch.table];
            const bool last = batch.last;
            // Frees the written rows, then their text blocks, before waiting for the next batch.
            batch = Batch{};
            // Reports the table's file name and the rows written so far, as "n/n" once the table
            // is complete.
            if (progress)
                progress(last ? QStringLiteral("%1: %2/%2").arg(layout.fileName()).arg(n)
                              : QStringLiteral("%1: %2").arg(layout.fileName()).arg(n));
        }
        if (!engine->closeAll())
            error = QStringLiteral("无法关闭数据表");
    } catch (const StoreError& e) {
        // The store's message becomes the result. The stop below wakes a maker blocked in push,
        // which then ends through WritingStopped.
        error = e.userMessage();
    } catch (...) {
        // Stops and joins the maker before letting the failure leave, so the thread is never left
        // running.
        queue.stop();
        maker.join();
        throw;
    }
    queue.stop();
    maker.join();
    // A failure on the maker's thread is rethrown even when the writing went well.
    if (failure)
        std::rethrow_exception(failure);
    return error;
}

} // namespace

QString generateShop(const QString& dataDir, const QString& bossPassword, const ShopSize& size, const QDateTime& now,
                     const std::function<void(const QString&)>& progress)
{
    // A folder that already holds tables is left untouched, and the message names it.
    if (holdsShopData(dataDir))
        return QStringLiteral("数据文件夹中已有数据表，没有生成任何数据：%1").arg(dataDir);
    // The shop data is created with the boss password before any table is written.
    QString error = createShopData(dataDir, bossPassword);
    if (!error.isEmpty())
        return error;
    if (progress)
        progress(QStringLiteral("生成中…"));
    QString written = makeAndWrite(dataDir, size, now, progress);
    if (!written.isEmpty())
        return written;
    // The starting alarms go to set.ini in the data folder, only after every table was written.
    Settings settings(QDir(dataDir).filePath(QStringLiteral("set.ini")));
    QString settingsError;
    if (!settings.writeStartingAlarms(&settingsError))
        return QStringLiteral("无法写入 set.ini：") + settingsError;
    return {};
}

} // namespace tw
