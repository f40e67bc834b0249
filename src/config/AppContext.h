#pragma once

#include "config/Settings.h"
#include "platform/core/Clock.h"
#include "platform/core/CounterAction.h"
#include "store/RecordStore.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace tw {

// Opens windows by class name. The gui registers one factory per window; core code and windows
// of one area open windows of another area through it without linking to them.
class WindowHost
{
public:
    virtual ~WindowHost() = default;
    // Creates the window and shows it. A modal window runs until it closes and nullptr is returned;
    // a non-modal one is returned (it deletes itself when closed). nullptr as well when no window
    // of that name is built into the program.
    virtual QObject* openWindow(const QString& className, bool modal, QObject* opener) = 0;
};

// What every window shares: the store, the settings, the clock, who is logged in, and the mode
// variables an opener sets just before it opens an editing window.
class AppContext
{
public:
    // `server`: the connection string of the database server that holds the shop; empty when the
    // shop's tables are files in the data folder.
    AppContext(const QString& dataDir, std::shared_ptr<Clock> clock, const QString& server = {});

    QString dataDir() const { return m_dataDir; }
    QString server() const { return m_server; }
    RecordStore& store() { return m_store; }
    Settings& settings() { return m_settings; }
    const Clock& clock() const { return *m_clock; }
    QDate today() const { return m_clock->today(); }
    QDateTime now() const { return m_clock->now(); }

    // Panel 0 of the main window's status bar: "登陆用户:" followed by the operator's name; empty
    // while nobody has logged in.
    QString currentOperator;
    QString operatorName() const;

    QString bookStockInMode;   // "新增" / "修改"
    QString memberCardMode;    // "新增" / "修改"
    QString rentalPlanMode;    // "新增" / "修改"
    QString rentSettingMode;   // "新增" / "修改"
    QString userEditMode;      // "新增" / "修改" / "注销"
    QString damageAmount;      // handed back by DamageCompensationWindow
    QString purchaseQuantity;  // handed back by PurchaseQuantityWindow
    // The counter's last rental, return, sale or top-up, which "撤销上一笔" may void.
    std::optional<CounterAction> lastCounterAction;

    WindowHost* windows = nullptr;
    QObject* openWindow(const QString& className, bool modal, QObject* opener = nullptr);

private:
    QString m_dataDir;
    QString m_server;
    std::shared_ptr<Clock> m_clock;
    RecordStore m_store;
    Settings m_settings;
};

inline const QString modeAdd()
{
    return QStringLiteral("新增");
}
inline const QString modeEdit()
{
    return QStringLiteral("修改");
}
inline const QString operatorPrefix()
{
    return QStringLiteral("登陆用户:");
}

} // namespace tw
