/*
 * Builds the shared context: a file engine for the data folder when no server is given, or the
 * server engine otherwise. It also answers the logged-in operator's name and forwards window
 * requests.
 */
#include "config/AppContext.h"

#include "store/PgEngine.h"
#include "store/TableEngine.h"

#include <QDir>

namespace tw {

// m_store is declared before m_settings, so it is already built when its address is given to
// Settings.
AppContext::AppContext(const QString& dataDir, std::shared_ptr<Clock> clock, const QString& server)
    : m_dataDir(dataDir), m_server(server), m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      m_store(dataDir, server.isEmpty() ? makeSqliteEngine(dataDir) : makePgEngine(server)),
      m_settings(QDir(dataDir).filePath(QStringLiteral("set.ini")), &m_store)
{
}

QString AppContext::operatorName() const
{
    // "登陆用户:abc" gives "abc". Any text without that prefix, empty included, gives an empty name.
    return currentOperator.startsWith(operatorPrefix()) ? currentOperator.mid(operatorPrefix().size())
                                                        : QString();
}

QObject* AppContext::openWindow(const QString& className, bool modal, QObject* opener)
{
    return windows ? windows->openWindow(className, modal, opener) : nullptr;
}

} // namespace tw
