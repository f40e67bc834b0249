// tarnwick-bench: one timed working session of the counter, played through the program's own
// windows (see BenchSession.h), on a shop that exists already: a data folder, or a shop on a
// PostgreSQL server with this counter's own folder beside it.
//
//   tarnwick-bench --out FILE [--server CONNINFO] [--data DIR]
//
// It starts the shop as the program does (the folder made private and locked, a server shop
// checked, every area's windows registered) and closes it as the program does, without the day's
// automatic copy, which is no part of a session.

#include "BenchSession.h"

#include "main/MainWindow.h"
#include "store/DataFolderLock.h"
#include "maintenance/core/ShopTransfer.h"
#include "platform/MessageBox.h"
#include "platform/Translations.h"
#include "platform/WindowRegistry.h"
#include "config/AppContext.h"
#include "store/ShopData.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// As in the program: a handler that forgot to catch a store error does not end the session.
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

void printError(const QString& text)
{
    std::fprintf(stderr, "tarnwick-bench: %s\n", text.toLocal8Bit().constData());
}

constexpr int kUsageExit = 2;

int usage(const QString& error)
{
    printError(error);
    std::fprintf(stderr, "usage: tarnwick-bench --out FILE [--server CONNINFO] [--data DIR]\n");
    return kUsageExit;
}

} // namespace

int main(int argc, char* argv[])
{
    QString resultFile;
    QString dir;
    QString server;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString* value = arg == QStringLiteral("--out")      ? &resultFile
                         : arg == QStringLiteral("--data")   ? &dir
                         : arg == QStringLiteral("--server") ? &server
                                                             : nullptr;
        if (!value)
            return usage(QStringLiteral("unknown argument %1").arg(arg));
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return usage(QStringLiteral("%1 needs a value").arg(arg));
        *value = QString::fromLocal8Bit(argv[++i]);
    }
    if (resultFile.isEmpty())
        return usage(QStringLiteral("--out FILE is required"));
    if (dir.isEmpty())
        return usage(QStringLiteral("--data DIR is required"));
    // A session is played on a shop made beforehand (tarnwick --generate): nothing is created here.
    if (server.isEmpty() && !QFileInfo::exists(QDir(dir).filePath(QStringLiteral("system.bbr")))) {
        printError(QStringLiteral("%1 holds no shop (no system.bbr)").arg(dir));
        return 1;
    }

    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    tw::installChineseTranslations();

    // The session drives the program from the first event loop on.
    QString error;
    std::unique_ptr<tw::BenchSession> bench = tw::BenchSession::start(resultFile, &error);
    if (!bench) {
        printError(error);
        return 1;
    }
    if (const QString folderError = tw::ensurePrivateFolder(dir); !folderError.isEmpty()) {
        printError(folderError);
        return 1;
    }
    tw::DataFolderLock lock(dir);
    const tw::DataFolderLock::State state = lock.tryLock();
    if (state != tw::DataFolderLock::State::Locked) {
        printError(lock.message(state));
        return 1;
    }
    if (!server.isEmpty()) {
        if (const QString serverError = tw::checkServerShop(server); !serverError.isEmpty()) {
            printError(serverError);
            return 1;
        }
    }

    tw::AppContext ctx(dir, std::make_shared<tw::SystemClock>(), server);
    tw::WindowRegistry registry(ctx);
    bench->watch(ctx.store());
    tw::registerOperatorWindows(registry);
    tw::registerCatalogueWindows(registry);
    tw::registerMemberWindows(registry);
    tw::registerDeskWindows(registry);
    tw::registerSalesWindows(registry);
    tw::registerMainWindows(registry);
    tw::registerMaintenanceWindows(registry);
    tw::registerUndoWindows(registry);
    tw::runMainWindow(ctx);
    ctx.store().closeAllTables();
    return bench->finish();
}
