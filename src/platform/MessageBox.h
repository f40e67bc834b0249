#pragma once

#include <QString>

class QWidget;

namespace tw {

// Every message of the program goes through here: a real QMessageBox, modal over its window, with
// the text exactly as given, the icon of its kind and the buttons Ok, or Yes and No. Only Yes goes
// on. The title is the one given, or else its kind's: "错误", "警告", "提示" or "请确认" (a box
// without one would carry the program's name, which tells the clerk nothing).
namespace MessageBox {
void error(QWidget* parent, const QString& text, const QString& title = QString());
void warning(QWidget* parent, const QString& text, const QString& title = QString());
void information(QWidget* parent, const QString& text, const QString& title = QString());
// An information box whose text() is `text` exactly, with `detail` shown beneath it (a file or a
// folder the user will want to find).
void informationWithDetail(QWidget* parent, const QString& text, const QString& detail);
// True only when the user chose Yes.
bool question(QWidget* parent, const QString& text, const QString& title = QString());
// The same with No as the default button: for a question where a scanner's Enter must not say Yes
// (giving something away, throwing a sale away).
bool questionDefaultNo(QWidget* parent, const QString& text, const QString& title = QString());
// A question whose text() is `text` exactly, with `detail` shown beneath it (what the answer
// applies to).
bool questionWithDetail(QWidget* parent, const QString& text, const QString& detail);
} // namespace MessageBox

} // namespace tw
