#pragma once

#include <QByteArray>
#include <QString>

namespace tw {

// The PDF as QPdfWriter made it, with its text reading back as the characters drawn.
//
// The writer names the character of each glyph (the font's ToUnicode map) by the lowest code point
// the font maps to that glyph. A CJK font draws a Kangxi radical (U+2F00-U+2FDF) or a radical of the
// CJK Radicals Supplement (U+2E80-U+2EFF) with the glyph of the ideograph itself, so 日 read back as
// ⽇ and 黄 as ⻩: a search for "日结报表" found nothing. Here each glyph mapped to a radical is
// mapped to the lowest other code point the same face gives that glyph (日, 黄), found in the face
// the PDF names; a glyph the face draws for the radical alone keeps it. Only those maps change,
// their lengths and the cross-reference offsets with them; a PDF not laid out as the writer lays
// it out is returned as it is.
QByteArray withIdeographText(const QByteArray& pdf);

// The same for a PDF file the writer wrote itself: rewritten in place when its text changes. An
// error text, empty on success or when nothing changed.
QString fixPdfFileText(const QString& path);

} // namespace tw
