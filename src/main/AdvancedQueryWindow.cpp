/*
 * Builds the 高级查询 window: a group box with two calendar date boxes that start at the context's
 * today, a query button and a link-styled label. The query button passes the chosen range to the
 * rental list page's listRange. A left press on the link asks for confirmation, empties that
 * page's list, then calls purgeReturnedRentals on the store for the same range, with an audit
 * stamp of operator and time.
 */
#include "main/AdvancedQueryWindow.h"

#include "operators/core/AuditLog.h"

#include "main/RentalListPage.h"
#include "main/core/ListRules.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

AdvancedQueryWindow::AdvancedQueryWindow(AppContext& ctx, RentalListPage* rentals)
    : Window(ctx, QStringLiteral("AdvancedQueryWindow"), QStringLiteral("高级查询")), m_rentals(rentals)
{
    auto* group = new QGroupBox(QStringLiteral("按指定日期查找"), this);
    group->setObjectName(QStringLiteral("分组框2"));
    auto* row = new QHBoxLayout(group);

    // Captures the row layout and group by reference; each call adds a label, a date box and a
    // 12-pixel gap, and returns the date box so the constructor can keep it.
    auto addDate = [&](const QString& labelName, const QString& caption, const QString& name) {
        auto* label = new QLabel(caption, group);
        label->setObjectName(labelName);
        auto* date = new QDateEdit(ctx.today(), group);
        date->setObjectName(name);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setMinimumWidth(130);
        row->addWidget(label);
        row->addWidget(date);
        row->addSpacing(12);
        return date;
    };
    m_from = addDate(QStringLiteral("标签15"), QStringLiteral("开始:"), QStringLiteral("日期框1"));
    m_to = addDate(QStringLiteral("标签16"), QStringLiteral("结束:"), QStringLiteral("日期框2"));

    auto* queryButton = new QPushButton(QStringLiteral("查询"), group);
    queryButton->setObjectName(QStringLiteral("超级按钮1"));
    queryButton->setMinimumWidth(80);
    queryButton->setAutoDefault(false);
    connect(queryButton, &QPushButton::clicked, this, [this] { query(); });
    row->addWidget(queryButton);

    auto* purgeLink = new QLabel(QStringLiteral("<a href=\"#\">清理已归还数据</a>"), group);
    purgeLink->setObjectName(QStringLiteral("超级链接框1"));
    // The label itself never follows the link; the press is caught by onLeftPress at the end of
    // the constructor.
    purgeLink->setTextInteractionFlags(Qt::NoTextInteraction);
    purgeLink->setCursor(Qt::PointingHandCursor);
    row->addWidget(purgeLink);
    row->addStretch(1);

    // The design size, or more when the font needs it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addWidget(group);
    resize(sizeHint().expandedTo(QSize(607, 97)));
    onLeftPress(purgeLink, [this] { purgeReturned(); });
}

void AdvancedQueryWindow::query()
{
    // m_rentals is a QPointer, so it is null once the page is destroyed and the range is then not
    // listed at all.
    if (m_rentals)
        m_rentals->listRange(m_from->date(), m_to->date());
}

void AdvancedQueryWindow::purgeReturned()
{
    if (!MessageBox::question(this, QStringLiteral("是否清理已经归还的数据，以减少数据，提供软件速度？")))
        return;
    // The list is emptied before the purge runs, whether or not the purge then succeeds.
    if (m_rentals)
        m_rentals->clearList();
    const QDate from = m_from->date();
    const QDate to = m_to->date();
    // Both dates and the stamp are read before the purge call, and the stamp is passed by address
    // into it.
    const AuditStamp stamp{ctx().operatorName(), ctx().now()};
    safely(this, [&] { purgeReturnedRentals(ctx().store(), from, to, &stamp); });
}

} // namespace tw
