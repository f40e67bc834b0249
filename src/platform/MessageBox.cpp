/*
 * Every public function here runs its box through one private helper: it picks the icon and
 * buttons of its kind. The helper fills in the title, the text, any detail and the modality, then
 * runs the box and returns the button chosen. The question functions turn that button into true
 * only for Yes.
 */
#include "platform/MessageBox.h"

#include <QMessageBox>

namespace tw::MessageBox {

namespace {
// Information and NoIcon both fall through to the same general title as the end of the function.
QString kindTitle(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical:
        return QStringLiteral("错误");
    case QMessageBox::Warning:
        return QStringLiteral("警告");
    case QMessageBox::Question:
        return QStringLiteral("请确认");
    case QMessageBox::Information:
    case QMessageBox::NoIcon:
        break;
    }
    return QStringLiteral("提示");
}

// Leaving defaultButton at NoButton lets QMessageBox choose the default itself.
QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& title,
                                 QMessageBox::StandardButtons buttons, const QString& detail = QString(),
                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, title.isEmpty() ? kindTitle(icon) : title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.setObjectName(QStringLiteral("MessageBox"));
    // Plain text, so the text shows exactly as given and is never taken as rich-text markup.
    box.setTextFormat(Qt::PlainText);
    // An empty detail adds no informative text, so the box shows only the main text.
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    // With no parent there is no window to block, so the whole application is blocked instead.
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // exec() runs until the box closes; its int result is cast back to the StandardButton that was
    // pressed.
    return QMessageBox::StandardButton(box.exec());
}
} // namespace

void error(QWidget* parent, const QString& text, const QString& title)
{
    show(parent, QMessageBox::Critical, text, title, QMessageBox::Ok);
}

void warning(QWidget* parent, const QString& text, const QString& title)
{
    show(parent, QMessageBox::Warning, text, title, QMessageBox::Ok);
}

void information(QWidget* parent, const QString& text, const QString& title)
{
    show(parent, QMessageBox::Information, text, title, QMessageBox::Ok);
}

void informationWithDetail(QWidget* parent, const QString& text, const QString& detail)
{
    show(parent, QMessageBox::Information, text, QString(), QMessageBox::Ok, detail);
}

bool question(QWidget* parent, const QString& text, const QString& title)
{
    return show(parent, QMessageBox::Question, text, title, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool questionDefaultNo(QWidget* parent, const QString& text, const QString& title)
{
    // The empty detail keeps the informative text off, so this box differs from question only in
    // its default button.
    return show(parent, QMessageBox::Question, text, title, QMessageBox::Yes | QMessageBox::No, QString(),
                QMessageBox::No) == QMessageBox::Yes;
}

bool questionWithDetail(QWidget* parent, const QString& text, const QString& detail)
{
    return show(parent, QMessageBox::Question, text, QString(), QMessageBox::Yes | QMessageBox::No, detail) ==
           QMessageBox::Yes;
}

} // namespace tw::MessageBox
