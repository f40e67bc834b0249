#pragma once

class QWidget;

namespace tw {

// Every text box of the program holds only what a shop keeps: once it is shown, a line edit takes
// at most the longest text of its kind (by its name, or its combo's: "图书名称" 200, "条形码" 64,
// "备注" 2000, any other box 200) and refuses a control character or NUL (a typed one, a pasted one
// or one inserted by the program's own code through insert()); a multi-line box named as a remark
// keeps at most its length and no control character but line breaks. Boxes with a validator of their
// own keep it. Installed once on the application; the windows ask for it as they are made.
void limitTextBoxes();
// The same for the boxes of one widget now (a window shown before the limits were installed).
void limitTextBoxesOf(QWidget* widget);

} // namespace tw
