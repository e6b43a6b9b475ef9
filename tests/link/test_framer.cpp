/*
 * Tests a framer that cuts a byte stream, read in pieces of any size, into messages between STX
 * (0x02) and ETX (0x03), and emits notice lines for bytes outside a frame and for frames it drops.
 * Each case feeds chunks to a fresh Framer through feedAll and compares the messages and notices
 * it gathers. The expected strings fix the notice texts, the byte limit and the Windows-1252
 * decoding. Other cases cover cuts at any point, the stream order a Sink sees, and what reset
 * reports.
 */
#include "link/framer.h"
#include <QTest>

using Chunks = QList<QByteArray>;

namespace {
// Feeds the chunks to one framer in turn, so a frame begun in one read and ended in a later one is
// exercised. Messages and notices come back as separate lists, so their order relative to each
// other is lost.
Framer::Output feedAll(Framer& framer, const Chunks& chunks) {
    Framer::Output all;
    for (const QByteArray& chunk : chunks) {
        Framer::Output out = framer.feed(chunk);
        all.messages += out.messages;
        all.notices += out.notices;
    }
    return all;
}

// The expected noise notice: the byte count, then the bytes as upper-case hex separated by spaces.
QString noise(int count, const char* hex) {
    return QStringLiteral("M-> %1 bytes buiten een bericht genegeerd: %2").arg(count).arg(QLatin1String(hex));
}
}  // namespace

class TestFramer : public QObject {
    Q_OBJECT
private slots:
    void chunks_data() {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("notices");
        const QStringList none;
        // The literal is split after \x02 because a hex escape would otherwise take a following A,
        // B, C, D, E or F as more hex digits.
        QTest::newRow("one frame") << Chunks{"\x02" "ABC\x03"} << QStringList{"ABC"} << none;
        QTest::newRow("no frame at all") << Chunks{"ABC"} << none << QStringList{noise(3, "41 42 43")};
        QTest::newRow("line end after the frame")
            << Chunks{"\x02" "ABC\x03\r\n"} << QStringList{"ABC"} << QStringList{noise(2, "0D 0A")};
        QTest::newRow("empty read") << Chunks{""} << none << none;
        QTest::newRow("empty frame") << Chunks{"\x02\x03"} << QStringList{""} << none;
        QTest::newRow("several frames in one read")
            << Chunks{"\x02" "A\x03\x02" "BC\x03\x02" "DEF\x03"} << QStringList{"A", "BC", "DEF"} << none;
        QTest::newRow("split over two reads") << Chunks{"\x02" "AB", "C\x03"} << QStringList{"ABC"} << none;
        QTest::newRow("split over many reads")
            << Chunks{"\x02", "A", "", "B", "C", "\x03"} << QStringList{"ABC"} << none;
        QTest::newRow("end of one and start of the next")
            << Chunks{"\x02" "AB", "C\x03\x02" "DE", "F\x03"} << QStringList{"ABC", "DEF"} << none;
        QTest::newRow("noise before, between and after")
            << Chunks{"xx\x02" "A\x03yy\x02" "B\x03zz"} << QStringList{"A", "B"} << QStringList{noise(6, "78 78 79 79 7A 7A")};
        // Noise is counted per feed call: x before the frame and yy in the next read give two
        // notices, not one of three bytes.
        QTest::newRow("noise counted per read")
            << Chunks{"x\x02" "A\x03", "yy"} << QStringList{"A"} << QStringList{noise(1, "78"), noise(2, "79 79")};
        QTest::newRow("ETX without STX") << Chunks{"\x03\x02" "A\x03"} << QStringList{"A"} << QStringList{noise(1, "03")};
        QTest::newRow("long noise is shown in part")
            << Chunks{QByteArray(20, 'x')} << none
            << QStringList{noise(20, "78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78") + QStringLiteral(" ...")};
        // A second STX throws away the unfinished frame, quoting its text, and starts a new one.
        // An empty unfinished frame, as in "two STX in a row", gives no notice.
        QTest::newRow("STX inside a frame")
            << Chunks{"\x02" "AB\x02" "CD\x03"} << QStringList{"CD"}
            << QStringList{QStringLiteral("M-> Onvolledig bericht verworpen: AB")};
        QTest::newRow("STX inside a frame, across reads")
            << Chunks{"\x02" "AB", "\x02" "CD\x03"} << QStringList{"CD"}
            << QStringList{QStringLiteral("M-> Onvolledig bericht verworpen: AB")};
        QTest::newRow("two STX in a row") << Chunks{"\x02\x02" "A\x03"} << QStringList{"A"} << none;
        QTest::newRow("Windows-1252")
            << Chunks{"\x02\x80\xE9\x03"} << QStringList{QString::fromUtf8("\u20AC\u00E9")} << none;
    }
    void chunks() {
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, notices);
        Framer framer;
        Framer::Output out = feedAll(framer, chunks);
        QCOMPARE(out.messages, messages);
        QCOMPARE(out.notices, notices);
    }

    // Every cut of a stream of two frames into three reads gives the same two messages.
    void everyCut() {
        // i and j run over every pair of cut points with i <= j, including empty reads. pending()
        // of 0 shows nothing stays buffered after the last ETX.
        const QByteArray stream = "\x02HELLO\x03\x02WORLD \xE9\x03";
        for (qsizetype i = 0; i <= stream.size(); ++i)
            for (qsizetype j = i; j <= stream.size(); ++j) {
                Framer framer;
                Framer::Output out = feedAll(framer, {stream.left(i), stream.mid(i, j - i), stream.mid(j)});
                QCOMPARE(out.messages, (QStringList{"HELLO", QString::fromUtf8("WORLD \u00E9")}));
                QCOMPARE(out.notices, QStringList());
                QCOMPARE(framer.pending(), 0);
            }
    }

    void noticesAndMessagesKeepStreamOrder() {
        struct Recorder : Framer::Sink {
            QStringList events;
            void message(QString text) override { events << "message " + text; }
            void notice(const QString& line) override { events << "notice " + line; }
        } recorder;
        Framer framer;
        // A Sink receives events as they happen, so the notice for BB falls between the two
        // messages.
        framer.feed(QByteArrayView("\x02" "A\x03\x02" "BB\x02" "C\x03"), recorder);
        QCOMPARE(recorder.events, (QStringList{"message A", "notice M-> Onvolledig bericht verworpen: BB", "message C"}));
    }

    void longestMessageIsKept() {
        Framer framer;
        const QByteArray text(Framer::kMaxMessage, 'a');
        Framer::Output out = feedAll(framer, {"\x02" + text.left(1000), text.mid(1000) + "\x03"});
        QCOMPARE(out.messages, QStringList{QString::fromLatin1(text)});
        QVERIFY(out.notices.isEmpty());
    }

    void overlongMessageIsDropped_data() {
        QTest::addColumn<int>("readSize");
        QTest::newRow("one read") << 0;
        QTest::newRow("reads of 1 KiB") << 1024;
        QTest::newRow("reads of 7 bytes") << 7;
    }
    void overlongMessageIsDropped() {
        QFETCH(int, readSize);
        // One byte over kMaxMessage is dropped with one notice, for reads of every size. The OK
        // frame after it still comes through, and pending() stays within the limit.
        const QByteArray stream = "\x02" + QByteArray(Framer::kMaxMessage + 1, 'a') + "\x03\x02OK\x03";
        Chunks chunks;
        const qsizetype step = readSize == 0 ? stream.size() : readSize;
        for (qsizetype i = 0; i < stream.size(); i += step) chunks << stream.mid(i, step);
        Framer framer;
        Framer::Output out = feedAll(framer, chunks);
        QCOMPARE(out.messages, QStringList{"OK"});
        QCOMPARE(out.notices.size(), 1);
        QVERIFY2(out.notices[0].startsWith(QStringLiteral("M-> Bericht langer dan 65536 bytes verworpen: aaaa")),
                 qPrintable(out.notices[0]));
        QVERIFY(framer.pending() <= Framer::kMaxMessage);
    }

    void overlongMessageEndedByStx() {
        Framer framer;
        Framer::Output out = feedAll(framer, {"\x02" + QByteArray(Framer::kMaxMessage + 10, 'a'), "\x02OK\x03"});
        QCOMPARE(out.messages, QStringList{"OK"});
        QCOMPARE(out.notices.size(), 1);
    }

    void resetDropsTheUnfinishedMessage() {
        Framer framer;
        QVERIFY(framer.reset().isEmpty());
        framer.feed(QByteArray("\x02" "AB"));
        QCOMPARE(framer.pending(), 2);
        // After reset, the C and ETX of the old frame lie outside any frame and count as two bytes
        // of noise.
        QCOMPARE(framer.reset(), QStringLiteral("M-> Onvolledig bericht verworpen: AB"));
        Framer::Output out = framer.feed(QByteArray("C\x03\x02" "D\x03"));
        QCOMPARE(out.messages, QStringList{"D"});
        QCOMPARE(out.notices, QStringList{noise(2, "43 03")});
    }
};

QTEST_GUILESS_MAIN(TestFramer)
#include "test_framer.moc"
