// Receipts and the cash drawer on an ESC/POS printer: a fake printer listens on 127.0.0.1 and keeps
// what each connection sent; the real windows are driven as at the counter.

#include "config/ReceiptSettings.h"
#include "desk/DeskFixture.h"
#include "main/MainWindow.h"
#include "operators/core/AuditLog.h"
#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/ReceiptDevice.h"
#include "platform/ReceiptPrinter.h"
#include "platform/WindowRegistry.h"
#include "platform/core/EscPos.h"
#include "sales/SalesFixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QToolBar>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace tw;
using namespace tw::test;

namespace {

QByteArray b(std::initializer_list<int> codes)
{
    QByteArray out;
    for (int c : codes)
        out.append(char(c));
    return out;
}
const QByteArray kKick = b({0x1B, 'p', 0, 25, 250});
const QByteArray kCut = b({0x1D, 'V', 66, 0});
const QByteArray kStatus = b({0x10, 0x04, 4});

// A receipt printer on a TCP port of its own thread: it answers each paper query with `status`
// (paper there unless told otherwise) and keeps each connection's bytes. Told to be deaf, it
// accepts connections but never reads from them, as a printer that takes the bytes into its
// buffer and never prints.
class FakePrinter
{
public:
    static constexpr char kPaperThere = 0x12;
    static constexpr char kPaperOut = 0x72;
    explicit FakePrinter(char status = kPaperThere) : m_status(status)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            qFatal("no port for the fake printer");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakePrinter()
    {
        m_stop = true;
        m_thread.join();
        for (int peer : m_held)
            ::close(peer);
        ::close(m_listener);
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    QList<QByteArray> jobs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_jobs;
    }
    int connections() const { return m_connections; }
    void setDeaf(bool deaf) { m_deaf = deaf; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd wait = {m_listener, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            const int peer = ::accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                continue;
            ++m_connections;
            if (m_deaf) {
                m_held.append(peer);
                continue;
            }
            QByteArray got;
            char buffer[4096];
            for (;;) {
                pollfd in = {peer, POLLIN, 0};
                if (::poll(&in, 1, 3000) <= 0)
                    break;
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                const bool query = QByteArray(buffer, int(n)).contains(kStatus);
                got.append(buffer, int(n));
                if (query && m_status != 0)
                    (void)!::write(peer, &m_status, 1);
            }
            ::close(peer);
            QMutexLocker lock(&m_mutex);
            // A probe that asked for the paper and nothing more is no job.
            if (got != kStatus || m_status == kPaperOut)
                m_jobs.append(got);
        }
    }

    char m_status;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_deaf{false};
    std::atomic<int> m_connections{0};
    QList<int> m_held;
    std::thread m_thread;
    mutable QMutex m_mutex;
    QList<QByteArray> m_jobs;
};

// A receipt printer at the far end of a pseudo-terminal: its near end is a character device (for
// "/dev/...") and a serial line (for "serial:/dev/..."). A thread keeps every byte that arrives and,
// unless told to be mute, answers each paper query with paper there.
class PtyPrinter
{
public:
    explicit PtyPrinter(bool answers = true) : m_answers(answers)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal for the printer");
        m_path = QString::fromLocal8Bit(::ptsname(m_master));
        // Raw, as a printer's cable: otherwise the terminal turns each "\n" written into "\r\n".
        // The near end stays open here, so that the line keeps these settings between sends.
        m_near = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        termios raw = {};
        if (m_near < 0 || ::tcgetattr(m_near, &raw) != 0)
            qFatal("the pseudo-terminal does not open");
        ::cfmakeraw(&raw);
        ::tcsetattr(m_near, TCSANOW, &raw);
        m_thread = std::thread([this] { serve(); });
    }
    ~PtyPrinter()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_near);
        ::close(m_master);
    }
    QString path() const { return m_path; }
    QByteArray received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

private:
    void serve()
    {
        qsizetype answered = 0;
        while (!m_stop) {
            pollfd in = {m_master, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            QMutexLocker lock(&m_mutex);
            m_received.append(buffer, n);
            for (const qsizetype queries = m_received.count(kStatus); m_answers && answered < queries;
                 ++answered)
                (void)!::write(m_master, &FakePrinter::kPaperThere, 1);
        }
    }

    bool m_answers;
    int m_master = -1;
    int m_near = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QByteArray m_received;
};

// A port nobody listens on: the connection is refused at once.
QString closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));
}

// A host that never answers a connection: a listener that accepts nothing, its queue filled, so
// that the kernel drops every further attempt to connect, as a printer's address with nothing
// behind it on the network.
class SilentHost
{
public:
    SilentHost()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            qFatal("no port for the silent host");
        m_port = ntohs(address.sin_port);
        // Connections are queued until one is left waiting: the queue is full from then on.
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            m_fillers.append(c);
            ::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd out = {c, POLLOUT, 0};
            if (::poll(&out, 1, 200) == 0)
                return;
        }
        qFatal("the silent host's queue does not fill");
    }
    ~SilentHost()
    {
        for (int c : m_fillers)
            ::close(c);
        ::close(m_listener);
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};

// The text a job prints: the commands taken out, GB18030 decoded, one entry a line.
QStringList printedLines(QByteArray job)
{
    job.replace(kStatus, {});
    for (const QByteArray& command :
         {b({0x1B, '@'}), b({0x1C, '&'}), b({0x1B, 'E', 1}), b({0x1B, 'E', 0}), b({0x1B, 'd', 3}), kCut})
        job.replace(command, {});
    QStringDecoder decode("GB18030");
    QStringList lines = QString(decode(job)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool hasPair(const QStringList& lines, const QString& label, const QString& value)
{
    for (const QString& line : lines) {
        if (line.simplified() == label + QLatin1Char(' ') + value)
            return true;
    }
    return false;
}

Member zhang()
{
    Member m;
    m.balance = QStringLiteral("100");
    m.deposit = QStringLiteral("50");
    return m;
}
Book bookOut()
{
    Book b;
    b.barcode = QStringLiteral("9787000000002");
    b.name = QStringLiteral("水浒传");
    b.code = QStringLiteral("SHZ");
    b.salePrice = QStringLiteral("20");
    b.dailyRent = QStringLiteral("1.5");
    return b;
}
const QString kSoldBarcode = QStringLiteral("9787000000003");

} // namespace

class TestEscPosReceipts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    Shop& shop() { return *m_shop; }

    void setPrinter(const QString& printer, bool drawer, ReceiptWhen when = ReceiptWhen::Always)
    {
        ReceiptOptions options;
        options.shopName = QStringLiteral("书香书屋");
        options.when = when;
        options.method = ReceiptMethod::EscPos;
        options.printer = printer;
        options.cashDrawer = drawer;
        QString error;
        QVERIFY2(writeReceiptOptions(shop().ctx().settings(), options, &error), qPrintable(error));
    }
    QWidget* open(const QString& className)
    {
        QWidget* w = openWindow(shop().ctx(), className, false);
        if (!w)
            qFatal("%s is not registered", qPrintable(className));
        return w;
    }
    static void tick(QWidget* w)
    {
        ListModel* m = need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
        m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    }
    void perform(const QString& action, BoxWatcher& boxes)
    {
        if (action == QLatin1String("rent")) {
            QWidget* w = open(QStringLiteral("RentBooksWindow"));
            typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), zhang().id, true);
            typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), Book().barcode, true);
            tick(w);
        } else if (action == QLatin1String("return")) {
            boxes.onWindow(QStringLiteral("DamageCompensationWindow"), [](QWidget* dialog) {
                typeText(need<QLineEdit>(dialog, QStringLiteral("编辑框1")), QStringLiteral("10"), true);
            });
            QWidget* w = open(QStringLiteral("ReturnBooksWindow"));
            typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), zhang().id, true);
            need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(true);
            tick(w);
        } else if (action == QLatin1String("member sale") || action == QLatin1String("walk-in sale")) {
            boxes.onWindow(QStringLiteral("PurchaseQuantityWindow"), [](QWidget* dialog) {
                typeText(need<QComboBox>(dialog, QStringLiteral("组合框1")), QStringLiteral("3"), true);
            });
            QWidget* w = open(QStringLiteral("InStoreSalesWindow"));
            if (action == QLatin1String("member sale"))
                typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("220"), true);
            typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), kSoldBarcode, true);
            tick(w);
        } else {
            QWidget* w = open(QStringLiteral("TopUpWindow"));
            typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), zhang().id, true);
            typeText(need<QLineEdit>(w, QStringLiteral("充值金额")), QStringLiteral("50"), true);
        }
    }
    // The action's records are there, whatever became of the receipt and the drawer.
    void verifyRecorded(const QString& action)
    {
        if (action == QLatin1String("rent"))
            QCOMPARE(shop().records(QStringLiteral("borrow")).size(), 2);
        else if (action == QLatin1String("return"))
            QCOMPARE(shop().records(QStringLiteral("borrow")).value(0).value(14), QStringLiteral("已还"));
        else if (action.endsWith(QLatin1String("sale")))
            QCOMPARE(shop().records(QStringLiteral("sell")).size(), 1);
        else
            QCOMPARE(shop().records(QStringLiteral("kalirun")).size(), 1);
    }

private Q_SLOTS:
    void init()
    {
        ReceiptDevice::setTimeouts({});
        forgetLastReceipt();
        forgetPrinterTrouble();
        m_shop = std::make_unique<Shop>();
        registerMainWindows(shop().registry());
        registerDeskWindows(shop().registry());
        registerSalesWindows(shop().registry());
        registerMemberWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
        setAlarms(shop(), QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("2"));
        shop().append(QStringLiteral("people"), zhang().record());
        shop().append(QStringLiteral("people"), memberRecord(QStringLiteral("李四"), QStringLiteral("220"),
                                                             QStringLiteral("200"), QStringLiteral("0.8")));
        shop().append(QStringLiteral("book"), Book().record());
        shop().append(QStringLiteral("book"), bookOut().record());
        shop().append(QStringLiteral("book"),
                      bookRecord(kSoldBarcode, QStringLiteral("西游记"), QStringLiteral("XYJ"),
                                 QStringLiteral("10"), QStringLiteral("25")));
        shop().append(QStringLiteral("borrow"), openRental(zhang(), bookOut(), QDate(2014, 10, 6)));
    }
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
        forgetPrinterTrouble();
    }

    // The receipt's lines reach the printer in GB18030 with a cut; the drawer opens on cash only.
    void receiptAndDrawer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("drawer");
        QTest::newRow("rent") << "rent"
                              << "租借小票"
                              << "卡内余额:"
                              << "￥100" << false;
        QTest::newRow("return") << "return"
                                << "还书小票"
                                << "总计扣款:"
                                << "￥14.5" << false;
        QTest::newRow("walk-in sale") << "walk-in sale"
                                      << "消费小票"
                                      << "实收金额:"
                                      << "￥75" << true;
        QTest::newRow("card sale") << "member sale"
                                   << "消费小票"
                                   << "卡内余额:"
                                   << "￥140" << false;
        QTest::newRow("top-up") << "top-up"
                                << "充值小票"
                                << "充值金额:"
                                << "￥50" << true;
    }
    void receiptAndDrawer()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(bool, drawer);
        FakePrinter printer;
        setPrinter(printer.address(), true);
        BoxWatcher boxes;
        boxes.queueAnswers(QList<QMessageBox::StandardButton>(4, QMessageBox::Yes));
        perform(action, boxes);
        verifyRecorded(action);
        QTRY_COMPARE(printer.jobs().size(), drawer ? 2 : 1);
        for (const SeenBox& box : boxes.boxes)
            QVERIFY2(box.icon != QMessageBox::Critical, qPrintable(box.text));
        const QList<QByteArray> jobs = printer.jobs();
        // The drawer first, and alone: it opens whatever the paper; the printer's answer after it
        // confirms it.
        if (drawer)
            QCOMPARE(jobs.first(), kKick + kStatus);
        const QByteArray receipt = jobs.last();
        QVERIFY(receipt.startsWith(kStatus + b({0x1B, '@', 0x1C, '&'})));
        QVERIFY(receipt.endsWith(kCut + kStatus));
        QVERIFY(!receipt.contains(kKick));
        const QStringList lines = printedLines(receipt);
        QCOMPARE(lines.value(0).trimmed(), QStringLiteral("书香书屋"));
        QCOMPARE(lines.value(1).trimmed(), title);
        QVERIFY2(hasPair(lines, QStringLiteral("时间:"), QStringLiteral("2014-10-09 10:00")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY2(hasPair(lines, label, value), qPrintable(lines.join(QLatin1Char('\n'))));
        for (const QString& line : lines)
            QVERIFY2(receiptTextColumns(line) <= 32, qPrintable(line));
    }

    // With the member's barcode asked for, a member's receipt ends with the ID number the card was
    // found by, as CODE128; a walk-in's has none.
    void memberIdBarcode_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("memberId");
        QTest::newRow("rent") << "rent" << zhang().id;
        QTest::newRow("return") << "return" << zhang().id;
        QTest::newRow("top-up") << "top-up" << zhang().id;
        QTest::newRow("card sale") << "member sale"
                                   << "220";
        QTest::newRow("walk-in sale") << "walk-in sale"
                                      << "";
    }
    void memberIdBarcode()
    {
        QFETCH(QString, action);
        QFETCH(QString, memberId);
        FakePrinter printer;
        setPrinter(printer.address(), false);
        ReceiptOptions options = readReceiptOptions(shop().ctx().settings());
        options.memberBarcode = true;
        QVERIFY(writeReceiptOptions(shop().ctx().settings(), options));
        BoxWatcher boxes;
        boxes.queueAnswers(QList<QMessageBox::StandardButton>(4, QMessageBox::Yes));
        perform(action, boxes);
        QTRY_COMPARE(printer.jobs().size(), 1);
        const QByteArray receipt = printer.jobs().last();
        const qsizetype at = receipt.indexOf(b({0x1D, 'k', 73}));
        if (memberId.isEmpty()) {
            QCOMPARE(at, -1);
            return;
        }
        QVERIFY(at > 0);
        const QByteArray payload = "{B" + memberId.toLatin1();
        QCOMPARE(int(quint8(receipt.at(at + 3))), int(payload.size()));
        QCOMPARE(receipt.mid(at + 4, payload.size()), payload);
    }

    // The drawer opens on a walk-in sale even when no receipt is printed.
    void drawerWithoutReceipt()
    {
        FakePrinter printer;
        setPrinter(printer.address(), true, ReceiptWhen::Never);
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::Yes});
        perform(QStringLiteral("walk-in sale"), boxes);
        verifyRecorded(QStringLiteral("walk-in sale"));
        QTRY_COMPARE(printer.jobs(), QList<QByteArray>{kKick + kStatus});
    }

    // A printer that refuses the connection, one that takes the bytes but never reads them (nor
    // answers), a host that never answers the connection, or a printer out of paper: the action
    // stands, its own box comes first, and one box after it tells what did not go out.
    void printerFails_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        const QString neither = QStringLiteral("小票打印机没有响应，小票和钱箱都没有打开");
        const QString noReceipt = QStringLiteral("小票打印机没有响应，小票没有打印");
        QTest::newRow("refused, walk-in sale") << "walk-in sale" << "refuses" << neither << "连接被拒绝";
        QTest::newRow("refused, rent") << "rent" << "refuses" << noReceipt << "连接被拒绝";
        QTest::newRow("refused, top-up") << "top-up" << "refuses" << neither << "连接被拒绝";
        QTest::newRow("never reads, top-up") << "top-up" << "never reads" << neither << "没有回应";
        QTest::newRow("never reads, return") << "return" << "never reads" << noReceipt << "没有回应";
        QTest::newRow("never accepts, top-up") << "top-up" << "never accepts" << neither << "连接超时";
        QTest::newRow("never accepts, rent") << "rent" << "never accepts" << noReceipt << "连接超时";
        QTest::newRow("out of paper, return")
            << "return" << "out of paper" << QStringLiteral("小票打印机出错，小票没有打印") << "打印机缺纸";
    }
    void printerFails()
    {
        QFETCH(QString, action);
        QFETCH(QString, printer);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        FakePrinter paperOut(FakePrinter::kPaperOut);
        FakePrinter deaf;
        deaf.setDeaf(true);
        SilentHost silent;
        const QString address = printer == QLatin1String("refuses")         ? closedPort()
                                : printer == QLatin1String("never reads")   ? deaf.address()
                                : printer == QLatin1String("never accepts") ? silent.address()
                                                                            : paperOut.address();
        setPrinter(address, true);
        MainWindow main(shop().ctx());
        main.show();
        auto* line = need<QLabel>(&main, QStringLiteral("打印机状态"));
        QVERIFY(line->isHidden());

        BoxWatcher boxes;
        boxes.queueAnswers(QList<QMessageBox::StandardButton>(4, QMessageBox::Yes));
        QElapsedTimer clock;
        clock.start();
        perform(action, boxes);
        QTRY_VERIFY(!boxes.boxes.isEmpty() && boxes.boxes.last().icon == QMessageBox::Critical);
        qInfo("%s: the action and its boxes took %lld ms", qPrintable(printer), clock.elapsed());
        QTest::qWait(300); // no second box follows
        QStringList errors;
        for (const SeenBox& box : boxes.boxes) {
            if (box.icon == QMessageBox::Critical)
                errors << box.text;
        }
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(error + QLatin1Char('\n')), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
        // The action's own box came first.
        if (action != QLatin1String("rent") && action != QLatin1String("return"))
            QVERIFY2(boxes.boxes.size() >= 2 && boxes.boxes.first().icon != QMessageBox::Critical,
                     qPrintable(boxes.texts().join(QLatin1Char('|'))));
        verifyRecorded(action);
        QVERIFY(line->isVisible());
        QVERIFY2(line->text().contains(reason), qPrintable(line->text()));
        if (printer == QLatin1String("out of paper")) // asked for paper, and sent nothing after the answer
            QTRY_COMPARE(paperOut.jobs(), QList<QByteArray>{kStatus});
    }

    // After a failure the counter does not wait for the printer again: the next action sends
    // nothing and tells the same trouble at once, until a probe in the background finds the printer
    // answering; then the next receipt prints and the red line goes.
    void printerDownIsNotWaitedForUntilItAnswers()
    {
        ReceiptDevice::Timeouts waits;
        waits.probeMs = 3600 * 1000; // no probe until the printer is back
        ReceiptDevice::setTimeouts(waits);
        FakePrinter printer;
        printer.setDeaf(true);
        setPrinter(printer.address(), true);
        MainWindow main(shop().ctx());
        main.show();
        auto* line = need<QLabel>(&main, QStringLiteral("打印机状态"));
        const QString neither = QStringLiteral("小票打印机没有响应，小票和钱箱都没有打开");

        BoxWatcher boxes;
        boxes.queueAnswers(QList<QMessageBox::StandardButton>(8, QMessageBox::Yes));
        perform(QStringLiteral("top-up"), boxes);
        QTRY_VERIFY(boxes.lastText().startsWith(neither));
        QCOMPARE(printer.connections(), 1); // the drawer's; the receipt was not waited for
        QVERIFY(line->isVisible());

        closeAllWindows();
        boxes.clear();
        QElapsedTimer clock;
        clock.start();
        perform(QStringLiteral("top-up"), boxes);
        QTRY_VERIFY(boxes.lastText().startsWith(neither));
        qInfo("the second top-up with the printer down took %lld ms", clock.elapsed());
        QCOMPARE(printer.connections(), 1);
        QCOMPARE(boxes.boxes.size(), 2);

        // The printer comes back: a probe finds it, and the next action prints.
        printer.setDeaf(false);
        waits.probeMs = 100;
        ReceiptDevice::setTimeouts(waits);
        closeAllWindows();
        boxes.clear();
        perform(QStringLiteral("top-up"), boxes); // still down, but probed from now on
        QTRY_VERIFY(boxes.lastText().startsWith(neither));
        QTRY_VERIFY(printer.connections() > 1);
        QTest::qWait(300);
        closeAllWindows();
        boxes.clear();
        perform(QStringLiteral("top-up"), boxes);
        QTRY_COMPARE(printer.jobs().size(), 2); // the drawer and the receipt
        QVERIFY(printer.jobs().last().endsWith(kCut + kStatus));
        for (const SeenBox& box : boxes.boxes)
            QVERIFY2(box.icon != QMessageBox::Critical, qPrintable(box.text));
        QVERIFY(line->isHidden());
        QCOMPARE(shop().records(QStringLiteral("kalirun")).size(), 4);
    }

    // A drawer that does not open on a card issue (no receipt follows) is told after the
    // action's own box, alone.
    void drawerFailureWithoutReceipt()
    {
        setPrinter(closedPort(), true, ReceiptWhen::Never);
        BoxWatcher boxes;
        boxes.queueAnswers({QMessageBox::Yes});
        perform(QStringLiteral("walk-in sale"), boxes);
        verifyRecorded(QStringLiteral("walk-in sale"));
        QTRY_VERIFY(boxes.lastText().startsWith(QStringLiteral("小票打印机没有响应，钱箱没有打开")));
        QTest::qWait(300);
        QStringList errors;
        for (const SeenBox& box : boxes.boxes) {
            if (box.icon == QMessageBox::Critical)
                errors << box.text;
        }
        QCOMPARE(errors.size(), 1);
        QCOMPARE(boxes.boxes.at(boxes.boxes.size() - 2).icon, QMessageBox::Information); // the sale's
    }

    // "打印测试页" prints what the window shows; a malformed printer is refused naming the field.
    void testPageFromTheWindow()
    {
        FakePrinter printer;
        QWidget* w = open(QStringLiteral("ReceiptSettingsWindow"));
        typeText(need<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("书香书屋"));
        typeText(need<QComboBox>(w, QStringLiteral("组合框1")), QStringLiteral("80毫米"));
        typeText(need<QComboBox>(w, QStringLiteral("组合框3")), QStringLiteral("ESC/POS"));
        auto* address = need<QLineEdit>(w, QStringLiteral("编辑框3"));
        typeText(address, QStringLiteral("tcp://127.0.0.1:99999"));
        BoxWatcher boxes;
        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮3")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.lastText().startsWith(QStringLiteral("“打印机”填写不对")),
                 qPrintable(boxes.lastText()));
        QCOMPARE(address->selectedText(), address->text()); // put back to be typed over
        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮2")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QVERIFY(boxes.lastText().startsWith(QStringLiteral("“打印机”填写不对")));
        QCOMPARE(readReceiptOptions(shop().ctx().settings()).method, ReceiptMethod::System);

        address->clear();
        typeText(address, printer.address());
        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮3")), Qt::LeftButton);
        QTRY_COMPARE(printer.jobs().size(), 1);
        QCOMPARE(boxes.boxes.size(), 2);
        const QStringList lines = printedLines(printer.jobs().first());
        qInfo().noquote() << "test page:\n" + lines.join(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("123456789012345678901234567890123456789012345678")));
        QVERIFY(hasPair(lines, QStringLiteral("纸宽:"), QStringLiteral("80毫米")));
        QVERIFY(hasPair(lines, QStringLiteral("每行:"), QStringLiteral("48列")));
        QVERIFY(hasPair(lines, QStringLiteral("打印机:"), printer.address()));
        QVERIFY(printer.jobs().first().endsWith(kCut + kStatus));
        // Printing a test page saves nothing.
        QCOMPARE(readReceiptOptions(shop().ctx().settings()).method, ReceiptMethod::System);

        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮2")), Qt::LeftButton);
        QTRY_COMPARE(boxes.lastText(), QStringLiteral("小票设置已成功保存"));
        const ReceiptOptions saved = readReceiptOptions(shop().ctx().settings());
        QCOMPARE(saved.method, ReceiptMethod::EscPos);
        QCOMPARE(saved.printer, printer.address());
        QCOMPARE(saved.paper, ReceiptPaper::Mm80);
    }

    // A character device takes the bytes with every write checked; a plain file is no printer. Every
    // reason is told in Chinese, whatever the way to the printer.
    void printerErrorsInChinese_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("problem");
        QTest::newRow("full device") << "/dev/full" << "无法写入打印机/dev/full（设备不再接收数据）";
        QTest::newRow("no device") << "/dev/no-such-printer" << "无法写入打印机/dev/no-such-printer（文件或文件夹不存在）";
        QTest::newRow("no serial line") << "serial:/dev/no-such-tty" << "无法打开串口/dev/no-such-tty（找不到这个串口）";
        QTest::newRow("refused") << "refused" << "连接被拒绝";
    }
    void printerErrorsInChinese()
    {
        QFETCH(QString, printer);
        QFETCH(QString, problem);
        if (printer == QLatin1String("refused"))
            printer = closedPort();
        const QString said = ReceiptDevice::send(printer, kKick, true);
        QVERIFY2(said.contains(problem), qPrintable(said));
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
        QString withoutAddress = said;
        withoutAddress.remove(printer.mid(printer.indexOf(QLatin1Char('/'))));
        QVERIFY2(!english.match(withoutAddress).hasMatch(), qPrintable(said));
    }
    void characterDevice()
    {
        QCOMPARE(ReceiptDevice::send(QStringLiteral("/dev/null"), kKick, true), QString());
        QTemporaryFile plain;
        QVERIFY(plain.open());
        const QString file = ReceiptDevice::send(plain.fileName(), kKick, true);
        QVERIFY2(file.contains(QStringLiteral("不是字符设备")), qPrintable(file));
        QCOMPARE(plain.size(), 0);
    }

    // Whatever the way to the printer, the job's bytes reach it as they are, none changed, left out
    // or added but the paper queries of the lines that can answer: before (the paper asked for) and
    // after them.
    void sameBytesOnEveryLine()
    {
        QByteArray job = escPosTestPage(QStringLiteral("书香书屋"),
                                        {{QStringLiteral("纸宽:"), QStringLiteral("58毫米")}}, 32);
        for (int c = 0; c < 256; ++c)
            job.append(char(c));
        job += escPosFeedAndCut();

        FakePrinter network;
        QCOMPARE(ReceiptDevice::send(network.address(), job, true), QString());
        QTRY_COMPARE(network.jobs(), QList<QByteArray>{kStatus + job + kStatus});

        PtyPrinter device;
        QCOMPARE(ReceiptDevice::send(device.path(), job, true), QString());
        QTRY_COMPARE(device.received(), job);

        PtyPrinter serial;
        QCOMPARE(ReceiptDevice::send(QStringLiteral("serial:") + serial.path() + QStringLiteral(":19200"),
                                     job, true),
                 QString());
        QTRY_COMPARE(serial.received(), kStatus + job + kStatus);
    }

    // A serial printer that does not answer gets nothing when its paper is asked for first, and a
    // job it took without answering counts as not printed; either way the send ends in the time set.
    void serialPrinterThatDoesNotAnswer_data()
    {
        QTest::addColumn<bool>("checkPaper");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("jobSent");
        QTest::newRow("paper asked first") << true << "没有回应" << false;
        QTest::newRow("drawer, paper not asked") << false << "收下了数据但没有回应，不能确认已打印" << true;
    }
    void serialPrinterThatDoesNotAnswer()
    {
        QFETCH(bool, checkPaper);
        QFETCH(QString, problem);
        QFETCH(bool, jobSent);
        PtyPrinter mute(false);
        QElapsedTimer clock;
        clock.start();
        const ReceiptDevice::Outcome outcome =
            ReceiptDevice::sendJob(QStringLiteral("serial:") + mute.path(), kKick, checkPaper);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(outcome.problem.endsWith(problem), qPrintable(outcome.problem));
        QVERIFY(outcome.noResponse);
        QTest::qWait(100);
        QCOMPARE(mute.received(), jobSent ? kKick + kStatus : kStatus);
    }

    // A Windows printer here: refused at once with the reason, nothing written anywhere (not a file
    // by its name either), never probed as answering; the settings refuse it too, in the file and in
    // the window.
    void windowsPrinterOnlyOnWindows()
    {
        const QString printer = QStringLiteral("windows:前台 小票机");
        const QString reason =
            QStringLiteral("Windows 打印机（windows:前台 小票机）只有在 Windows 上才能使用");
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        QElapsedTimer clock;
        clock.start();
        const ReceiptDevice::Outcome outcome = ReceiptDevice::sendJob(printer, kKick, true);
        const qint64 took = clock.elapsed();
        QVERIFY(QDir::setCurrent(before));
        QVERIFY2(took < 100, qPrintable(QString::number(took)));
        QVERIFY2(outcome.problem.startsWith(QStringLiteral("打印机设置不对：") + reason),
                 qPrintable(outcome.problem));
        QVERIFY(!outcome.noResponse);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());

        QObject context;
        std::optional<bool> answers;
        ReceiptDevice::probe(printer, &context, [&answers](bool a) { answers = a; });
        QVERIFY(!answers);
        QTRY_VERIFY(answers.has_value());
        QCOMPARE(*answers, false);

        ReceiptOptions options = readReceiptOptions(shop().ctx().settings());
        options.method = ReceiptMethod::EscPos;
        options.printer = printer;
        QString error;
        QVERIFY(!writeReceiptOptions(shop().ctx().settings(), options, &error));
        QVERIFY2(error.startsWith(QStringLiteral("打印机：") + reason), qPrintable(error));
        QCOMPARE(readReceiptOptions(shop().ctx().settings()).method, ReceiptMethod::System);

        QWidget* w = open(QStringLiteral("ReceiptSettingsWindow"));
        typeText(need<QComboBox>(w, QStringLiteral("组合框3")), QStringLiteral("ESC/POS"));
        typeText(need<QLineEdit>(w, QStringLiteral("编辑框3")), printer);
        BoxWatcher boxes;
        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮2")), Qt::LeftButton);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.lastText().startsWith(QStringLiteral("“打印机”填写不对：") + reason),
                 qPrintable(boxes.lastText()));
        QCOMPARE(readReceiptOptions(shop().ctx().settings()).method, ReceiptMethod::System);
    }

    // Windows' own names for ports parse everywhere; here they are told for what they are.
    void windowsPortsHere_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("problem");
        QTest::newRow("port") << "LPT1"
                              << "无法写入打印机LPT1（这是 Windows 的端口名";
        QTest::newRow("device name") << "\\\\.\\LPT1"
                                     << "这是 Windows 的端口名";
        QTest::newRow("serial port") << "serial:COM3:9600"
                                     << "无法打开串口COM3（找不到这个串口）";
    }
    void windowsPortsHere()
    {
        QFETCH(QString, printer);
        QFETCH(QString, problem);
        const QString said = ReceiptDevice::send(printer, kKick, true);
        QVERIFY2(said.contains(problem), qPrintable(said));
    }

    // "重印上一张" prints the session's last receipt again; before any, a box says there is none.
    void reprintLastReceipt()
    {
        FakePrinter printer;
        setPrinter(printer.address(), false, ReceiptWhen::Never);
        MainWindow main(shop().ctx());
        main.show();
        QAction* reprint = need<QToolBar>(&main, QStringLiteral("工具条3"))
                               ->findChild<QAction*>(QStringLiteral("重印上一张"));
        QVERIFY(reprint);
        BoxWatcher boxes;
        reprint->trigger();
        QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("本次还没有可重印的小票")});
        boxes.clear();
        perform(QStringLiteral("top-up"), boxes);
        verifyRecorded(QStringLiteral("top-up"));
        QCOMPARE(printer.jobs().size(), 0); // 不打印
        auto* key = main.findChild<QShortcut*>(QStringLiteral("重印上一张快捷键"));
        QVERIFY(key);
        QCOMPARE(key->key(), QKeySequence(Qt::CTRL | Qt::Key_P));
        reprint->trigger();
        QTRY_COMPARE(printer.jobs().size(), 1);
        QVERIFY(hasPair(printedLines(printer.jobs().first()), QStringLiteral("充值金额:"),
                        QStringLiteral("￥50")));

        // A copy says so under its title, with the time it was printed again; otherwise it is the
        // receipt as first printed.
        setPrinter(printer.address(), false, ReceiptWhen::Always);
        closeAllWindows();
        perform(QStringLiteral("top-up"), boxes);
        QTRY_COMPARE(printer.jobs().size(), 2);
        reprint->trigger();
        QTRY_COMPARE(printer.jobs().size(), 3);
        const QByteArray first = printer.jobs().at(1);
        const QByteArray copy = printer.jobs().at(2);
        QVERIFY(first != copy);
        const QStringList original = printedLines(first);
        QStringList again = printedLines(copy);
        QVERIFY2(!original.join(QString()).contains(QStringLiteral("重印")), qPrintable(original.join('\n')));
        QCOMPARE(again.value(2).trimmed(), QStringLiteral("重印"));
        QVERIFY2(hasPair(again, QStringLiteral("重印时间:"), QStringLiteral("2014-10-09 10:00:00")),
                 qPrintable(again.join('\n')));
        again.removeAt(again.indexOf(again.value(2)));
        again.removeIf([](const QString& l) { return l.startsWith(QStringLiteral("重印时间:")); });
        QCOMPARE(again, original);
    }

    // "开钱箱": the boss's alone, written in the log.
    void drawerByHand_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("opens");
        QTest::newRow("boss") << "老板" << true;
        QTest::newRow("clerk") << "店员" << false;
    }
    void drawerByHand()
    {
        QFETCH(QString, who);
        QFETCH(bool, opens);
        FakePrinter printer;
        setPrinter(printer.address(), true, ReceiptWhen::Never);
        if (who != QStringLiteral("老板")) {
            shop().addOperator(who, QStringLiteral("pw"), {QStringLiteral("收入明细")});
            shop().loginAs(who);
        }
        MainWindow main(shop().ctx());
        main.show();
        QAction* drawer =
            need<QToolBar>(&main, QStringLiteral("工具条3"))->findChild<QAction*>(QStringLiteral("开钱箱"));
        QVERIFY(drawer);
        BoxWatcher boxes;
        drawer->trigger();
        if (opens) {
            QTRY_COMPARE(printer.jobs(), QList<QByteArray>{kKick + kStatus});
            QCOMPARE(boxes.texts(), QStringList());
            const QList<QStringList> log = shop().records(QStringLiteral("audit"));
            QCOMPARE(log.size(), 1);
            QCOMPARE(log.first().value(1), who);
            QCOMPARE(log.first().value(2), QStringLiteral("开钱箱"));
        } else {
            QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("只有老板可以打开钱箱")});
            QCOMPARE(shop().records(QStringLiteral("audit")).size(), 0);
            QTest::qWait(200);
            QCOMPARE(printer.jobs().size(), 0);
        }
    }
};

QTEST_MAIN(TestEscPosReceipts)
#include "test_escpos_receipts.moc"
