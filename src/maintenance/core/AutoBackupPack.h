#pragma once

#include <QString>
#include <functional>

namespace tw {

// The compressed form of a table in an older daily copy: one zstd frame with its checksum, so that
// a file damaged on the disk is noticed when it is unpacked.
QString packedName(const QString& tableFile);

// Compresses `source` into the new file `target` (0600, synced). `keepGoing` is asked between
// blocks; when it says no, the work stops, the target is removed and the text says so.
QString packFile(const QString& source, const QString& target, const std::function<bool()>& keepGoing = {});

// Writes the table held in the compressed `source` into the new file `target` (0600, synced).
// A frame that is cut short or fails its checksum is an error, and no target is left.
QString unpackFile(const QString& source, const QString& target);

} // namespace tw
