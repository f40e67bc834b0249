#pragma once

#include "config/AppContext.h"

#include <QHash>
#include <QWidget>
#include <functional>

namespace tw {

// The windows built into the program, by class name. Each area registers its windows; the main
// program registers every area, a test only the areas it drives.
class WindowRegistry : public WindowHost
{
public:
    // Builds the window; `opener` is the window that asks for it (may be null).
    using Factory = std::function<QWidget*(AppContext& ctx, QWidget* opener)>;

    explicit WindowRegistry(AppContext& ctx);
    ~WindowRegistry() override;

    void add(const QString& className, const Factory& factory);
    bool has(const QString& className) const { return m_factories.contains(className); }
    QObject* openWindow(const QString& className, bool modal, QObject* opener) override;

private:
    AppContext& m_ctx;
    QHash<QString, Factory> m_factories;
};

// Opens a registered window (see WindowHost::openWindow); returns the non-modal window.
QWidget* openWindow(AppContext& ctx, const QString& className, bool modal, QWidget* opener = nullptr);

// Registration of each area's windows.
void registerOperatorWindows(WindowRegistry& registry);
void registerCatalogueWindows(WindowRegistry& registry);
void registerMemberWindows(WindowRegistry& registry);
void registerDeskWindows(WindowRegistry& registry);
void registerSalesWindows(WindowRegistry& registry);
void registerMainWindows(WindowRegistry& registry);
void registerMaintenanceWindows(WindowRegistry& registry);
void registerUndoWindows(WindowRegistry& registry);
void registerReservationWindows(WindowRegistry& registry);

} // namespace tw
