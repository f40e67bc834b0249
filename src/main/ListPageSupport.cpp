/*
 * Shared helpers for the list pages: their icons, opening a record table by alias, callbacks that
 * let a list prefetch the records it formats and watch a table's change count, and the progress
 * shown during a load. LoadProgress is driven as begin, then step for each record, then end; step
 * refreshes the bar and label at most once per 40 ms, measured from begin or the last refresh.
 */
#include "main/ListPageSupport.h"

#include "main/core/ListRules.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>

namespace tw {

namespace {
QIcon dot(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    // A new pixmap's contents are undefined, so it is cleared before the dot is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}
} // namespace

QList<QIcon> listIcons()
{
    QStyle* style = QApplication::style();
    QList<QIcon> icons(4);
    icons[WarningIcon] = style->standardIcon(QStyle::SP_MessageBoxWarning);
    icons[RecordIcon] = style->standardIcon(QStyle::SP_FileIcon);
    icons[MaleIcon] = dot(QColor(0x3b, 0x7d, 0xd8));
    icons[FemaleIcon] = dot(QColor(0xe0, 0x5a, 0x8a));
    return icons;
}

RecordStore& useTable(AppContext& ctx, const QString& alias, bool goFirst)
{
    RecordStore& s = ctx.store();
    s.selectTable(alias);
    // The table is selected before its file is opened; alias "book", for example, opens
    // "book.bbr".
    s.openTable(alias + QStringLiteral(".bbr"));
    if (goFirst)
        s.goFirst();
    return s;
}

RowPrefetcher recordPrefetcher(AppContext& ctx, const QString& alias)
{
    // The lambda keeps a pointer to the context and its own copy of the alias, and fetches the
    // store on each call, so the context must outlive the returned function.
    AppContext* context = &ctx;
    return [context, alias](const std::vector<qint64>& keys) { context->store().prefetch(alias, keys); };
}

ChangeCount recordChanges(AppContext& ctx, const QString& alias)
{
    AppContext* context = &ctx;
    return [context, alias] { return context->store().changeCount(alias); };
}

void LoadProgress::begin(int maximum)
{
    if (m_host.progress) {
        // A maximum of 0 or less keeps the bar's current range and value.
        if (maximum > 0) {
            m_host.progress->setMaximum(maximum);
            m_host.progress->setValue(0);
        }
        m_host.progress->show();
    }
    // The first refresh comes after the first 40 ms: a list that loads quicker than that is never
    // painted half-way.
    m_sinceRefresh.start();
}

void LoadProgress::step(int counter, int total, const QString& prefix)
{
    // About 25 refreshes a second; each lets the window paint the bar without taking input, so
    // that no other handler runs in the middle of a load.
    if (m_sinceRefresh.isValid() && m_sinceRefresh.elapsed() < 40)
        return;
    // The timer restarts only when a refresh happens, so skipped steps do not push the next
    // refresh back.
    m_sinceRefresh.start();
    if (m_host.progress)
        m_host.progress->setValue(counter);
    if (m_host.loading)
        m_host.loading->setText(prefix + QString::number(counter) + QLatin1Char('/') +
                                QString::number(total));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void LoadProgress::end()
{
    if (m_host.loading)
        m_host.loading->clear();
    if (m_host.progress)
        m_host.progress->hide();
}

} // namespace tw
