#include "platform/ScanLine.h"

#include <QApplication>

namespace tw {

namespace {

std::function<void()>& beeper()
{
    static std::function<void()> b;
    return b;
}

void paint(QLabel* line, const QColor& colour, bool bold)
{
    // The same colours in every style and theme: a miss must catch the eye of a clerk looking away.
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    QFont font = line->font();
    font.setBold(bold);
    line->setFont(font);
}

} // namespace

ScanLine::ScanLine(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("扫描提示"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    paint(this, QColor(0xd0, 0x00, 0x00), true);
}

void ScanLine::notFound(const QString& text)
{
    paint(this, QColor(0xd0, 0x00, 0x00), true);
    setText(text);
    if (beeper())
        beeper()();
    else
        QApplication::beep();
}

void ScanLine::done(const QString& text)
{
    paint(this, QColor(0x00, 0x60, 0x00), false);
    setText(text);
}

void setScanBeeper(std::function<void()> b)
{
    beeper() = std::move(b);
}

} // namespace tw
