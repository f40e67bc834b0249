// Placeholder pages until the lists are built; replaced by the real pages.
#include "main/ListPages.h"

namespace tw {

namespace {
class EmptyPage : public ListPage
{
public:
    EmptyPage(const QString& listName, QWidget* parent) : ListPage(parent), m_view(new ListView(listName, {}, this)) {}
    ListView* listView() const override { return m_view; }
    void reload() override {}

private:
    ListView* m_view;
};
} // namespace

ListPage* createMemberListPage(const ListPageHost&, QWidget* parent)
{
    return new EmptyPage(QStringLiteral("超级列表框2"), parent);
}
ListPage* createRentalListPage(const ListPageHost&, QWidget* parent)
{
    return new EmptyPage(QStringLiteral("超级列表框3"), parent);
}
ListPage* createBookListPage(const ListPageHost&, QWidget* parent)
{
    return new EmptyPage(QStringLiteral("超级列表框1"), parent);
}

} // namespace tw
