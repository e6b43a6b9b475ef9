#pragma once
#include <QString>

// A check of an SQLite write-ahead log file as SQLite itself reads it: the
// frames count from the start up to the first that fails its check sum.
// Damage is a frame of the log's own generation (its salts) that SQLite
// would pass over; frames left from an earlier generation and a last frame
// that was not written whole are not damage.
namespace walcheck {
struct Result {
    bool damaged = false;
    qint64 frames = 0;       // whole frames in the file
    qint64 validFrames = 0;  // frames SQLite takes, from the start
};
// A missing or empty file is undamaged.
Result check(const QString& file);
}  // namespace walcheck
