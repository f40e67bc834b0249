#pragma once

#include "platform/Window.h"

#include <QStringList>

class QLineEdit;

namespace tw {

// "报警设置": the three alarm thresholds of set.ini.
class AlarmSettingsWindow : public Window
{
    Q_OBJECT
public:
    explicit AlarmSettingsWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void save();

    QLineEdit* m_balance; // 编辑框1
    QLineEdit* m_days;    // 编辑框3
    QLineEdit* m_stock;   // 编辑框4
    QStringList m_loaded; // the three texts as read from set.ini
};

} // namespace tw
