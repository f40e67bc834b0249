/*
 * Sits as a SQLite VFS over the "unix" one and plays a disk whose write cache is lost when the
 * power fails. Writes and truncations to main databases and journals are held per sector in a
 * FileState until a sync writes them. Deletions and creations stay revertible in the dirty map
 * until their directory is synced. Every write, truncation, sync and delete is counted by event.
 * When the count reaches cutAt, cut writes all, none or a random choice of the waiting sectors and
 * truncations and undoes unsynced directory entries; every later I/O then fails until powerOn. All
 * state lives in one process-wide Shim. The expected order is install once, then powerOn,
 * optionally cutAtEvent, then the run, with settle, trace, lastCut and unsynced read afterwards.
 */
#include "PowerCutVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::test {

namespace {

struct Handle;

// One database or journal file by path, shared by every handle on it and kept after the last handle
// closes: what was written and not synced still waits in the disk's cache.
struct FileState
{
    std::string path;
    // Grows with writes past the end and follows truncations at once, ahead of the real file.
    int64_t size = 0;                             // what reads see
    int64_t durableSize = 0;                      // the real file's size
    int64_t truncatedTo = -1;                     // smallest size truncated to since the last sync; -1: none
    // Each vector is a whole sector, filled from the durable bytes on first write so bytes a write
    // does not cover keep their old value.
    std::map<int64_t, std::vector<char>> pending; // sector number -> the sector as written since
    // Open handles on this path; flush writes through the first one's real file, or through the
    // path when this is empty.
    std::vector<Handle*> handles;

    // True when a sync would still have something to write or truncate.
    bool waiting() const { return !pending.empty() || truncatedTo >= 0 || size != durableSize; }
    // Where the real file's bytes end as reads see them: a waiting truncation hides what lies beyond.
    int64_t durableEnd() const { return truncatedTo >= 0 ? std::min(durableSize, truncatedTo) : durableSize; }
};

// A file created or deleted since its directory was last synced.
struct DirEntry
{
    // True marks a deletion since the directory sync, whose content a cut can put back; false
    // marks a creation, which a cut removes.
    bool existedAtDirSync = false;
    std::string content; // the file as it was on the disk, when it existed
};

struct Handle
{
    // Must stay the first member: handleOf casts the sqlite3_file pointer SQLite passes straight
    // to Handle.
    sqlite3_file base;
    FileState* state; // null for files passed straight through (temporary files)
    bool syncDirOnFirstSync;
};

// Handle's size rounded up to a multiple of 16, e.g. 40 bytes gives 48; the real VFS's file struct
// lives at this offset in the same buffer SQLite allocates.
constexpr int kRealOffset = int((sizeof(Handle) + 15) / 16 * 16);

sqlite3_file* realOf(sqlite3_file* file)
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
}

Handle* handleOf(sqlite3_file* file)
{
    return reinterpret_cast<Handle*>(file);
}

struct Shim
{
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    std::map<std::string, std::unique_ptr<FileState>> files;
    std::map<std::string, DirEntry> dirty;
    // Set by cut and cleared only by powerOn; while set, every file and VFS method that checks it
    // fails.
    bool powerOff = false;
    int64_t events = 0;
    // The event number at which the power fails; 0 never cuts.
    int64_t cutAt = 0;
    std::vector<IoEvent> trace;
    // Seeded by powerOn, so one seed with one sequence of I/O tears the same sectors again.
    std::mt19937_64 rng;
    int sectorSize = 4096;
    TearPolicy policy;
    CutReport report;
    // When false, a delete's directory-sync request is ignored and the deletion stays revertible
    // by a cut.
    bool deleteSyncsHonoured = true;
};

Shim& shim()
{
    static Shim s;
    return s;
}

// Names containing "-mj" are cut after it and end in "*", e.g. "a.db-mj7F3" becomes "a.db-mj*", so
// such names print alike in traces whatever follows.
std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto mj = name.find("-mj");
    if (mj != std::string::npos)
        name = name.substr(0, mj + 3) + "*";
    return name;
}

std::string dirName(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/x/a.db" gives "/x"; a bare name gives ".", matching how dirSynced compares paths.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

int64_t realSize(const std::string& path)
{
    struct stat st
    {
    };
    // A missing file counts as size 0.
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

std::string readWholeFile(const std::string& path)
{
    // Gives an empty string when the file cannot be opened; a read error ends the copy early.
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    ::close(fd);
    return out;
}

bool coin()
{
    // One bit of the seeded generator decides each random keep or lose.
    return (shim().rng() & 1) != 0;
}

// Reads the real file's bytes [offset, offset + amount) as reads see them without waiting writes:
// zeros past the end of the real file or past a waiting truncation.
int readDurable(FileState& st, sqlite3_file* real, char* out, int amount, int64_t offset)
{
    // Zeroing first makes any byte not read from the real file read as zero.
    std::memset(out, 0, size_t(amount));
    const int64_t end = st.durableEnd();
    if (offset >= end)
        return SQLITE_OK;
    // E.g. end 10000, offset 8192, amount 4096: 1808 bytes come from the file and the remaining
    // 2288 stay zero.
    const int n = int(std::min<int64_t>(amount, end - offset));
    const int rc = real->pMethods->xRead(real, out, n, offset);
    // A short read is no error here: the buffer already holds zeros past what was read.
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
}

// rc is written only on failure, so a caller's earlier error is not overwritten with success.
std::vector<char>& pendingSector(FileState& st, sqlite3_file* real, int64_t sector, int* rc)
{
    auto it = st.pending.find(sector);
    if (it != st.pending.end())
        return it->second;
    const int size = shim().sectorSize;
    std::vector<char>& bytes = st.pending[sector];
    bytes.resize(size_t(size));
    const int read = readDurable(st, real, bytes.data(), size, sector * size);
    if (read != SQLITE_OK)
        *rc = read;
    return bytes;
}

// Splits the write at sector edges: with 4096-byte sectors, offset 4000 and amount 200 puts 96
// bytes at the end of sector 0 and 104 at the start of sector 1.
void applyWrite(FileState& st, sqlite3_file* real, const char* data, int amount, int64_t offset, int* rc)
{
    const int size = shim().sectorSize;
    int64_t at = offset;
    const int64_t end = offset + amount;
    while (at < end) {
        const int64_t sector = at / size;
        const int64_t sectorEnd = std::min(end, (sector + 1) * size);
        std::vector<char>& bytes = pendingSector(st, real, sector, rc);
        std::memcpy(bytes.data() + (at - sector * size), data + (at - offset), size_t(sectorEnd - at));
        at = sectorEnd;
    }
    // size only grows here; shrinking is applyTruncate's work.
    st.size = std::max(st.size, end);
}

// Sectors starting at or beyond newSize are dropped and the tail of the one it cuts is zeroed, so
// growing again later reads zeros there.
void applyTruncate(FileState& st, int64_t newSize)
{
    const int size = shim().sectorSize;
    for (auto it = st.pending.begin(); it != st.pending.end();) {
        const int64_t start = it->first * size;
        if (start >= newSize) {
            it = st.pending.erase(it);
        } else {
            if (start + size > newSize)
                std::memset(it->second.data() + (newSize - start), 0, size_t(start + size - newSize));
            ++it;
        }
    }
    // The smallest size is kept: truncating to 1000 then to 5000 leaves truncatedTo 1000 and size
    // 5000, so the flush cuts away everything beyond 1000.
    st.truncatedTo = st.truncatedTo < 0 ? newSize : std::min(st.truncatedTo, newSize);
    st.size = newSize;
}

// Writes what waits to the real file, through one of its SQLite handles or by path, and forgets it.
// keepSector chooses the sectors that reach the disk (all of them at a sync, some at a cut); whole
// also gives the file the size reads saw, as a sync does.
template <typename KeepSector> int flush(FileState& st, sqlite3_file* real, bool whole, KeepSector keepSector)
{
    int fd = -1;
    // Without an open handle the file is reached by path; a file gone from the disk just forgets
    // its waiting state, while one that exists but cannot be opened reports an I/O error.
    if (!real) {
        fd = exists(st.path) ? ::open(st.path.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (fd < 0) {
            st.pending.clear();
            st.truncatedTo = -1;
            st.size = st.durableSize = realSize(st.path);
            return exists(st.path) ? SQLITE_IOERR : SQLITE_OK;
        }
    }
    auto truncateTo = [&](int64_t n) {
        return real ? real->pMethods->xTruncate(real, n)
                    : (::ftruncate(fd, off_t(n)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE);
    };
    auto writeAt = [&](const char* data, int amount, int64_t offset) {
        if (real)
            return real->pMethods->xWrite(real, data, amount, offset);
        return ::pwrite(fd, data, size_t(amount), off_t(offset)) == amount ? SQLITE_OK : SQLITE_IOERR_WRITE;
    };
    int rc = SQLITE_OK;
    int64_t newSize = st.durableSize;
    // Only a truncation that shrinks the real file is applied before the sectors are written.
    if (st.truncatedTo >= 0 && st.truncatedTo < st.durableSize) {
        rc = truncateTo(st.truncatedTo);
        newSize = st.truncatedTo;
    }
    const int size = shim().sectorSize;
    for (const auto& [sector, bytes] : st.pending) {
        const int64_t start = sector * size;
        // The last sector is clipped to size; a sector wholly past size, or any after an error, is
        // skipped without calling keepSector, so it draws no coin and is counted neither kept nor
        // lost.
        const int64_t end = std::min<int64_t>(start + size, st.size);
        if (rc != SQLITE_OK || end <= start || !keepSector())
            continue;
        rc = writeAt(bytes.data(), int(end - start), start);
        newSize = std::max(newSize, end);
    }
    // Only a sync (whole) grows the file to size when no written sector reached that far, e.g. a
    // truncation from 0 up to 8192 with no writes.
    if (rc == SQLITE_OK && whole && newSize != st.size) {
        rc = truncateTo(st.size); // a file lengthened by a truncation alone
        newSize = st.size;
    }
    if (fd >= 0)
        ::close(fd);
    // After a cut the size becomes whatever actually reached the disk, so reads after powerOn see
    // the torn file.
    st.durableSize = newSize;
    st.pending.clear();
    st.truncatedTo = -1;
    st.size = st.durableSize;
    return rc;
}

// A sync of the directory: every creation and deletion in it is now on the disk.
void dirSynced(const std::string& dir)
{
    Shim& s = shim();
    // Entries whose parent directory is dir are now durable and can no longer be undone.
    for (auto it = s.dirty.begin(); it != s.dirty.end();)
        it = dirName(it->first) == dir ? s.dirty.erase(it) : std::next(it);
}

void noteCreated(const std::string& path)
{
    Shim& s = shim();
    // The first note for a path wins: a file created and then deleted before a directory sync
    // stays a creation, so reverting it just removes it.
    if (!s.dirty.contains(path))
        s.dirty.emplace(path, DirEntry{false, {}});
}

void noteDeleted(const std::string& path)
{
    Shim& s = shim();
    // Must run before the real unlink, as vfsDelete does, so the content can be written back if
    // the deletion is undone.
    if (!s.dirty.contains(path))
        s.dirty.emplace(path, DirEntry{true, readWholeFile(path)});
}

void cut(int64_t event)
{
    Shim& s = shim();
    CutReport& r = s.report;
    // The report is rebuilt for every cut; cutNow passes event 0.
    r = CutReport{};
    r.happened = true;
    r.event = event;
    r.sectorSize = s.sectorSize;
    s.powerOff = true;

    // Random policies draw a coin, KeepAll keeps, and any other policy loses.
    auto keep = [&](bool random, bool all) { return random ? coin() : all; };
    const bool randomSectors = s.policy.sectors == TearPolicy::Sectors::Random;
    const bool allSectors = s.policy.sectors == TearPolicy::Sectors::KeepAll;
    for (auto& [path, st] : s.files) {
        if (!st->waiting())
            continue;
        // A waiting shrink draws once per file: it either reaches the disk or is forgotten,
        // leaving the longer file.
        if (st->truncatedTo >= 0 && st->truncatedTo < st->durableSize) {
            const bool done = keep(randomSectors, allSectors);
            ++(done ? r.truncationsDone : r.truncationsLost);
            if (!done)
                st->truncatedTo = -1;
        }
        sqlite3_file* real = st->handles.empty() ? nullptr : realOf(&st->handles.front()->base);
        // whole is false, so a lone truncation that grows the file is not carried out at a cut.
        const int rc = flush(*st, real, false, [&] {
            const bool kept = keep(randomSectors, allSectors);
            ++(kept ? r.sectorsKept : r.sectorsLost);
            return kept;
        });
        if (rc != SQLITE_OK)
            r.error = "cannot write " + path;
    }

    const bool randomEntries = s.policy.entries == TearPolicy::Entries::Random;
    const bool allEntries = s.policy.entries == TearPolicy::Entries::KeepAll;
    for (const auto& [path, entry] : s.dirty) {
        if (keep(randomEntries, allEntries)) {
            ++r.entriesKept;
            continue;
        }
        ++r.entriesReverted;
        ::unlink(path.c_str());
        if (entry.existedAtDirSync) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                const ssize_t written = ::write(fd, entry.content.data(), entry.content.size());
                ::close(fd);
                if (written != ssize_t(entry.content.size()))
                    r.error = "cannot restore " + path;
            } else {
                r.error = "cannot restore " + path;
            }
        }
    }
    // Every entry has been decided, kept or undone, so none stays dirty.
    s.dirty.clear();
}

// Counts one event; true when the power fails at it.
bool event(IoEvent::Kind kind, const std::string& path, int64_t offset, int64_t amount)
{
    Shim& s = shim();
    ++s.events;
    s.trace.push_back(IoEvent{kind, baseName(path), offset, amount});
    // powerOff stops every counted method before it gets here, so a cut can happen only once per
    // powerOn.
    return s.cutAt > 0 && s.events == s.cutAt;
}

// ----- the file methods ----------------------------------------------------------------------------

int xClose(sqlite3_file* file)
{
    // The FileState stays in the shim after its last handle goes, so its waiting writes can still
    // be torn or settled.
    Handle* h = handleOf(file);
    if (h->state) {
        auto& handles = h->state->handles;
        handles.erase(std::remove(handles.begin(), handles.end(), h), handles.end());
    }
    sqlite3_file* real = realOf(file);
    // pMethods is null when the real open failed.
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}

int xRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    Handle* h = handleOf(file);
    sqlite3_file* real = realOf(file);
    if (shim().powerOff)
        return SQLITE_IOERR_READ;
    if (!h->state)
        return real->pMethods->xRead(real, out, amount, offset);
    FileState& st = *h->state;
    char* dest = static_cast<char*>(out);
    const int size = shim().sectorSize;
    int64_t at = offset;
    const int64_t end = offset + amount;
    // Waiting sectors are copied from memory; a run of sectors with nothing waiting is read from
    // the real file in one call.
    while (at < end) {
        const int64_t sector = at / size;
        auto it = st.pending.find(sector);
        if (it != st.pending.end()) {
            const int64_t stop = std::min(end, (sector + 1) * size);
            std::memcpy(dest + (at - offset), it->second.data() + (at - sector * size), size_t(stop - at));
            at = stop;
            continue;
        }
        // A run of sectors that wait for nothing, read from the real file at once.
        int64_t next = sector + 1;
        while (next * size < end && !st.pending.contains(next))
            ++next;
        const int64_t stop = std::min(end, next * size);
        const int rc = readDurable(st, real, dest + (at - offset), int(stop - at), at);
        if (rc != SQLITE_OK)
            return rc;
        at = stop;
    }
    // Bytes past size are zero-filled and a short read is reported, as SQLite expects when reading
    // past the end of a file.
    if (end > st.size) {
        const int64_t from = std::max<int64_t>(offset, st.size);
        std::memset(dest + (from - offset), 0, size_t(end - from));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    Handle* h = handleOf(file);
    sqlite3_file* real = realOf(file);
    if (shim().powerOff)
        return SQLITE_IOERR_WRITE;
    if (!h->state)
        return real->pMethods->xWrite(real, data, amount, offset);
    // The event is counted before the write is applied, so the write at the cut is held first and
    // then torn like the rest.
    const bool cutHere = event(IoEvent::Kind::Write, h->state->path, offset, amount);
    int rc = SQLITE_OK;
    // The write at the cut may have reached the disk's cache, so it is torn like the others.
    applyWrite(*h->state, real, static_cast<const char*>(data), amount, offset, &rc);
    if (cutHere) {
        cut(shim().events);
        return SQLITE_IOERR_WRITE;
    }
    return rc;
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    Handle* h = handleOf(file);
    sqlite3_file* real = realOf(file);
    if (shim().powerOff)
        return SQLITE_IOERR_TRUNCATE;
    if (!h->state)
        return real->pMethods->xTruncate(real, size);
    // For a truncation the event's offset carries the new size.
    const bool cutHere = event(IoEvent::Kind::Truncate, h->state->path, size, 0);
    applyTruncate(*h->state, size);
    if (cutHere) {
        cut(shim().events);
        return SQLITE_IOERR_TRUNCATE;
    }
    return SQLITE_OK;
}

int xSync(sqlite3_file* file, int flags)
{
    Handle* h = handleOf(file);
    sqlite3_file* real = realOf(file);
    if (shim().powerOff)
        return SQLITE_IOERR_FSYNC;
    if (!h->state)
        return real->pMethods->xSync(real, flags);
    FileState& st = *h->state;
    // A sync at the cut writes nothing itself; what survives is left to cut.
    if (event(IoEvent::Kind::Sync, st.path, 0, 0)) {
        cut(shim().events);
        return SQLITE_IOERR_FSYNC;
    }
    // The real files stand for the disk, so the bytes are written now; a real fsync would only cost time.
    const int rc = flush(st, real, true, [] { return true; });
    // Done only once per handle and only after a successful flush.
    if (rc == SQLITE_OK && h->syncDirOnFirstSync) {
        // The unix VFS syncs the directory after the first sync of a journal it opened to create.
        h->syncDirOnFirstSync = false;
        dirSynced(dirName(st.path));
    }
    return rc;
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    Handle* h = handleOf(file);
    sqlite3_file* real = realOf(file);
    if (shim().powerOff)
        return SQLITE_IOERR_FSTAT;
    if (!h->state)
        return real->pMethods->xFileSize(real, size);
    *size = h->state->size;
    return SQLITE_OK;
}

// Locking passes straight to the real file, tracked or not.
int xLock(sqlite3_file* file, int lock)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xLock(real, lock);
}

int xUnlock(sqlite3_file* file, int lock)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xUnlock(real, lock);
}

int xCheckReservedLock(sqlite3_file* file, int* out)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xCheckReservedLock(real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg)
{
    Handle* h = handleOf(file);
    // A size hint would let the real VFS grow the real file behind the shim's back.
    if (h->state && op == SQLITE_FCNTL_SIZE_HINT)
        return SQLITE_OK;
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileControl(real, op, arg);
}

int xSectorSize(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSectorSize(real);
}

int xDeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: no shared memory (no WAL) and no memory-mapped reads, which would bypass the shim.
const sqlite3_io_methods kMethods = {
    1,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ----- the VFS methods -----------------------------------------------------------------------------

FileState& stateFor(const std::string& path)
{
    // A new state starts from the real file's size with nothing waiting.
    Shim& s = shim();
    auto it = s.files.find(path);
    if (it == s.files.end()) {
        auto st = std::make_unique<FileState>();
        st->path = path;
        st->size = st->durableSize = realSize(path);
        it = s.files.emplace(path, std::move(st)).first;
    }
    return *it->second;
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    Shim& s = shim();
    Handle* h = handleOf(file);
    // Cleared first so that, on any failure below, SQLite finds no methods to call on this file.
    h->base.pMethods = nullptr;
    h->state = nullptr;
    h->syncDirOnFirstSync = false;
    if (s.powerOff)
        return SQLITE_CANTOPEN;
    const int type = flags & 0x0FFFFF00;
    const bool journal =
        type == SQLITE_OPEN_MAIN_JOURNAL || type == SQLITE_OPEN_SUPER_JOURNAL || type == SQLITE_OPEN_WAL;
    // Only named main databases and journals are tracked; other files pass straight through.
    const bool tracked = name && (type == SQLITE_OPEN_MAIN_DB || journal);
    // Checked before the real open, which may create the file.
    const bool existed = tracked && exists(name);
    sqlite3_file* real = realOf(file);
    // The real struct is zeroed so its pMethods reads null if the real open sets nothing.
    std::memset(real, 0, size_t(s.real->szOsFile));
    const int rc = s.real->xOpen(s.real, name, real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // A real open that failed but left methods is closed here, since this handle's methods
        // stay null.
        if (real->pMethods)
            real->pMethods->xClose(real);
        return rc;
    }
    h->base.pMethods = &kMethods;
    if (tracked) {
        FileState& st = stateFor(name);
        st.handles.push_back(h);
        h->state = &st;
        // Only a journal opened with the create flag marks its directory synced on its first
        // successful sync.
        h->syncDirOnFirstSync = journal && (flags & SQLITE_OPEN_CREATE);
        if (!existed)
            noteCreated(name);
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    Shim& s = shim();
    if (s.powerOff)
        return SQLITE_IOERR_DELETE;
    const std::string path = name;
    // The event is counted before the unlink; at a cut the unlink still happens, and cut may then
    // undo it.
    const bool cutHere = event(IoEvent::Kind::Delete, path, 0, 0);
    if (exists(path))
        noteDeleted(path);
    auto it = s.files.find(path);
    if (it != s.files.end()) {
        // With handles open the state is kept but its waiting writes are dropped; otherwise it is
        // forgotten.
        if (it->second->handles.empty()) {
            s.files.erase(it);
        } else {
            it->second->pending.clear();
            it->second->truncatedTo = -1;
        }
    }
    // The unlink is done at once; whether it reached the disk is for the directory sync to say.
    const int rc = s.real->xDelete(s.real, name, 0);
    if (cutHere) {
        cut(s.events);
        return SQLITE_IOERR_DELETE;
    }
    if (rc == SQLITE_OK && syncDir && s.deleteSyncsHonoured)
        dirSynced(dirName(path));
    return rc;
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    Shim& s = shim();
    if (s.powerOff)
        return SQLITE_IOERR_ACCESS;
    return s.real->xAccess(s.real, name, flags, out);
}

// These methods pass straight to the real VFS; only vfsAccess here also fails after a cut.
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return shim().real->xFullPathname(shim().real, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return shim().real->xDlOpen(shim().real, name);
}

void vfsDlError(sqlite3_vfs*, int size, char* out)
{
    shim().real->xDlError(shim().real, size, out);
}

void (*vfsDlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
{
    return shim().real->xDlSym(shim().real, library, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* library)
{
    shim().real->xDlClose(shim().real, library);
}

int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return shim().real->xRandomness(shim().real, size, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return shim().real->xSleep(shim().real, microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* out)
{
    return shim().real->xCurrentTime(shim().real, out);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* out)
{
    return shim().real->xGetLastError(shim().real, size, out);
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return shim().real->xCurrentTimeInt64(shim().real, out);
}

} // namespace

// For a truncation, offset holds the new size and amount is unused.
std::string IoEvent::text() const
{
    switch (kind) {
    case Kind::Write:
        return "write " + file + " @" + std::to_string(offset) + "+" + std::to_string(amount);
    case Kind::Truncate:
        return "truncate " + file + " to " + std::to_string(offset);
    case Kind::Sync:
        return "sync " + file;
    case Kind::Delete:
        return "delete " + file;
    }
    return {};
}

std::string CutReport::text() const
{
    if (!happened)
        return "no power cut";
    return "power cut at event " + std::to_string(event) + ", sectors of " + std::to_string(sectorSize) +
           " bytes: " + std::to_string(sectorsKept) + " written sectors kept, " +
           std::to_string(sectorsLost) + " lost; truncations " + std::to_string(truncationsDone) + " done, " +
           std::to_string(truncationsLost) +
           " lost; files created or deleted: " + std::to_string(entriesKept) + " so, " +
           std::to_string(entriesReverted) + " undone";
}

PowerCutVfs& PowerCutVfs::install()
{
    // Built once on the first call; later calls return the same instance.
    static PowerCutVfs* instance = [] {
        Shim& s = shim();
        s.real = sqlite3_vfs_find("unix");
        if (!s.real)
            throw std::runtime_error("no unix VFS");
        sqlite3_vfs& v = s.vfs;
        // Version 2 carries xCurrentTimeInt64, which is filled in below.
        v.iVersion = 2;
        // Each file buffer holds the Handle followed by the real VFS's file struct.
        v.szOsFile = kRealOffset + s.real->szOsFile;
        v.mxPathname = s.real->mxPathname;
        v.zName = "powercut";
        v.xOpen = vfsOpen;
        v.xDelete = vfsDelete;
        v.xAccess = vfsAccess;
        v.xFullPathname = vfsFullPathname;
        v.xDlOpen = vfsDlOpen;
        v.xDlError = vfsDlError;
        v.xDlSym = vfsDlSym;
        v.xDlClose = vfsDlClose;
        v.xRandomness = vfsRandomness;
        v.xSleep = vfsSleep;
        v.xCurrentTime = vfsCurrentTime;
        v.xGetLastError = vfsGetLastError;
        v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        // The second argument makes this VFS the default, so connections opened without naming a
        // VFS go through it.
        if (sqlite3_vfs_register(&v, 1) != SQLITE_OK)
            throw std::runtime_error("cannot register the power-cut VFS");
        return new PowerCutVfs;
    }();
    return *instance;
}

void PowerCutVfs::powerOn(uint64_t seed, int sectorSize, TearPolicy policy)
{
    Shim& s = shim();
    // Files still open keep their state (with nothing waiting); the others start afresh.
    for (auto it = s.files.begin(); it != s.files.end();) {
        if (it->second->handles.empty()) {
            it = s.files.erase(it);
        } else {
            FileState& st = *it->second;
            st.pending.clear();
            st.truncatedTo = -1;
            // The real file may have changed since, e.g. after a cut, so size and durable size are
            // read from the disk again.
            st.size = st.durableSize = realSize(st.path);
            ++it;
        }
    }
    s.dirty.clear();
    s.powerOff = false;
    s.events = 0;
    s.cutAt = 0;
    s.trace.clear();
    s.rng.seed(seed);
    s.sectorSize = sectorSize;
    s.policy = policy;
    s.report = CutReport{};
}

// Writes out everything waiting as a sync of every file would, and counts every directory entry as
// durable; throws if any file cannot be written.
void PowerCutVfs::settle()
{
    Shim& s = shim();
    for (auto& [path, st] : s.files) {
        if (!st->waiting())
            continue;
        sqlite3_file* real = st->handles.empty() ? nullptr : realOf(&st->handles.front()->base);
        if (flush(*st, real, true, [] { return true; }) != SQLITE_OK)
            throw std::runtime_error("power cut: cannot write " + path);
    }
    s.dirty.clear();
}

void PowerCutVfs::cutAtEvent(int64_t event)
{
    shim().cutAt = event;
}

void PowerCutVfs::cutNow()
{
    // Cuts with event 0 unless the power is already off.
    if (!shim().powerOff)
        cut(0);
}

void PowerCutVfs::setDeleteSyncsHonoured(bool honoured)
{
    shim().deleteSyncsHonoured = honoured;
}

bool PowerCutVfs::powerIsOff() const
{
    return shim().powerOff;
}

int64_t PowerCutVfs::eventCount() const
{
    return shim().events;
}

const std::vector<IoEvent>& PowerCutVfs::trace() const
{
    return shim().trace;
}

const CutReport& PowerCutVfs::lastCut() const
{
    return shim().report;
}

// Lists each file with waiting data and each creation or deletion its directory sync has not yet
// covered.
std::vector<std::string> PowerCutVfs::unsynced() const
{
    std::vector<std::string> out;
    for (const auto& [path, st] : shim().files) {
        if (st->waiting())
            out.push_back(baseName(path) + ": " + std::to_string(st->pending.size()) + " sectors not synced");
    }
    for (const auto& [path, entry] : shim().dirty)
        out.push_back(baseName(path) + (entry.existedAtDirSync ? ": deleted" : ": created") +
                      " since its directory was synced");
    return out;
}

} // namespace tw::test
