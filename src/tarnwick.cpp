#include "catalogue/BookLabelPrinting.h"
#include "config/Settings.h"
#include "generator/core/ShopGenerator.h"
#include "main/MainWindow.h"
#include "main/core/CommandLine.h"
#include "store/DataFolderLock.h"
#include "maintenance/AutoBackupWindow.h"
#include "maintenance/core/AutoBackup.h"
#include "maintenance/core/MissingTables.h"
#include "maintenance/core/ShopTransfer.h"
#include "maintenance/core/TableRestore.h"
#include "members/MemberCardPrinting.h"
#include "operators/core/Operators.h"
#include "platform/Headless.h"
#include "platform/MessageBox.h"
#include "platform/TextBoxLimits.h"
#include "platform/Translations.h"
#include "platform/WindowRegistry.h"
#include "reservations/OverdueOutput.h"
#include "sales/DayReportPrinter.h"
#include "shifts/ShiftWindows.h"
#include "stock/StockWindows.h"
#include "stock/core/StockCommands.h"
#include "store/PgEngine.h"
#include "store/ShopData.h"
#include "store/SystemFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// A handler that forgot to catch a store error must not take the program down with it.
class Application : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const tw::StoreError& e) {
            tw::MessageBox::error(nullptr, e.userMessage());
        } catch (const std::exception& e) {
            tw::MessageBox::error(nullptr, QString::fromLocal8Bit(e.what()));
        }
        return false;
    }
};

QString defaultDataDir()
{
    return tw::systemDataFolder();
}

// The delivered data of a new shop: the tables, the boss, and set.ini with the starting
// alarm thresholds.
QString createShop(const QString& dataDir, const QString& bossPassword)
{
    QString error = tw::createShopData(dataDir, bossPassword);
    if (!error.isEmpty())
        return error;
    tw::Settings settings(QDir(dataDir).filePath(QStringLiteral("set.ini")));
    if (!QFileInfo::exists(settings.filePath()) && !settings.writeStartingAlarms(&error))
        return QStringLiteral("无法写入 set.ini：") + error;
    return {};
}

QString readPasswordLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A pipe from cmd.exe carries the console's code page (GBK on a Chinese Windows), one from a
    // Debian shell UTF-8.
    const QByteArray bytes = QByteArray::fromStdString(line);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLocal8Bit(bytes) : text;
}

// First start on an empty folder: the boss's initial password, typed twice.
bool askInitialPassword(const QString& dataDir)
{
    for (;;) {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("InitialPasswordWindow"));
        dialog.setWindowTitle(QStringLiteral("设置老板密码"));
        auto* form = new QFormLayout(&dialog);
        form->addRow(new QLabel(QStringLiteral("第一次使用，请设置老板的登陆密码。")));
        auto* first = new QLineEdit(&dialog);
        first->setObjectName(QStringLiteral("密码1"));
        first->setEchoMode(QLineEdit::Password);
        auto* second = new QLineEdit(&dialog);
        second->setObjectName(QStringLiteral("密码2"));
        second->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("密码:"), first);
        form->addRow(QStringLiteral("再次输入:"), second);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        form->addRow(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (first->text().isEmpty()) {
            tw::MessageBox::error(nullptr, QStringLiteral("请输入密码！"));
            continue;
        }
        if (first->text() != second->text()) {
            tw::MessageBox::error(nullptr, QStringLiteral("两次输入的密码不一致！"));
            continue;
        }
        const QString error = createShop(dataDir, first->text());
        if (!error.isEmpty()) {
            tw::MessageBox::error(nullptr, error);
            return false;
        }
        return true;
    }
}

void printError(const QString& text)
{
    std::fprintf(stderr, "tarnwick: %s\n", text.toLocal8Bit().constData());
}

// A set.ini that is there but cannot be read leaves every alarm threshold empty: said once, on
// standard error for a command, and in a box as well when the program starts.
QString unreadableSettings(const QString& folder)
{
    return tw::Settings(QDir(folder).filePath(QStringLiteral("set.ini"))).unreadableMessage();
}

// Takes the data folder for this program, or says why not. False: the program must end.
bool lockDataFolder(tw::DataFolderLock& lock)
{
    tw::DataFolderLock::State state = lock.tryLock();
    if (state == tw::DataFolderLock::State::HeldElsewhere) {
        printError(lock.message(state));
        if (!tw::MessageBox::question(nullptr, lock.message(state)))
            return false;
        state = lock.takeOver();
    }
    if (state == tw::DataFolderLock::State::Locked)
        return true;
    printError(lock.message(state));
    tw::MessageBox::error(nullptr, lock.message(state));
    return false;
}

// A shop that lost a table file is refused by a command as at start, before anything is opened:
// the file named, with the newest automatic copy that holds it. True when refused.
bool refuseMissingTables(const QString& dataDir, const QString& server)
{
    if (!server.isEmpty() || tw::restorePending(dataDir))
        return false;
    const QStringList missing = tw::missingShopTables(dataDir);
    if (missing.isEmpty())
        return false;
    printError(tw::missingTablesMessage(dataDir, missing));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const tw::CommandLine cl = tw::parseCommandLine(arguments);
    const QString dir = cl.dataDir.isEmpty() ? defaultDataDir() : cl.dataDir;
    // The shop on a database server, or (empty) the tables in the data folder.
    const QString server = cl.server.isEmpty() && cl.action != tw::CommandLine::Action::Generate
                               ? qEnvironmentVariable("TARNWICK_SERVER")
                               : cl.server;

    // Once, whatever the command: the password can be read by every user of this computer.
    if (!server.isEmpty() && tw::conninfoHasPassword(server) && cl.action != tw::CommandLine::Action::Error &&
        cl.action != tw::CommandLine::Action::Help && cl.action != tw::CommandLine::Action::Version)
        printError(QStringLiteral(
            "警告：数据库连接串中写有密码，本机的其他用户可以看到它（例如用 ps）。"
            "请把密码放在 ~/.pgpass 或 PGPASSFILE 指定的文件中，或使用服务文件（service=名称）。"));

    switch (cl.action) {
    case tw::CommandLine::Action::Error:
        printError(cl.error);
        std::fprintf(stderr, "\n%s", tw::usageText().toLocal8Bit().constData());
        return tw::usageExitCode;
    case tw::CommandLine::Action::Help:
        std::fprintf(stdout, "%s", tw::usageText().toLocal8Bit().constData());
        return 0;
    case tw::CommandLine::Action::Version:
        std::fprintf(stdout, "tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    case tw::CommandLine::Action::Generate: {
        // --init and --generate run without a display.
        QCoreApplication app(argc, argv);
        tw::ShopSize size;
        if (!tw::parseShopSize(cl.generateSize, &size)) {
            printError(QStringLiteral("--generate 的取值应为 demo 或 1 到 1000000 之间的数"));
            return tw::usageExitCode;
        }
        const QString error = tw::generateShop(dir, readPasswordLine(), size, QDateTime::currentDateTime(),
                                               [](const QString& step) {
                                                   std::fprintf(stderr, "%s\n", step.toLocal8Bit().constData());
                                               });
        if (!error.isEmpty()) {
            printError(error);
            return 1;
        }
        return 0;
    }
    case tw::CommandLine::Action::Import:
    case tw::CommandLine::Action::Export: {
        QCoreApplication app(argc, argv);
        if (server.isEmpty()) {
            printError(QStringLiteral("--import 和 --export 需要 --server 连接串"));
            std::fprintf(stderr, "\n%s", tw::usageText().toLocal8Bit().constData());
            return tw::usageExitCode;
        }
        if (cl.action == tw::CommandLine::Action::Import) {
            if (const QString unreadable = unreadableSettings(cl.transferDir); !unreadable.isEmpty())
                printError(unreadable);
        }
        const QString error = cl.action == tw::CommandLine::Action::Import
                                  ? tw::importShopFolder(cl.transferDir, server)
                                  : tw::exportServerShop(server, cl.transferDir);
        if (!error.isEmpty()) {
            printError(error);
            return 1;
        }
        return 0;
    }
    case tw::CommandLine::Action::Init: {
        QCoreApplication app(argc, argv);
        if (!server.isEmpty()) {
            const QString error = tw::createShopOnServer(server, readPasswordLine());
            if (!error.isEmpty()) {
                printError(error);
                return 1;
            }
            return 0;
        }
        if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("system.bbr")))) {
            printError(QStringLiteral("%1 中已有 system.bbr，没有做任何改动。").arg(QDir::toNativeSeparators(dir)));
            return 1;
        }
        const QString error = createShop(dir, readPasswordLine());
        if (!error.isEmpty()) {
            printError(error);
            return 1;
        }
        return 0;
    }
    case tw::CommandLine::Action::Report: {
        // A report is a file, made without a display (a scheduled job has none); the painting needs
        // a QGuiApplication all the same.
        tw::paintWithoutDisplay();
        QGuiApplication app(argc, argv);
        if (refuseMissingTables(dir, server))
            return 1;
        if (server.isEmpty()) {
            if (const QString unreadable = unreadableSettings(dir); !unreadable.isEmpty())
                printError(unreadable);
        }
        const tw::OutputOutcome outcome =
            tw::writeDayReportCommand(dir, server, cl.reportFrom, cl.reportTo, cl.reportPdf);
        if (!outcome.message.isEmpty())
            printError(outcome.message);
        return outcome.exitCode;
    }
    case tw::CommandLine::Action::Overdue:
    case tw::CommandLine::Action::Labels: {
        // Like the report: a file made without a display.
        tw::paintWithoutDisplay();
        QGuiApplication app(argc, argv);
        if (refuseMissingTables(dir, server))
            return 1;
        if (server.isEmpty()) {
            if (const QString unreadable = unreadableSettings(dir); !unreadable.isEmpty())
                printError(unreadable);
        }
        const tw::OutputOutcome outcome =
            cl.action == tw::CommandLine::Action::Overdue
                ? tw::writeOverdueCommand(dir, server, cl.reportPdf, cl.overdueXlsx)
                : cl.labelsKind == QStringLiteral("members")
                ? tw::writeMemberCardsCommand(dir, server, cl.labelKeys, cl.reportPdf)
                : tw::writeBookLabelsCommand(dir, server, cl.labelKeys, cl.reportPdf);
        if (!outcome.message.isEmpty())
            printError(outcome.message);
        return outcome.exitCode;
    }
    case tw::CommandLine::Action::StockTake:
    case tw::CommandLine::Action::ImportBooks: {
        QCoreApplication app(argc, argv);
        if (refuseMissingTables(dir, server))
            return 1;
        const tw::CommandOutcome outcome =
            cl.action == tw::CommandLine::Action::StockTake
                ? tw::stockTakeCommand(dir, server, cl.stockTakeFile, cl.apply, cl.applyAll)
                : tw::importBooksCommand(dir, server, cl.booksFile);
        std::fprintf(stdout, "%s", outcome.output.toLocal8Bit().constData());
        std::fprintf(stderr, "%s", outcome.errors.toLocal8Bit().constData());
        return outcome.exitCode;
    }
    case tw::CommandLine::Action::Run:
        break;
    }

    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    tw::installChineseTranslations();
    tw::limitTextBoxes();

    // A shop that lost a table file is not opened: an empty table in its place would lose its
    // records for good, and the day's copy would take it. Checked before the folder is made private
    // and locked, so that nothing at all in the folder is changed. A restore half-way through its
    // swap has tables aside: it is finished first, and the folder looked at again after it.
    const auto refuseMissingTables = [&dir]() {
        const QStringList missing = tw::missingShopTables(dir);
        if (missing.isEmpty())
            return false;
        const QString message = tw::missingTablesMessage(dir, missing);
        printError(message);
        tw::MessageBox::error(nullptr, message);
        return true;
    };
    if (server.isEmpty() && !tw::restorePending(dir) && refuseMissingTables())
        return 1;
    // The folder holds ID numbers, phones and password digests: it is its user's alone.
    if (const QString error = tw::ensurePrivateFolder(dir); !error.isEmpty()) {
        tw::MessageBox::error(nullptr, QStringLiteral("无法创建数据文件夹：") + QDir::toNativeSeparators(dir) +
                                           QStringLiteral("\n") + error);
        return 1;
    }
    tw::DataFolderLock lock(dir);
    if (!lockDataFolder(lock))
        return 1;
    if (server.isEmpty()) {
        // A restore that a kill or a power cut interrupted is finished, or taken back, before any
        // table is opened.
        QString logError;
        if (const QString error = tw::finishPendingRestore(dir, &logError); !error.isEmpty()) {
            printError(error);
            tw::MessageBox::error(nullptr, error);
            return 1;
        }
        if (!logError.isEmpty()) {
            printError(QStringLiteral("操作日志没有记下上次的导入数据库：") + logError);
            tw::MessageBox::warning(nullptr,
                                    QStringLiteral("操作日志没有记下上次的导入数据库：\n") + logError);
        }
        if (refuseMissingTables())
            return 1;
    }
    if (!server.isEmpty()) {
        // This counter's folder holds only its own files; the shop is on the server.
        if (const QString error = tw::checkServerShop(server); !error.isEmpty()) {
            printError(error);
            tw::MessageBox::error(nullptr, error);
            return 1;
        }
    } else if (!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("system.bbr")))) {
        // A shop without system.bbr was refused above: this folder holds none yet.
        if (!askInitialPassword(dir))
            return 0;
    }

    if (server.isEmpty()) {
        if (const QString unreadable = unreadableSettings(dir); !unreadable.isEmpty()) {
            printError(unreadable);
            tw::MessageBox::warning(nullptr, unreadable);
        }
    }

    tw::AppContext ctx(dir, std::make_shared<tw::SystemClock>(), server);
    tw::WindowRegistry registry(ctx);
    tw::registerOperatorWindows(registry);
    tw::registerCatalogueWindows(registry);
    tw::registerStockWindows(registry);
    tw::registerMemberWindows(registry);
    tw::registerDeskWindows(registry);
    tw::registerReservationWindows(registry);
    tw::registerSalesWindows(registry);
    tw::registerMainWindows(registry);
    tw::registerMaintenanceWindows(registry);
    tw::registerUndoWindows(registry);
    tw::registerShiftWindows(registry);
    const int code = tw::runMainWindow(ctx);
    ctx.store().closeAllTables();
    // The first close of the day leaves a dated copy of the shop, without asking; never of a folder
    // whose restore the next start must finish. The folder stays locked until the copy is written; a
    // second start meanwhile is told why.
    if (!tw::restorePending(dir) && tw::autoBackupDue(dir, ctx.today())) {
        lock.setWritingClosingCopy(true);
        const QString error = tw::writeAutoBackupWithWindow(ctx.store(), server, ctx.today());
        ctx.store().closeAllTables();
        lock.setWritingClosingCopy(false);
        if (!error.isEmpty()) {
            printError(QStringLiteral("自动备份没有完成：") + error);
            tw::MessageBox::error(nullptr, QStringLiteral("今天的自动备份没有完成：") + error);
        }
    }
    return code;
}
