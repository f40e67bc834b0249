#pragma once

#include <QByteArray>
#include <QString>

// The little the program needs of the system's files that Qt does not give: durable writes and
// renames, hard links, modes, a file's identity. One header; each system has its half
// (SystemFiles_posix.cpp, SystemFiles_windows.cpp). An error is the system's own number (errno on
// Debian, the error code on Windows); fileErrorText() turns it into Chinese.

namespace tw {

// What the file system tells of a file.
struct FileFacts
{
    enum class Kind { Missing, Regular, Folder, Device, Pipe, Other };
    Kind kind = Kind::Missing;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 volume = 0;
    quint64 index = 0; // with the volume, names one file whatever name reaches it (an inode)

    bool sameFile(const FileFacts& other) const
    {
        return kind != Kind::Missing && other.kind != Kind::Missing && volume == other.volume &&
               index == other.index;
    }
};

// The facts of what `path` names, through symbolic links. A device name (/dev/null; NUL, CON, COM1
// on Windows) is a device, never a file.
FileFacts fileFacts(const QString& path);

// The reason, in Chinese, for a system error number: "磁盘已满", "没有写入权限", ...
QString fileErrorText(int error);

// Whether file names that differ only in case name different files here.
Qt::CaseSensitivity fileNameCase();

// One open file. Files it creates are readable by their owner only (0600).
class SystemFile
{
public:
    enum class Mode {
        Read,
        ReadWriteNew,  // created; refused when the name exists
        WriteNew,      // the same, for writing only
        WriteTruncate, // created, or emptied when it exists
        WriteExisting, // a device or a pipe as it is (never created)
    };

    SystemFile() = default;
    ~SystemFile();
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    bool open(const QString& path, Mode mode);
    // A new file ".NAME.tw-XXXXXX" beside `target`, for writing; path() names it.
    bool openTemporaryBeside(const QString& target);
    bool isOpen() const { return m_handle != kClosed; }

    // The bytes read, 0 at the end, -1 on an error.
    qint64 read(char* data, qint64 size);
    qint64 readAt(char* data, qint64 size, qint64 offset);
    // False when not everything was written: error() says why (a write of nothing is a full disk).
    bool writeAll(const char* data, qint64 size);
    bool writeAll(const QByteArray& bytes) { return writeAll(bytes.constData(), bytes.size()); }
    // Copies up to `size` bytes from where `from` is, inside the system: the bytes copied, 0 at the
    // end, -1 on an error, and kCopyUnsupported when this system or disk cannot (read and write).
    static constexpr qint64 kCopyUnsupported = -2;
    qint64 copyFrom(SystemFile& from, qint64 size);
    // Starts writing a range out to the disk without waiting for it (only a hint).
    void startWriteOut(qint64 offset, qint64 size);
    // Waits until everything written is on the disk.
    bool sync();
    // The same, where a device or a pipe (which cannot be synced) is no failure.
    bool syncUnlessDevice();
    // Leaves group and others no rights, whatever the umask; false where the disk has no modes.
    bool makeOwnerOnly();
    FileFacts facts() const;
    bool close();

    int error() const { return m_error; }
    QString errorText() const { return fileErrorText(m_error); }
    const QString& path() const { return m_path; }

private:
    static constexpr qintptr kClosed = -1;
    qintptr m_handle = kClosed;
    QString m_path;
    int m_error = 0;
};

// Each of these returns 0, or the system's error number.
// Syncs a folder's entries to the disk. A system or disk that cannot sync a folder at all is no
// failure: Windows cannot, and writes its renames through instead.
int syncFolder(const QString& folder);
int hardLink(const QString& existing, const QString& newName);
// Renames `from` to `to`, replacing a file there, in one step; on the disk when it returns.
int replaceFile(const QString& from, const QString& to);
// Swaps two folders in one step; an error where the system cannot.
int exchangeFolders(const QString& a, const QString& b);
// A file that is not there is no error.
int removeFile(const QString& path);
// A new folder for its owner only (0700). One that exists is no error: the caller checks it is a
// folder.
int createFolder(const QString& path);
// A new folder `prefix` + six random characters, for its owner only; empty with `error` set when it
// could not be made.
QString createTemporaryFolder(const QString& prefix, int* error);
// Takes the rights of group and others from a file or folder (not through a symbolic link). False
// when it could not, or when it is neither.
bool makeOwnerOnly(const QString& path);
// The process's mask for the rights of new files; returns the one before. Nothing on Windows, where
// a file gets the rights of its folder.
int setCreationMask(int mask);

// A name of `path` that a C library's fopen() opens: the path itself on Debian; on Windows, where
// fopen() takes the ANSI code page, its short (8.3) name when it has one, so that a folder with
// Chinese in its name (a user's profile) still opens.
QByteArray cFileName(const QString& path);

// This computer's name as QLockFile writes it into a lock: the host name on Debian, %COMPUTERNAME%
// (the short, upper-case name) on Windows.
QString lockHostName();

// The folder a shop's data is kept in when none is given.
QString systemDataFolder();
// The same as the help text names it.
QString systemDataFolderText();

} // namespace tw
