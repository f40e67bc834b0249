/*
 * Builds the rental query page: a search row with the mode combo, key field, advanced-query link,
 * refresh button, today's-rentals radio and Excel export, above a twelve-column list of `borrow`
 * records. Every listing clears the list, walks `borrow` inside safely, turns each match into a
 * row with rentalRow, and inserts the whole batch at the top in one call. reload refuses to read
 * when the table holds more than loadLimit records. Outside a refresh it passes overdue open
 * rentals to WarningsWindow::report. The advanced query window is held in a QPointer, so the page
 * keeps at most one.
 */
#include "main/RentalListPage.h"

#include "main/AdvancedQueryWindow.h"
#include "main/WarningsWindow.h"
#include "main/core/ListRules.h"
#include "platform/Boxes.h"
#include "platform/ExportList.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/core/Conversions.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tw {

namespace {
// Fields read per `borrow` record; rentalRow uses fields 1 to 15, and field 15 (index 14) is the
// rental state.
constexpr int borrowFields = 15;
}

RentalListPage::RentalListPage(const ListPageHost& host, QWidget* parent)
    : ListPage(parent), m_host(host), m_ctx(*host.ctx)
{
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("组合框1"));
    addToSearchRow(m_mode, QRect(143, 28, 112, 20));
    m_mode->addItems({QStringLiteral("按证件号码查找"), QStringLiteral("按会员姓名查找"), QStringLiteral("按条形码查找"),
                      QStringLiteral("按简写代码查找"), QStringLiteral("按图书名称查找")});
    m_mode->setCurrentIndex(0);
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("查询中心"));
    addToSearchRow(m_find, QRect(261, 30, 152, 16));
    auto* hint = new QLabel(QStringLiteral("按回车"), this);
    hint->setObjectName(QStringLiteral("标签13"));
    addToSearchRow(hint, QRect(420, 33, 40, 13));
    auto* link = new QLabel(QStringLiteral("<a href=\"#\">高级查找</a>"), this);
    link->setObjectName(QStringLiteral("超级链接框1"));
    addToSearchRow(link, QRect(471, 33, 71, 13));
    link->setTextInteractionFlags(Qt::NoTextInteraction);
    link->setCursor(Qt::PointingHandCursor);
    auto* refresh = new QPushButton(QStringLiteral("刷新数据"), this);
    refresh->setObjectName(QStringLiteral("超级按钮4"));
    addToSearchRow(refresh, QRect(566, 28, 87, 24));
    refresh->setAutoDefault(false);
    auto* today = new QRadioButton(QStringLiteral("今日已出借图书"), this);
    today->setObjectName(QStringLiteral("单选框1"));
    addToSearchRow(today, QRect(661, 29, 105, 24));
    auto* exportButton = new QPushButton(QStringLiteral("导出为Excel"), this);
    exportButton->setObjectName(QStringLiteral("超级按钮1"));
    addToSearchRow(exportButton, QRect(801, 29, 95, 24));
    exportButton->setAutoDefault(false);

    m_list = new ListView(QStringLiteral("超级列表框3"),
                          {QStringLiteral("状态"), QStringLiteral(" 条形码"), QStringLiteral("图书名称"),
                           QStringLiteral("简写代码"), QStringLiteral("类 型"), QStringLiteral("借书人"),
                           QStringLiteral("证件号码"), QStringLiteral("出借时间"), QStringLiteral("归还时间"),
                           QStringLiteral("日租金"), QStringLiteral("损坏扣款"), QStringLiteral("合计费用")},
                          this);
    m_list->setColumnWidths({80, 100, 180, 100, 110, 100, 100, 150, 150, 90, 100, 100});
    // Columns 9 to 11 (日租金, 损坏扣款, 合计费用) are number columns shown with the ￥ prefix.
    for (int money : {9, 10, 11})
        m_list->listModel()->setNumberColumn(money, QStringLiteral("￥"));
    m_list->listModel()->setIcons(listIcons());
    // The barcode, ID-number and two time columns are fitted to sample texts, so their full values
    // fit.
    m_list->fitColumnToTexts(1, barcodeSamples());
    m_list->fitColumnToTexts(6, idNumberSamples());
    for (int stamp : {7, 8})
        m_list->fitColumnToTexts(stamp, {QStringLiteral("2015-12-28 23:59")});
    placeSearchRow();

    onEnter(m_find, [this] { search(); });
    onLeftPress(link, [this] { openAdvancedQuery(); });
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(today, &QRadioButton::clicked, this, [this] { listToday(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { ExportListToExcel(this, m_list); });
}

void RentalListPage::reload()
{
    // begin() runs once with no total before the table is opened, and again with the record count
    // once that is known; end() is called on each of the three ways out.
    LoadProgress progress(m_host);
    progress.begin();
    m_list->listModel()->clear();
    bool tooMany = false;
    safely(this, [&] {
        RecordStore& borrow = useTable(m_ctx, QStringLiteral("borrow"));
        const int total = borrow.recordCount();
        // Over the limit nothing is read. For example, 501 records leaves the list empty, and
        // tooMany decides below what happens next.
        if (total > loadLimit) {
            tooMany = true;
            return;
        }
        progress.begin(total);
        const double overdueDays = m_ctx.settings().overdueDaysAlarm();
        const QDate today = m_ctx.today();
        const QString open = QStringLiteral("未还");
        QList<ListRow> rows;
        rows.reserve(total);
        QList<QStringList> warnings;
        const QString loadingText = QStringLiteral("正在载入租借列表 ");
        // The loop counts records instead of testing for the end: each pass reads the current
        // record and skip() moves on, so exactly total records are read.
        for (int counter = 1; counter <= total; ++counter) {
            progress.step(counter, total, loadingText);
            const QStringList record = readRecord(borrow, borrowFields);
            rows.append(ListRow{rentalRow(record), RecordIcon, false});
            // Only open rentals (field 15 equal to 未还) whose rental date in field 8 is past the
            // overdue setting are warned about. The warning carries the borrower (field 7) and the
            // ID number (field 10).
            if (record.at(14) == open && isOverdue(record.at(7), overdueDays, today))
                warnings.append(overdueWarning(record.at(6), record.at(9), overdueDays));
            borrow.skip();
        }
        m_list->listModel()->insertBatchAtTop(rows);
        // When refreshing() is true the warnings collected are dropped, not reported.
        if (!refreshing())
            WarningsWindow::report(m_ctx, m_host.mainWindow, warnings);
    });
    // A refresh over the limit ends quietly. Otherwise the clerk gets the clean-up warning, and
    // the advanced query window is opened for a narrower listing.
    if (tooMany && refreshing()) {
        progress.end();
        return;
    }
    if (tooMany) {
        MessageBox::warning(this,
                            QStringLiteral("您的租借数据库已经超过500条，建议清理已经归还的数据，提高运行速度！"));
        progress.end();
        openAdvancedQuery();
        return;
    }
    progress.end();
}

void RentalListPage::search()
{
    // 组合框1 item -> the `borrow` field compared with the key, whole text, case-sensitive.
    static constexpr int fieldOfMode[] = {10, 7, 2, 3, 1};
    // An index outside the table, such as -1 when the combo has no current item, returns before
    // the list is cleared, so the old rows stay.
    const int mode = m_mode->currentIndex();
    if (mode < 0 || mode >= int(std::size(fieldOfMode)))
        return;
    m_list->listModel()->clear();
    const QString key = m_find->text();
    safely(this, [&] {
        RecordStore& borrow = useTable(m_ctx, QStringLiteral("borrow"));
        QList<ListRow> rows;
        // Each hit is read and then skipped, so the next findNext continues past it instead of
        // matching the same record again.
        while (borrow.findNext(fieldOfMode[mode], key)) {
            rows.append(ListRow{rentalRow(readRecord(borrow, borrowFields)), RecordIcon, false});
            borrow.skip();
        }
        m_list->listModel()->insertBatchAtTop(rows);
    });
}

void RentalListPage::listToday()
{
    LoadProgress progress(m_host);
    progress.begin();
    m_list->listModel()->clear();
    // Every rental of today, wherever it stands in `borrow`: older rentals in front of them
    // (the usual case in a shop that rented before) must not hide them.
    const QString today = dayStamp(m_ctx.today());
    safely(this, [&] {
        RecordStore& borrow = useTable(m_ctx, QStringLiteral("borrow"));
        QList<ListRow> rows;
        // Today's dayStamp text is compared with field 8, the rental date, as whole text.
        while (borrow.findNext(8, today)) {
            rows.append(ListRow{rentalRow(readRecord(borrow, borrowFields)), RecordIcon, false});
            borrow.skip();
        }
        m_list->listModel()->insertBatchAtTop(rows);
    });
    progress.end();
}

void RentalListPage::listRange(const QDate& from, const QDate& to)
{
    // Unlike reload and listToday, this listing shows no progress.
    m_list->listModel()->clear();
    safely(this, [&] {
        RecordStore& borrow = useTable(m_ctx, QStringLiteral("borrow"));
        QList<ListRow> rows;
        // The predicate reads field 8 of the current record. rentedWithin keeps dates from `from`
        // to `to`, both included, and never keeps an unreadable date.
        while (borrow.findNext([&] { return rentedWithin(borrow.readField(8), from, to); })) {
            rows.append(ListRow{rentalRow(readRecord(borrow, borrowFields)), RecordIcon, false});
            borrow.skip();
        }
        m_list->listModel()->insertBatchAtTop(rows);
    });
}

void RentalListPage::clearList()
{
    m_list->listModel()->clear();
}

AdvancedQueryWindow* RentalListPage::openAdvancedQuery()
{
    // The QPointer becomes null once the window is destroyed, so the next call creates and shows a
    // new one.
    if (!m_advanced) {
        m_advanced = new AdvancedQueryWindow(m_ctx, this);
        m_advanced->show();
    }
    // raise and activateWindow also run for a window just shown, so it ends up in front either
    // way.
    m_advanced->raise();
    m_advanced->activateWindow();
    return m_advanced;
}

} // namespace tw
