/*
 * Keeps the program's data readable by its owner only. File names are recognized as the program's
 * own by their prefix. While a PrivateFileCreation lives, the process's creation mask is narrowed
 * and afterwards restored. Folders are created from the top down so that new ones can be narrowed.
 * makeDataFolderPrivate pairs the name test with makePrivate. Folder failures come back as error
 * texts, not exceptions.
 */
#include "store/PrivateFiles.h"

#include "store/OutputFiles.h"
#include "store/SystemFiles.h"
#include "store/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace tw {

bool isProgramFileName(const QString& name)
{
    if (name == QStringLiteral("set.ini") || name.startsWith(QStringLiteral(".tarnwick")))
        return true;
    for (const TableLayout& t : allTables()) {
        // a table, its journal or super-journal, or a copy on its way in (".book.bbr.tw-…")
        if (name.startsWith(t.fileName()) || name.startsWith(QLatin1Char('.') + t.fileName()))
            return true;
    }
    return false;
}

// The first call fetches the old mask; the second keeps its bits and adds those of group and
// others, so a stricter mask stays as strict.
PrivateFileCreation::PrivateFileCreation() : m_saved(setCreationMask(077))
{
    setCreationMask(m_saved | 077);
}

PrivateFileCreation::~PrivateFileCreation()
{
    setCreationMask(m_saved);
}

bool makePrivate(const QString& path)
{
    return makeOwnerOnly(path);
}

namespace {

QString createFolders(const QString& path, bool tightenExisting)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList missing;
    QString at = QDir::cleanPath(absolute);
    // Walks up to the first folder that exists, prepending each missing one so that parents are
    // created first: with /a existing, /a/b/c gives [/a/b, /a/b/c]. The loop also stops at the
    // root, whose parent is itself.
    while (!QFileInfo(at).exists()) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& folder : std::as_const(missing)) {
        if (const int error = createFolder(folder); error != 0)
            return QStringLiteral("无法创建文件夹 %1：%2")
                .arg(QDir::toNativeSeparators(folder), fileErrorText(error));
    }
    if (!QFileInfo(absolute).isDir())
        return QStringLiteral("无法创建文件夹 %1：已有同名的文件").arg(QDir::toNativeSeparators(absolute));
    // Only the target folder is narrowed. If nothing was created and tightenExisting is false, an
    // existing folder keeps its mode.
    if (tightenExisting || !missing.isEmpty())
        makePrivate(absolute);
    return {};
}

} // namespace

QString makePrivateFolder(const QString& path)
{
    return createFolders(path, true);
}

QString createPrivateFolders(const QString& path)
{
    return createFolders(path, false);
}

void makeDataFolderPrivate(const QString& dataDir)
{
    makePrivate(dataDir);
    const QDir dir(dataDir);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isProgramFileName(name))
            makePrivate(dir.filePath(name));
    }
}

} // namespace tw
