#pragma once

// An SQLite VFS that models what a disk keeps when the power fails, for crash tests in the style of
// SQLite's own: registered as the default VFS of the test process, over the real "unix" VFS.
//
// The real files are the disk as it stands after the last sync. Writes and truncations of a
// database or journal file wait in memory (per file, in sectors) until the file is synced, and only
// then reach the real file; reads see them on top of the real file. A file created or deleted stays
// in question until its directory is synced: by the "unix" VFS's rules, at the first sync of a
// journal opened with SQLITE_OPEN_CREATE, or by a delete that asks for it (synchronous=EXTRA).
//
// Every write, truncation, sync and delete is an event, numbered from 1 since the last powerOn().
// When the power is cut (at a chosen event, or at once), the disk is rebuilt as a disk could be
// after a power loss: each waiting sector of each file is kept or lost, each waiting truncation
// done or not, each file created or deleted since its directory was synced there or not, as the
// tear policy and the seed say. From then on every file operation of the process fails, as if it
// had stopped; powerOn() starts again from what is on the disk.
//
// Not thread-safe: the test drives SQLite from one thread.

#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

struct TearPolicy
{
    enum class Sectors {
        Random,  // each waiting sector reaches the disk or not, at random
        KeepAll, // every waiting write reached the disk just before the cut
        DropAll, // none did
    };
    enum class Entries {
        Random,    // each file created or deleted since its directory was synced is so or not
        KeepAll,   // every creation and deletion reached the disk
        RevertAll, // none did
    };
    Sectors sectors = Sectors::Random;
    Entries entries = Entries::Random;
};

struct IoEvent
{
    enum class Kind { Write, Truncate, Sync, Delete };
    Kind kind = Kind::Write;
    std::string file;   // base name; a super-journal's random suffix is shown as "*"
    int64_t offset = 0; // Write: where; Truncate: the new size
    int64_t amount = 0; // Write: how many bytes
    bool operator==(const IoEvent&) const = default;
    std::string text() const;
};

struct CutReport
{
    bool happened = false;
    int64_t event = 0; // the event the power failed at; 0 for a cut at once
    int sectorSize = 0;
    int sectorsKept = 0;
    int sectorsLost = 0;
    int truncationsDone = 0;
    int truncationsLost = 0;
    int entriesKept = 0;     // creations and deletions that reached the disk
    int entriesReverted = 0; // ... and those that did not
    std::string error;       // set when the shim could not build the disk's state
    std::string text() const;
};

class PowerCutVfs
{
public:
    // Registers the shim as the process's default VFS, once; later calls return the same one.
    static PowerCutVfs& install();

    // Power on: what is on the disk now is all there is (nothing waits), the event count starts
    // again and no cut is planned. seed drives the tearing; sectorSize is the unit a disk writes
    // whole (512 or 4096).
    void powerOn(uint64_t seed, int sectorSize, TearPolicy policy = {});
    // Everything waiting reaches the disk, as at a clean shutdown.
    void settle();
    // Cuts the power instead of doing the event with this number; 0: never.
    void cutAtEvent(int64_t event);
    void cutNow();

    // Off: a delete that asks for its directory to be synced does not get it, as if SQLite ran with
    // synchronous=FULL; for showing that the cuts find what that loses.
    void setDeleteSyncsHonoured(bool honoured);

    bool powerIsOff() const;
    int64_t eventCount() const;
    const std::vector<IoEvent>& trace() const;
    const CutReport& lastCut() const;
    // What would be at stake in a cut now: files with writes not yet synced, files created or
    // deleted since their directory was synced. Empty when everything written is on the disk.
    std::vector<std::string> unsynced() const;

private:
    PowerCutVfs() = default;
};

} // namespace tw::test
