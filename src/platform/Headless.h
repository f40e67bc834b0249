#pragma once

namespace tw {

// Before a QGuiApplication that only paints into files (a report, labels): on Debian, where a
// scheduled job has no display, Qt's offscreen platform (unless QT_QPA_PLATFORM chooses one); on
// Windows, whose own platform always has a desktop and the system's fonts, nothing.
void paintWithoutDisplay();

} // namespace tw
