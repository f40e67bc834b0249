#pragma once

#include "platform/Window.h"

namespace tw {

class ListView;

// 逾期催还: every overdue rental with the member's phone, most days overdue first; a member can be
// marked called, and the list printed to a PDF or exported.
class OverdueCallsWindow : public Window
{
    Q_OBJECT
public:
    explicit OverdueCallsWindow(AppContext& ctx, QWidget* parent = nullptr);

    void reload();

private:
    void markSelectedCalled();
    void printToPdf();

    ListView* m_list = nullptr;
};

} // namespace tw
