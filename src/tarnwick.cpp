#include "main/MainWindow.h"
#include "platform/MessageBox.h"
#include "platform/WindowRegistry.h"
#include "generator/core/ShopGenerator.h"
#include "store/ShopData.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QStandardPaths>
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
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("tarnwick"));
}

QString readPasswordLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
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
        const QString error = tw::createShopData(dataDir, first->text());
        if (!error.isEmpty()) {
            tw::MessageBox::error(nullptr, error);
            return false;
        }
        return true;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // --init and --generate run without a display.
    bool init = false;
    bool generate = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--init")
            init = true;
        if (std::string(argv[i]) == "--generate" || std::string(argv[i]).rfind("--generate=", 0) == 0)
            generate = true;
    }
    if (generate) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        parser.addOption({QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR")});
        parser.addOption({QStringLiteral("generate"), QStringLiteral("Generate a shop: demo or a number of records."),
                          QStringLiteral("SIZE")});
        parser.process(app);
        const QString dir = parser.isSet(QStringLiteral("data")) ? parser.value(QStringLiteral("data")) : defaultDataDir();
        tw::ShopSize size;
        if (!tw::parseShopSize(parser.value(QStringLiteral("generate")), &size)) {
            std::fprintf(stderr, "tarnwick: --generate takes demo or a number from 1 to 1000000\n");
            return 1;
        }
        const QString error = tw::generateShop(dir, readPasswordLine(), size, QDateTime::currentDateTime(),
                                               [](const QString& step) {
                                                   std::fprintf(stderr, "%s\n", step.toLocal8Bit().constData());
                                               });
        if (!error.isEmpty()) {
            std::fprintf(stderr, "tarnwick: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }
    if (init) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        parser.addOption({QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR")});
        parser.addOption({QStringLiteral("init"), QStringLiteral("Create the delivered data.")});
        parser.process(app);
        const QString dir = parser.isSet(QStringLiteral("data")) ? parser.value(QStringLiteral("data")) : defaultDataDir();
        if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("system.bbr")))) {
            std::fprintf(stderr, "tarnwick: %s already holds system.bbr; nothing was changed.\n",
                         qPrintable(QDir::toNativeSeparators(dir)));
            return 1;
        }
        const QString error = tw::createShopData(dir, readPasswordLine());
        if (!error.isEmpty()) {
            std::fprintf(stderr, "tarnwick: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        return 0;
    }

    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tarnwick: book rental and shop counter"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("init"), QStringLiteral("Create the delivered data and exit.")});
    parser.process(app);
    const QString dataDir = parser.isSet(QStringLiteral("data")) ? parser.value(QStringLiteral("data")) : defaultDataDir();

    if (!QDir().mkpath(dataDir)) {
        tw::MessageBox::error(nullptr, QStringLiteral("无法创建数据文件夹：") + dataDir);
        return 1;
    }
    QLockFile lock(QDir(dataDir).filePath(QStringLiteral(".tarnwick.lock")));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        std::fprintf(stderr, "tarnwick: 程序已在运行 (%s)\n", qPrintable(QDir::toNativeSeparators(dataDir)));
        tw::MessageBox::error(nullptr, QStringLiteral("程序已在运行"));
        return 1;
    }
    if (!QFileInfo::exists(QDir(dataDir).filePath(QStringLiteral("system.bbr")))) {
        if (tw::holdsShopData(dataDir)) {
            tw::MessageBox::error(nullptr, QStringLiteral("数据文件损坏：system.bbr"));
            return 1;
        }
        if (!askInitialPassword(dataDir))
            return 0;
    }

    tw::AppContext ctx(dataDir, std::make_shared<tw::SystemClock>());
    tw::WindowRegistry registry(ctx);
    tw::registerOperatorWindows(registry);
    tw::registerCatalogueWindows(registry);
    tw::registerMemberWindows(registry);
    tw::registerDeskWindows(registry);
    tw::registerSalesWindows(registry);
    tw::registerMainWindows(registry);
    tw::registerMaintenanceWindows(registry);
    const int code = tw::runMainWindow(ctx);
    ctx.store().closeAllTables();
    return code;
}
