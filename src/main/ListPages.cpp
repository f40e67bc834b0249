#include "main/ListPages.h"

#include "main/BookListPage.h"
#include "main/MemberListPage.h"
#include "main/RentalListPage.h"

namespace tw {

ListPage* createMemberListPage(const ListPageHost& host, QWidget* parent)
{
    return new MemberListPage(host, parent);
}

ListPage* createRentalListPage(const ListPageHost& host, QWidget* parent)
{
    return new RentalListPage(host, parent);
}

ListPage* createBookListPage(const ListPageHost& host, QWidget* parent)
{
    return new BookListPage(host, parent);
}

} // namespace tw
