#pragma once

#include "maintenance/core/AutoBackup.h"

#include <QDate>
#include <QString>

namespace tw {

class RecordStore;

// Writes the day's copy (writeAutoBackup) while a small window, "正在备份今天的数据…" with a
// progress bar, stays up; the window closes when the copy is done. `observer` is told the progress
// after the window shows it. Returns the copy's error text, empty on success.
QString writeAutoBackupWithWindow(RecordStore& store, const QString& server, const QDate& today,
                                  const AutoBackupProgress& observer = {});

} // namespace tw
