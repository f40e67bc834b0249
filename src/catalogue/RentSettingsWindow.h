#pragma once

#include "platform/Window.h"

namespace tw {

class ListView;

// The daily rent of each book type.
class RentSettingsWindow : public Window
{
    Q_OBJECT
public:
    explicit RentSettingsWindow(AppContext& ctx, QWidget* parent = nullptr);

    void fillList();

private:
    void addRent();
    void editRent();
    void deleteRent();

    ListView* m_list;
};

} // namespace tw
