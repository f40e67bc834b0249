/*
 * Shows the card income journal and the sales records in two tabs, and the income charts in a
 * third. The journal and sales tabs list today's records on opening and a date range on query. A
 * listing clears its list model, scans the store inside safely, inserts the rows in one batch and
 * writes a caption from totals gathered in the same scan. Switching tabs reloads today's journal
 * or sales or redraws the chart, and deleting a range reloads today's records. The status bar
 * shows card balances and deposits, read when the window is built.
 */
#include "sales/IncomeDetailsWindow.h"

#include "platform/ExportList.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/core/Conversions.h"
#include "sales/DayReportPrinter.h"
#include "sales/IncomeChartPage.h"
#include "sales/core/DayReport.h"
#include "sales/core/Income.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {

// This is prefixed to amounts in the listed cells only; the totals are summed from the bare field
// text.
const QString yuan = QStringLiteral("￥");

// These index the icons set on the journal model: Male the first dot icon, Female the second.
enum SexIcon { Male = 0, Female = 1 };

QIcon dotIcon(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color.darker(140));
    painter.setBrush(color);
    // The 2.5 offset keeps the 11-pixel antialiased circle and its outline inside the 16-pixel
    // pixmap.
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

int sexIcon(const QString& sex)
{
    if (sex == QStringLiteral("男"))
        return Male;
    if (sex == QStringLiteral("女"))
        return Female;
    // Any other sex text gives -1, a row without an icon.
    return -1;
}


QPushButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // The button is not auto-default, so focusing it does not make it the default button that
    // Enter presses.
    b->setAutoDefault(false);
    return b;
}

// The journal records the filter lets through, in record order, and their totals.
struct JournalScan
{
    QList<ListRow> rows;
    JournalTotals totals;
};

// `next` moves the cursor to the next record that passes the filter (a FindNext).
JournalScan scanJournal(RecordStore& s, const std::function<bool()>& next)
{
    // Fields 1 to 6 are kind, name, sex, amount, phone and date, in the order of the list's
    // columns.
    JournalScan scan;
    while (next()) {
        const QString kind = s.readField(1);
        const QString sex = s.readField(3);
        const QString amount = s.readField(4);
        scan.rows.append(ListRow{
            {kind, s.readField(2), sex, yuan + amount, s.readField(5), s.readField(6)}, sexIcon(sex), false});
        // Totals are added by kind from the bare amount text, not the yuan-prefixed cell.
        scan.totals.add(kind, amount);
        // Each record is skipped after reading so the next search starts past it, as the kind
        // filter also does with records it rejects.
        s.skip();
    }
    return scan;
}

struct SalesScan
{
    QList<ListRow> rows;
    double received = 0;
};

SalesScan scanSales(RecordStore& s, const std::function<bool()>& next, bool withDayAndBuyer)
{
    SalesScan scan;
    while (next()) {
        const QString received = s.readField(7);
        QStringList cells{s.readField(1),        s.readField(2), s.readField(3), s.readField(4),
                          yuan + s.readField(5), s.readField(6), yuan + received};
        // Today's listing fills the last two columns from fields 8 and 9; the range queries leave
        // them blank.
        if (withDayAndBuyer)
            cells << s.readField(8) << s.readField(9);
        else
            cells << QString() << QString();
        scan.rows.append(ListRow{cells, -1, false});
        // Field 7, the amount received, is summed as a number while its cell shows it with the
        // yuan sign.
        scan.received += textToNumber(received);
        s.skip();
    }
    return scan;
}

} // namespace

IncomeDetailsWindow::IncomeDetailsWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("IncomeDetailsWindow"), QStringLiteral("收入明细"), parent)
{
    const QDate today = ctx.today();
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("高级选择夹1"));

    auto* journalPage = new QWidget(m_pages);
    m_journalFrom = makeDateBox(QStringLiteral("日期框1"), today, journalPage);
    m_journalTo = makeDateBox(QStringLiteral("日期框2"), today, journalPage);
    auto* journalQuery = button(QStringLiteral("按钮1"), QStringLiteral("查询"), journalPage);
    auto* journalExport = button(QStringLiteral("按钮2"), QStringLiteral("导出为Excel"), journalPage);
    auto* journalDelete = button(QStringLiteral("按钮3"), QStringLiteral("删除"), journalPage);
    m_kind = new QComboBox(journalPage);
    m_kind->setObjectName(QStringLiteral("组合框1"));
    m_kind->addItems({QStringLiteral("当天总收入"), QStringLiteral("当天日租金收入"),
                      QStringLiteral("当天会员办卡收入"), QStringLiteral("当天会员续费收入"),
                      QStringLiteral("当天会员充值收入")});
    // Item 0 shows all of today's entries; any other index goes through kindOfItem in
    // showTodaysKind, so the order of these items matters.
    m_kind->setCurrentIndex(0);
    m_journalTotals = new QLabel(QStringLiteral("当天总收入为"), journalPage);
    m_journalTotals->setObjectName(QStringLiteral("标签1"));
    m_journal = new ListView(QStringLiteral("超级列表框1"),
                             {QStringLiteral("收入类别"), QStringLiteral("姓名"), QStringLiteral("性别"),
                              QStringLiteral("金额"), QStringLiteral("手机"), QStringLiteral("发生日期")},
                             journalPage);
    // The icon order matches SexIcon: Male at 0, Female at 1.
    m_journal->listModel()->setIcons({dotIcon(QColor(70, 120, 220)), dotIcon(QColor(225, 90, 160))});
    m_journal->setColumnWidths({120, 100, 60, 90, 120, 100});
    // The amount column's cells start with the yuan sign given here.
    m_journal->listModel()->setNumberColumn(3, QStringLiteral("￥"));

    auto* journalBar = new QHBoxLayout;
    journalBar->addWidget(new QLabel(QStringLiteral("开始日期:"), journalPage));
    journalBar->addWidget(m_journalFrom);
    journalBar->addWidget(new QLabel(QStringLiteral("结束日期:"), journalPage));
    journalBar->addWidget(m_journalTo);
    journalBar->addWidget(journalQuery);
    journalBar->addWidget(journalExport);
    journalBar->addWidget(journalDelete);
    journalBar->addStretch(1);
    journalBar->addWidget(new QLabel(QStringLiteral("按类别显示:"), journalPage));
    journalBar->addWidget(m_kind);
    auto* journalLayout = new QVBoxLayout(journalPage);
    journalLayout->addLayout(journalBar);
    journalLayout->addWidget(m_journalTotals);
    journalLayout->addWidget(m_journal, 1);
    m_pages->addTab(journalPage, QStringLiteral("卡金额及押金明细"));

    auto* salesPage = new QWidget(m_pages);
    m_salesFrom = makeDateBox(QStringLiteral("日期框3"), today, salesPage);
    m_salesTo = makeDateBox(QStringLiteral("日期框4"), today, salesPage);
    auto* salesQuery = button(QStringLiteral("按钮4"), QStringLiteral("查询"), salesPage);
    auto* salesExport = button(QStringLiteral("按钮5"), QStringLiteral("导出为Excel"), salesPage);
    auto* salesDelete = button(QStringLiteral("按钮6"), QStringLiteral("删除"), salesPage);
    m_salesTotals = new QLabel(QStringLiteral("当天销售商品总收入为:￥13400"), salesPage);
    m_salesTotals->setObjectName(QStringLiteral("标签8"));
    m_sales = new ListView(QStringLiteral("超级列表框2"),
                           {QStringLiteral(" 条形码"), QStringLiteral("商品名称"), QStringLiteral("购买数量"),
                            QStringLiteral("单 价"), QStringLiteral("合 计"), QStringLiteral("折扣"),
                            QStringLiteral("实收金额"), QStringLiteral("日  期"), QStringLiteral("购买人")},
                           salesPage);
    m_sales->setColumnWidths({110, 180, 70, 70, 80, 90, 80, 90, 90});
    // Quantity and unit price are plain numbers, while total and received carry the yuan sign.
    m_sales->listModel()->setNumberColumn(2);
    m_sales->listModel()->setNumberColumn(3);
    m_sales->listModel()->setNumberColumn(4, QStringLiteral("￥"));
    m_sales->listModel()->setNumberColumn(6, QStringLiteral("￥"));

    auto* salesBar = new QHBoxLayout;
    salesBar->addWidget(new QLabel(QStringLiteral("开始日期:"), salesPage));
    salesBar->addWidget(m_salesFrom);
    salesBar->addWidget(new QLabel(QStringLiteral("结束日期:"), salesPage));
    salesBar->addWidget(m_salesTo);
    salesBar->addWidget(salesQuery);
    salesBar->addWidget(salesExport);
    salesBar->addWidget(salesDelete);
    salesBar->addStretch(1);
    auto* salesLayout = new QVBoxLayout(salesPage);
    salesLayout->addLayout(salesBar);
    salesLayout->addWidget(m_salesTotals);
    salesLayout->addWidget(m_sales, 1);
    m_pages->addTab(salesPage, QStringLiteral("销售商品明细"));

    m_chart = new IncomeChartPage(ctx, m_pages);
    m_pages->addTab(m_chart, QStringLiteral("收入图表"));
    // Beside the tabs, where it moves no control of the pages: the report of the shown page's dates.
    auto* dayReport = new QToolButton(m_pages);
    dayReport->setObjectName(QStringLiteral("按钮7"));
    dayReport->setText(QStringLiteral("日结报表"));
    dayReport->setToolTip(QStringLiteral("打印本页所选日期的日结报表"));
    m_pages->setCornerWidget(dayReport, Qt::TopRightCorner);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("状态条1"));
    m_statusBar->setSizeGripEnabled(false);
    m_panel0 = new QLabel(m_statusBar);
    m_panel1 = new QLabel(m_statusBar);
    m_statusBar->addWidget(m_panel0, 1);
    m_statusBar->addWidget(m_panel1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_statusBar);
    resize(860, 560);

    // Each switch reloads its page. The journal and sales tabs go back to today's records, and the
    // kind box to its first item, dropping any range shown. The chart tab re-reads the store.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == 0)
            showTodaysJournal();
        else if (page == 1)
            showTodaysSales();
        else if (page == 2)
            m_chart->draw();
    });
    // activated fires only on a user's choice, not on the setCurrentIndex in showTodaysJournal, so
    // resetting the box does not come back here.
    connect(m_kind, &QComboBox::activated, this, [this](int item) {
        if (item == 0)
            showTodaysJournal();
        else
            showTodaysKind(item);
    });
    connect(journalQuery, &QPushButton::clicked, this, [this] { queryJournalRange(); });
    connect(journalExport, &QPushButton::clicked, this, [this] { exportList(m_journal); });
    connect(journalDelete, &QPushButton::clicked, this, [this] { deleteJournalRange(); });
    connect(dayReport, &QToolButton::clicked, this, [this] { showDayReport(); });
    connect(salesQuery, &QPushButton::clicked, this, [this] { querySalesRange(); });
    connect(salesExport, &QPushButton::clicked, this, [this] { exportList(m_sales); });
    connect(salesDelete, &QPushButton::clicked, this, [this] { deleteSalesRange(); });

    // The card totals are read only here; deletions and queries in this window leave the status
    // bar as it was.
    showCardTotals();
    m_panel1->setText(QStringLiteral("截止:") + longDateText(today));
    showTodaysJournal();
}

void IncomeDetailsWindow::showCardTotals()
{
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("people"));
        // Fields 7 and 8 of each member hold the card balance and the deposit, the same fields
        // makeDayReport sums.
        const double balances = s.sumWhere([&s] { return textToNumber(s.readField(7)); });
        const double deposits = s.sumWhere([&s] { return textToNumber(s.readField(8)); });
        m_panel0->setText(QStringLiteral("目前会员卡总金额:￥") + numberToText(balances) +
                          QStringLiteral("  押金:￥") + numberToText(deposits));
    });
}

void IncomeDetailsWindow::showTodaysJournal()
{
    // The kind box is reset so it matches the unfiltered list about to be shown.
    m_kind->setCurrentIndex(0);
    m_journal->listModel()->clear();
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("kalirun"));
        const QString today = dayStamp(ctx().today());
        // The date field 6 is searched for today's stamp, and the caption comes from the totals of
        // the same scan.
        const JournalScan scan = scanJournal(s, [&] { return s.findNext(6, today); });
        m_journal->listModel()->insertBatchAtTop(scan.rows);
        m_journalTotals->setText(todayJournalCaption(scan.totals));
    });
}

void IncomeDetailsWindow::showTodaysKind(int item)
{
    const QString kind = kindOfItem(item);
    // An item with no kind text leaves the list as it was, without clearing it.
    if (kind.isEmpty())
        return;
    m_journal->listModel()->clear();
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("kalirun"));
        const QString today = dayStamp(ctx().today());
        // Today's entries through the date's index, of them those of the kind.
        const JournalScan scan = scanJournal(s, [&] {
            // Today's records are found through the date field first, then each one of another
            // kind is skipped before the next search.
            while (s.findNext(6, today)) {
                if (s.fieldEquals(1, kind))
                    return true;
                s.skip();
            }
            return false;
        });
        m_journal->listModel()->insertBatchAtTop(scan.rows);
        // The caption gets the item, the row count and the summed total of that kind.
        m_journalTotals->setText(kindCaption(item, int(scan.rows.size()), scan.totals.total));
    });
}

void IncomeDetailsWindow::queryJournalRange()
{
    const QDate from = m_journalFrom->date();
    const QDate to = m_journalTo->date();
    m_journal->listModel()->clear();
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("kalirun"));
        const JournalScan scan =
            scanJournal(s, [&] { return s.findNext([&] { return isInRange(s.readField(6), from, to); }); });
        m_journal->listModel()->insertBatchAtTop(scan.rows);
        m_journalTotals->setText(journalRangeCaption(from, to, scan.totals.total));
    });
}

void IncomeDetailsWindow::deleteJournalRange()
{
    const QDate from = m_journalFrom->date();
    const QDate to = m_journalTo->date();
    // Nothing is deleted unless the question is answered yes.
    if (!MessageBox::question(this, deleteRangeQuestion(from, to), QStringLiteral("警告")))
        return;
    if (!safely(this, [&] {
            tw::deleteJournalRange(store(), from, to, {ctx().operatorName(), ctx().now()});
        }))
        return;
    // On success today's journal replaces the list, whatever range was deleted; on failure the
    // list keeps what it showed.
    showTodaysJournal();
}

void IncomeDetailsWindow::showTodaysSales()
{
    m_sales->listModel()->clear();
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("sell"));
        const QString today = dayStamp(ctx().today());
        const SalesScan scan = scanSales(
            s, [&] { return s.findNext(8, today); }, true);
        m_sales->listModel()->insertBatchAtTop(scan.rows);
        m_salesTotals->setText(todaySalesCaption(scan.received));
    });
}

void IncomeDetailsWindow::querySalesRange()
{
    const QDate from = m_salesFrom->date();
    const QDate to = m_salesTo->date();
    m_sales->listModel()->clear();
    safely(this, [&] {
        RecordStore& s = use(QStringLiteral("sell"));
        const SalesScan scan = scanSales(
            s, [&] { return s.findNext([&] { return isInRange(s.readField(8), from, to); }); }, false);
        m_sales->listModel()->insertBatchAtTop(scan.rows);
        m_salesTotals->setText(salesRangeCaption(from, to, scan.received));
    });
}

void IncomeDetailsWindow::deleteSalesRange()
{
    const QDate from = m_salesFrom->date();
    const QDate to = m_salesTo->date();
    if (!MessageBox::question(this, deleteRangeQuestion(from, to), QStringLiteral("警告")))
        return;
    if (!safely(this, [&] { tw::deleteSalesRange(store(), from, to, {ctx().operatorName(), ctx().now()}); }))
        return;
    // After a deletion the list shows today's sales, not the range that was deleted.
    showTodaysSales();
}

void IncomeDetailsWindow::showDayReport()
{
    DateSpan span{m_journalFrom->date(), m_journalTo->date()};
    // The journal dates are the default, used on tab 0. Tab 1 takes the sales dates and tab 2 the
    // chart page's range.
    if (m_pages->currentIndex() == 1)
        span = {m_salesFrom->date(), m_salesTo->date()};
    else if (m_pages->currentIndex() == 2)
        span = m_chart->range();
    // A reversed span is refused before any table is read.
    if (span.from > span.to) {
        MessageBox::error(this, QStringLiteral("开始日期不能晚于结束日期！"));
        return;
    }
    DayReport report;
    // overdueDaysAlarm sets how many days out a rental must be to count as overdue in the report.
    if (!safely(this, [&] { report = makeDayReport(store(), span, ctx().settings().overdueDaysAlarm()); }))
        return;
    previewDayReport(this, report, {ctx().operatorName(), ctx().now()});
}

void IncomeDetailsWindow::exportList(ListView* list)
{
    // An empty list is refused with an error instead of being exported.
    if (list->listModel()->count() == 0) {
        MessageBox::error(this, QStringLiteral("列表无任何数据！"));
        return;
    }
    ExportListToExcel(this, list);
}

} // namespace tw
