/*
 * Carries out the store's file-system calls on Windows through Win32, with paths turned into
 * native wide strings on the way in. The free functions report a Win32 error code as an int, 0
 * meaning success, and fileErrorText turns such codes into messages for the user. SystemFile keeps
 * its HANDLE as a qintptr in m_handle and records the last failure in m_error, so a caller reads
 * m_error after a false or negative result. Some calls have nothing to do here: folder sync,
 * folder exchange, the creation mask and copyFrom just return a fixed answer.
 */
#include "store/SystemFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>

#include <windows.h>

namespace tw {

namespace {

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

HANDLE handleOf(qintptr h)
{
    return reinterpret_cast<HANDLE>(h);
}

int lastError()
{
    return int(GetLastError());
}

qint64 nsSinceEpoch(const FILETIME& t)
{
    // 100 ns steps since 1601-01-01
    const qint64 ticks = qint64(quint64(t.dwHighDateTime) << 32 | t.dwLowDateTime);
    // Ticks are 100 ns each, so subtracting the constant and multiplying by 100 gives nanoseconds
    // on the scale mtimeNs uses; a difference of one tick becomes 100 ns.
    return (ticks - 116444736000000000LL) * 100;
}

FileFacts factsOfHandle(HANDLE h)
{
    FileFacts f;
    // Only disk files have a size, time and identity; a console yields Device and a pipe yields
    // Pipe, with every other field left at its default.
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
        f.kind = FileFacts::Kind::Device;
        return f;
    case FILE_TYPE_PIPE:
        f.kind = FileFacts::Kind::Pipe;
        return f;
    case FILE_TYPE_DISK:
        break;
    default:
        f.kind = FileFacts::Kind::Other;
        return f;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A failed query returns fully default facts rather than a half-filled Folder or Regular.
    if (!GetFileInformationByHandle(h, &info))
        return {};
    f.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileFacts::Kind::Folder
                                                                : FileFacts::Kind::Regular;
    f.size = qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    f.mtimeNs = nsSinceEpoch(info.ftLastWriteTime);
    f.volume = info.dwVolumeSerialNumber;
    // Volume serial and file index together identify a file across renames, which is why the index
    // is kept as a 64-bit inode-like value.
    f.index = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return f;
}

// CON, NUL, PRN, AUX, COM1-9 and LPT1-9 name a device in any folder and with any extension.
bool isDeviceName(const QString& path)
{
    QString base = QFileInfo(path).fileName();
    if (path.startsWith(QStringLiteral("\\\\.\\")))
        return true;
    // Only the part before the first dot counts, upper-cased: "C:\d\com3.txt" gives "COM3", four
    // characters ending in 3, so it is a device, while "COM10" has five characters and is not.
    base = base.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("NUL"), QStringLiteral("PRN"),
                                   QStringLiteral("AUX"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QStringLiteral("COM")) || base.startsWith(QStringLiteral("LPT"))) &&
           base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

QString randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < 6; ++i)
        s += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return s;
}

} // namespace

FileFacts fileFacts(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Device names return before CreateFileW, so asking about one never opens the device itself.
    if (isDeviceName(path)) {
        FileFacts f;
        f.kind = FileFacts::Kind::Device;
        return f;
    }
    // No right to read is needed to learn what a file is; a folder opens with backup semantics.
    const HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    const FileFacts f = factsOfHandle(h);
    CloseHandle(h);
    return f;
}

QString fileErrorText(int error)
{
    // Codes not listed fall to the default, which keeps the number in the message so an unknown
    // failure can still be traced.
    switch (DWORD(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("磁盘已满");
    case ERROR_FILE_TOO_LARGE:
        return QStringLiteral("文件超过了磁盘允许的大小");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("磁盘是只读的");
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return QStringLiteral("没有写入权限");
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return QStringLiteral("文件或文件夹不存在");
    case ERROR_DIRECTORY:
        return QStringLiteral("路径中有一项不是文件夹");
    case ERROR_FILENAME_EXCED_RANGE:
        return QStringLiteral("文件名太长");
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return QStringLiteral("文件名无效");
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_NETNAME_DELETED:
        return QStringLiteral("读写错误，磁盘可能已被拔出");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return QStringLiteral("文件正被占用");
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return QStringLiteral("已有同名的文件");
    case ERROR_NOT_SAME_DEVICE:
        return QStringLiteral("不在同一个磁盘上");
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return QStringLiteral("这个磁盘不支持这项操作");
    default:
        return QStringLiteral("系统错误（错误号 %1）").arg(error);
    }
}

Qt::CaseSensitivity fileNameCase()
{
    // Callers compare file names without regard to case on this platform.
    return Qt::CaseInsensitive;
}

SystemFile::~SystemFile()
{
    // Any close error is dropped here; call close() first to learn of it.
    if (isOpen())
        CloseHandle(handleOf(m_handle));
}

bool SystemFile::open(const QString& path, Mode mode)
{
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::Read:
        break;
    case Mode::ReadWriteNew:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    case Mode::WriteNew:
        access = GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    case Mode::WriteTruncate:
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    case Mode::WriteExisting:
        access = GENERIC_WRITE;
        break;
    }
    // m_path is set even when the open fails.
    m_path = path;
    // Sharing read, write and delete keeps this handle from blocking other readers or a later
    // rename or delete of the same file.
    const HANDLE h = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = lastError();
        return false;
    }
    m_handle = reinterpret_cast<qintptr>(h);
    return true;
}

bool SystemFile::openTemporaryBeside(const QString& target)
{
    const QFileInfo info(target);
    // Names have the form ".<target>.tw-<six characters>" in the target's folder, e.g. "C:\d\a.db"
    // may give "C:\d\.a.db.tw-k3x9q0", so a later rename stays on one volume.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(info.absolutePath())
                                 .filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".tw-") + randomSuffix());
        if (open(path, Mode::WriteNew))
            return true;
        // WriteNew fails on a name already taken; only that collision is retried, any other error
        // ends at once with m_error kept.
        if (m_error != ERROR_FILE_EXISTS && m_error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

qint64 SystemFile::read(char* data, qint64 size)
{
    DWORD n = 0;
    // Each call asks for at most 1 GiB so the length fits a DWORD; callers loop for more.
    if (!ReadFile(handleOf(m_handle), data, DWORD(std::min<qint64>(size, 1 << 30)), &n, nullptr)) {
        // A closed pipe or the end of the file both read as 0 bytes, meaning the end, not a
        // failure.
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        m_error = lastError();
        return -1;
    }
    return qint64(n);
}

qint64 SystemFile::readAt(char* data, qint64 size, qint64 offset)
{
    OVERLAPPED at{};
    // The offset is split into 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD n = 0;
    if (!ReadFile(handleOf(m_handle), data, DWORD(std::min<qint64>(size, 1 << 30)), &n, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        m_error = lastError();
        return -1;
    }
    return qint64(n);
}

bool SystemFile::writeAll(const char* data, qint64 size)
{
    while (size > 0) {
        DWORD n = 0;
        // WriteFile may write less than asked; the loop advances by n until every byte is out.
        if (!WriteFile(handleOf(m_handle), data, DWORD(std::min<qint64>(size, 1 << 30)), &n, nullptr)) {
            m_error = lastError();
            return false;
        }
        if (n == 0) {
            // A write that succeeds with 0 bytes would loop forever, so it is reported as a full
            // disk.
            m_error = ERROR_DISK_FULL;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

qint64 SystemFile::copyFrom(SystemFile&, qint64)
{
    return kCopyUnsupported;
}

void SystemFile::startWriteOut(qint64, qint64)
{
}

bool SystemFile::sync()
{
    if (FlushFileBuffers(handleOf(m_handle)))
        return true;
    m_error = lastError();
    return false;
}

bool SystemFile::syncUnlessDevice()
{
    // Consoles and pipes cannot be flushed to disk, so they count as synced.
    if (GetFileType(handleOf(m_handle)) != FILE_TYPE_DISK)
        return true;
    return sync();
}

bool SystemFile::makeOwnerOnly()
{
    return true; // a new file takes the rights of its folder: see makeOwnerOnly(path)
}

FileFacts SystemFile::facts() const
{
    return factsOfHandle(handleOf(m_handle));
}

bool SystemFile::close()
{
    if (!isOpen())
        return true;
    const bool ok = CloseHandle(handleOf(m_handle));
    // The handle is marked closed even if CloseHandle failed, so the destructor never closes it
    // again.
    m_handle = kClosed;
    if (!ok)
        m_error = lastError();
    return ok;
}

int syncFolder(const QString&)
{
    // Windows has no sync of a folder's entries; the renames are written through instead.
    return 0;
}

int hardLink(const QString& existing, const QString& newName)
{
    // CreateHardLinkW takes the new name first and the existing file second.
    return CreateHardLinkW(wide(newName).c_str(), wide(existing).c_str(), nullptr) ? 0 : lastError();
}

int replaceFile(const QString& from, const QString& to)
{
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk, which stands in
    // for the folder sync missing here.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastError();
}

int exchangeFolders(const QString&, const QString&)
{
    return ERROR_NOT_SUPPORTED;
}

int removeFile(const QString& path)
{
    if (DeleteFileW(wide(path).c_str()))
        return 0;
    const int e = lastError();
    // A file already gone counts as removed, so removing twice succeeds.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : e;
}

int createFolder(const QString& path)
{
    if (CreateDirectoryW(wide(path).c_str(), nullptr))
        return 0;
    const int e = lastError();
    // An existing entry of that name counts as success.
    return e == ERROR_ALREADY_EXISTS ? 0 : e;
}

QString createTemporaryFolder(const QString& prefix, int* error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The suffix is appended straight to prefix, so prefix must carry its own separator or
        // leading part of the name.
        const QString path = prefix + randomSuffix();
        if (CreateDirectoryW(wide(path).c_str(), nullptr)) {
            *error = 0;
            return path;
        }
        *error = lastError();
        // error must point to valid storage; after 100 collisions the empty path returns with
        // ERROR_ALREADY_EXISTS left in it.
        if (*error != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

bool makeOwnerOnly(const QString& path)
{
    // A file or folder under the user's profile (the default data folder is in %LOCALAPPDATA%) is
    // that user's alone by the profile's own rights, and what is created inside inherits them.
    const FileFacts f = fileFacts(path);
    // Nothing is changed on disk; the result is true only for an existing file or folder.
    return f.kind == FileFacts::Kind::Regular || f.kind == FileFacts::Kind::Folder;
}

int setCreationMask(int)
{
    // There is no creation mask on Windows; 0 is returned for any argument.
    return 0;
}

QByteArray cFileName(const QString& path)
{
    const QFileInfo info(path);
    // A file not made yet: its folder's short name and its own (ASCII) name.
    const bool exists = info.exists();
    const std::wstring longName = wide(exists ? info.absoluteFilePath() : info.absolutePath());
    std::wstring shortName(MAX_PATH + 1, L'\0');
    // GetShortPathNameW returns the length without its terminator when the name fits, the size
    // needed when the buffer is too small, and 0 on failure; the last two fall back to the long
    // name.
    const DWORD n = GetShortPathNameW(longName.c_str(), shortName.data(), DWORD(shortName.size()));
    QString result = n > 0 && n < shortName.size() ? QString::fromWCharArray(shortName.data(), int(n))
                                                   : QDir::toNativeSeparators(exists ? info.absoluteFilePath()
                                                                                     : info.absolutePath());
    if (!exists)
        result += QLatin1Char('\\') + info.fileName();
    // The short form gives a path that survives conversion to the local 8-bit code page.
    return result.toLocal8Bit();
}

QString lockHostName()
{
    // Empty when COMPUTERNAME is not set.
    return qEnvironmentVariable("COMPUTERNAME");
}

QString systemDataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Tarnwick"));
}

QString systemDataFolderText()
{
    // A fixed string for display, naming the folder the user would look for rather than the
    // resolved path.
    return QStringLiteral("%LOCALAPPDATA%\\Tarnwick");
}

} // namespace tw
