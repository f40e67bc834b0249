/*
 * Builds the member list page and fills its list from the `people` table. The search row holds a
 * search field, a refresh button, four filter radio buttons and an export button, above a
 * twelve-column list. Every listing walks `people` and collects only record keys. The list model
 * formats each row when it is drawn, through the formatter from rowFormatter, which keeps the open
 * rentals and a load mark taken at listing time. reload lists every member and gathers low-balance
 * warnings, while the filters and the search go through listMatching with a predicate. A
 * double-click opens the member card window on the selected record after a rights check.
 */
#include "main/MemberListPage.h"

#include "main/WarningsWindow.h"
#include "main/core/ListRules.h"
#include "operators/CheckRight.h"
#include "platform/Boxes.h"
#include "platform/ExportList.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/core/Conversions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

namespace tw {

namespace {
constexpr int peopleFields = 16;

QLabel* addLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// With autoDefault off the button does not become a default button, so Enter is not turned into
// its click.
QPushButton* addButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QRadioButton* addRadio(const QString& name, const QString& text, QWidget* parent)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}
} // namespace

MemberListPage::MemberListPage(const ListPageHost& host, QWidget* parent)
    : ListPage(parent), m_host(host), m_ctx(*host.ctx)
{
    addToSearchRow(addLabel(QStringLiteral("标签7"), QStringLiteral("证件号码或者姓名(支持模糊查询):"), this),
                   QRect(9, 28, 179, 24));
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("会员查找"));
    addToSearchRow(m_find, QRect(191, 29, 156, 21));
    addToSearchRow(addLabel(QStringLiteral("标签8"), QStringLiteral("按回车查找"), this),
                   QRect(354, 31, 64, 16));
    m_count = addLabel(QStringLiteral("标签6"), QStringLiteral("共有会员:"), this);
    addToSearchRow(m_count, QRect(451, 29, 110, 22));
    QPushButton* refresh = addButton(QStringLiteral("超级按钮7"), QStringLiteral("刷新数据"), this);
    addToSearchRow(refresh, QRect(559, 28, 87, 24));
    QRadioButton* idle = addRadio(QStringLiteral("单选框4"), QStringLiteral("未借书"), this);
    addToSearchRow(idle, QRect(669, 29, 59, 24));
    QRadioButton* borrowing = addRadio(QStringLiteral("单选框5"), QStringLiteral("借书中"), this);
    addToSearchRow(borrowing, QRect(737, 29, 62, 24));
    QRadioButton* expired = addRadio(QStringLiteral("单选框6"), QStringLiteral("已到期会员"), this);
    addToSearchRow(expired, QRect(810, 31, 81, 20));
    QRadioButton* watched = addRadio(QStringLiteral("单选框9"), QStringLiteral("黑名单"), this);
    addToSearchRow(watched, QRect(909, 31, 95, 20));
    QPushButton* exportButton = addButton(QStringLiteral("超级按钮2"), QStringLiteral("导出为Excel"), this);
    addToSearchRow(exportButton, QRect(998, 29, 95, 24));

    // Column indexes used below: 3 is 证件号码, 6 is 到期日期, and 7 to 10 are the two money columns, the
    // book count and the points.
    m_list = new ListView(QStringLiteral("超级列表框2"),
                          {QStringLiteral("  状 态"), QStringLiteral("姓名"), QStringLiteral("性别"),
                           QStringLiteral("证件号码"), QStringLiteral("手机"), QStringLiteral("卡类型"),
                           QStringLiteral("到期日期"), QStringLiteral("卡余额"), QStringLiteral("未还总价"),
                           QStringLiteral("未还本数"), QStringLiteral("会员积分"), QStringLiteral("备 注")},
                          this);
    m_list->setColumnWidths({110, 100, 90, 145, 120, 100, 115, 100, 100, 100, 90, 130});
    // Columns 7 and 8 get a "￥" prefix, column 9 gets a "本" suffix, and column 10 is a plain
    // number.
    m_list->listModel()->setNumberColumn(7, QStringLiteral("￥"));
    m_list->listModel()->setNumberColumn(8, QStringLiteral("￥"));
    m_list->listModel()->setNumberColumn(9, QString(), QStringLiteral("本"));
    m_list->listModel()->setNumberColumn(10);
    m_list->listModel()->setIcons(listIcons());
    // Widths set above are then widened where needed to fit sample ID numbers and the longest date
    // text.
    m_list->fitColumnToTexts(3, idNumberSamples());
    m_list->fitColumnToTexts(6, {QStringLiteral("2015年12月28日")});
    // This runs once every search-row widget has been added, so it lays out the complete row.
    placeSearchRow();

    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(idle, &QRadioButton::clicked, this, [this] {
        const QString state = QStringLiteral("未借书");
        // The predicate runs on the current `people` record during the walk in listMatching.
        listMatching([state](RecordStore& s) { return s.fieldEquals(1, state); },
                     QStringLiteral("未借书会员:"), true);
    });
    connect(borrowing, &QRadioButton::clicked, this, [this] {
        const QString state = QStringLiteral("借书中");
        listMatching([state](RecordStore& s) { return s.fieldEquals(1, state); },
                     QStringLiteral("借书中会员:"), true);
    });
    connect(expired, &QRadioButton::clicked, this, [this] {
        // The date is read once per click, so every record in this listing is judged against the
        // same day.
        const QDate today = m_ctx.today();
        listMatching(
            [today](RecordStore& s) { return nearlyExpired(s.readField(9), s.readField(12), today); },
            QStringLiteral("已到期会员:"), true);
    });
    connect(watched, &QRadioButton::clicked, this, [this] {
        const QString flag = QStringLiteral("1");
        listMatching([flag](RecordStore& s) { return s.fieldEquals(13, flag); },
                     QStringLiteral("共关注会员:"), true);
    });
    onEnter(m_find, [this] { search(); });
    connect(m_list, &ListView::rowDoubleClicked, this, [this] { editSelected(); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        // every row is read from the table as it is written out
        const StoreReads reads(m_ctx.store());
        // The StoreReads guard lives until the lambda ends, which covers the whole export.
        ExportListToExcel(this, m_list);
    });
}

MemberListRules MemberListPage::currentRules() const
{
    // The thresholds are read afresh for every listing.
    return {m_ctx.settings().cardBalanceAlarm(), m_ctx.settings().overdueDaysAlarm(), m_ctx.today()};
}

// The rows of a member listing: keys of `people` records, formatted when drawn with the open
// rentals and the rules read for the listing.
RowFormatter MemberListPage::rowFormatter(const MemberListRules& rules, bool listing)
{
    // The open rentals are counted once per listing and shared by every copy of the formatter, so
    // no row counts them again.
    auto open = std::make_shared<const MemberRentalsByName>(memberRentalsByName(m_ctx.store()));
    // the records as they were at the listing, like the rentals counted in it
    std::shared_ptr<const LoadMark> loaded = m_ctx.store().markLoad(QStringLiteral("people"));
    // The formatter captures the context pointer, not the page, and keeps its data in shared
    // pointers.
    AppContext* ctx = &m_ctx;
    return [ctx, open, rules, listing, loaded](qint64 key) {
        QStringList record;
        // A key whose record no longer reads as it was at the listing gets the model's gone row
        // instead of stale cells.
        if (!ctx->store().readAsLoaded(*loaded, key, &record))
            return ListModel::goneRow();
        // The `listing` flag is false from reload and true from listMatching, which marks a member
        // overdue from the first open rental.
        MemberRow row = memberRow(record, memberRentalsOf(*open, record.value(1)), rules, listing);
        return ListRow{std::move(row.cells), row.icon, false};
    };
}

void MemberListPage::reload()
{
    LoadProgress progress(m_host);
    progress.begin();
    // The list is cleared before the load, so a load that fails inside safely leaves an empty
    // list.
    m_list->listModel()->clear();
    const bool done = safely(this, [&] {
        const StoreReads reads(m_ctx.store());
        const MemberListRules rules = currentRules();
        // `yanse` is opened before the formatter is built and before `people` is opened.
        useTable(m_ctx, QStringLiteral("yanse"));
        RowFormatter format = rowFormatter(rules, false);
        RecordStore& people = useTable(m_ctx, QStringLiteral("people"));
        const int total = people.recordCount();
        // Progress first starts with no total, then restarts with the record count once `people`
        // is open.
        progress.begin(total);

        std::vector<qint64> keys;
        keys.reserve(size_t(total));
        QList<QStringList> warnings;
        const QString loadingText = QStringLiteral("正在载入会员列表 ");
        people.forEach([&] {
            // Steps are numbered from 1, so with 250 records the bar runs from 1 to 250.
            progress.step(int(keys.size()) + 1, total, loadingText);
            keys.push_back(people.currentKey());
            // Field 7's bytes are turned into a number and compared with the alarm threshold read
            // for this listing, and each member below it adds one warning built from field 2.
            if (isBelow(utf8ToNumber(people.fieldBytes(7)), rules.balanceAlarm))
                warnings.append(lowBalanceWarning(people.readField(2), rules.balanceAlarm));
            // Returning true keeps forEach walking to the last record.
            return true;
        });
        m_list->listModel()->insertKeysAtTop(keys, std::move(format),
                                             recordPrefetcher(m_ctx, QStringLiteral("people")),
                                             recordChanges(m_ctx, QStringLiteral("people")));
        // With 250 keys this reads "共有会员:250名".
        m_count->setText(QStringLiteral("共有会员:") + QString::number(keys.size()) + QStringLiteral("名"));
        // Warnings are reported only when the load is not a refresh.
        if (!refreshing())
            WarningsWindow::report(m_ctx, m_host.mainWindow, warnings);
    });
    Q_UNUSED(done);
    // Reached whether or not the load succeeded, so the progress display is always closed.
    progress.end();
}

void MemberListPage::listMatching(const std::function<bool(RecordStore&)>& match, const QString& countPrefix,
                                  bool showProgress)
{
    LoadProgress progress(m_host);
    if (showProgress)
        progress.begin();
    m_list->listModel()->clear();
    safely(this, [&] {
        const StoreReads reads(m_ctx.store());
        RowFormatter format = rowFormatter(currentRules(), true);
        RecordStore& people = useTable(m_ctx, QStringLiteral("people"));
        std::vector<qint64> keys;
        people.forEach([&] {
            if (match(people))
                keys.push_back(people.currentKey());
            return true;
        });
        m_list->listModel()->insertKeysAtTop(keys, std::move(format),
                                             recordPrefetcher(m_ctx, QStringLiteral("people")),
                                             recordChanges(m_ctx, QStringLiteral("people")));
    });
    // The count comes from the model after safely returns, so a walk that failed before inserting
    // shows 0.
    m_count->setText(countPrefix + QString::number(m_list->listModel()->count()) + QStringLiteral("名"));
    if (showProgress)
        progress.end();
    else if (m_host.loading)
        m_host.loading->clear();
}

void MemberListPage::search()
{
    const QString text = m_find->text();
    // The text is copied into the predicate once, and each record is tested on fields 2 and 4.
    listMatching([text](RecordStore& s) { return containsEither(s.readField(2), s.readField(4), text); },
                 QStringLiteral("共搜索到:"), false);
}

void MemberListPage::editSelected()
{
    if (!CheckRight(this, m_ctx, QStringLiteral("修改会员")))
        return;
    // The row's own record, by its key: a member removed since opens nothing, and its row shows so.
    const qint64 key = m_list->listModel()->keyOf(m_list->selectedRow());
    // A negative key is treated as nothing to edit.
    if (key < 0)
        return;
    bool found = false;
    if (!safely(this, [&] { found = useTable(m_ctx, QStringLiteral("people"), false).goToKey(key); }))
        return;
    if (!found) {
        // The member's record is gone, so the model rechecks its rows and the row shows as gone.
        m_list->listModel()->recheck();
        return;
    }
    // The card window edits the record `people` stands on.
    m_ctx.memberCardMode = modeEdit();
    m_ctx.openWindow(QStringLiteral("MemberCardWindow"), true, this);
}

} // namespace tw
