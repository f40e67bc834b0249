#include "store/OutputFiles.h"

#include "store/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A path with its symbolic links and ".." resolved as far as it exists; the rest is appended as
// written. A folder that does not exist keeps its cleaned absolute path.
QString resolvedPath(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QFileInfo info(absolute);
    if (info.isSymLink())
        return {}; // a link to nothing: where it would write is not known
    const QString parent = info.absolutePath();
    if (parent == absolute)
        return absolute;
    const QString resolvedParent = resolvedPath(parent);
    if (resolvedParent.isEmpty())
        return {};
    return QDir(resolvedParent).filePath(info.fileName());
}

bool isInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool statOf(const QString& path, struct stat* st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A device or a pipe cannot be synced (EINVAL, EROFS on some): that is no failure of the write.
bool syncedOrUnsyncable(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

} // namespace

QString syncFolderToDisk(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fileErrorText(errno);
    QString error;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        error = fileErrorText(errno);
    ::close(fd);
    return error;
}

namespace {

QString writeDirectly(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fileErrorText(errno);
    QString error;
    if (!writeAll(fd, bytes.constData(), bytes.size()) || !syncedOrUnsyncable(fd))
        error = fileErrorText(errno);
    if (::close(fd) != 0 && error.isEmpty())
        error = fileErrorText(errno);
    return error;
}

QString writeThroughTemporary(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return fileErrorText(ENOENT);
    QByteArray pattern = QFile::encodeName(
        QDir(folder).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".tw-XXXXXX")));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // 0600
    if (fd < 0)
        return fileErrorText(errno);
    QString error;
    if (!writeAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0)
        error = fileErrorText(errno);
    if (::close(fd) != 0 && error.isEmpty())
        error = fileErrorText(errno);
    if (error.isEmpty() && ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0)
        error = fileErrorText(errno);
    if (!error.isEmpty()) {
        ::unlink(pattern.constData());
        return error;
    }
    return syncFolderToDisk(folder);
}

bool startsLike(const QString& path, OutputKind kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    switch (kind) {
    case OutputKind::Pdf:
        return head.startsWith("%PDF-");
    case OutputKind::Workbook:
        return head.startsWith(QByteArrayLiteral("PK\x03\x04"));
    }
    return false;
}

QString kindName(OutputKind kind)
{
    return kind == OutputKind::Pdf ? QStringLiteral("PDF") : QStringLiteral("Excel 工作簿");
}

} // namespace

QString fileErrorText(int error)
{
    switch (error) {
    case ENOSPC:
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

QString autoCopiesFolderName()
{
    return QStringLiteral("自动备份");
}

bool isShopFile(const QString& dataDir, const QString& path)
{
    const QString data = resolvedPath(dataDir);
    const QString target = resolvedPath(path);
    if (data.isEmpty() || target.isEmpty())
        return false;
    const QString copies = resolvedPath(QDir(data).filePath(autoCopiesFolderName()));
    if (isInside(target, QDir(data).filePath(autoCopiesFolderName())) ||
        (!copies.isEmpty() && isInside(target, copies)))
        return true;
    const QFileInfo info(target);
    if (info.absolutePath() == data && isProgramFileName(info.fileName()))
        return true;
    // Another name of one of the shop's files, or a data folder reached some other way.
    struct stat st
    {
    };
    if (!statOf(target, &st) || !S_ISREG(st.st_mode))
        return false;
    const QDir dir(data);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat own
        {
        };
        if (isProgramFileName(name) && statOf(dir.filePath(name), &own) && sameFile(st, own))
            return true;
    }
    return false;
}

OutputTarget checkOutputTarget(const QString& dataDir, const QString& target, OutputKind kind)
{
    OutputTarget out;
    if (target.isEmpty()) {
        out.refusal = QStringLiteral("没有给出要写入的文件");
        return out;
    }
    out.path = resolvedPath(target);
    if (out.path.isEmpty()) {
        out.refusal = QStringLiteral("%1 是指向不存在的文件的符号链接，没有写入").arg(shown(target));
        return out;
    }
    if (isShopFile(dataDir, out.path)) {
        out.refusal = QStringLiteral("%1 是店的数据文件，不能用来保存输出，没有写入").arg(shown(target));
        return out;
    }
    struct stat st
    {
    };
    if (!statOf(out.path, &st))
        return out; // a new file
    if (S_ISDIR(st.st_mode)) {
        out.refusal = QStringLiteral("%1 是一个文件夹，请给出文件名").arg(shown(target));
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        return out;
    } else if (!S_ISREG(st.st_mode)) {
        out.refusal = QStringLiteral("%1 不是普通文件，没有写入").arg(shown(target));
    } else if (st.st_size > 0 && !startsLike(out.path, kind)) {
        out.refusal =
            QStringLiteral("%1 已存在，而且不是 %2 文件，没有覆盖").arg(shown(target), kindName(kind));
    }
    return out;
}

QString checkOutputFolder(const QString& dataDir, const QString& folder, bool mayBeDataFolder)
{
    const QString data = resolvedPath(dataDir);
    const QString target = resolvedPath(folder);
    if (target.isEmpty())
        return QStringLiteral("%1 是指向不存在的文件夹的符号链接").arg(shown(folder));
    if (!data.isEmpty() && target == data && !mayBeDataFolder)
        return QStringLiteral("%1 是数据文件夹本身，请另选一个位置").arg(shown(folder));
    if (isShopFile(dataDir, target))
        return QStringLiteral("%1 是店的数据或自动备份所在的位置，请另选一个位置").arg(shown(folder));
    return {};
}

QString writeWholeFile(const QString& path, const QByteArray& bytes)
{
    struct stat st
    {
    };
    if (statOf(path, &st) && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
        return writeDirectly(path, bytes);
    // A symbolic link keeps pointing where it did: the file it names is replaced, not the link.
    const QFileInfo info(path);
    const QString real = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    return writeThroughTemporary(real, bytes);
}

QString writeFailureText(const QString& path, const QString& reason)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(shown(path), reason);
}

} // namespace tw
