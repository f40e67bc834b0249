#pragma once

#include "config/Settings.h"

namespace tw {

// Steps a shop may add to the counter's daily work, each a question or a window inside a flow the
// staff knows by heart. Each is off until the shop turns it on; set.ini keeps "开启" or "关闭".

// Section "交班", key "开班点款": the float is counted at the first login of a shift, and at a change
// of operator the cash-up of the one before is offered. Off: a login goes straight to the lists.
QString shiftSection();   // "交班"
QString shiftCashUpKey(); // "开班点款"
bool shiftCashUpOn(const Settings& settings);
bool writeShiftCashUp(Settings& settings, bool on, QString* error = nullptr);

// Section "入库", key "入库后打印标签": the stock-in window opens the label window after each book it
// takes in. The stock-in window's own check box sets it.
QString stockInSection();          // "入库"
QString labelsAfterStockInKey();   // "入库后打印标签"
bool labelsAfterStockIn(const Settings& settings);
bool writeLabelsAfterStockIn(Settings& settings, bool on, QString* error = nullptr);

} // namespace tw
