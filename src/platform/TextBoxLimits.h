#pragma once

namespace tw {

// Every text box of the program holds only what a shop keeps: once it is shown, a line edit takes
// at most the longest text of its kind (by its name, or its combo's: "图书名称" 200, "条形码" 64,
// "备注" 2000, any other box 200) and refuses a control character or NUL (a typed one, a pasted one
// or one inserted by the program's own code through insert()); a multi-line box keeps at most the
// length of its kind and drops control characters (line breaks only in a remark; elsewhere they
// become blanks). Boxes with a validator or a shorter limit of their own keep it; Qt's file dialog
// is left alone. Installed once on the application; the windows ask for it as they are made.
void limitTextBoxes();

} // namespace tw
