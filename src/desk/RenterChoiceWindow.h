#pragma once

#include "platform/Window.h"

#include <QList>
#include <QStringList>

namespace tw {

class ListView;

// Asks which member hands back a scanned book that several members have out: Up and Down pick a
// row, Enter (or a double-click) takes it, Escape takes none.
class RenterChoiceWindow : public Window
{
    Q_OBJECT
public:
    // rows: name, ID number, rental day and title of each member's rental, in the order shown.
    RenterChoiceWindow(AppContext& ctx, const QList<QStringList>& rows, QWidget* parent = nullptr);

    // Opens the window modally over `parent`; the index of the row taken, -1 when none.
    static int choose(AppContext& ctx, const QList<QStringList>& rows, QWidget* parent);

Q_SIGNALS:
    void chosen(int row);

private:
    void take(int row);

    ListView* m_list = nullptr;
};

} // namespace tw
