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
#include "sales/SalesFixture.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QShortcut>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QTest>
#include <QToolBar>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

// A receipt printer on a TCP port of its own thread: it answers the paper query with `status`
// (nothing when 0) and keeps each connection's bytes.
class FakePrinter
{
public:
    explicit FakePrinter(char status = 0) : m_status(status)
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
        ::close(m_listener);
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }
    QList<QByteArray> jobs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_jobs;
    }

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
            m_jobs.append(got);
        }
    }

    char m_status;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QList<QByteArray> m_jobs;
};

// A port nobody listens on.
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
        ReceiptDevice::setTimeouts({1500, 2000, 300});
        forgetLastReceipt();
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
        ReceiptDevice::setTimeouts({});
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
        if (drawer)
            QCOMPARE(jobs.first(), kKick); // first, and alone: the drawer opens whatever the paper
        const QByteArray receipt = jobs.last();
        QVERIFY(receipt.startsWith(kStatus + b({0x1B, '@', 0x1C, '&'})));
        QVERIFY(receipt.endsWith(kCut));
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
        QTRY_COMPARE(printer.jobs(), QList<QByteArray>{kKick});
    }

    // A printer nobody answers at, or one out of paper: the action stands, the box says why.
    void printerFails_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("refused, walk-in sale") << "walk-in sale" << true
                                               << QStringList{QStringLiteral("钱箱打开失败：无法连接打印机"),
                                                              QStringLiteral("小票打印失败：无法连接打印机")};
        QTest::newRow("refused, rent")
            << "rent" << true << QStringList{QStringLiteral("小票打印失败：无法连接打印机")};
        QTest::newRow("refused, top-up") << "top-up" << true
                                         << QStringList{QStringLiteral("钱箱打开失败：无法连接打印机"),
                                                        QStringLiteral("小票打印失败：无法连接打印机")};
        QTest::newRow("out of paper, return")
            << "return" << false << QStringList{QStringLiteral("小票打印失败：打印机缺纸")};
    }
    void printerFails()
    {
        QFETCH(QString, action);
        QFETCH(bool, refused);
        QFETCH(QStringList, errors);
        FakePrinter printer(char(0x72));
        setPrinter(refused ? closedPort() : printer.address(), true);
        BoxWatcher boxes;
        boxes.queueAnswers(QList<QMessageBox::StandardButton>(4, QMessageBox::Yes));
        perform(action, boxes);
        QStringList seen;
        QTRY_VERIFY(!boxes.boxes.isEmpty() && boxes.boxes.last().icon == QMessageBox::Critical);
        for (const SeenBox& box : boxes.boxes) {
            if (box.icon == QMessageBox::Critical)
                seen << box.text;
        }
        QCOMPARE(seen.size(), errors.size());
        for (qsizetype i = 0; i < errors.size(); ++i)
            QVERIFY2(seen.at(i).startsWith(errors.at(i)), qPrintable(seen.at(i)));
        verifyRecorded(action);
        if (!refused) // asked for paper, and sent nothing after the answer
            QTRY_COMPARE(printer.jobs(), QList<QByteArray>{kStatus});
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
        QVERIFY(printer.jobs().first().endsWith(kCut));
        // Printing a test page saves nothing.
        QCOMPARE(readReceiptOptions(shop().ctx().settings()).method, ReceiptMethod::System);

        QTest::mouseClick(need<QPushButton>(w, QStringLiteral("按钮2")), Qt::LeftButton);
        QTRY_COMPARE(boxes.lastText(), QStringLiteral("小票设置已成功保存"));
        const ReceiptOptions saved = readReceiptOptions(shop().ctx().settings());
        QCOMPARE(saved.method, ReceiptMethod::EscPos);
        QCOMPARE(saved.printer, printer.address());
        QCOMPARE(saved.paper, ReceiptPaper::Mm80);
    }

    // A character device takes the bytes with every write checked; a plain file is no printer.
    void characterDevice()
    {
        QCOMPARE(ReceiptDevice::send(QStringLiteral("/dev/null"), kKick, true), QString());
        const QString full = ReceiptDevice::send(QStringLiteral("/dev/full"), kKick, true);
        QVERIFY2(full.startsWith(QStringLiteral("无法写入打印机/dev/full")), qPrintable(full));
        QTemporaryFile plain;
        QVERIFY(plain.open());
        const QString file = ReceiptDevice::send(plain.fileName(), kKick, true);
        QVERIFY2(file.contains(QStringLiteral("不是字符设备")), qPrintable(file));
        QCOMPARE(plain.size(), 0);
        const QString missing = ReceiptDevice::send(QStringLiteral("/dev/no-such-printer"), kKick, true);
        QVERIFY2(missing.startsWith(QStringLiteral("无法写入打印机")), qPrintable(missing));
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
            QTRY_COMPARE(printer.jobs(), QList<QByteArray>{kKick});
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
