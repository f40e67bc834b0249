#pragma once

#include <QString>

namespace tw {

// While this lives, the files and folders the process creates get no rights for group or others,
// whatever the umask: the tables, journals and super-journals SQLite creates, and copies. The umask
// belongs to the whole process, so a file another thread creates meanwhile is private too.
class PrivateFileCreation
{
public:
    PrivateFileCreation();
    ~PrivateFileCreation();
    PrivateFileCreation(const PrivateFileCreation&) = delete;
    PrivateFileCreation& operator=(const PrivateFileCreation&) = delete;

private:
    int m_saved;
};

// Takes the rights of group and others from a file or folder (not through a symbolic link). False
// when it could not, for example on a file system without modes.
bool makePrivate(const QString& path);

// Creates the folder, and any missing folder above it, for its owner only (0700); a folder that
// exists loses the rights of group and others. Returns an error text, empty on success.
QString makePrivateFolder(const QString& path);
// The same for the missing folders only: a folder that exists (one a person chose) keeps its mode.
QString createPrivateFolders(const QString& path);

// Whether a name in the data folder is one of the program's own files: a table, its journal or
// super-journal or a copy of it on its way in, set.ini, the lock and the program's other marks
// (".tarnwick…").
bool isProgramFileName(const QString& name);

// The data folder and the program's own files in it (the tables, their journals and super-journals,
// set.ini, the lock and the like) become readable by their owner only. Other files are left alone.
void makeDataFolderPrivate(const QString& dataDir);

} // namespace tw
