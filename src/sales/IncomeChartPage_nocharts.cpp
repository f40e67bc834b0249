// The income chart page where the program is built without Qt Charts (the Windows build): the same
// boxes and figures, written out as lines of text instead of drawn.
#include "sales/IncomeChartPage.h"
#include "sales/IncomeChartSpans.h"

#include "config/AppContext.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/core/Conversions.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

namespace {

QLabel* figuresText(const QString& name, QWidget* parent)
{
    auto* text = new QLabel(parent);
    text->setObjectName(name);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return text;
}

QWidget* scrolled(QLabel* text, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidget(text);
    area->setWidgetResizable(true);
    return area;
}

QString spanLabel(const DateSpan& span)
{
    if (span.from == span.to)
        return span.from.toString(QStringLiteral("yyyy-MM-dd"));
    return span.from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ") +
           span.to.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

IncomeChartPage::IncomeChartPage(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    QVBoxLayout* layout = makePageLayout();
    auto* rangeText = figuresText(QStringLiteral("图表1"), this);
    auto* monthText = figuresText(QStringLiteral("图表2"), this);
    m_rangeView = rangeText;
    m_monthView = monthText;
    layout->addWidget(scrolled(rangeText, this), 3);
    layout->addWidget(scrolled(monthText, this), 2);
}

void IncomeChartPage::drawRange(const QList<DateSpan>& bars, const QList<IncomeFigures>& figures)
{
    QString text = QStringLiteral("日期\t卡收入\t销售额\n");
    for (int i = 0; i < bars.size(); ++i)
        text += spanLabel(bars.at(i)) + QLatin1Char('\t') + numberToText(figures.at(i).income.total) +
                QLatin1Char('\t') + numberToText(figures.at(i).salesReceived) + QLatin1Char('\n');
    static_cast<QLabel*>(m_rangeView)->setText(text);
}

void IncomeChartPage::drawMonths(const QList<DateSpan>& months, const QList<IncomeFigures>& figures)
{
    QString text = QStringLiteral("月份\t卡收入\t销售额\n");
    for (int i = 0; i < months.size(); ++i)
        text += QStringLiteral("%1年%2月").arg(months.at(i).from.year()).arg(months.at(i).from.month()) +
                QLatin1Char('\t') + numberToText(figures.at(i).income.total) + QLatin1Char('\t') +
                numberToText(figures.at(i).salesReceived) + QLatin1Char('\n');
    static_cast<QLabel*>(m_monthView)->setText(text);
}

} // namespace tw

// The page's header has no source of its own name in this build: its moc comes in here.
#include "moc_IncomeChartPage.cpp"
