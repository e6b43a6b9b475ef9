/*
 * Implements the framing state machine over reads. In Outside mode feed skips to the next STX and
 * counts the bytes passed over as noise; in Inside or Discarding mode it looks for the next STX or
 * ETX. A message lying wholly within one read is decoded straight from the read's bytes; otherwise
 * its pieces gather in buffer_ through append until an ETX ends it or an STX restarts it. Messages
 * and notices about noise, dropped partial messages and over-long messages all go to the sink.
 */
#include "link/framer.h"
#include "host/base/codepage.h"

namespace {
// Bytes below 0x80 map one to one and the others go through cp1252ToUnicode, so each byte yields
// exactly one UTF-16 unit and the text is as long as the input.
QString decode(const char* bytes, qsizetype size) {
    QString text(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = b < 0x80 ? char16_t(b) : cp1252ToUnicode(b);
    }
    return text;
}

const char* findStx(const char* p, const char* end) {
    while (p < end && *p != Framer::STX) ++p;
    return p;
}

const char* findStxOrEtx(const char* p, const char* end) {
    while (p < end && *p != Framer::STX && *p != Framer::ETX) ++p;
    return p;
}

constexpr qsizetype kNoiseSample = 16;  // bytes of noise shown in its notice
constexpr qsizetype kShownStart = 40;   // characters of an over-long message shown

// The sample holds at most kNoiseSample bytes as spaced upper-case hex; for example, 20 noise
// bytes show 16 hex pairs followed by " ...".
QString noiseNotice(qsizetype count, const QByteArray& sample) {
    QString line = QStringLiteral("M-> %1 bytes buiten een bericht genegeerd: ").arg(count) +
                   QString::fromLatin1(sample.toHex(' ').toUpper());
    if (count > sample.size()) line += QStringLiteral(" ...");
    return line;
}
}  // namespace

QString Framer::droppedNotice(const QByteArray& partial) {
    return QStringLiteral("M-> Onvolledig bericht verworpen: ") + decode(partial.constData(), partial.size());
}

// Only Inside mode keeps bytes; in Discarding they are passed over until the ETX. When a piece
// would push the buffer past kMaxMessage, the notice shows the first kShownStart bytes, taken from
// the buffer first and then from the piece: with 30 bytes buffered, 30 come from the buffer and 10
// from the piece.
void Framer::append(const char* begin, const char* end, Sink& sink) {
    if (mode_ != Mode::Inside) return;
    if (buffer_.size() + (end - begin) <= kMaxMessage) {
        buffer_.append(begin, end - begin);
        return;
    }
    QByteArray start = buffer_.left(kShownStart);
    start.append(begin, std::min<qsizetype>(end - begin, kShownStart - start.size()));
    sink.notice(QStringLiteral("M-> Bericht langer dan %1 bytes verworpen: ").arg(kMaxMessage) +
                decode(start.constData(), start.size()) + QStringLiteral(" ..."));
    buffer_.clear();
    mode_ = Mode::Discarding;  // the rest of it, up to its ETX, goes too
}

// An STX while a message is open drops what was gathered, with a notice; coming from Discarding,
// it starts afresh without one.
void Framer::startMessage(Sink& sink) {
    if (mode_ == Mode::Inside && !buffer_.isEmpty()) sink.notice(droppedNotice(buffer_));
    buffer_.clear();
    mode_ = Mode::Inside;
}

// The noise count and sample cover one call, so the stray bytes of a read give a single notice,
// sent after that read's messages.
void Framer::feed(QByteArrayView bytes, Sink& sink) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    qsizetype noise = 0;
    QByteArray noiseSample;
    while (p < end) {
        if (mode_ == Mode::Outside) {
            const char* stx = findStx(p, end);
            if (stx > p) {
                noise += stx - p;
                noiseSample.append(p, std::min<qsizetype>(stx - p, kNoiseSample - noiseSample.size()));
            }
            if (stx == end) break;
            startMessage(sink);
            p = stx + 1;
            continue;
        }
        const char* stop = findStxOrEtx(p, end);
        // The direct path needs an ETX, Inside mode with nothing buffered, and a body of at most
        // kMaxMessage bytes; a longer body goes through append, which drops it and switches to
        // Discarding.
        const bool whole = stop < end && *stop == ETX && mode_ == Mode::Inside && buffer_.isEmpty() &&
                           stop - p <= kMaxMessage;
        if (whole) {  // the common case: the message lies within this read
            sink.message(decode(p, stop - p));
            mode_ = Mode::Outside;
            p = stop + 1;
            continue;
        }
        append(p, stop, sink);
        if (stop == end) break;
        if (*stop == STX) {
            startMessage(sink);
        } else {
            // An ETX completes the gathered message only in Inside mode; after Discarding it just
            // ends the dropped message.
            if (mode_ == Mode::Inside) sink.message(decode(buffer_.constData(), buffer_.size()));
            buffer_.clear();
            mode_ = Mode::Outside;
        }
        p = stop + 1;
    }
    if (noise > 0) sink.notice(noiseNotice(noise, noiseSample));
}

Framer::Output Framer::feed(QByteArrayView bytes) {
    struct Collector : Sink {
        Output out;
        void message(QString text) override { out.messages.append(std::move(text)); }
        void notice(const QString& line) override { out.notices.append(line); }
    } collector;
    feed(bytes, collector);
    return std::move(collector.out);
}

QString Framer::reset() {
    QString notice;
    if (mode_ == Mode::Inside && !buffer_.isEmpty()) notice = droppedNotice(buffer_);
    buffer_.clear();
    mode_ = Mode::Outside;
    return notice;
}
