#pragma once

#include <QByteArray>
#include <QString>

// The Chinese encodings the shop's files and printers use, the same on every system: GBK (set.ini,
// the shop's own tools) and GB18030 (its superset: receipts, suppliers' lists). Each system has its
// half (ChineseText_posix.cpp through iconv and ICU, ChineseText_windows.cpp through the system's
// code pages 936 and 54936).

namespace tw {

// A character GBK cannot hold becomes "?", and `ok` is false.
QByteArray toGbk(const QString& text, bool* ok = nullptr);
// An invalid byte becomes U+FFFD.
QString fromGbk(const QByteArray& bytes);

// A character the encoding cannot hold becomes "?".
QByteArray toGb18030(const QString& text);
// `valid` is false when the bytes are not GB18030 throughout (each invalid byte becomes U+FFFD).
QString fromGb18030(const QByteArray& bytes, bool* valid = nullptr);

} // namespace tw
