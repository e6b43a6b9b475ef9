#include "tests/link/linkfixture.h"
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QTimer>

namespace {
QByteArray framed(const QByteArray& text) { return '\x02' + text + '\x03'; }

QStringList journalLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

const QString kOn = QStringLiteral("M-> Vuruv Korvel VELA server normaal ingeschakeld op poort ");
const QString kTrying = QStringLiteral("M-> Verbinding met de Vela driver wordt opgebouwd: 127.0.0.1 poort ");
const QString kWaitsForDriver = QStringLiteral("M-> De koppeling wacht op de Vela driver: 127.0.0.1 poort ");
}  // namespace

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void connectsAndRegistersTheDriver() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        QCOMPARE(t.state().RamConnections, QStringList{"127.0.0.1"});
        QCOMPARE(t.state().Verbindingsadres, QStringLiteral("127.0.0.1"));
        QVERIFY(t.state().DriverActief);
        const QStringList log = t.logTexts();
        // What is tried, then what came of it.
        QCOMPARE(log, (QStringList{"Vuruv Korvel SQL werd database met succes geopend",
                                   kTrying + QString::number(t.port), "M-> Verbinding opgebouwd -> 127.0.0.1",
                                   kOn + QString::number(t.port)}));
        QVERIFY(t.ctx().session.db.isOpen());

        t.tick();  // the following tick sees the connection
        QVERIFY(t.state().JvLED1);
        QVERIFY(t.state().JvLED2);
        QVERIFY(t.state().VerbindingActief);
        QCOMPARE(t.logTexts(), log);  // an idle tick with the link up logs nothing
    }

    void sendsExactlyOneFrame() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.core().outbound().append(QStringLiteral("ABC"));
        t.tick();
        QCOMPARE(t.received(5), QByteArray("\x02" "ABC\x03"));
        QVERIFY(t.core().outbound().isEmpty());
        QCOMPARE(t.logTexts().mid(t.logTexts().size() - 2), (QStringList{"--> 127.0.0.1", "--> ABC"}));
    }

    void sendsWindows1252() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.core().outbound().append(QString::fromUtf8("\u20AC\u00E9"));
        t.tick();
        QCOMPARE(t.received(4), QByteArray("\x02\x80\xE9\x03"));
    }

    void sendsOnePerTickOldestFirst() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        for (const char* e : {"A1", "B2", "C3"}) t.core().outbound().append(QLatin1String(e));
        QByteArray expected;
        for (const char* e : {"A1", "B2", "C3"}) {
            t.tick();
            expected += framed(e);
            QCOMPARE(t.received(expected.size()), expected);
            QTest::qWait(20);  // nothing more arrives before the next tick
            QCOMPARE(t.received(expected.size()), expected);
        }
        QVERIFY(t.core().outbound().isEmpty());
        QCOMPARE(t.logTexts().filter(QStringLiteral("--> ")).size(), 6);
    }

    // Bytes the socket cannot hand to the network at once still go out
    // whole, before the next frame.
    void largeFrameIsWrittenWhole() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        const QByteArray big(8 * 1024 * 1024, 'x');
        t.core().outbound().append(QString::fromLatin1(big));
        t.core().outbound().append(QStringLiteral("ABC"));
        t.tick();
        t.tick();  // the driver has not read anything yet
        const QByteArray expected = framed(big) + framed("ABC");
        QCOMPARE(t.received(expected.size()).size(), expected.size());
        QVERIFY(t.receivedBytes == expected);
    }

    void waitsWhileTheLinkIsDown_data() {
        QTest::addColumn<bool>("switchedOn");
        QTest::newRow("link switched off") << false;
        QTest::newRow("driver not running") << true;
    }
    void waitsWhileTheLinkIsDown() {
        QFETCH(bool, switchedOn);
        LinkFixture t;
        t.ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), switchedOn);
        t.server.close();
        for (const char* e : {"A", "B"}) t.core().outbound().append(QLatin1String(e));
        for (int i = 0; i < 3; ++i) {
            t.tick();
            QTest::qWait(20);
        }
        QCOMPARE(t.core().outbound().toStringList(), (QStringList{"A", "B"}));
        const QStringList log = t.logTexts();
        QVERIFY(log.filter(QStringLiteral("--> ")).isEmpty());
        QVERIFY(log.filter(QStringLiteral("SOCKET ERROR")).isEmpty());
        // Nothing claims a connection that was not made; the refusal is told once.
        QVERIFY(log.filter(kOn).isEmpty());
        QVERIFY(log.filter(QStringLiteral("Verbinding opgebouwd")).isEmpty());
        if (switchedOn)
            QCOMPARE(log, (QStringList{"Vuruv Korvel SQL werd database met succes geopend",
                                       kTrying + QString::number(t.port),
                                       kWaitsForDriver + QString::number(t.port) + ": Connection refused"}));
        else
            QVERIFY(log.isEmpty());

        // Once the driver is back the entries go out in order, one per tick.
        t.ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), true);
        QVERIFY(t.server.listen(QHostAddress::LocalHost, t.port));
        t.f.clock.advanceSeconds(1);  // the pause after the refusal
        QVERIFY(t.connectLink());
        if (switchedOn) QVERIFY(t.logTexts().contains("M-> Vela driver weer bereikbaar na 1 pogingen (1 s)"));
        t.tick();
        QCOMPARE(t.received(3), framed("A"));
        t.tick();
        QCOMPARE(t.received(6), framed("A") + framed("B"));
    }

    void driverStoppedAndStartedAgain() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.peer->disconnectFromHost();  // the driver stops
        t.server.close();
        QTRY_VERIFY(!t.link().isActive());
        QVERIFY(t.logTexts().contains(QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1")));
        QVERIFY(t.state().RamConnections.isEmpty());
        QVERIFY(!t.state().DriverActief);
        QCOMPARE(t.state().Verbindingsadres, QStringLiteral("127.0.0.1"));  // kept

        for (const char* e : {"A", "B"}) t.core().outbound().append(QLatin1String(e));
        t.tick();  // refused: nothing sent, the error logged
        QTRY_VERIFY(t.logTexts().contains(kWaitsForDriver + QString::number(t.port) + ": Connection refused"));
        QCOMPARE(t.core().outbound().size(), 2);

        QVERIFY(t.server.listen(QHostAddress::LocalHost, t.port));
        t.f.clock.advanceSeconds(1);
        QVERIFY(t.connectLink());
        QVERIFY(t.state().DriverActief);
        t.tick();
        t.tick();
        QCOMPARE(t.received(6), framed("A") + framed("B"));
    }

    void receivesMessagesSplitAndJoined() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.peer->write("\x02" "AB");
        t.peer->flush();
        QTest::qWait(20);
        t.peer->write("C\x03\x02" "DE\x03\x02" "F");
        t.peer->flush();
        QTRY_COMPARE(t.core().inbound().size(), 2);
        t.peer->write("\x03");
        t.peer->flush();
        QTRY_COMPARE(t.core().inbound().toStringList(), (QStringList{"ABC", "DE", "F"}));
        QCOMPARE(t.logTexts().filter(QStringLiteral("<-- ")), (QStringList{"<-- ABC", "<-- DE", "<-- F"}));
    }

    // A burst far larger than what the link buffers at a time, the driver
    // hanging up right after it: every message arrives whole, in order,
    // before the link sees the end of the connection.
    void burstThenHangUpLosesNothing() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        QStringList sent;
        QByteArray burst;
        for (int i = 0; i < 20000; ++i) {
            sent << QStringLiteral("00000000_MR01201021[bericht %1]").arg(i, 5, 10, QLatin1Char('0'));
            burst += '\x02' + sent.last().toLatin1() + '\x03';
        }
        t.peer->write(burst);
        t.peer->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(!t.link().isActive(), 20000);
        QCOMPARE(t.core().inbound().toStringList(), sent);
        QVERIFY(t.logTexts().contains(QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1")));
    }

    void unfinishedMessageIsDroppedAtTheNextConnection() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.peer->write("\x02" "HALF");
        t.peer->flush();
        QTest::qWait(20);
        t.peer->disconnectFromHost();
        QTRY_VERIFY(!t.link().isActive());
        QVERIFY(t.connectLink());
        t.peer->write("\x02" "NEW\x03");
        t.peer->flush();
        QTRY_COMPARE(t.core().inbound().toStringList(), QStringList{"NEW"});
        QVERIFY(t.logTexts().contains(QStringLiteral("M-> Onvolledig bericht verworpen: HALF")));
    }

    void afsluitendStopsEverything() {
        LinkFixture t;
        t.state().Afsluitend = true;
        t.core().outbound().append(QStringLiteral("A"));
        t.tick();
        QTest::qWait(20);
        QVERIFY(!t.server.hasPendingConnections());
        QVERIFY(t.logTexts().isEmpty());
        QVERIFY(!t.ctx().session.db.isOpen());
        QCOMPARE(t.core().outbound().size(), 1);
        QVERIFY(!t.core().RamQOutTimer().isActive());
    }

    // The read of what the driver still sent before the close is no failure:
    // no time-out is logged.
    void shutDownClosesTheConnection() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.core().outbound().append(QStringLiteral("A"));
        t.core().shutDown();
        QVERIFY(!t.link().isActive());
        QVERIFY(t.logTexts().contains(QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1")));
        QVERIFY2(t.logTexts().filter(QStringLiteral("timed out")).isEmpty(), qPrintable(t.logTexts().join(u'\n')));
        t.tick();
        QTRY_VERIFY(!t.peer || t.peer->state() != QAbstractSocket::ConnectedState || t.peer->bytesAvailable() == 0);
        QCOMPARE(t.received(0), QByteArray());
        QCOMPARE(t.core().outbound().size(), 1);
    }

    // A command whose write fails stays first in the queue and goes out, once,
    // over the next connection, before the ones behind it.
    void writeErrorKeepsTheCommandForTheNextConnection() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        for (const char* e : {"A", "B", "C"}) t.core().outbound().append(QLatin1String(e));
        t.tick();  // "A" reaches the driver, which does not read it
        t.peer->abort();  // unread data: the driver's side resets the connection
        t.tick();  // writing "B" fails
        const QStringList log = t.logTexts();
        QCOMPARE(log.mid(log.size() - 3), (QStringList{"M-> Verbinding verbroken -> 127.0.0.1", "M-> 127.0.0.1",
                                                       "M-> * SOCKET ERROR * B"}));
        QCOMPARE(t.core().outbound().toStringList(), (QStringList{"B", "C"}));
        QVERIFY(!t.link().isActive());
        QVERIFY(t.state().RamConnections.isEmpty());

        t.receivedBytes.clear();
        QVERIFY(t.connectLink());
        t.tick();
        t.tick();
        t.tick();
        QCOMPARE(t.received(6), QByteArray("\x02" "B\x03\x02" "C\x03"));
        QVERIFY(t.core().outbound().isEmpty());
    }

    // The driver sent events that the program has not read yet when it closes
    // the link for a reason of its own (here the database that went away):
    // every one of them is queued before the socket closes.
    void eventsUnreadAtTheSupervisionsCloseAreQueued() {
        LinkFixture t;
        t.ctx().settings.set(QStringLiteral("WachtrijGrens.Text"), QStringLiteral("10000"));  // none go to a journal
        QVERIFY(t.connectLink());
        QByteArray burst;
        for (int i = 0; i < 2000; ++i) burst += Link::frame(QStringLiteral("00000000_MR01201011[%1]").arg(i));
        QCOMPARE(t.peer->write(burst), burst.size());
        QVERIFY(t.peer->waitForBytesWritten(5000));
        QVERIFY(t.core().inbound().isEmpty());  // no event loop has run: the bytes wait in the program's socket
        t.ctx().session.db.setFault([](const QString&) {
            return QSqlError(QStringLiteral("x"), QStringLiteral("unable to open database file"),
                             QSqlError::ConnectionError, QStringLiteral("20009"));
        });
        t.ctx().session.db.close();
        t.tick();  // the database cannot be opened: the link is closed
        QVERIFY(!t.link().isActive());
        QVERIFY(t.logTexts().contains(QStringLiteral("M-> Vuruv Korvel VELA server uitgeschakeld (database)")));
        const QStringList queued = t.core().inbound().toStringList();
        QCOMPARE(queued.size(), 2000);
        for (int i = 0; i < 2000; ++i) QCOMPARE(queued[i], QStringLiteral("00000000_MR01201011[%1]").arg(i));
    }

    // Out of the box the limit is 100,000 entries.
    static int defaultLimit() { return Settings::find(QStringLiteral("WachtrijGrens.Text"))->defaultValue.toInt(); }

    void inboundDumpAboveTheDefaultLimit_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("100000 stay") << 100000;
        QTest::newRow("100001 are dumped") << 100001;
    }
    void inboundDumpAboveTheDefaultLimit() {
        QFETCH(int, entries);
        QCOMPARE(defaultLimit(), 100000);
        LinkFixture t;
        QVERIFY(t.connectLink());
        QStringList texts;
        for (int i = 0; i < entries; ++i) texts << QStringLiteral("bericht %1").arg(i);
        t.core().inbound().append(texts);
        t.core().outbound().append(QStringLiteral("A"));
        t.tick();
        const QString path = t.journal("RAM-IN");
        const bool dumped = entries > defaultLimit();
        QCOMPARE(QFile::exists(path), dumped);
        QCOMPARE(t.core().inbound().size(), dumped ? 0 : entries);
        if (dumped) {
            const QStringList lines = journalLines(path);
            QCOMPARE(lines.size(), entries);
            QCOMPARE(lines.first(), QStringLiteral("bericht 0"));
            QCOMPARE(lines.last(), QStringLiteral("bericht 100000"));
        }
        QCOMPARE(t.received(3), framed("A"));
    }

    void inboundDumpLimitFromTheSetting_data() {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("dumped");
        QTest::newRow("10: 10 stay") << "10" << 10 << false;
        QTest::newRow("10: 11 are dumped") << "10" << 11 << true;
        QTest::newRow("empty: the default, 100000 stay") << "" << 100000 << false;
        QTest::newRow("0: the default, 100001 are dumped") << "0" << 100001 << true;
    }
    void inboundDumpLimitFromTheSetting() {
        QFETCH(QString, limit);
        QFETCH(int, entries);
        QFETCH(bool, dumped);
        LinkFixture t;
        t.ctx().settings.set(QStringLiteral("WachtrijGrens.Text"), limit);
        QVERIFY(t.connectLink());
        QStringList texts;
        for (int i = 0; i < entries; ++i) texts << QStringLiteral("bericht %1").arg(i);
        t.core().inbound().append(texts);
        t.core().outbound().append(QStringLiteral("A"));
        t.tick();
        QCOMPARE(QFile::exists(t.journal("RAM-IN")), dumped);
        QCOMPARE(t.core().inbound().size(), dumped ? 0 : entries);
        if (dumped) QCOMPARE(journalLines(t.journal("RAM-IN")).size(), entries);
        QCOMPARE(t.received(3), framed("A"));
    }

    // 120 commands at 50 per tick: three ticks, the second and third at once.
    void commandsInBatchesInOrder() {
        LinkFixture t;
        t.ctx().settings.set(QStringLiteral("OpdrachtenPerTik.Text"), QStringLiteral("50"));
        QVERIFY(t.connectLink());
        QByteArray expected;
        for (int i = 0; i < 120; ++i) {
            const QByteArray command = QByteArray::number(i);
            t.core().outbound().append(QString::fromLatin1(command));
            expected += framed(command);
        }
        QTimer& timer = t.core().RamQOutTimer();
        const QList<qsizetype> left{70, 20, 0};
        const QList<int> next{0, 0, Core::kRamQOutInterval};
        for (int i = 0; i < 3; ++i) {
            t.core().RamQOutTimerTimer();
            QCOMPARE(t.core().outbound().size(), left[i]);
            QCOMPARE(timer.interval(), next[i]);
        }
        timer.stop();
        QCOMPARE(t.received(expected.size()), expected);
    }

    void commandTickEndsAfterItsTimeBudget() {
        LinkFixture t;
        t.ctx().settings.set(QStringLiteral("OpdrachtenPerTik.Text"), QStringLiteral("50"));
        QVERIFY(t.connectLink());
        const QStringList commands{"A", "B", "C", "D", "E"};
        for (const QString& c : commands) t.core().outbound().append(c);
        // Two log lines per command, 20 ms each: the third command reaches the 100 ms.
        QObject::connect(&t.ctx().log, &Log::appended, [&] { t.f.clock.set(t.f.clock.now().addMSecs(20)); });
        t.core().RamQOutTimerTimer();
        QCOMPARE(t.core().outbound().toStringList(), commands.mid(3));
        QCOMPARE(t.core().RamQOutTimer().interval(), 0);
        t.core().RamQOutTimer().stop();
        QCOMPARE(t.received(9), framed("A") + framed("B") + framed("C"));
    }

    // Before a command the log is written out above 500 lines; with nothing
    // to send only above 5000, so that a link that only receives does not
    // keep every line in memory.
    void logDumpBySendingStep_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("command");
        QTest::addColumn<bool>("dumped");
        QTest::newRow("sending: 500 stay") << 500 << true << false;
        QTest::newRow("sending: 501 are dumped") << 501 << true << true;
        QTest::newRow("nothing to send: 5000 stay") << 5000 << false << false;
        QTest::newRow("nothing to send: 5001 are dumped") << 5001 << false << true;
    }
    void logDumpBySendingStep() {
        QFETCH(int, lines);
        QFETCH(bool, command);
        QFETCH(bool, dumped);
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.ctx().log.clear();
        t.fillLog(lines);
        if (command) t.core().outbound().append(QStringLiteral("A"));
        t.tick();
        const QString path = t.journal("RAM");
        QCOMPARE(QFile::exists(path), dumped);
        if (dumped) QCOMPARE(journalLines(path).size(), lines);
        QStringList sent = command ? QStringList{"--> 127.0.0.1", "--> A"} : QStringList{};
        if (dumped)  // the new log begins with where the old lines went
            sent.prepend(QStringLiteral("M-> %1 logregels bewaard in %2").arg(lines).arg(QDir::toNativeSeparators(path)));
        QCOMPARE(t.logTexts().mid(dumped ? 0 : lines), sent);
        QCOMPARE(t.ctx().log.count(), (dumped ? 0 : lines) + sent.size());
    }

    void logDumpAtConnecting_data() {
        QTest::addColumn<int>("lines");
        QTest::newRow("200 stay") << 200;
        QTest::newRow("201 are dumped") << 201;
    }
    void logDumpAtConnecting() {
        QFETCH(int, lines);
        LinkFixture t;
        t.ctx().session.db.open();  // no database test in the tick: the log holds only these lines
        t.fillLog(lines);
        QVERIFY(t.connectLink());
        const QString path = t.journal("VELA");
        QCOMPARE(QFile::exists(path), lines > 200);
        const QString trying = kTrying + QString::number(t.port);
        if (lines > 200) {
            QCOMPARE(journalLines(path).size(), lines);
            QCOMPARE(t.logTexts().mid(0, 2),
                     (QStringList{QStringLiteral("M-> %1 logregels bewaard in %2").arg(lines).arg(QDir::toNativeSeparators(path)),
                                  trying}));
        } else {
            QCOMPARE(t.logTexts().at(lines), trying);
        }
    }

    void logDumpAtDisconnect_data() {
        QTest::addColumn<int>("lines");
        QTest::newRow("500 stay") << 500;
        QTest::newRow("501 are dumped") << 501;
    }
    void logDumpAtDisconnect() {
        QFETCH(int, lines);
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.ctx().log.clear();
        t.fillLog(lines);
        t.peer->disconnectFromHost();
        QTRY_VERIFY(!t.link().isActive());
        const QString path = t.journal("VELA");
        QCOMPARE(QFile::exists(path), lines > 500);
        if (lines > 500) {
            QCOMPARE(journalLines(path).size(), lines);
            QCOMPARE(t.logTexts(),
                     (QStringList{QStringLiteral("M-> %1 logregels bewaard in %2").arg(lines).arg(QDir::toNativeSeparators(path)),
                                  QStringLiteral("M-> Verbinding verbroken -> 127.0.0.1")}));
        } else {
            QCOMPARE(t.ctx().log.count(), lines + 1);
        }
    }

    void switchedOffAtStartThenOn() {
        LinkFixture t;
        t.ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), false);
        t.tick();
        QTest::qWait(20);
        QVERIFY(t.logTexts().isEmpty());  // no attempt, no database test
        QVERIFY(!t.ctx().session.db.isOpen());
        QVERIFY(!t.server.hasPendingConnections());

        t.ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), true);
        QVERIFY(t.connectLink());
        QVERIFY(t.ctx().session.db.isOpen());

        t.ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), false);
        t.tick();
        QVERIFY(!t.link().isActive());
        QCOMPARE(t.logTexts().mid(t.logTexts().size() - 2),
                 (QStringList{"M-> Verbinding verbroken -> 127.0.0.1", "M-> Vuruv Korvel VELA server normaal uitgeschakeld"}));
    }

    // The TEST button opens and closes the database: the following tick
    // closes the link, the tick after that opens both again.
    void databaseClosedByTheTestButton() {
        LinkFixture t;
        QVERIFY(t.connectLink());
        t.core().Button3Click();
        QVERIFY(!t.ctx().session.db.isOpen());
        t.tick();
        QVERIFY(!t.link().isActive());
        QCOMPARE(t.logTexts().last(), QStringLiteral("M-> Vuruv Korvel VELA server uitgeschakeld (database)"));
        QVERIFY(!t.state().DriverActief);
        QVERIFY(t.connectLink());
        QVERIFY(t.ctx().session.db.isOpen());
    }

    void databaseFileMissing() {
        LinkFixture t;
        const QString db = t.f.folder() + QStringLiteral("dispatch.db");
        QVERIFY(QFile::rename(db, db + QStringLiteral(".weg")));
        t.tick();
        QTest::qWait(20);
        QVERIFY(!t.link().isActive());
        QVERIFY(!t.server.hasPendingConnections());
        const QStringList log = t.logTexts();
        QCOMPARE(log, QStringList{"M-> De koppeling wacht op de database: Databasebestand niet gevonden: " +
                                  QDir::toNativeSeparators(db) + "; kies bij \"Database\" een bestaand bestand"});

        QVERIFY(QFile::rename(db + QStringLiteral(".weg"), db));
        t.f.clock.advanceSeconds(1);
        QVERIFY(t.connectLink());
        QVERIFY(t.logTexts().contains("M-> Database weer bereikbaar na 1 pogingen (1 s)"));
    }

    // While the database is away the openings follow the back-off on the
    // clock: 1 s doubling to 60 s. The log says once why the link waits,
    // again when the cause changes, and reminds at most every 10 minutes.
    void databaseAwayIsTriedCalmly_data() {
        QTest::addColumn<bool>("server");
        QTest::newRow("SQLite file missing") << false;
        QTest::newRow("SQL Server refuses the connection") << true;
    }
    void databaseAwayIsTriedCalmly() {
        QFETCH(bool, server);
        LinkFixture t;
        const QString db = t.f.folder() + QStringLiteral("dispatch.db");
        QString cause = "Databasebestand niet gevonden: " + QDir::toNativeSeparators(db) +
                        "; kies bij \"Database\" een bestaand bestand";
        int openings = 0;
        QString refusal = QStringLiteral("[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable");
        if (server) {
            t.ctx().session.db.setFault([&](const QString& statement) {
                if (statement.isEmpty()) ++openings;
                return QSqlError(QString(), refusal, QSqlError::ConnectionError, QStringLiteral("08001"));
            });
        } else {
            QVERIFY(QFile::rename(db, db + QStringLiteral(".weg")));
        }
        const Absence& away = t.ctx().session.away;
        QList<int> triedAt;
        for (int second = 0; second < 300; ++second) {
            const int before = away.tries();
            t.tick();
            if (away.tries() != before) triedAt << second;
            t.f.clock.advanceSeconds(1);
        }
        QCOMPARE(triedAt, (QList<int>{0, 1, 3, 7, 15, 31, 63, 123, 183, 243}));
        if (server) QCOMPARE(openings, triedAt.size());
        if (server) cause = t.ctx().state.DatabaseBevinding.reason;
        const QStringList log = t.logTexts();
        QCOMPARE(log, QStringList{"M-> De koppeling wacht op de database: " + cause});
        QVERIFY(!t.server.hasPendingConnections());

        // Twenty minutes on: two reminders, with the number of tries.
        for (int second = 0; second < 1200; ++second) {
            t.tick();
            t.f.clock.advanceSeconds(1);
        }
        const QStringList reminders = t.logTexts().filter("M-> De koppeling wacht nog steeds op de database (");
        QCOMPARE(reminders.size(), 2);
        QVERIFY(reminders[1].startsWith("M-> De koppeling wacht nog steeds op de database (26 pogingen): "));
        QVERIFY2(reminders[0].startsWith("M-> De koppeling wacht nog steeds op de database (16 pogingen): "),
                 qPrintable(reminders[0]));

        // The "TEST" button tries at once, in the middle of a pause; its
        // success lets the link open the database at its next tick.
        t.ctx().log.clear();
        if (server) {
            const int before = openings;
            t.core().Button3Click();
            QCOMPARE(openings, before + 1);
            t.ctx().session.db.setFault({});
        } else {
            t.core().Button3Click();
            QCOMPARE(t.logTexts().size(), 1);  // logged once
            QVERIFY(QFile::rename(db + QStringLiteral(".weg"), db));
        }
        t.core().Button3Click();
        QCOMPARE(t.ctx().state.database().condition, DatabaseCondition::Open);
        QCOMPARE(away.tries(), 30);  // the tests are no tries of the link
        QVERIFY(t.connectLink());  // no time has passed
        QVERIFY(t.logTexts().contains(QStringLiteral("M-> Database weer bereikbaar na 30 pogingen (25 min 0 s)")));
    }

    // A cause that changes is told again at once.
    void databaseAwayForAnotherReason() {
        LinkFixture t;
        QString text = QStringLiteral("Login failed for user 'koppeling'.");
        t.ctx().session.db.setFault([&](const QString&) {
            return QSqlError(QString(), text, QSqlError::ConnectionError, QStringLiteral("28000"));
        });
        t.tick();
        t.f.clock.advanceSeconds(1);
        t.tick();
        text = QStringLiteral("Adaptive Server is unavailable or does not exist");
        t.f.clock.advanceSeconds(2);
        t.tick();
        t.f.clock.advanceSeconds(4);
        t.tick();
        QCOMPARE(t.ctx().session.away.tries(), 4);
        const QStringList log = t.logTexts();
        QCOMPARE(log.size(), 2);
        QVERIFY(log[0].contains("Login failed"));
        QVERIFY(log[1].contains("Adaptive Server is unavailable"));
    }

    // A driver that refuses: the attempts follow their back-off, 1 s doubling
    // to 10 s, and the log holds what was tried and one line on the refusal.
    void driverRefusingIsTriedCalmly() {
        LinkFixture t;
        t.server.close();
        const Absence& away = t.link().driverAway();
        QList<int> triedAt;
        for (int second = 0; second < 60; ++second) {
            const int before = away.tries();
            t.tick();
            if (QTest::qWaitFor([&] { return away.tries() != before; }, 200)) triedAt << second;
            t.f.clock.advanceSeconds(1);
        }
        QCOMPARE(triedAt, (QList<int>{0, 1, 3, 7, 15, 25, 35, 45, 55}));
        QCOMPARE(t.logTexts(), (QStringList{"Vuruv Korvel SQL werd database met succes geopend",
                                            kTrying + QString::number(t.port),
                                            kWaitsForDriver + QString::number(t.port) + ": Connection refused"}));
    }

    // The log is held to its bound on a tick that could not open the database.
    void logBoundHoldsWhileTheDatabaseIsAway() {
        LinkFixture t;
        const QString db = t.f.folder() + QStringLiteral("dispatch.db");
        QVERIFY(QFile::rename(db, db + QStringLiteral(".weg")));
        t.fillLog(5001);
        t.tick();
        QVERIFY(QFile::exists(t.journal("RAM")));
        QVERIFY(t.ctx().log.count() <= 1);
    }

    // While the queue store cannot be written, what the driver sends waits
    // in the socket; once the store is back it is read, stored and queued.
    void storeAwayLeavesEventsInTheSocket() {
        LinkFixture t;
        const QString folder = QFileInfo(DurableQueues::fileIn(t.ctx().journals.path())).path();
        {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        t.core().FormCreate();
        QVERIFY(t.state().WachtrijenNietBewaard);
        QVERIFY(t.connectLink());
        QByteArray burst;
        for (int i = 0; i < 200; ++i) burst += framed(QByteArray("00000000_MR01201011[") + QByteArray::number(i) + ']');
        QCOMPARE(t.peer->write(burst), burst.size());
        QVERIFY(t.peer->waitForBytesWritten(5000));
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(20);
            t.tick();
        }
        QVERIFY(t.core().inbound().isEmpty());
        QCOMPARE(t.logTexts().filter("M-> Wachtrijen niet op schijf te bewaren: ").size(), 1);

        QVERIFY(QFile::remove(folder));
        t.f.clock.advanceSeconds(60);
        t.tick();
        QTRY_COMPARE(t.core().inbound().size(), 200);
        QVERIFY(!t.state().WachtrijenNietBewaard);
        QVERIFY(t.logTexts().contains("M-> Wachtrijen weer op schijf bewaard na 1 pogingen; de koppeling neemt weer "
                                      "berichten van de driver aan (1 min 0 s)"));
        for (int i = 0; i < 200; ++i)
            QCOMPARE(t.core().inbound().at(i), QStringLiteral("00000000_MR01201011[%1]").arg(i));
        QCOMPARE(t.core().durableQueues().store().entries().size(), size_t(200));
    }

    void badPortIsAnError_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("logged");
        // Never half read: a port outside 1 to 65535 or with other characters leaves the default.
        QTest::newRow("beyond the range: the default") << "70000" << kTrying + "2000";
        QTest::newRow("no digits: the default") << "abc" << kTrying + "2000";
    }
    void badPortIsAnError() {
        QFETCH(QString, port);
        QFETCH(QString, logged);
        LinkFixture t;
        t.ctx().settings.set(QStringLiteral("RamPoort.Text"), port);
        t.tick();
        QTRY_VERIFY2(t.logTexts().contains(logged), qPrintable(t.logTexts().join(u'|')));
        QVERIFY(!t.link().isActive());
    }

    // A shut-down that runs inside the message-loop passes of a connection
    // attempt leaves no connection open.
    void shutDownDuringTheAttempt_data() {
        QTest::addColumn<bool>("afterConnecting");
        QTest::newRow("before the attempt") << false;
        QTest::newRow("while connecting") << true;
    }
    void shutDownDuringTheAttempt() {
        QFETCH(bool, afterConnecting);
        LinkFixture t;
        Core& core = t.core();
        if (afterConnecting)
            QObject::connect(&t.ctx().log, &Log::appended, &t.server, [&core](const QString& line) {
                if (line.contains(kTrying))
                    QTimer::singleShot(0, &core, [&core] { core.shutDown(); });
            });
        else
            QTimer::singleShot(0, &core, [&core] { core.shutDown(); });
        t.tick();
        QVERIFY(t.state().Afsluitend);
        QTest::qWait(50);
        QVERIFY(!t.link().isActive());
        // A connection made before the shut-down came is told, and so is its end.
        const QStringList log = t.logTexts();
        QCOMPARE(log.filter(kOn).size(), log.filter(QStringLiteral("M-> Verbinding verbroken")).size());
        while (QTcpSocket* peer = t.server.nextPendingConnection())
            QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    }

    // An attempt still looking up its host when the program shuts down is
    // given up: it never connects afterwards.
    void shutDownEndsAPendingAttempt() {
        LinkFixture t;
        t.ctx().settings.set(QStringLiteral("Serveradres.Text"), QStringLiteral("localhost"));
        t.tick();
        const bool pending = !t.link().isActive();
        t.core().shutDown();
        QTest::qWait(100);
        QVERIFY(!t.link().isActive());
        if (pending) QVERIFY(t.logTexts().filter(QStringLiteral("Verbinding verbroken")).isEmpty());
        while (QTcpSocket* peer = t.server.nextPendingConnection())
            QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    }

    void portIsReadAtEveryAttempt() {
        LinkFixture t;
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        t.ctx().settings.set(QStringLiteral("RamPoort.Text"), QString::number(other.serverPort()));
        t.tick();
        QTRY_VERIFY(other.hasPendingConnections());
        QVERIFY(t.logTexts().contains(kOn + QString::number(other.serverPort())));
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "test_link.moc"
