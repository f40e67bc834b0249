/*
 * Implements the system-file helpers with POSIX and Linux calls, passing paths as bytes from
 * QFile::encodeName. A SystemFile holds one descriptor in m_handle. open or openTemporaryBeside
 * fills it, the read, write, copy and sync calls use it, and close or the destructor releases it.
 * Most failures keep errno, either in m_error or as the free functions' return value. Reads,
 * writes and copies retry after EINTR. New files and folders get no rights for group or others.
 */
#include "store/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

QByteArray name(const QString& path)
{
    return QFile::encodeName(path);
}

// Only character devices count as Device, so a block device or a socket is Other. The time joins
// seconds and nanoseconds: 2 s and 5 ns give 2000000005.
FileFacts factsOf(const struct stat& st)
{
    FileFacts f;
    if (S_ISREG(st.st_mode))
        f.kind = FileFacts::Kind::Regular;
    else if (S_ISDIR(st.st_mode))
        f.kind = FileFacts::Kind::Folder;
    else if (S_ISCHR(st.st_mode))
        f.kind = FileFacts::Kind::Device;
    else if (S_ISFIFO(st.st_mode))
        f.kind = FileFacts::Kind::Pipe;
    else
        f.kind = FileFacts::Kind::Other;
    f.size = qint64(st.st_size);
    f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    f.volume = quint64(st.st_dev);
    f.index = quint64(st.st_ino);
    return f;
}

// The descriptor is kept widened to qintptr. kClosed (-1) is never a descriptor the system hands
// out.
int fd(qintptr handle)
{
    return int(handle);
}

} // namespace

FileFacts fileFacts(const QString& path)
{
    struct stat st
    {
    };
    // stat follows symbolic links. Any failure, a missing file or a refused search alike, gives
    // default facts whose kind is Missing.
    if (::stat(name(path).constData(), &st) != 0)
        return {};
    return factsOf(st);
}

QString fileErrorText(int error)
{
    switch (error) {
    case ENOSPC:
    // An exhausted quota is shown as a full disk, like ENOSPC. Unlisted numbers fall to the
    // default and show as themselves.
    case EDQUOT:
        return QStringLiteral("磁盘已满");
    case EFBIG:
        return QStringLiteral("文件超过了磁盘允许的大小");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EIO:
        return QStringLiteral("读写错误，磁盘可能已被拔出");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被占用");
    default:
        return QStringLiteral("系统错误（错误号 %1）").arg(error);
    }
}

Qt::CaseSensitivity fileNameCase()
{
    return Qt::CaseSensitive;
}

SystemFile::~SystemFile()
{
    // Closes without reporting. A caller that needs close's error calls close() first, which
    // leaves the handle kClosed.
    if (isOpen())
        ::close(fd(m_handle));
}

bool SystemFile::open(const QString& path, Mode mode)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::ReadWriteNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case Mode::WriteNew:
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    case Mode::WriteTruncate:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case Mode::WriteExisting:
        // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
        flags |= O_WRONLY | O_NOCTTY;
        break;
    }
    // The path is kept even when opening fails, so path() still names the file the error is about.
    m_path = path;
    const int f = ::open(name(path).constData(), flags, S_IRUSR | S_IWUSR);
    if (f < 0) {
        m_error = errno;
        return false;
    }
    m_handle = f;
    // Only the creating modes reset the rights. WriteTruncate may meet an existing file with wider
    // rights, which fchmod narrows to 0600.
    if (flags & O_CREAT)
        makeOwnerOnly(); // whatever the umask; refused on a disk without modes
    return true;
}

bool SystemFile::openTemporaryBeside(const QString& target)
{
    const QFileInfo info(target);
    // For the target /d/shop.db the pattern is /d/.shop.db.tw-XXXXXX. mkostemp replaces the X's
    // inside this buffer, which is why path() is read back from it.
    QByteArray pattern = name(QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName() +
                                                                 QStringLiteral(".tw-XXXXXX")));
    const int f = ::mkostemp(pattern.data(), O_CLOEXEC); // 0600
    if (f < 0) {
        m_error = errno;
        return false;
    }
    m_handle = f;
    m_path = QFile::decodeName(pattern);
    return true;
}

qint64 SystemFile::read(char* data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(fd(m_handle), data, size_t(size));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

qint64 SystemFile::readAt(char* data, qint64 size, qint64 offset)
{
    for (;;) {
        // pread leaves the file position untouched, so readAt can be mixed with read.
        const ssize_t n = ::pread(fd(m_handle), data, size_t(size), off_t(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

bool SystemFile::writeAll(const char* data, qint64 size)
{
    // Loops because write may take fewer bytes than asked, and each pass moves past what was
    // written.
    while (size > 0) {
        const ssize_t n = ::write(fd(m_handle), data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        // A write of no bytes without an error is taken as a full disk, so the loop ends with
        // ENOSPC's text instead of spinning.
        if (n == 0) {
            m_error = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

qint64 SystemFile::copyFrom(SystemFile& from, qint64 size)
{
    for (;;) {
        // Null offsets make copy_file_range use and advance both files' positions, as read and
        // write would.
        const ssize_t n = ::copy_file_range(fd(from.m_handle), nullptr, fd(m_handle), nullptr, size_t(size), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // These errors mean the kernel or the file systems cannot copy this way. m_error is left
        // as it was, since this is no failure.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            return kCopyUnsupported;
        m_error = errno;
        return -1;
    }
}

// The hint's result is not checked and m_error is untouched. Only sync() makes the data durable.
void SystemFile::startWriteOut(qint64 offset, qint64 size)
{
    ::sync_file_range(fd(m_handle), offset, size, SYNC_FILE_RANGE_WRITE);
}

bool SystemFile::sync()
{
    if (::fsync(fd(m_handle)) == 0)
        return true;
    m_error = errno;
    return false;
}

bool SystemFile::syncUnlessDevice()
{
    // A device or a pipe cannot be synced (EINVAL, EROFS on some): that is no failure of the write.
    return sync() || m_error == EINVAL || m_error == EROFS || m_error == ENOTSUP;
}

bool SystemFile::makeOwnerOnly()
{
    // Sets exactly 0600 through the descriptor and leaves m_error unchanged.
    return ::fchmod(fd(m_handle), S_IRUSR | S_IWUSR) == 0;
}

FileFacts SystemFile::facts() const
{
    struct stat st
    {
    };
    if (::fstat(fd(m_handle), &st) != 0)
        return {};
    return factsOf(st);
}

bool SystemFile::close()
{
    if (!isOpen())
        return true;
    const int result = ::close(fd(m_handle));
    // The handle is cleared even when close fails, because Linux releases the descriptor either
    // way.
    m_handle = kClosed;
    if (result == 0)
        return true;
    m_error = errno;
    return false;
}

int syncFolder(const QString& folder)
{
    // O_DIRECTORY refuses a path that is not a folder with ENOTDIR.
    const int f = ::open(name(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f < 0)
        return errno;
    int error = 0;
    // EINVAL or ENOTSUP from fsync means this file system cannot sync a folder, which counts as
    // success.
    if (::fsync(f) != 0 && errno != EINVAL && errno != ENOTSUP)
        error = errno;
    ::close(f);
    return error;
}

int hardLink(const QString& existing, const QString& newName)
{
    return ::link(name(existing).constData(), name(newName).constData()) == 0 ? 0 : errno;
}

int replaceFile(const QString& from, const QString& to)
{
    return ::rename(name(from).constData(), name(to).constData()) == 0 ? 0 : errno;
}

int exchangeFolders(const QString& a, const QString& b)
{
    // RENAME_EXCHANGE swaps both names at once. Where the kernel or the file system lacks it, its
    // error number is returned.
    return ::renameat2(AT_FDCWD, name(a).constData(), AT_FDCWD, name(b).constData(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

int removeFile(const QString& path)
{
    // Removing a name that is already gone succeeds, so a repeated cleanup is harmless.
    return ::unlink(name(path).constData()) == 0 || errno == ENOENT ? 0 : errno;
}

int createFolder(const QString& path)
{
    // Unlike open(), which resets a created file's rights with fchmod, this 0700 is still narrowed
    // by the umask.
    return ::mkdir(name(path).constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

QString createTemporaryFolder(const QString& prefix, int* error)
{
    QByteArray pattern = name(prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        *error = errno;
        return {};
    }
    ::chmod(pattern.constData(), S_IRWXU);
    *error = 0;
    return QFile::decodeName(pattern);
}

bool makeOwnerOnly(const QString& path)
{
    const QByteArray n = name(path);
    struct stat st
    {
    };
    if (::lstat(n.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return false;
    // Nothing changes when group and others have no bits: 0600 returns true at once. 0644 & 07700
    // gives 0600, keeping the setuid, setgid and sticky bits.
    if ((st.st_mode & 077) == 0)
        return true;
    return ::chmod(n.constData(), st.st_mode & 07700) == 0;
}

int setCreationMask(int mask)
{
    return int(::umask(mode_t(mask)));
}

QByteArray cFileName(const QString& path)
{
    return name(path);
}

QString lockHostName()
{
    return QSysInfo::machineHostName();
}

QString systemDataFolder()
{
    // The folder is only named here, not created.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("tarnwick"));
}

QString systemDataFolderText()
{
    return QStringLiteral("$XDG_DATA_HOME/tarnwick，通常是 ~/.local/share/tarnwick");
}

} // namespace tw
