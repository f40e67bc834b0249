/*
 * Sizes line edits to the texts they must show, draws read-only boxes as plain display, and checks
 * boxes that take numbers. boxWidthFor adds the widest text's advance, the line edit's fixed
 * margins and the box's own margins, then asks the style to add its frame. BoxFit is a child
 * object of the box that applies that width as the box's minimum and applies it again after a font
 * or style change. fitBoxToTexts updates an existing BoxFit instead of adding a second one.
 */
#include "platform/Boxes.h"

#include "platform/MessageBox.h"

#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QtMath>

namespace tw {

namespace {

// QLineEdit keeps this many pixels free on either side of its text, and scrolls the text unless
// it fits with a pixel to spare beside the cursor.
constexpr int lineEditTextMargin = 2;
constexpr int cursorRoom = 2;

// Widens its box again whenever the box's font or style changes.
class BoxFit : public QObject
{
public:
    // The box is the parent, so the BoxFit is deleted with the box, and the width is applied as
    // soon as the object is built.
    BoxFit(QLineEdit* box, const QStringList& texts) : QObject(box), m_box(box), m_texts(texts)
    {
        box->installEventFilter(this);
        apply();
    }
    void setTexts(const QStringList& texts)
    {
        m_texts = texts;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            apply();
        // Returning false lets every event, including the font and style changes, still reach the
        // box.
        return false;
    }

private:
    void apply() { m_box->setMinimumWidth(boxWidthFor(m_box, m_texts)); }

    QLineEdit* m_box;
    QStringList m_texts;
};

} // namespace

QStringList idNumberSamples()
{
    return {QStringLiteral("110101199003071234"), QStringLiteral("11010119900307123X")};
}

QStringList barcodeSamples()
{
    return {QStringLiteral("9787020002207")};
}

int boxWidthFor(const QLineEdit* box, const QStringList& texts)
{
    const QFontMetricsF metrics(box->font());
    qreal widest = 0;
    for (const QString& text : texts)
        widest = qMax(widest, metrics.horizontalAdvance(text));
    const QMargins text = box->textMargins();
    const QMargins contents = box->contentsMargins();
    // For example, a widest text of 100.3 pixels rounds up to 101, and 2×2 margin plus 2 cursor
    // room brings it to 107 before the box's text and contents margins are added.
    const int inner = qCeil(widest) + 2 * lineEditTextMargin + cursorRoom + text.left() + text.right() +
                      contents.left() + contents.right();

    // The frame as QLineEdit draws it; the style adds it around the text area.
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    // The option mirrors the frame QLineEdit itself draws, so that sizeFromContents adds the same
    // frame the box will show.
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (box->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    // The size passed in uses the font's height, but only the width of the result is returned.
    return box->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, box->fontMetrics().height()), box)
        .width();
}

void fitBoxToTexts(QLineEdit* box, const QStringList& texts)
{
    for (QObject* child : box->children()) {
        // A BoxFit already on the box is given the new texts, so repeated calls never stack
        // filters that would fight over the minimum width.
        if (auto* fit = dynamic_cast<BoxFit*>(child)) {
            fit->setTexts(texts);
            return;
        }
    }
    new BoxFit(box, texts);
}

void setReadOnlyBox(QLineEdit* box, bool readOnly)
{
    box->setReadOnly(readOnly);
    // ClickFocus keeps the box out of the Tab order while a click can still focus it.
    box->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
    if (!readOnly) {
        // A default QPalette drops the Window-coloured Base set for read-only mode.
        box->setPalette(QPalette());
        return;
    }
    QPalette palette = box->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    box->setPalette(palette);
}

bool numbersTyped(QWidget* window, const QList<TypedBox>& boxes)
{
    for (const TypedBox& typed : boxes) {
        const QString text = typed.box->text();
        // An empty box that may be empty is skipped unchecked, while an empty box that must be
        // filled still goes to typedNumberProblem.
        if (typed.mayBeEmpty && text.isEmpty())
            continue;
        const QString problem = typedNumberProblem(text, typed.field, typed.range);
        // An empty problem text means the box holds a number in its range.
        if (problem.isEmpty())
            continue;
        MessageBox::error(window, problem);
        typed.box->setFocus();
        typed.box->selectAll();
        return false;
    }
    return true;
}

} // namespace tw
