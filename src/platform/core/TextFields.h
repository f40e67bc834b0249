#pragma once

#include <QString>

namespace tw {

// The kinds of text a shop keeps, each with the longest text of its kind a shop holds. Every text
// that comes in (a window's box, a supplier's list, a scanner's file) is checked against its kind.
enum class TextField {
    Title,     // a book's or goods' name: 200
    Author,    // 100
    Publisher, // 100
    Barcode,   // 64
    Code,      // an abbreviation code: 50
    Name,      // a member's or an operator's name: 50
    Phone,     // 30
    IdNumber,  // an ID or card number: 50
    Address,   // 200
    ListItem,  // a book type, a shelf, a card type and other list entries: 50
    Password,  // 64
    Path,      // a folder or a printer's address: 1000
    Number,    // a typed amount or count: 30
    Remark,    // several lines: 2000
    Other,     // any other single line: 200
};

// The most characters a text of the kind may have.
int textFieldLength(TextField kind);
// True when the kind may hold line breaks (a remark).
bool textFieldMultiLine(TextField kind);
// False for a character a text of the kind may not hold: a control character (NUL included) other
// than a line break in a remark.
bool textFieldAllows(TextField kind, QChar c);
// Why the text cannot be stored as the kind, empty when it can: "超过200个字" (a character outside
// the first plane counts as one), "含有控制字符（U+0007）", "含有空字符（NUL）".
QString textFieldProblem(const QString& text, TextField kind);

// The kind of a box by its name in its window ("图书名称", "条形码", "备注", ...); Other for a name it
// does not know. `window` is the window's class name; a few generic box names depend on it.
TextField textFieldOfBox(const QString& window, const QString& box);

} // namespace tw
