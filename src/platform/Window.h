#pragma once

#include "config/AppContext.h"

#include <QDialog>
#include <functional>

namespace tw {

// Runs one handler body; a StoreError it raises becomes an error box ("数据保存失败：..." or
// "数据文件损坏：...") and the handler stops there. Returns false when the body failed.
bool safely(QWidget* parent, const std::function<void()>& body);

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
