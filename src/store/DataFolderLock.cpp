#include "store/DataFolderLock.h"

#include "store/PrivateFiles.h"
#include "store/SystemFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

namespace tw {

DataFolderLock::DataFolderLock(const QString& dataDir)
    : m_dir(dataDir), m_path(QDir(dataDir).filePath(lockFileName())),
      m_lock(std::make_unique<QLockFile>(m_path))
{
    // A lock is never given up for its age: a shop works all day.
    m_lock->setStaleLockTime(0);
}

DataFolderLock::~DataFolderLock()
{
    if (m_writingClosingCopy)
        setWritingClosingCopy(false);
}

bool DataFolderLock::setWritingClosingCopy(bool writing)
{
    const QString path = QDir(m_dir).filePath(closingCopyFileName());
    m_writingClosingCopy = writing;
    if (!writing)
        return QFile::remove(path) || !QFileInfo::exists(path);
    QSaveFile note(path);
    if (!note.open(QIODevice::WriteOnly))
        return false;
    note.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    note.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    return note.commit();
}

bool DataFolderLock::holderWritesClosingCopy() const
{
    QFile note(QDir(m_dir).filePath(closingCopyFileName()));
    if (m_pid <= 0 || !note.open(QIODevice::ReadOnly) || note.size() > 64)
        return false;
    bool ok = false;
    const qint64 pid = note.readAll().trimmed().toLongLong(&ok);
    return ok && pid == m_pid;
}

DataFolderLock::State DataFolderLock::tryLock()
{
    // A program on this computer that is gone is noticed by QLockFile itself, and its lock taken.
    // The lock names this computer and the program: its user's alone, as every file of the folder.
    if (m_lock->tryLock(0)) {
        makePrivate(m_path);
        return State::Locked;
    }
    return classify();
}

DataFolderLock::State DataFolderLock::takeOver()
{
    if (!m_lock->removeStaleLockFile() && QFileInfo::exists(m_path)) {
        // QLockFile refuses to remove a lock it cannot read as stale; it is ours to remove now.
        if (!QFile::remove(m_path))
            return classify();
    }
    return tryLock();
}

DataFolderLock::State DataFolderLock::classify()
{
    switch (m_lock->error()) {
    case QLockFile::LockFailedError: {
        QString app;
        m_host.clear();
        m_pid = 0;
        if (!m_lock->getLockInfo(&m_pid, &m_host, &app))
            return State::HeldElsewhere; // unreadable: let the user decide
        if (m_host.isEmpty() || m_host == lockHostName())
            return holderWritesClosingCopy() ? State::ClosingCopy : State::RunningHere;
        return State::HeldElsewhere;
    }
    case QLockFile::PermissionError:
        return State::NotWritable;
    case QLockFile::NoError:
        return State::Locked;
    case QLockFile::UnknownError:
        break;
    }
    // Without a right to write there the lock is refused as an unknown error too.
    const QFileInfo dir(m_dir);
    if (!dir.isWritable())
        return State::NotWritable;
    return State::Failed;
}

QString DataFolderLock::message(State state) const
{
    const QString file = QDir::toNativeSeparators(m_path);
    switch (state) {
    case State::Locked:
        return {};
    case State::RunningHere:
        return QStringLiteral("程序已在运行");
    case State::ClosingCopy:
        return QStringLiteral(
            "程序已在运行：它正在关闭，正在写入今天的自动备份。\n请等备份写完、程序关闭后再启动。");
    case State::HeldElsewhere:
        return QStringLiteral("数据文件夹被另一台电脑上的程序锁定。\n"
                              "电脑：%1\n锁文件：%2\n\n"
                              "如果那台电脑上已经没有程序在使用这些数据（例如数据是从那台电脑复制过来的，"
                              "或者这台电脑改了名字），可以接管数据文件夹。\n"
                              "两台电脑同时使用同一份数据会损坏数据。是否接管？")
            .arg(m_host.isEmpty() ? QStringLiteral("（不明）") : m_host, file);
    case State::NotWritable:
        return QStringLiteral("没有写入数据文件夹的权限，程序不能使用这些数据：\n%1")
            .arg(QDir::toNativeSeparators(m_dir));
    case State::Failed: {
        const QStorageInfo volume(m_dir);
        if (volume.isValid() && volume.bytesAvailable() < 64 * 1024)
            return QStringLiteral("磁盘已满，无法建立锁文件：\n%1").arg(file);
        return QStringLiteral("无法建立锁文件：\n%1").arg(file);
    }
    }
    return {};
}

} // namespace tw
