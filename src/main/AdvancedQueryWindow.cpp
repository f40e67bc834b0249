#include "main/AdvancedQueryWindow.h"

#include "main/RentalListPage.h"
#include "main/core/ListRules.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tw {

AdvancedQueryWindow::AdvancedQueryWindow(AppContext& ctx, RentalListPage* rentals)
    : Window(ctx, QStringLiteral("AdvancedQueryWindow"), QStringLiteral("高级查询")), m_rentals(rentals)
{
    resize(607, 97);
    auto* group = new QGroupBox(QStringLiteral("按指定日期查找"), this);
    group->setObjectName(QStringLiteral("分组框2"));
    group->setGeometry(8, 6, 591, 83);

    auto addDate = [&](const QString& labelName, const QString& caption, const QString& name, int left) {
        auto* label = new QLabel(caption, group);
        label->setObjectName(labelName);
        label->setGeometry(left, 32, 40, 20);
        auto* date = new QDateEdit(ctx.today(), group);
        date->setObjectName(name);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setGeometry(left + 42, 30, 130, 24);
        return date;
    };
    m_from = addDate(QStringLiteral("标签15"), QStringLiteral("开始:"), QStringLiteral("日期框1"), 12);
    m_to = addDate(QStringLiteral("标签16"), QStringLiteral("结束:"), QStringLiteral("日期框2"), 200);

    auto* queryButton = new QPushButton(QStringLiteral("查询"), group);
    queryButton->setObjectName(QStringLiteral("超级按钮1"));
    queryButton->setGeometry(392, 30, 80, 26);
    queryButton->setAutoDefault(false);
    connect(queryButton, &QPushButton::clicked, this, [this] { query(); });

    auto* purgeLink = new QLabel(QStringLiteral("<a href=\"#\">清理已归还数据</a>"), group);
    purgeLink->setObjectName(QStringLiteral("超级链接框1"));
    purgeLink->setGeometry(484, 34, 100, 18);
    purgeLink->setTextInteractionFlags(Qt::NoTextInteraction);
    purgeLink->setCursor(Qt::PointingHandCursor);
    onLeftPress(purgeLink, [this] { purgeReturned(); });
}

void AdvancedQueryWindow::query()
{
    if (m_rentals)
        m_rentals->listRange(m_from->date(), m_to->date());
}

void AdvancedQueryWindow::purgeReturned()
{
    if (!MessageBox::question(this, QStringLiteral("是否清理已经归还的数据，以减少数据，提供软件速度？")))
        return;
    if (m_rentals)
        m_rentals->clearList();
    const QDate from = m_from->date();
    const QDate to = m_to->date();
    safely(this, [&] { purgeReturnedRentals(ctx().store(), from, to); });
}

} // namespace tw
