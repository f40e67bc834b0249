/*
 * Keeps files written for people (reports, exports) off the shop's own files, and writes them so
 * that a failed write is reported rather than taken for done. Paths are first resolved through
 * symbolic links and ".." by resolvedPath, then compared with the data folder by isShopFile, which
 * both checkOutputTarget and checkOutputFolder call. writeWholeFile then writes a regular file
 * through a synced temporary file that replaces it, and a device or pipe directly. Every failure
 * comes back as Chinese text; empty text means success.
 */
#include "store/OutputFiles.h"

#include "store/PrivateFiles.h"
#include "store/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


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
    // At the root the parent is the path itself, which ends the recursion.
    if (parent == absolute)
        return absolute;
    // Example: with /data a link to /srv/data and /data/new missing, /data/new/r.pdf has no
    // canonical path; the recursion resolves /data to /srv/data and appends the rest, giving
    // /srv/data/new/r.pdf.
    const QString resolvedParent = resolvedPath(parent);
    if (resolvedParent.isEmpty())
        return {};
    return QDir(resolvedParent).filePath(info.fileName());
}

bool isInside(const QString& path, const QString& folder)
{
    // The added '/' keeps a sibling whose name merely begins with the same text from counting as
    // inside the folder.
    return path.compare(folder, fileNameCase()) == 0 ||
           path.startsWith(folder + QLatin1Char('/'), fileNameCase());
}

} // namespace

QString syncFolderToDisk(const QString& folder)
{
    const int error = syncFolder(folder);
    return error == 0 ? QString() : fileErrorText(error);
}

namespace {

QString writeDirectly(const QString& path, const QByteArray& bytes)
{
    SystemFile file;
    if (!file.open(path, SystemFile::Mode::WriteExisting))
        return file.errorText();
    QString error;
    if (!file.writeAll(bytes) || !file.syncUnlessDevice())
        error = file.errorText();
    // Only the first failure is reported: a close that fails after a failed write does not hide
    // the write's reason.
    if (!file.close() && error.isEmpty())
        error = file.errorText();
    return error;
}

QString writeThroughTemporary(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // A missing folder is reported here in the program's own words, before any temporary file is
    // tried.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("文件或文件夹不存在");
    SystemFile file;
    if (!file.openTemporaryBeside(path)) // 0600
        return file.errorText();
    QString error;
    if (!file.writeAll(bytes) || !file.sync())
        error = file.errorText();
    if (!file.close() && error.isEmpty())
        error = file.errorText();
    if (error.isEmpty()) {
        if (const int e = replaceFile(file.path(), path); e != 0)
            error = fileErrorText(e);
    }
    // On any failure, the replace included, the temporary file is removed so that nothing is left
    // beside the target.
    if (!error.isEmpty()) {
        removeFile(file.path());
        return error;
    }
    // The folder is synced after the replace so that the new entry itself reaches the disk; a
    // failed sync is still reported, though the content is already in place.
    return syncFolderToDisk(folder);
}

bool startsLike(const QString& path, OutputKind kind)
{
    QFile file(path);
    // A file that cannot be opened counts as not of the kind, so checkOutputTarget refuses it.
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
    // Both the copies folder as named inside the data folder and, when it is a link, the place it
    // leads to are checked.
    const QString copies = resolvedPath(QDir(data).filePath(autoCopiesFolderName()));
    if (isInside(target, QDir(data).filePath(autoCopiesFolderName())) ||
        (!copies.isEmpty() && isInside(target, copies)))
        return true;
    const QFileInfo info(target);
    if (info.absolutePath().compare(data, fileNameCase()) == 0 && isProgramFileName(info.fileName()))
        return true;
    // Another name of one of the shop's files (a hard link, a short 8.3 name, another case), or a
    // data folder reached some other way.
    const FileFacts facts = fileFacts(target);
    // Only regular files are compared by identity, against every entry of the data folder with a
    // program file name, hidden and system entries included.
    if (facts.kind != FileFacts::Kind::Regular)
        return false;
    const QDir dir(data);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isProgramFileName(name) && fileFacts(dir.filePath(name)).sameFile(facts))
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
    const FileFacts facts = fileFacts(out.path);
    // A missing file passes, and so does a file in a missing folder: the write reports that.
    if (facts.kind == FileFacts::Kind::Missing)
        return out; // a new file
    if (facts.kind == FileFacts::Kind::Folder) {
        out.refusal = QStringLiteral("%1 是一个文件夹，请给出文件名").arg(shown(target));
    } else if (facts.kind == FileFacts::Kind::Device || facts.kind == FileFacts::Kind::Pipe) {
        return out;
    } else if (facts.kind != FileFacts::Kind::Regular) {
        out.refusal = QStringLiteral("%1 不是普通文件，没有写入").arg(shown(target));
    } else if (facts.size > 0 && !startsLike(out.path, kind)) {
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
    // When the data folder cannot be resolved, only the shop-file check remains.
    if (!data.isEmpty() && target.compare(data, fileNameCase()) == 0 && !mayBeDataFolder)
        return QStringLiteral("%1 是数据文件夹本身，请另选一个位置").arg(shown(folder));
    if (isShopFile(dataDir, target))
        return QStringLiteral("%1 是店的数据或自动备份所在的位置，请另选一个位置").arg(shown(folder));
    return {};
}

QString writeWholeFile(const QString& path, const QByteArray& bytes)
{
    const FileFacts facts = fileFacts(path);
    if (facts.kind == FileFacts::Kind::Device || facts.kind == FileFacts::Kind::Pipe)
        return writeDirectly(path, bytes);
    // A symbolic link keeps pointing where it did: the file it names is replaced, not the link.
    const QFileInfo info(path);
    // A link to nothing fails exists() and is used as given.
    const QString real = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    return writeThroughTemporary(real, bytes);
}

QString writeFailureText(const QString& path, const QString& reason)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(shown(path), reason);
}

} // namespace tw
