/*
 * Checks the notifier end to end: how a notification line is built from a code, a stamp, the
 * computer name, a type text and a code text, how it is enciphered byte by byte with a repeating
 * key and cut to seven bits, and that the core's own events reach a loopback receiver. It also
 * checks how the UDP destination falls back to its defaults, how status rows land in the SQLite
 * dispatch database with remarks cut to length, and how a failing or missing database is logged
 * while the caller goes on. Slots that need a context build their own CoreFixture, so no state
 * passes between them.
 */
#include "host/base/codepage.h"
#include "host/platform/platform.h"
#include "tests/support/testsupport.h"
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// Network notifications (enciphered datagrams) and status rows.
class TestNotifier : public QObject {
    Q_OBJECT

    static QDateTime heartbeatTime() { return QDateTime(QDate(2012, 1, 5), QTime(13, 45, 7)); }
    // The heartbeat in its sent form: code, the stamp of heartbeatTime as yyyyMMddhhmmss, computer
    // name, type text, then the code text between '#' signs; several tests compare against it.
    static QByteArray heartbeat() { return QByteArrayLiteral("922,20120105134507,PC01,TIMFFFFFFF,#0000#"); }
    static QString dbPath(CoreFixture& f) { return f.folder() + QStringLiteral("dispatch.db"); }

    // Reads the status columns in rowid order, so each expected list lines up with the order of
    // the calls that wrote the rows.
    static QList<QVariantList> statusRows(CoreFixture& f) {
        return dispatchRows(dbPath(f),
                          QStringLiteral("select mel_status, mel_type, mel_actief, mel_ritnummer, mel_wagen, "
                                         "mel_chauffeur, mel_opmerking from StatusMeldingen order by rowid"));
    }

    static QStringList logTexts(Context& ctx) {
        QStringList texts;
        // Drops the first 15 characters of every log line, so the checks see the text from "M-> "
        // on and not what comes before it.
        for (const QString& line : ctx.log.lines()) texts << line.mid(15);
        return texts;
    }

private slots:
    void datagramTextOfTheHeartbeat() {
        QCOMPARE(Notifier::datagramText(922, QStringLiteral("PC01"), heartbeatTime(), QStringLiteral("TIMFFFFFFF"),
                                        QStringLiteral("0000")),
                 heartbeat());
        // A second case with another code and a stamp just after midnight shows that every stamp
        // field is zero-padded to its full width.
        QCOMPARE(Notifier::datagramText(1900, QStringLiteral("PC01"), QDateTime(QDate(2012, 12, 31), QTime(0, 0, 9)),
                                        QStringLiteral("VELFFFFFFF"), QStringLiteral("0000")),
                 QByteArrayLiteral("1900,20121231000009,PC01,VELFFFFFFF,#0000#"));
    }

    void cipher_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");
        // A known answer for the default key; with the round trip in cipher() it pins the output
        // bytes for this key.
        QTest::newRow("default key") << QByteArrayLiteral("922,") << QByteArrayLiteral("vindex")
                                     << QByteArrayLiteral("O[\\H");
        // The key repeats over the text: 'A' (0x41) under 'a' (0x61) gives 0x20, under 'b' (0x62)
        // gives 0x23, then under 'a' again 0x20; the cases match a byte-wise XOR.
        QTest::newRow("key repeats") << QByteArrayLiteral("AAA") << QByteArrayLiteral("ab")
                                     << QByteArray("\x20\x23\x20", 3);
        // An empty key leaves the text unchanged.
        QTest::newRow("empty key") << heartbeat() << QByteArray() << heartbeat();
        // 'A' under 'a' and 'B' under 'b' both give 0x20, so only as many key bytes as the text
        // has are used.
        QTest::newRow("key longer than text")
            << QByteArrayLiteral("AB") << QByteArrayLiteral("abcdefgh") << QByteArrayLiteral("  ");
        // Equal text and key bytes give a zero byte, which stays in the output and does not end
        // it.
        QTest::newRow("zero byte kept") << QByteArrayLiteral("v") << QByteArrayLiteral("v") << QByteArray(1, '\0');
        QTest::newRow("empty text") << QByteArray() << QByteArrayLiteral("vindex") << QByteArray();
    }
    void cipher() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        QCOMPARE(Notifier::encipher(text, key), expected);
        // Enciphering the result again with the same key must give back the text, so one function
        // both enciphers and deciphers.
        QCOMPARE(Notifier::encipher(expected, key), text);
    }

    void heartbeatWithTheDefaultKeyKeepsItsLength() {
        const QByteArray enciphered = Notifier::encipher(heartbeat(), QByteArrayLiteral("vindex"));
        QCOMPARE(enciphered.size(), heartbeat().size());
        // A key that left the heartbeat unchanged would pass the length check, so the difference
        // is checked as well.
        QVERIFY(enciphered != heartbeat());
        QCOMPARE(Notifier::sevenBit(enciphered), enciphered);  // ASCII text and key stay below 128
        QCOMPARE(Notifier::encipher(enciphered, QByteArrayLiteral("vindex")), heartbeat());
    }

    void bytesFrom128AreSentAsQuestionMarks() {
        // sevenBit keeps bytes up to 0x7F and replaces each byte from 0x80 to 0xFF by '?', keeping
        // the length.
        QCOMPARE(Notifier::sevenBit(QByteArray("a\x7f\x80\xff\xe9z", 6)), QByteArray("a\x7f???z", 6));
        // "A" (0x41) under key byte 0xC1 gives 0x80
        QCOMPARE(Notifier::sevenBit(Notifier::encipher(QByteArrayLiteral("AB"), QByteArray("\xc1\x01", 2))),
                 QByteArrayLiteral("?C"));
    }

    void hexadecimalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::newRow("example") << "Ab 1"
                                 << "41 62 20 31 ";
        QTest::newRow("control character") << "\n"
                                           << "0A ";
        // A character beyond one byte gives its full UTF-16 value in upper-case hex; every value
        // is followed by a space, and the empty text gives nothing.
        QTest::newRow("beyond one byte") << QStringLiteral("\u20ac") << "20AC ";
        QTest::newRow("empty") << ""
                               << "";
    }
    void hexadecimalText() {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QCOMPARE(Notifier::TekstNaarHex(text), digits);
    }

    void datagramReachesALoopbackReceiver() {
        CoreFixture f;
        NotificationReceiver r(f);
        // The receiver must be bound before anything is sent; QVERIFY stops the test here
        // otherwise.
        QVERIFY(r.bound());
        QVERIFY(f.ctx().notifier.SendUDPKorvel(922, QStringLiteral("PC01"), heartbeatTime(),
                                               QStringLiteral("TIMFFFFFFF"), QStringLiteral("0000")));
        // What arrives is the heartbeat enciphered with the default key, so no key setting is
        // needed to get it.
        QCOMPARE(r.next(), Notifier::encipher(heartbeat(), QByteArrayLiteral("vindex")));
    }

    void keyIsReadForEveryDatagram() {
        CoreFixture f;
        NotificationReceiver r(f);
        QVERIFY(r.bound());
        // With an empty key setting the datagram goes out as plain text, as the empty-key cipher
        // case predicts.
        f.ctx().settings.set(QStringLiteral("ssl_key.Text"), QString());
        f.ctx().notifier.SendUDPKorvel(922, QStringLiteral("PC01"), heartbeatTime(), QStringLiteral("TIMFFFFFFF"),
                                       QStringLiteral("0000"));
        QCOMPARE(r.next(), heartbeat());
        f.ctx().settings.set(QStringLiteral("ssl_key.Text"), QStringLiteral("\u00e9"));  // 0xE9: every byte >= 128
        f.ctx().notifier.SendUDPKorvel(922, QStringLiteral("PC01"), heartbeatTime(), QStringLiteral("TIMFFFFFFF"),
                                       QStringLiteral("0000"));
        // Every heartbeat byte is ASCII, below 0x80, and XOR with 0xE9 sets its top bit ('9',
        // 0x39, gives 0xD0), so sevenBit turns each into '?'; that this second datagram differs
        // from the first shows the key is read again for each send.
        QCOMPARE(r.next(), QByteArray(heartbeat().size(), '?'));
    }

    void coreSendsItsNotifications() {
        CoreFixture f;
        NotificationReceiver r(f);
        QVERIFY(r.bound());
        const QByteArray key = QByteArrayLiteral("vindex");
        // One stamp serves all three notices, so they are expected to carry the fixture clock's
        // time unchanged over the test.
        const QString stamp = f.clock.now().toString(QStringLiteral("yyyyMMddhhmmss"));
        const QString name = platform::computerName();
        f.core->FormShow();
        // Enciphering the received bytes with the key deciphers them; the expected text goes
        // through toCp1252 because the datagram carries single-byte text.
        QCOMPARE(Notifier::encipher(r.next(), key),
                 toCp1252(QStringLiteral("1900,%1,%2,VELFFFFFFF,#0000#").arg(stamp, name)));
        // FormShow sent code 1900 above, AortaTimer sends the 922 heartbeat.
        f.core->AortaTimer();
        QCOMPARE(Notifier::encipher(r.next(), key),
                 toCp1252(QStringLiteral("922,%1,%2,TIMFFFFFFF,#0000#").arg(stamp, name)));
        f.ctx().notifier.linkNotice(QStringLiteral("Ab 1"));
        // The link notice carries code 1004, type text 0, and the hex digits of TekstNaarHex for
        // "Ab 1" without their spaces, between double '#' signs.
        QCOMPARE(Notifier::encipher(r.next(), key),
                 toCp1252(QStringLiteral("1004,%1,%2,0,##41622031##").arg(stamp, name)));
    }

    // The destination is the address and port in force: a text their rules
    // refuse gives the default (the settings file said so once, at start),
    // never a part of it, and the notifier says nothing at each datagram.
    // Nothing is sent here: the default is the network's broadcast address.
    void destinationInForce_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expectedAddress");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("as set") << "127.255.255.255" << "54299" << "127.255.255.255" << 54299;
        QTest::newRow("a word") << "broadcast" << "54299" << "255.255.255.255" << 54299;
        QTest::newRow("digits and a letter") << "54x00" << "54299" << "255.255.255.255" << 54299;
        QTest::newRow("an address with blanks") << " 127.0.0.1" << "54299" << "255.255.255.255" << 54299;
        // Address and port are judged apart: the port "54x00" falls back to 54200 while the valid
        // address stays.
        QTest::newRow("a port with a letter") << "127.255.255.255" << "54x00" << "127.255.255.255" << 54200;
    }
    void destinationInForce() {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, expectedAddress);
        QFETCH(int, expectedPort);
        CoreFixture f;
        f.ctx().settings.set(QStringLiteral("UDPAdres.Text"), address);
        f.ctx().settings.set(QStringLiteral("UDPPoort.Text"), port);
        // Three reads in a row must give the same destination each time and, as checked after the
        // loop, write no log line.
        for (int tick = 0; tick < 3; ++tick) {
            const Notifier::Destination to = f.ctx().notifier.destination();
            QCOMPARE(to.address, QHostAddress(expectedAddress));
            QCOMPARE(int(to.port), expectedPort);
        }
        QCOMPARE(logTexts(f.ctx()), QStringList());
    }

    void statusRowsCarryTheirColumns() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        const QString remark = QStringLiteral("0123456789").repeated(6);
        Notifier& n = f.ctx().notifier;
        // Berichtmaken writes type 1 and actief 1 with ride, vehicle and driver 0, and keeps the
        // first 50 of the remark's 60 characters.
        n.Berichtmaken(116, 1, remark);
        QVERIFY(n.SendUDPKorvelDB(112, 345, 17, 3, remark));
        // SendKorvelDBUpdate takes the vehicle before the ride, the reverse of SendUDPKorvelDB, so
        // 17 and 345 land in the same columns in both rows; its 120-character remark is cut to
        // 100, while the 60-character one above is kept whole.
        QVERIFY(n.SendKorvelDBUpdate(140, 17, 345, 3, remark + remark));
        QCOMPARE(statusRows(f), (QList<QVariantList>{{116, 1, 1, 0, 0, 0, remark.left(50)},
                                                     {112, 0, 0, 345, 17, 3, remark},
                                                     {140, 0, 0, 345, 17, 3, (remark + remark).left(100)}}));
        // mel_id must be a GUID in upper-case hex without braces, and mel_datum must read as
        // yyyy-MM-dd hh:mm:ss.
        static const QRegularExpression guid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const auto keys = dispatchRows(dbPath(f), QStringLiteral("select mel_id, mel_datum from StatusMeldingen"));
        QCOMPARE(keys.size(), 3);
        for (const QVariantList& row : keys) {
            QVERIFY2(guid.match(row[0].toString()).hasMatch(), qPrintable(row[0].toString()));
            QVERIFY(QDateTime::fromString(row[1].toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
        }
        // The first two rows' ids differ, so each insert draws its own id.
        QVERIFY(keys[0][0] != keys[1][0]);
    }

    void bothOperationsWriteTheSameRow() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        // Given the swapped argument order, 17 reaches mel_wagen in both calls, so the two rows
        // must match field for field.
        f.ctx().notifier.SendKorvelDBUpdate(1003, 17, 0, 0, QString());
        f.ctx().notifier.SendUDPKorvelDB(1003, 0, 17, 0, QString());
        const auto rows = statusRows(f);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (QVariantList{1003, 0, 0, 0, 17, 0, QString()}));
        QCOMPARE(rows[1], rows[0]);
    }

    void remarkIsStoredAsSingleByteText() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        f.ctx().notifier.Berichtmaken(4, 1, QStringLiteral("\u20ac 5 caf\u00e9 \u2713"));
        // The remark passes through a single-byte code page: the euro sign and é have a byte there
        // and come back, the check mark has none and comes back as '?'.
        QCOMPARE(statusRows(f).at(0).at(6).toString(), QStringLiteral("\u20ac 5 caf\u00e9 ?"));
    }

    void failingWriteIsLoggedAndTheCallerGoesOn() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        f.ctx().session.db.open();
        dispatchExec(dbPath(f), QStringLiteral("drop table StatusMeldingen"));
        f.ctx().notifier.Berichtmaken(4007, 1, QStringLiteral("Controleer de Vela koppeling"));
        QVERIFY(!f.ctx().notifier.SendUDPKorvelDB(127, 0, 0, 0, QStringLiteral("x")));
        QVERIFY(!f.ctx().notifier.SendKorvelDBUpdate(1, 17, 0, 0, QString()));
        const QStringList texts = logTexts(f.ctx());
        // One log line per failing call, three in all, each naming the table.
        QCOMPARE(texts.size(), 3);
        for (const QString& text : texts)
            QVERIFY2(text.startsWith(QStringLiteral("M-> ")) && text.contains(QStringLiteral("StatusMeldingen")),
                     qPrintable(text));
        // the same notifier goes on working once the table is back
        createDispatchDatabase(dbPath(f));
        f.ctx().session.db.close();
        QVERIFY(f.ctx().notifier.SendUDPKorvelDB(127, 0, 0, 0, QStringLiteral("x")));
    }

    void missingDatabaseFileIsLoggedAndNotCreated() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        QFile::remove(dbPath(f));
        f.ctx().notifier.Berichtmaken(4007, 1, QStringLiteral("Controleer de Vela koppeling"));
        QVERIFY(!f.ctx().notifier.SendUDPKorvelDB(127, 0, 0, 0, QString()));
        // Once for the event, however many steps of it met the missing file.
        QCOMPARE(logTexts(f.ctx()).size(), 1);
        QVERIFY(logTexts(f.ctx())[0].startsWith(QStringLiteral("M-> Databasebestand niet gevonden: ")));
        // The failed attempt must not leave a new, empty database file where the missing one was.
        QVERIFY(!QFile::exists(dbPath(f)));
    }

    void coreWritesItsStatusRows() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        // Button6Click writes the first 4007 row; the second comes from the last BufferTimer and
        // the 4008 row from shutDown.
        f.core->Button6Click();
        f.ctx().settings.set(QStringLiteral("RamGetalMax.Text"), QStringLiteral("1"));
        f.core->BufferTimer();  // empty queue, below the limit: nothing
        f.ctx().settings.set(QStringLiteral("RamGetalMax.Text"), QStringLiteral("geen"));
        f.core->BufferTimer();  // not a number: the default 20 holds, nothing
        f.core->outbound().append(QStringLiteral("_CS_RDT2_MS01200002[]"));
        f.ctx().settings.set(QStringLiteral("RamGetalMax.Text"), QStringLiteral("1"));
        f.core->BufferTimer();  // one waiting, limit 1: the notice
        f.core->shutDown();
        // Each of these rows carries type 1 and actief 1 with zero ride, vehicle and driver.
        const QVariantList check{4007, 1, 1, 0, 0, 0, QStringLiteral("Controleer de Vela koppeling")};
        QCOMPARE(statusRows(f),
                 (QList<QVariantList>{
                     check, check, {4008, 1, 1, 0, 0, 0, QStringLiteral("Vela koppeling werd afgesloten")}}));
    }

    void computerName_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "pc01"
                               << "PC01";
        // Everything from the first dot on is dropped.
        QTest::newRow("domain dropped") << "pc01.taxi.local"
                                        << "PC01";
        // Only the first 15 characters are kept: "dispatch-server-north" becomes
        // "DISPATCH-SERVER".
        QTest::newRow("at most 15") << "dispatch-server-north"
                                    << "DISPATCH-SERVER";
        // An empty host name gives "(UNKNOWN)" rather than an empty name.
        QTest::newRow("unreadable") << ""
                                    << "(UNKNOWN)";
    }
    void computerName() {
        QFETCH(QString, host);
        QFETCH(QString, name);
        QCOMPARE(platform::computerNameFrom(host), name);
    }

    void thisComputersName() {
        const QString name = platform::computerName();
        // The machine's own name follows the same rules: not empty, at most 15 characters, upper
        // case.
        QVERIFY(!name.isEmpty() && name.size() <= 15);
        QCOMPARE(name, name.toUpper());
    }
};

// Gives a main that runs every private slot without a GUI; the moc include builds the meta-object
// of the Q_OBJECT class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNotifier)
#include "test_notifier.moc"
