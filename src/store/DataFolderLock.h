#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace tw {

// The rule of one program per data folder, kept with a lock file in the folder.
class DataFolderLock
{
public:
    enum class State {
        Locked,        // this program holds the folder
        RunningHere,   // another program on this computer holds it
        ClosingCopy,   // the same, while it writes the day's copy at its close
        HeldElsewhere, // a program on another computer (or one renamed since) holds it, or held it
        NotWritable,   // the folder refuses the lock file: no right to write there
        Failed,        // the lock file could not be written (a full disk, a broken file system)
    };

    explicit DataFolderLock(const QString& dataDir);
    ~DataFolderLock();

    State tryLock();
    // The lock file left by a program on another computer is removed and the folder taken.
    State takeOver();

    QString lockFilePath() const { return m_path; }
    QString holderHost() const { return m_host; }
    qint64 holderPid() const { return m_pid; }
    // The message the user sees for a state other than Locked (HeldElsewhere is a question).
    QString message(State state) const;

    static QString lockFileName() { return QStringLiteral(".tarnwick.lock"); }

    // While this program, holding the folder, writes the closing copy, a second start is told so
    // rather than only that the program runs. The note names this process, so one left by a
    // program that was killed is no matter to the next. False when the note could not be written.
    bool setWritingClosingCopy(bool writing);
    static QString closingCopyFileName() { return QStringLiteral(".tarnwick-closing-copy"); }

private:
    State classify();
    bool holderWritesClosingCopy() const;
    QString m_dir;
    QString m_path;
    bool m_writingClosingCopy = false;
    QString m_host;
    qint64 m_pid = 0;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace tw
