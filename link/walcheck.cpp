/*
 * Reads the whole write-ahead log and walks its frames from the start with one running check sum
 * carried from the header into each frame in turn. The header's own sum and page size must pass
 * before any frame is read. Frames count as valid up to the first that fails; after that, any
 * frame still carrying the header's two salt words marks the log damaged.
 */
#include "link/walcheck.h"

#include <QFile>
#include <QtEndian>

namespace walcheck {
namespace {
constexpr qsizetype kHeader = 32;
constexpr qsizetype kFrameHeader = 24;

quint32 be32(const char* p) { return qFromBigEndian<quint32>(p); }

// SQLite's check sum over pairs of 32-bit words, continued from sum.
struct Sum {
    quint32 s0 = 0, s1 = 0;
    bool bigEndian = true;
    void add(const char* data, qsizetype length) {
        for (qsizetype i = 0; i + 8 <= length; i += 8) {
            const quint32 a = bigEndian ? be32(data + i) : qFromLittleEndian<quint32>(data + i);
            const quint32 b = bigEndian ? be32(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
            s0 += a + s1;
            s1 += b + s0;
        }
    }
    bool matches(const char* stored) const { return be32(stored) == s0 && be32(stored + 4) == s1; }
};
}  // namespace

Result check(const QString& file) {
    Result result;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return result;
    const QByteArray bytes = f.readAll();
    if (bytes.isEmpty()) return result;
    const char* data = bytes.constData();
    // A file shorter than the header gets magic 0 and so counts as damaged.
    const quint32 magic = bytes.size() >= kHeader ? be32(data) : 0;
    if ((magic & 0xFFFFFFFE) != 0x377F0682) {
        result.damaged = true;
        return result;
    }
    Sum sum;
    sum.bigEndian = (magic & 1) != 0;
    sum.add(data, 24);
    const quint32 pageSize = be32(data + 8);
    const qsizetype frameSize = kFrameHeader + qsizetype(pageSize);
    if (!sum.matches(data + 24) || pageSize < 512 || pageSize > 65536) {
        result.damaged = true;
        return result;
    }
    // Integer division leaves out a partial last frame: with page size 4096 a frame is 4120 bytes,
    // so 32 + 2*4120 + 100 bytes gives 2 frames.
    result.frames = (bytes.size() - kHeader) / frameSize;
    bool valid = true;
    for (qint64 i = 0; i < result.frames; ++i) {
        const char* frame = data + kHeader + i * frameSize;
        const bool ownGeneration = be32(frame + 8) == be32(data + 16) && be32(frame + 12) == be32(data + 20);
        if (valid) {
            // The sum is tried on a copy and kept only when the frame passes, because each frame's
            // sum continues from the last valid one.
            Sum next = sum;
            next.add(frame, 8);
            next.add(frame + kFrameHeader, pageSize);
            valid = ownGeneration && be32(frame) != 0 && next.matches(frame + 16);
            if (valid) {
                sum = next;
                ++result.validFrames;
                continue;
            }
        }
        if (ownGeneration) result.damaged = true;
    }
    return result;
}
}  // namespace walcheck
