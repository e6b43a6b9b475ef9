// The framer: the same messages whether the stream arrives whole or cut into
// pieces at random places; no message holds STX or ETX or exceeds the limit;
// framed texts come back exactly.
#include <random>

#include "host/base/codepage.h"
#include "link/framer.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {
// Feeds the stream in pieces whose lengths come from the generator.
QStringList fedInPieces(QByteArrayView stream, std::minstd_rand& random, qsizetype& pending) {
    Framer framer;
    QStringList messages;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype piece = std::min<qsizetype>(stream.size() - at, 1 + qsizetype(random() % 97));
        messages += framer.feed(stream.sliced(at, piece)).messages;
        at += piece;
    }
    pending = framer.pending();
    return messages;
}

void checkMessages(const QStringList& messages) {
    for (const QString& m : messages) {
        FUZZ_CHECK(!m.contains(QChar(Framer::STX)) && !m.contains(QChar(Framer::ETX)), m);
        FUZZ_CHECK(m.size() <= Framer::kMaxMessage, QString::number(m.size()));
    }
}

// Whatever the stream holds: whole and in pieces give the same messages.
void wholeAndInPieces(QByteArrayView stream, uint32_t seed) {
    Framer whole;
    const Framer::Output all = whole.feed(stream);
    checkMessages(all.messages);
    std::minstd_rand random(seed);
    qsizetype pending = 0;
    const QStringList pieces = fedInPieces(stream, random, pending);
    FUZZ_CHECK(pieces == all.messages, pieces.join(u'|') + QStringLiteral(" <> ") + all.messages.join(u'|'));
    FUZZ_CHECK(pending == whole.pending(), QString::number(pending));
}

// Texts without STX and ETX, framed one after the other with noise between
// them, come back as they were, each decoded through Windows-1252.
void framedTextsComeBack(QByteArrayView stream, uint32_t seed) {
    QByteArray clean = stream.toByteArray();
    clean.replace(Framer::STX, "").replace(Framer::ETX, "");
    QByteArray framed;
    QStringList expected;
    for (const QByteArray& text : clean.split('\n')) {
        framed += "noise";
        framed += Framer::STX + text + Framer::ETX;
        if (text.size() <= Framer::kMaxMessage) expected << fromCp1252(text);  // longer ones are dropped
    }
    std::minstd_rand random(seed);
    qsizetype pending = 0;
    const QStringList messages = fedInPieces(framed, random, pending);
    FUZZ_CHECK(messages == expected, messages.join(u'|'));
    FUZZ_CHECK(pending == 0, QString::number(pending));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint32_t seed = in.number();
    const QByteArray stream = in.rest();
    wholeAndInPieces(stream, seed);
    framedTextsComeBack(stream, seed);
    return 0;
}
