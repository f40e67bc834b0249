#pragma once

#include "catalogue/CatalogueCommon.h"
#include "platform/Window.h"

#include <QList>
#include <functional>

class QLineEdit;
class QTabWidget;

namespace tw {

class ListView;

// The shop's small lists on three tabs: goods for sale besides books, book types, shelf positions.
class BasicDataWindow : public Window
{
    Q_OBJECT
public:
    explicit BasicDataWindow(AppContext& ctx, QWidget* parent = nullptr);

    // Makes a tab current, which reloads its list.
    void selectTab(int index);

private:
    struct Tab
    {
        QString alias;
        ListView* list = nullptr;
        QList<QLineEdit*> boxes; // in field order; the first holds the key
        int deleteField = 1;     // the field a delete looks up ...
        int deleteColumn = 0;    // ... with the text of this column of the selected row
        QString emptyKeyMessage;
        std::function<QStringList(const QStringList&)> row;
        NumberBoxes numbers; // the boxes that take a number
    };

    QWidget* buildTab(Tab& tab, const QString& listName, const QStringList& titles,
                      const QStringList& boxNames, const QStringList& labels, const QStringList& buttonNames);
    void loadList(Tab& tab);
    void rowSelected(Tab& tab);
    void add(Tab& tab);
    void change(Tab& tab);
    void remove(Tab& tab);

    QTabWidget* m_tabs;
    Tab m_tabsData[3];
};

} // namespace tw
