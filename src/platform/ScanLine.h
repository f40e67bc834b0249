#pragma once

#include <QLabel>
#include <functional>

namespace tw {

// The line under a scan box: the answer to a scan or a typed search. One that found nothing beeps
// and shows in red until the next scan, with no box, so that a scanner goes on with the next code;
// what went through shows in green.
class ScanLine : public QLabel
{
    Q_OBJECT
public:
    explicit ScanLine(QWidget* parent = nullptr);
    void notFound(const QString& text);
    void done(const QString& text);
};

// What sounds on a scan that found nothing: QApplication::beep() unless a test counts the beeps.
// An empty function restores the beep.
void setScanBeeper(std::function<void()> beeper);

} // namespace tw
