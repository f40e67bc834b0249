/*
 * Installs one application-wide event filter that, on a widget's first Show, limits line edits and
 * plain-text boxes by the kind looked up from their window's and their own object names; a dynamic
 * property marks each box as handled so that later shows skip it.
 */
#include "platform/TextBoxLimits.h"

#include "platform/core/TextFields.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

namespace tw {

namespace {

const char* const kLimited = "twTextLimited";

// Refuses a text that holds a character its kind may not hold; the length is the box's own limit.
class CharacterValidator : public QValidator
{
public:
    CharacterValidator(TextField kind, QObject* parent) : QValidator(parent), m_kind(kind) {}
    // Invalid rejects the whole edit, so a paste holding one disallowed character is refused
    // entirely rather than filtered.
    State validate(QString& input, int&) const override
    {
        for (const QChar c : std::as_const(input)) {
            if (!textFieldAllows(m_kind, c))
                return Invalid;
        }
        return Acceptable;
    }

private:
    TextField m_kind;
};

TextField kindOf(QWidget* box)
{
    QWidget* named = box;
    // The line edit inside an editable combo is looked up by the combo's object name.
    if (auto* combo = qobject_cast<QComboBox*>(box->parentWidget()); combo && combo->lineEdit() == box)
        named = combo;
    const QWidget* window = box->window();
    return textFieldOfBox(window ? window->objectName() : QString(), named->objectName());
}

void limitLineEdit(QLineEdit* line)
{
    const TextField kind = kindOf(line);
    // A box whose window chose a shorter limit keeps it.
    if (line->maxLength() > textFieldLength(kind))
        line->setMaxLength(textFieldLength(kind));
    // A box that already has a validator keeps it and gets only the length limit.
    if (!line->validator())
        line->setValidator(new CharacterValidator(kind, line));
}

void limitPlainTextEdit(QPlainTextEdit* edit)
{
    const TextField kind = kindOf(edit);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, kind] {
        const QString text = edit->toPlainText();
        QString kept;
        kept.reserve(qMin(text.size(), qsizetype(textFieldLength(kind))));
        for (const QChar c : text) {
            if (kept.size() >= textFieldLength(kind))
                break;
            // In a kind that is not multi-line, a line break becomes a blank, so "a\nb" is kept as
            // "a b"; any other character its kind refuses is dropped.
            if (textFieldAllows(kind, c) || (c == QLatin1Char('\n') && !textFieldMultiLine(kind)))
                kept += c == QLatin1Char('\n') && !textFieldMultiLine(kind) ? QLatin1Char(' ') : c;
        }
        // This check also ends the recursion: setPlainText below fires textChanged again, and the
        // second pass finds the text already kept.
        if (kept == text)
            return;
        QTextCursor cursor = edit->textCursor();
        // The cursor is clamped to the new length, since the trimmed text may end before where it
        // stood.
        const int position = qMin(cursor.position(), int(kept.size()));
        edit->setPlainText(kept);
        cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    });
}

void limitBox(QObject* object)
{
    if (object->property(kLimited).toBool())
        return;
    // Qt's own file dialog names paths of any length.
    if (const auto* widget = qobject_cast<QWidget*>(object); widget && widget->window()->inherits("QFileDialog"))
        return;
    if (auto* line = qobject_cast<QLineEdit*>(object)) {
        object->setProperty(kLimited, true);
        limitLineEdit(line);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(object)) {
        object->setProperty(kLimited, true);
        limitPlainTextEdit(edit);
    }
}

// Limits each text box as it is first shown, wherever it was made.
class TextBoxLimiter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            limitBox(watched);
        return false;
    }
};

} // namespace

void limitTextBoxes()
{
    QCoreApplication* app = QCoreApplication::instance();
    const QString name = QStringLiteral("twTextBoxLimits");
    // The filter is found by its object name, so a second call, as each Window makes, installs
    // nothing more.
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new TextBoxLimiter(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

} // namespace tw
