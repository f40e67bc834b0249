#pragma once

#include <QHash>
#include <QString>
#include <optional>

struct sqlite3;

namespace tw {

// What tells a table file apart from the file this program left: its size, modification time, inode
// and SQLite's file change counter (header offset 24, raised by every commit).
struct FileStamp
{
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    quint32 changeCounter = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of a file; nothing when it cannot be read.
std::optional<FileStamp> fileStamp(const QString& path);

// The check of one database of a connection ("main" or an attached schema): SQLite's quick_check
// reads every page and checks the b-trees and the order of their keys, and a digest of each table
// against each of its indexes finds an index that does not hold the entries of its table. Returns
// what is wrong, empty when the file is sound. Reads only.
QString checkDatabase(sqlite3* db, const QString& schema);

// Decides which table files are checked in full when they are first used. A full check reads the
// whole file, so it is made only when a file may have changed since this program last closed it
// cleanly: the stamps of the files found sound are kept in a small file in the data folder when all
// tables are closed cleanly, and that file goes before the first write after opening, so that a
// program that crashed or was killed leaves no stamps and every table is checked again.
class TableCheck
{
public:
    explicit TableCheck(QString dataDir);

    static QString recordFileName() { return QStringLiteral(".tarnwick-clean"); }

    // Reads the stamps of the last clean close; called when the data folder is opened.
    void open();
    // Called on the first use of a table file in this session, with the connection that has it open.
    // Returns what is wrong with the file, empty when it may be used.
    QString verify(sqlite3* db, const QString& schema, const QString& fileName);
    // Whether the record of the last clean close names the file: the shop had it then.
    bool named(const QString& fileName) const { return m_clean.contains(fileName); }
    // A file found damaged after it was verified: it is not stamped as sound.
    void forget(const QString& fileName);
    // Called before every write; removes the stamps, durably, before the first one. Returns an error
    // text when they could not be removed, and the write must not go ahead.
    QString beforeWrite();
    // Called once every file is closed. After a clean close the files found sound in this session
    // (and the files it did not use that are still as stamped) are stamped for the next one.
    void closed(bool cleanly);

private:
    QString path(const QString& fileName) const;
    bool writeRecord(const QHash<QString, FileStamp>& stamps) const;

    QString m_dir;
    QHash<QString, FileStamp> m_clean; // as stamped at the last clean close
    QHash<QString, FileStamp> m_sound; // found sound in this session
    bool m_opened = false;
    bool m_recordRemoved = false;
};

// Removes the super-journals ("system.bbr-mj…") that no journal SQLite could still play back names
// any more: a commit across several files that failed part-way, or a program killed at the wrong
// moment, leaves them behind, and SQLite never looks at them again. Call only while holding an
// exclusive lock on every table file, after each file's hot journal was rolled back, so that no
// commit is half-way through. Returns the files removed.
QStringList removeOrphanedSuperJournals(const QString& dataDir);

} // namespace tw
