/*
 * Checks the simulator's script parser and then the simulator program itself against the link.
 * Each script line parses to a Step: a kind, bytes and a number. A malformed line throws
 * ScriptError, and a whole script names the line that failed. In the end-to-end tests the
 * simulator is started as a separate process on port 0. Its first output line gives the port it
 * listens on, and the link is set to that port through the RamPoort.Text setting.
 */
#include "tools/simulator/simscript.h"
#include "tests/link/linkfixture.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using simscript::Step;
using K = Step::Kind;
// Lets Step go into QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Step)

class TestSimulator : public QObject {
    Q_OBJECT
private slots:
    void parseLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Step>("step");
        QTest::newRow("send") << "send ABC" << Step{K::Send, "ABC", 0};
        QTest::newRow("send keeps blanks") << "send  A B " << Step{K::Send, " A B ", 0};
        QTest::newRow("send escapes") << "send a\\x02\\\\b\\xe9" << Step{K::Send, "a\x02\\b\xE9", 0};
        QTest::newRow("send Windows-1252") << QString::fromUtf8("send \u20AC\u00E9") << Step{K::Send, "\x80\xE9", 0};
        QTest::newRow("send empty") << "send" << Step{K::Send, "", 0};
        QTest::newRow("raw") << "raw 02 41 42" << Step{K::Raw, "\x02" "AB", 0};
        QTest::newRow("raw without blanks") << "raw 0241ff" << Step{K::Raw, "\x02" "A\xFF", 0};
        QTest::newRow("expect") << "expect _CS_RDT2_MS01200002[]" << Step{K::Expect, "_CS_RDT2_MS01200002[]", 0};
        QTest::newRow("wait") << "wait 250" << Step{K::Wait, {}, 250};
        QTest::newRow("waitfor") << "waitfor 3" << Step{K::WaitFor, {}, 3};
        QTest::newRow("timeout") << "timeout 500" << Step{K::Timeout, {}, 500};
        QTest::newRow("accept") << "accept" << Step{K::Accept, {}, 0};
        QTest::newRow("drop, indented, Windows line end") << "  drop\r" << Step{K::Drop, {}, 0};
        QTest::newRow("quit") << "quit" << Step{K::Quit, {}, 0};
    }
    void parseLine() {
        QFETCH(QString, line);
        QFETCH(Step, step);
        const auto parsed = simscript::parseLine(line);
        QVERIFY(parsed.has_value());
        QCOMPARE(int(parsed->kind), int(step.kind));
        QCOMPARE(parsed->bytes, step.bytes);
        QCOMPARE(parsed->number, step.number);
    }

    // Blank lines, comments and a lone carriage return give an empty result, not an error.
    void skippedLines() {
        for (const char* line : {"", "   ", "# comment", "  # indented comment", "\r"})
            QVERIFY2(!simscript::parseLine(QLatin1String(line)), line);
    }

    void badLines_data() {
        QTest::addColumn<QString>("line");
        // These cover an unknown word, an odd number of hex digits, a non-hex digit, a missing,
        // negative or suffixed number, an unknown or short escape, and extra words after drop or
        // quit.
        for (const char* line : {"sned ABC", "raw 0", "raw zz", "wait", "wait -1", "wait 1s", "waitfor x",
                                 "send \\q", "send \\x4", "drop now", "quit 1"})
            QTest::newRow(line) << QString::fromLatin1(line);
    }
    void badLines() {
        QFETCH(QString, line);
        QVERIFY_THROWS_EXCEPTION(simscript::ScriptError, simscript::parseLine(line));
    }

    void scriptErrorsNameTheLine() {
        try {
            simscript::parseScript(QStringLiteral("accept\n# fine\nbogus\n"));
            QFAIL("no error");
        } catch (const simscript::ScriptError& e) {
            QVERIFY2(e.text.startsWith(QStringLiteral("regel 3: ")), qPrintable(e.text));
        }
    }

    // All 256 byte values must survive escape and then unescape. Backslash is doubled, control and
    // high bytes become uppercase \xNN, and printable ASCII, blank included, stays as it is.
    void escapeRoundTrip() {
        QByteArray all;
        for (int b = 0; b < 256; ++b) all.append(char(b));
        QCOMPARE(simscript::unescape(simscript::escape(all)), all);
        QCOMPARE(simscript::escape("a\\b\x02\xE9 c"), QStringLiteral("a\\\\b\\x02\\xE9 c"));
    }

    // The simulator program and the link, end to end: split and joined
    // frames reach the inbound queue, commands reach the simulator's log,
    // and a dropped connection is made again by the link.
    void simulatorAgainstTheLink() {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("script.txt"));
        const QString commands = dir.filePath(QStringLiteral("commands.txt"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("timeout 5000\n"
                   "accept\n"
                   "send AB\\xE9\n"
                   "raw 02 43 44\n"
                   "wait 20\n"
                   "raw 45 03 02 46 03\n"
                   "expect _CS_RDT2_MS01200002[]\n"
                   "drop\n"
                   "accept\n"
                   "send NA\n"
                   "expect TWEEDE\n"
                   "quit\n");
        file.close();

        QProcess sim;
        // Port 0 lets the simulator pick a free port, so tests cannot clash on a fixed one.
        sim.start(QStringLiteral(DRIVER_SIM), {"--port", "0", "--script", script, "--log", commands});
        QVERIFY(sim.waitForStarted());
        QVERIFY(sim.waitForReadyRead(5000));
        const QString first = QString::fromLatin1(sim.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("LISTENING 127.0.0.1:")), qPrintable(first));

        LinkFixture t;
        // The port is the text after the last colon of the LISTENING line.
        t.ctx().settings.set(QStringLiteral("RamPoort.Text"), first.section(u':', -1));
        t.tick();
        QTRY_VERIFY(t.link().isActive());
        // The frame opened by raw 02 43 44 is finished only after the 20 ms wait, yet it still
        // arrives joined as CDE. F comes from a second frame in the same write. Byte E9 arrives
        // decoded as é.
        QTRY_COMPARE(t.core().inbound().toStringList(), (QStringList{QString::fromUtf8("AB\u00E9"), "CDE", "F"}));

        t.core().outbound().append(QStringLiteral("_CS_RDT2_MS01200002[]"));
        t.tick();
        // Once the expected command has come, the script's drop closes the connection. The next
        // tick then connects to the second accept.
        QTRY_VERIFY(!t.link().isActive());  // the simulator dropped the connection
        t.tick();
        QTRY_VERIFY(t.link().isActive());
        // The fourth entry is NA, sent on the new connection.
        QTRY_COMPARE(t.core().inbound().size(), 4);
        t.core().outbound().append(QStringLiteral("TWEEDE"));
        t.tick();

        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
        QFile log(commands);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log holds each command received, one per line, in arrival order.
        QCOMPARE(log.readAll(), QByteArray("_CS_RDT2_MS01200002[]\nTWEEDE\n"));
    }

    void failedExpectEndsWithStatusOne() {
        QProcess sim;
        // With --stdin the script is read from standard input, so the test can send lines while
        // the simulator runs.
        sim.start(QStringLiteral(DRIVER_SIM), {"--port", "0", "--stdin"});
        QVERIFY(sim.waitForStarted());
        QVERIFY(sim.waitForReadyRead(5000));
        const QString first = QString::fromLatin1(sim.readLine()).trimmed();
        LinkFixture t;
        t.ctx().settings.set(QStringLiteral("RamPoort.Text"), first.section(u':', -1));
        t.tick();
        QTRY_VERIFY(t.link().isActive());
        sim.write("expect JA\n");
        t.core().outbound().append(QStringLiteral("NEE"));
        t.tick();
        QVERIFY(sim.waitForFinished(5000));
        // A mismatched expect ends the simulator with exit status 1 and prints what it expected
        // and what it received.
        QCOMPARE(sim.exitCode(), 1);
        QVERIFY(sim.readAll().contains("FAIL verwacht JA, ontvangen NEE"));
    }
};

QTEST_GUILESS_MAIN(TestSimulator)
#include "test_simulator.moc"
