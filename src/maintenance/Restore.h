#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tw {

class AppContext;

// Copies the tables of a backup folder the user picks back into the data folder. Returns true when
// the data folder changed and the program must now end (with exit code 0) so that it starts again
// on the restored tables; false when nothing was restored and the program goes on.
bool RestoreDatabase(QWidget* parent, AppContext& ctx);

// The folder dialog of the restore: shows the prompt, opens in the start folder and returns the
// chosen folder, empty when none. Tests replace it; an empty function puts the real dialog back.
using FolderChooser = std::function<QString(QWidget* parent, const QString& prompt, const QString& startFolder)>;
void setRestoreFolderChooser(FolderChooser chooser);

// Where the restore's folder dialog opens: the newest backup folder that a backup wrote on one of
// the places the backup offers, else the home folder.
QString restoreStartFolder();

} // namespace tw
