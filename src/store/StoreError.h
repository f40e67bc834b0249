#pragma once

#include <QString>
#include <stdexcept>

namespace tw {

// Raised by the record store when a table file cannot be used or a write did not reach the disk.
// The window layer turns it into a message box; the action that raised it stops there.
class StoreError : public std::runtime_error
{
public:
    enum class Kind {
        WriteFailed, // a change could not be made durable; the records are as they were on disk
        BadFile,     // a file that is not a valid table of its name
        Missing,     // a table file of the shop that is not in its folder
        Unreachable, // the database server cannot be reached; nothing of the action was kept
        LoginRefused, // the database server refused the login (password, user); nothing was done
    };

    // `fileName`: the table file, or for a table on a database server the table's name.
    StoreError(Kind kind, QString fileName, QString reason);

    Kind kind() const { return m_kind; }
    QString fileName() const { return m_fileName; }
    QString reason() const { return m_reason; }
    // "数据保存失败：" followed by the reason, "数据文件损坏：" or "数据文件丢失：" followed by the
    // file name (for a table on a server, the table and why it cannot be used), the server that
    // cannot be reached, or the login it refused.
    QString userMessage() const;

private:
    Kind m_kind;
    QString m_fileName;
    QString m_reason;
};

} // namespace tw
