#pragma once

#include <QLabel>
#include <functional>

class QLineEdit;

namespace tw {

class ListView;

// The answer of a desk window to a scan or a typed search that found nothing: a beep and a red line
// that stays until the next scan. No box: a scanner goes on with the next code.
class ScanLine : public QLabel
{
    Q_OBJECT
public:
    explicit ScanLine(QWidget* parent = nullptr);
    void notFound(const QString& text);
};

// Space in the empty scan box runs the handler (ticking the selected row, as Enter there does)
// instead of typing a blank.
void onSpaceInEmptyBox(QLineEdit* box, std::function<void()> handler);
// Makes the row the list's current and only selected row and shows it.
void selectListRow(ListView* list, int row);

// What sounds on a scan that found nothing: QApplication::beep() unless a test counts the beeps.
// An empty function restores the beep.
void setDeskBeeper(std::function<void()> beeper);

} // namespace tw
