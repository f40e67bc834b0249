#pragma once

#include "platform/core/Conversions.h"

#include <QList>
#include <QStringList>

class QLineEdit;
class QWidget;

namespace tw {

// The longest texts that lists and boxes must show whole: an ID number (18 characters, the last
// one may be X) and an EAN-13 barcode as a scanner reads it.
QStringList idNumberSamples();
QStringList barcodeSamples();

// The width the box needs to show each of the texts whole in its current font.
int boxWidthFor(const QLineEdit* box, const QStringList& texts);
// Keeps the box at least that wide, also after its font changes.
void fitBoxToTexts(QLineEdit* box, const QStringList& texts);

// A box the program fills and the clerk only reads: read-only, drawn on the window's background so
// that it does not look like a box to type into, and left out of the Tab order. A click still
// reaches it (its hint, selecting its text to copy). False makes it an ordinary box again.
void setReadOnlyBox(QLineEdit* box, bool readOnly = true);

// A box that takes a number: the box, the field's name as the refusal names it, the range, and
// whether it may be left empty (then it is not checked).
struct TypedBox
{
    QLineEdit* box;
    QString field;
    TypedRange range = TypedRange::AtLeastZero;
    bool mayBeEmpty = false;
};

// Checks the boxes in order. At the first one that holds no number of its range: an error box over
// `window` naming the field, the focus back in that box with its text selected, and false; the
// caller then writes nothing. True when every box holds a number of its range.
bool numbersTyped(QWidget* window, const QList<TypedBox>& boxes);

} // namespace tw
