#pragma once

#include "platform/Window.h"

class QDateEdit;
class QLabel;

namespace tw {

class ListView;

// "操作日志": the log of deletions and of money changes outside the counter actions, for the boss
// only, with a date filter and an export.
class AuditLogWindow : public Window
{
    Q_OBJECT
public:
    explicit AuditLogWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void query();

    QDateEdit* m_from;
    QDateEdit* m_to;
    QLabel* m_count;
    ListView* m_list;
};

} // namespace tw
