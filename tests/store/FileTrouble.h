#pragma once

// Ways to make the disk refuse writes inside a test, also when the tests run as root.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tw::test {

// Root ignores file permissions; for as long as this lives the calling thread does not, so that a
// read-only folder or file refuses writes as it would for the shop's own user.
class HonourPermissions
{
public:
    HonourPermissions()
    {
        m_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        reduced[0].effective &= ~mask;
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~HonourPermissions()
    {
        if (m_ok)
            syscall(SYS_capset, &m_header, m_saved);
    }
    HonourPermissions(const HonourPermissions&) = delete;
    HonourPermissions& operator=(const HonourPermissions&) = delete;
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

// A full disk, as far as this process is concerned: no regular file may grow past `bytes`.
// SIGXFSZ is ignored, so that the write fails with EFBIG instead of ending the process.
// The limit refuses every write that reaches past `bytes`, also one in place inside a file already
// larger: with small tables and a large one whose changed page lies past the limit, a commit across
// them fails part-way, at the large file, after the small ones were written (see lastPageOffset).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// A disk that fills up part-way through a commit across several files: writes below `offset` of
// every file go through, the first write at or past it fails. Returns the offset of the last page
// of a table file, so that a change to its last record is refused while smaller files take theirs.
inline qint64 lastPageOffset(const QString& tableFile)
{
    QFile f(tableFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = f.read(18);
    if (header.size() < 18)
        return -1;
    qint64 pageSize = (quint8(header.at(16)) << 8) | quint8(header.at(17));
    if (pageSize == 1)
        pageSize = 65536;
    return f.size() - pageSize;
}

inline bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The permission bits of a file or folder (not through a symbolic link); -1 when it is not there.
inline mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace tw::test
