/*
 * Builds the book page of the main window: a search row, a multi-select list of nine columns whose
 * rows are book record keys formatted on demand, and a 预约 context-menu action. reload walks every
 * book record once, collecting keys, summing stock and price for the totals label and gathering
 * low-stock warnings; search collects the keys of records whose barcode or title contains the
 * typed text. Both give the keys to the list model with a formatter that reads records as they
 * stood at a load mark, so a vanished record shows as a gone row. Double-click opens the stock-in
 * window to edit, and label printing takes every selected row.
 */
#include "main/BookListPage.h"

#include "main/WarningsWindow.h"
#include "main/core/ListRules.h"
#include "operators/CheckRight.h"
#include "catalogue/BookLabelPrinting.h"
#include "platform/Boxes.h"
#include "platform/ExportList.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/core/Conversions.h"
#include "reservations/DeskHooks.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tw {

namespace {
constexpr int bookFields = 11;
}

BookListPage::BookListPage(const ListPageHost& host, QWidget* parent)
    : ListPage(parent), m_host(host), m_ctx(*host.ctx)
{
    auto* prompt = new QLabel(QStringLiteral("条形码或者图书名称(支持模糊查询):"), this);
    prompt->setObjectName(QStringLiteral("标签10"));
    addToSearchRow(prompt, QRect(56, 28, 191, 24));
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("图书查找"));
    addToSearchRow(m_find, QRect(251, 29, 156, 21));
    auto* hint = new QLabel(QStringLiteral("按回车查找"), this);
    hint->setObjectName(QStringLiteral("标签4"));
    addToSearchRow(hint, QRect(412, 31, 64, 16));
    auto* refresh = new QPushButton(QStringLiteral("刷新数据"), this);
    refresh->setObjectName(QStringLiteral("超级按钮5"));
    addToSearchRow(refresh, QRect(507, 28, 87, 24));
    refresh->setAutoDefault(false);
    auto* exportButton = new QPushButton(QStringLiteral("导出为Excel"), this);
    exportButton->setObjectName(QStringLiteral("超级按钮3"));
    addToSearchRow(exportButton, QRect(603, 28, 95, 24));
    exportButton->setAutoDefault(false);
    auto* labelsButton = new QPushButton(QStringLiteral("打印标签"), this);
    labelsButton->setObjectName(QStringLiteral("打印标签"));
    addToSearchRow(labelsButton, QRect(707, 28, 80, 24));
    labelsButton->setAutoDefault(false);
    m_totals = new QLabel(QStringLiteral("仓库共有图书"), this);
    m_totals->setObjectName(QStringLiteral("标签5"));
    addToSearchRow(m_totals, QRect(796, 29, 325, 22));

    m_list =
        new ListView(QStringLiteral("超级列表框1"),
                     {QStringLiteral("      条形码"), QStringLiteral("图书名称"), QStringLiteral("简写代码"),
                      QStringLiteral("库存数"), QStringLiteral("类型"), QStringLiteral("售出价格"),
                      QStringLiteral("货架位置"), QStringLiteral("日租金"), QStringLiteral("备     注")},
                     this);
    // Labels are printed for the chosen books: several may be chosen.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setColumnWidths({130, 250, 90, 90, 140, 90, 120, 90, 380});
    // Columns count from the barcode at 0: stock (3) as a plain number, selling price (5) and
    // daily rent (7) with ￥.
    m_list->listModel()->setNumberColumn(3);
    m_list->listModel()->setNumberColumn(5, QStringLiteral("￥"));
    m_list->listModel()->setNumberColumn(7, QStringLiteral("￥"));
    m_list->listModel()->setIcons(listIcons());
    // The barcode column is sized to fit sample barcodes rather than to the loaded rows.
    m_list->fitColumnToTexts(0, barcodeSamples());
    placeSearchRow();

    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        // every row is read from the table as it is written out
        const StoreReads reads(m_ctx.store());
        ExportListToExcel(this, m_list);
    });
    onEnter(m_find, [this] { search(); });
    connect(m_list, &ListView::rowDoubleClicked, this, [this] { editSelected(); });
    connect(labelsButton, &QPushButton::clicked, this, &BookListPage::printLabels);

    // A title whose copies are all out is reserved for a member from the list's menu.
    auto* reserve = new QAction(QStringLiteral("预约"), m_list);
    reserve->setObjectName(QStringLiteral("预约"));
    m_list->addAction(reserve);
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(reserve, &QAction::triggered, this, [this] { reserveSelected(); });
}

void BookListPage::reserveSelected()
{
    // A negative row means nothing is selected.
    const int row = m_list->selectedRow();
    if (row < 0) {
        MessageBox::information(this, QStringLiteral("请先选择要预约的图书"));
        return;
    }
    // The reservation is made by the title text shown in column 1, not by the record key.
    const QString title = m_list->listModel()->cell(row, 1);
    bool ok = false;
    const QString member =
        QInputDialog::getText(this, QStringLiteral("预约《") + title + QStringLiteral("》"),
                              QStringLiteral("会员身份证号或姓名:"), QLineEdit::Normal, QString(), &ok)
            .trimmed();
    // Cancelling, or typing only spaces (trimmed to empty), reserves nothing.
    if (!ok || member.isEmpty())
        return;
    reserveForTypedMember(this, m_ctx, title, member);
}

void BookListPage::printLabels()
{
    // One label for each chosen book, by the barcode its row shows.
    QList<QPair<QString, int>> chosen;
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows) {
        // Rows whose barcode cell is blank after trimming are skipped; each remaining book asks
        // for one label.
        const QString barcode = m_list->model()->index(row.row(), 0).data().toString().trimmed();
        if (!barcode.isEmpty())
            chosen << qMakePair(barcode, 1);
    }
    if (chosen.isEmpty()) {
        MessageBox::information(this, QStringLiteral("请先选择要打印标签的图书"));
        return;
    }
    offerBookLabels(this, m_ctx, chosen);
}

// The rows of the book list: keys of `book` records, formatted when drawn as they were at the
// listing.
RowFormatter BookListPage::bookFormatter()
{
    // The mark is taken when the formatter is built, that is at listing time, and the shared
    // pointer keeps it alive in every copy of the returned function.
    std::shared_ptr<const LoadMark> loaded = m_ctx.store().markLoad(QStringLiteral("book"));
    AppContext* ctx = &m_ctx;
    // The function holds a plain pointer to the context, so the context must outlive the list
    // model that keeps the formatter.
    return [ctx, loaded](qint64 key) {
        QStringList record;
        // A key readAsLoaded cannot read becomes a gone row instead of cells.
        if (!ctx->store().readAsLoaded(*loaded, key, &record))
            return ListModel::goneRow();
        return ListRow{bookRow(record), RecordIcon, false};
    };
}

void BookListPage::reload()
{
    LoadProgress progress(m_host);
    // Progress starts before the table is opened, then starts again with the record count once it
    // is known.
    progress.begin();
    // The list is emptied outside safely, so a failure while loading leaves it empty.
    m_list->listModel()->clear();
    safely(this, [&] {
        const double stockAlarm = m_ctx.settings().stockAlarm();
        const StoreReads reads(m_ctx.store());
        RecordStore& books = useTable(m_ctx, QStringLiteral("book"));
        const int total = books.recordCount();
        progress.begin(total);

        std::vector<qint64> keys;
        keys.reserve(size_t(total));
        QList<QStringList> warnings;
        // The totals are the sums over every record in record order, as SumWhere adds them.
        double copies = 0;
        double prices = 0;
        const QString loadingText = QStringLiteral("正在载入图书仓库 ");
        RowFormatter format = bookFormatter();
        // the barcode, title, stock and price are all the pass needs
        books.forEachReading({1, 2, 4, 7}, [&] {
            // The step count starts at 1: the first record is reported as 1 of total.
            progress.step(int(keys.size()) + 1, total, loadingText);
            keys.push_back(books.currentKey());
            // numbers read from the stored bytes: a pass over every book decodes no text
            const double stock = utf8ToNumber(books.fieldBytes(4));
            // With an alarm of 5, a book of stock 3 gives a warning built from its title (field 2)
            // and barcode (field 1).
            if (isBelow(stock, stockAlarm))
                warnings.append(lowStockWarning(books.readField(2), books.readField(1), stockAlarm));
            // Prices are summed per record, not multiplied by stock: stocks 3 and 2 priced 10 and
            // 20 give 5 books and 30 yuan.
            copies += stock;
            prices += utf8ToNumber(books.fieldBytes(7));
            return true;
        });
        m_list->listModel()->insertKeysAtTop(keys, std::move(format),
                                             recordPrefetcher(m_ctx, QStringLiteral("book")),
                                             recordChanges(m_ctx, QStringLiteral("book")));
        m_totals->setText(QStringLiteral("仓库共有图书:") + numberToText(copies) +
                          QStringLiteral("本   总计价格:") + numberToText(prices) + QStringLiteral("元"));
        // Warnings are reported only when the page is not refreshing.
        if (!refreshing())
            WarningsWindow::report(m_ctx, m_host.mainWindow, warnings);
    });
    progress.end();
}

void BookListPage::search()
{
    m_list->listModel()->clear();
    const QString text = m_find->text();
    const bool done = safely(this, [&] {
        const StoreReads reads(m_ctx.store());
        RecordStore& books = useTable(m_ctx, QStringLiteral("book"));
        RowFormatter format = bookFormatter();
        // barcode or title holding the text, searched in the table itself
        std::vector<qint64> keys;
        // skip() moves past each match before the next search, so each matching record is
        // collected once.
        while (books.findNextContaining({1, 2}, text)) {
            keys.push_back(books.currentKey());
            books.skip();
        }
        m_list->listModel()->insertKeysAtTop(keys, std::move(format),
                                             recordPrefetcher(m_ctx, QStringLiteral("book")),
                                             recordChanges(m_ctx, QStringLiteral("book")));
    });
    // The count is shown only when the search did not fail, and also when it is zero.
    if (done)
        MessageBox::information(this, QStringLiteral("共查找到") +
                                          QString::number(m_list->listModel()->count()) +
                                          QStringLiteral("条记录！"));
}

void BookListPage::editSelected()
{
    if (!CheckRight(this, m_ctx, QStringLiteral("修改图书")))
        return;
    // The row's own record, by its key: a book removed since opens nothing, and its row shows so.
    const qint64 key = m_list->listModel()->keyOf(m_list->selectedRow());
    if (key < 0)
        return;
    bool found = false;
    // found stays false when the key no longer names a record; a failure inside safely returns
    // without touching the list.
    if (!safely(this, [&] { found = useTable(m_ctx, QStringLiteral("book"), false).goToKey(key); }))
        return;
    if (!found) {
        // Rechecking the rows lets the removed book's row show as gone.
        m_list->listModel()->recheck();
        return;
    }
    // The stock-in window edits the record `book` stands on.
    m_ctx.bookStockInMode = modeEdit();
    m_ctx.openWindow(QStringLiteral("BookStockInWindow"), true, this);
}

} // namespace tw
