// Faults while the program runs: a full disk, a read-only data folder or table files, a table file
// removed or replaced. Each gives an error box, the window stays open and usable, nothing stored
// is lost, and once the fault is gone the same action works.

#include "ReliabilityShop.h"

#include "../store/FileTrouble.h"

#include <QDir>
#include <QFile>
#include <optional>

using namespace tw;
using namespace tw::test;

namespace {

QString path(Shop& shop, const QString& file)
{
    return QDir(shop.dir()).filePath(file);
}

// One business action through its real window. Returns the window it ran in.
struct Action
{
    const char* window;
    // Prepares the window up to the last step (member looked up, goods listed).
    std::function<void(QWidget*)> prepare;
    // The step that writes; run once with the fault and once without.
    std::function<void(QWidget*, BoxWatcher&)> act;
    // The table file the action writes first (removed or replaced for that fault).
    QString file;
    // Checks that the action was done, after the fault is gone.
    std::function<bool(const Snapshot& before, const Snapshot& after)> done;
};

QMap<QString, Action> actions()
{
    QMap<QString, Action> a;
    a["top-up"] = {"TopUpWindow",
                   [](QWidget* w) { typeText(need<QLineEdit>(w, "会员查找"), "110", true); },
                   [](QWidget* w, BoxWatcher&) { typeText(need<QLineEdit>(w, "充值金额"), "25", true); },
                   "people.bbr",
                   [](const Snapshot& before, const Snapshot& after) {
                       return after["people"][0][6] == "125" && after["kalirun"].size() == before["kalirun"].size() + 1;
                   }};
    a["rental"] = {"RentBooksWindow",
                   [](QWidget* w) {
                       typeText(need<QLineEdit>(w, "会员查找"), "220", true);
                       typeText(need<QLineEdit>(w, "图书查找"), "9787000000002", true);
                   },
                   [](QWidget* w, BoxWatcher&) {
                       auto* m = need<QAbstractItemView>(w, "超级列表框1")->model();
                       m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
                   },
                   "borrow.bbr",
                   [](const Snapshot& before, const Snapshot& after) {
                       return after["borrow"].size() == before["borrow"].size() + 1 && after["book"][1][3] == "2";
                   }};
    a["sale"] = {"InStoreSalesWindow",
                 [](QWidget* w) {
                     typeText(need<QLineEdit>(w, "会员查找"), "220", true);
                     typeText(need<QLineEdit>(w, "图书查找"), "9787000000002", true);
                 },
                 [](QWidget* w, BoxWatcher& watcher) {
                     watcher.onWindow("PurchaseQuantityWindow", [](QWidget* q) {
                         typeText(need<QComboBox>(q, "组合框1"), "1", true);
                     });
                     auto* m = need<QAbstractItemView>(w, "超级列表框1")->model();
                     m->setData(m->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
                     m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole);
                 },
                 "sell.bbr",
                 [](const Snapshot& before, const Snapshot& after) {
                     return after["sell"].size() == before["sell"].size() + 1 && after["book"][1][3] == "2";
                 }};
    return a;
}

bool isStoreError(const QString& text)
{
    return (text.startsWith(QStringLiteral("数据保存失败：")) || text.startsWith(QStringLiteral("数据文件损坏："))) &&
           text.size() > 7;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeAllWindows(); }

    void faultDuringAnAction_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("action");
        for (const char* fault : {"full disk", "read-only folder", "read-only table files", "table file removed",
                                  "table file replaced"})
            for (const QString& action : actions().keys())
                QTest::addRow("%s, %s", fault, qPrintable(action)) << QString::fromUtf8(fault) << action;
    }
    void faultDuringAnAction()
    {
        QFETCH(QString, fault);
        QFETCH(QString, action);
        const Action act = actions().value(action);
        Shop shop;
        registerEveryArea(shop.registry());
        shop.loginAs(QStringLiteral("老板"));
        fillSmallShop(shop);
        const Snapshot before = snapshot(shop);
        const QString file = path(shop, act.file);
        const QString saved = path(shop, QStringLiteral("saved.copy"));
        QVERIFY(QFile::copy(file, saved));

        QPointer<QWidget> w = openWindow(shop.ctx(), QString::fromUtf8(act.window), false);
        QVERIFY(w);
        act.prepare(w);

        std::optional<HonourPermissions> permissions;
        std::optional<FileSizeLimit> sizeLimit;
        if (fault == "full disk") {
            sizeLimit.emplace(0);
            QVERIFY(sizeLimit->ok());
        } else if (fault == "read-only folder") {
            permissions.emplace();
            QVERIFY(permissions->ok());
            QVERIFY(setMode(shop.dir(), 0555));
        } else if (fault == "read-only table files") {
            QVERIFY(shop.store().closeAllTables());
            for (const QString& f : QDir(shop.dir()).entryList({"*.bbr"}, QDir::Files))
                QVERIFY(setMode(path(shop, f), 0444));
            permissions.emplace();
            QVERIFY(permissions->ok());
        } else if (fault == "table file removed") {
            QVERIFY(QFile::remove(file));
        } else {
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::copy(path(shop, "kaleixing.bbr"), file));
        }

        {
            BoxWatcher watcher;
            act.act(w, watcher);
            // A confirmation may come first; then the error.
            auto errorBox = [&watcher]() -> const SeenBox* {
                for (const SeenBox& box : watcher.boxes)
                    if (box.icon != QMessageBox::Question)
                        return &box;
                return nullptr;
            };
            QTRY_VERIFY(errorBox());
            QCoreApplication::processEvents();
            QVERIFY2(isStoreError(errorBox()->text), qPrintable(watcher.texts().join(" / ")));
            QCOMPARE(errorBox()->icon, QMessageBox::Critical);
            for (const SeenBox& box : watcher.boxes)
                QVERIFY2(!box.text.contains(QStringLiteral("成功")), qPrintable(box.text));
        }
        QVERIFY(w);
        QVERIFY(w->isVisible());

        // The fault goes away.
        sizeLimit.reset();
        setMode(shop.dir(), 0700);
        for (const QString& f : QDir(shop.dir()).entryList({"*.bbr"}, QDir::Files))
            setMode(path(shop, f), 0644);
        permissions.reset();
        if (fault.startsWith("table file")) {
            QFile::remove(file);
            QVERIFY(QFile::copy(saved, file));
        }
        QFile::remove(saved);
        // Nothing was written and nothing stored is lost, in memory and on disk.
        QCOMPARE(unexpectedChanges(before, snapshot(shop), {}), QString());
        QVERIFY(shop.store().closeAllTables());
        QCOMPARE(unexpectedChanges(before, snapshot(shop), {}), QString());

        // The same window does the same action now.
        {
            BoxWatcher watcher;
            act.prepare(w);
            act.act(w, watcher);
            QTRY_VERIFY(act.done(before, snapshot(shop)));
            for (const SeenBox& box : watcher.boxes)
                QVERIFY2(!isStoreError(box.text), qPrintable(box.text));
        }
        QVERIFY(w && w->isVisible());
        QVERIFY(shop.store().closeAllTables());
        const Snapshot after = snapshot(shop);
        QVERIFY(act.done(before, after));
        QCOMPARE(unexpectedChanges(before, after, {"people#0", "people#1", "book#1", "borrow+", "kalirun+", "sell+"}),
                 QString());
    }
};

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
