#pragma once

#include "main/ListPageSupport.h"
#include "main/core/ListRules.h"
#include "platform/ListModel.h"

#include <functional>

class QLabel;
class QLineEdit;

namespace tw {

// " 会员列表": the members with their card, expiry, books out and state; filters, search, edit.
class MemberListPage : public ListPage
{
    Q_OBJECT
public:
    MemberListPage(const ListPageHost& host, QWidget* parent);

    ListView* listView() const override { return m_list; }
    // LoadMemberList: every member; reports low balances to the warnings window.
    void reload() override;

private:
    // The filters and the search: the members the predicate accepts (tested on the current
    // `people` record), marked overdue where their first open rental is.
    void listMatching(const std::function<bool(RecordStore&)>& match, const QString& countPrefix,
                      bool showProgress);
    void search();
    void editSelected();
    MemberListRules currentRules() const;
    RowFormatter rowFormatter(const MemberListRules& rules, bool listing);

    ListPageHost m_host;
    AppContext& m_ctx;
    ListView* m_list;  // 超级列表框2
    QLabel* m_count;   // 标签6
    QLineEdit* m_find; // 会员查找
};

} // namespace tw
