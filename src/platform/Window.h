#pragma once

#include "config/AppContext.h"

#include <QDialog>
#include <functional>

namespace tw {

// Runs one handler body; a StoreError it raises becomes an error box ("数据保存失败：..." or
// "数据文件损坏：...") and the handler stops there. Returns false when the body failed. A database
// server that cannot be reached is told as ServerLoss::lost tells it.
bool safely(QWidget* parent, const std::function<void()>& body);

// The database server of a shop of several counters, lost and found again. Its loss is told in one
// box, and in the main window's red line ("服务器状态") until it is back; while the box is up or the
// server is known lost, further failures open no box.
namespace ServerLoss {
void lost(QWidget* parent, const QString& message);
void back(); // a connection to the server works again: the red line goes
bool isLost();
} // namespace ServerLoss

// Base of every window but the main window: a top-level window named after its class, with its
// caption, that deletes itself when closed.
class Window : public QDialog
{
    Q_OBJECT
public:
    Window(AppContext& ctx, const QString& className, const QString& caption, QWidget* parent = nullptr);

protected:
    AppContext& ctx() { return m_ctx; }
    RecordStore& store() { return m_ctx.store(); }
    // SelectTable, OpenTable and (unless a positioned record is taken over) GoFirst.
    RecordStore& use(const QString& alias, bool goFirst = true);
    // Enter belongs to the box that has the focus; it never presses a default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppContext& m_ctx;
};

} // namespace tw
