#include "maintenance/AutoBackupWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace tw {

namespace {

constexpr int barSteps = 1000;
// The window is drawn again at most this often, so that a copy of many small steps is not slowed.
constexpr qint64 redrawMs = 50;

// Only the end of the copy closes it: a copy cut short would leave no copy of the day.
class AutoBackupProgressWindow : public QWidget
{
public:
    AutoBackupProgressWindow() : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("AutoBackupProgressWindow"));
        setWindowTitle(QStringLiteral("自动备份"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("正在备份今天的数据…"), this);
        label->setObjectName(QStringLiteral("标签1"));
        layout->addWidget(label);
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("进度条1"));
        m_bar->setRange(0, barSteps);
        m_bar->setValue(0);
        m_bar->setMinimumWidth(320);
        layout->addWidget(m_bar);
    }

    void setProgress(qint64 done, qint64 total)
    {
        const int value = total > 0 ? int(std::min(done, total) * barSteps / total) : barSteps;
        m_bar->setValue(value);
        if (m_redraw.isValid() && m_redraw.elapsed() < redrawMs && value < barSteps)
            return;
        m_redraw.start();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    void finish()
    {
        m_done = true;
        close();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (m_done)
            event->accept();
        else
            event->ignore();
    }

private:
    QProgressBar* m_bar = nullptr;
    QElapsedTimer m_redraw;
    bool m_done = false;
};

} // namespace

QString writeAutoBackupWithWindow(RecordStore& store, const QString& server, const QDate& today,
                                  const AutoBackupProgress& observer)
{
    AutoBackupProgressWindow window;
    window.show();
    // Drawn before the first byte is copied.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QString error = writeAutoBackup(store, server, today, [&](qint64 done, qint64 total) {
        window.setProgress(done, total);
        if (observer)
            observer(done, total);
    });
    window.finish();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return error;
}

} // namespace tw
