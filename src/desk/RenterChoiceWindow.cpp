/*
 * Lets the clerk pick which of several members is returning a scanned book, and reports the row
 * picked. The constructor fills a list from the given rows and makes the first row current. Enter
 * or a double-click passes a row to take(), which checks the index, emits chosen and then accepts
 * the dialog. choose() catches chosen in a local before exec() returns, so it gives -1 when the
 * window closes without a pick.
 */
#include "desk/RenterChoiceWindow.h"

#include "platform/ListView.h"
#include "platform/Platform.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QVBoxLayout>

namespace tw {

RenterChoiceWindow::RenterChoiceWindow(AppContext& ctx, const QList<QStringList>& rows, QWidget* parent)
    : Window(ctx, QStringLiteral("RenterChoiceWindow"), QStringLiteral("选择会员"), parent)
{
    auto* hint = new QLabel(
        QStringLiteral("这本书有几位会员借出未还，请选择归还的会员（上下键选择，回车确定）："), this);
    m_list = new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral("姓名"), QStringLiteral("证件号码"), QStringLiteral("出借日"),
                           QStringLiteral("图书名称")},
                          this);
    m_list->setColumnWidths({100, 170, 90, 160});
    QList<ListRow> listRows;
    for (const QStringList& cells : rows)
        listRows.append(ListRow{cells, -1, false});
    m_list->listModel()->setRows(listRows);
    // The first row is current from the start, so a single Enter takes it without touching the
    // arrows.
    if (!rows.isEmpty())
        m_list->selectionModel()->setCurrentIndex(m_list->listModel()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_list, 1);
    resize(560, 240);

    onEnter(m_list, [this] { take(m_list->currentIndex().row()); });
    connect(m_list, &ListView::rowDoubleClicked, this, &RenterChoiceWindow::take);
    m_list->setFocus();
}

void RenterChoiceWindow::take(int row)
{
    // currentIndex() gives row -1 when nothing is current, so Enter on an empty list does nothing.
    if (row < 0 || row >= m_list->listModel()->count())
        return;
    // The signal goes out before accept(), so choose() has its value before exec() returns.
    Q_EMIT chosen(row);
    accept();
}

int RenterChoiceWindow::choose(AppContext& ctx, const QList<QStringList>& rows, QWidget* parent)
{
    int taken = -1;
    auto* window = new RenterChoiceWindow(ctx, rows, parent);
    // Capturing `taken` by reference holds up because exec() blocks until the window is done,
    // inside this call.
    connect(window, &RenterChoiceWindow::chosen, window, [&taken](int row) { taken = row; });
    window->setWindowModality(Qt::ApplicationModal);
    window->exec();
    return taken;
}

} // namespace tw
