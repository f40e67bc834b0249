/*
 * Maps class names to factories and opens windows for the AppContext, which points at the registry
 * while it lives; a modal open blocks in a nested loop until the window is closed or gone.
 */
#include "platform/WindowRegistry.h"

#include <QDialog>
#include <QEventLoop>
#include <QPointer>

namespace tw {

WindowRegistry::WindowRegistry(AppContext& ctx) : m_ctx(ctx)
{
    m_ctx.windows = this;
}

WindowRegistry::~WindowRegistry()
{
    // Clears the pointer only if a later registry has not already replaced it.
    if (m_ctx.windows == this)
        m_ctx.windows = nullptr;
}

void WindowRegistry::add(const QString& className, const Factory& factory)
{
    m_factories.insert(className, factory);
}

QObject* WindowRegistry::openWindow(const QString& className, bool modal, QObject* opener)
{
    auto it = m_factories.constFind(className);
    if (it == m_factories.constEnd())
        return nullptr;
    QWidget* window = (*it)(m_ctx, qobject_cast<QWidget*>(opener));
    if (!window)
        return nullptr;
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!modal) {
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }
    QPointer<QWidget> guard(window);
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->exec();
        // A modal open returns null, since the window may already be deleted once exec ends.
        return nullptr;
    }
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // If the window is already gone, its destroyed signal has already fired, so the loop is
    // skipped rather than left waiting.
    if (guard)
        loop.exec(QEventLoop::DialogExec);
    return nullptr;
}

QWidget* openWindow(AppContext& ctx, const QString& className, bool modal, QWidget* opener)
{
    return qobject_cast<QWidget*>(ctx.openWindow(className, modal, opener));
}

} // namespace tw
