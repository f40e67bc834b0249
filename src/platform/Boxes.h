#pragma once

#include <QStringList>

class QLineEdit;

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

} // namespace tw
