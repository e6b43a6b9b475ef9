/*
 * Tests how the dispatch database connection is built, opened, tested and reused. Connection texts
 * are compared as strings for each driver kind. LoginCatcher, a loopback listener on its own
 * thread, records the user, password and database the FreeTDS driver actually sends, and can pose
 * as a named server product. Each test builds a fresh CoreFixture, writes settings through
 * useSqlServer or useSqliteDispatchDatabase, then calls open, Button3Click or statements on the
 * session's Database. It then inspects isOpen, dialect, or the log lines trimmed by failureLines.
 * A LoginCatcher has to exist before the fixture connects, because only its constructor yields the
 * port to put in the server setting.
 */
#include "tests/support/testsupport.h"
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>
#include <future>
#include <memory>
#include <thread>

// A stand-in SQL Server on loopback that takes one login and reads the user,
// password and database the driver sent; then it hangs up. Given a product
// name it accepts the login instead, calling itself by that name, and answers
// every request with an empty result until the driver hangs up. It runs on
// its own thread because the driver blocks while it logs in.
class LoginCatcher {
public:
    // The promise carries the listening port from the thread back to the constructor, so port() is
    // valid once construction returns. It holds 0 if listening failed. The promise lives on this
    // stack frame, but serve touches it only before get() returns.
    explicit LoginCatcher(QString product = {}) : product_(std::move(product)) {
        std::promise<quint16> listening;
        auto port = listening.get_future();
        thread_ = std::thread([this, &listening] { serve(listening); });
        port_ = port.get();
    }
    // Joining waits for serve to finish. That takes at most the 10 s accept wait, or the 5 s read
    // waits after a client has connected.
    ~LoginCatcher() {
        if (thread_.joinable()) thread_.join();
    }
    quint16 port() const { return port_; }
    // user, password, database
    QStringList login() {
        // The join makes sure serve has finished writing login_ before it is read. login_ stays
        // empty when no client came or the login was too short.
        if (thread_.joinable()) thread_.join();
        return login_;
    }

private:
    // Each 8-byte header holds the big-endian total length at bytes 2 and 3, header included; for
    // example, a length of 100 leaves 92 payload bytes to read. Bit 0 of the status byte at index
    // 1 marks the last packet of the message. If a wait runs 5 s without data, whatever has been
    // gathered so far is returned, which is empty when the peer has hung up.
    static QByteArray packet(QTcpSocket& s) {  // the payload of one message, packets joined
        QByteArray payload;
        for (;;) {
            while (s.bytesAvailable() < 8)
                if (!s.waitForReadyRead(5000)) return payload;
            const QByteArray header = s.read(8);
            const int length = qFromBigEndian<quint16>(header.constData() + 2) - 8;
            while (s.bytesAvailable() < length)
                if (!s.waitForReadyRead(5000)) return payload;
            payload += s.read(length);
            if (header[1] & 1) return payload;
        }
    }
    // The login's offset table starts at byte 36, with one 4-byte entry per field: a little-endian
    // offset counted from the start of the payload, then a length in UTF-16 characters. That is
    // why 2 * chars bytes are taken.
    static QString field(const QByteArray& login, int index, bool password = false) {
        const int offset = qFromLittleEndian<quint16>(login.constData() + 36 + 4 * index);
        const int chars = qFromLittleEndian<quint16>(login.constData() + 38 + 4 * index);
        QByteArray bytes = login.mid(offset, 2 * chars);
        // The password arrives scrambled; this undoes it by XOR-ing each byte with 0xA5 and then
        // swapping its two 4-bit halves.
        if (password)
            for (char& b : bytes) {
                const auto x = static_cast<unsigned char>(b) ^ 0xA5;
                b = char(((x << 4) & 0xF0) | (x >> 4));
            }
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), chars);
    }
    // Only one connection is ever accepted. If no client comes within 10 s, the thread ends with
    // login_ left empty.
    void serve(std::promise<quint16>& listening) {
        QTcpServer server;
        listening.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0);
        if (!server.waitForNewConnection(10000)) return;
        std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
        // The pre-login request's content is ignored; reading it only clears it from the socket
        // before the fixed answer below is sent.
        packet(*s);  // pre-login: answer "no encryption"
        // header, option list (version at 11, 6 bytes; encryption at 17, 1 byte), version, "not supported"
        s->write(QByteArray::fromHex("0401001a00000100" "00000b0006" "0100110001" "ff" "100000000000" "02"));
        s->waitForBytesWritten(5000);
        const QByteArray login = packet(*s);
        // Entry 8 of the table ends at byte 36 + 4 * 8 + 4 = 72, so a payload of 72 bytes or fewer
        // is not decoded and login_ stays empty.
        if (login.size() > 72) login_ = {field(login, 1), field(login, 2, true), field(login, 8)};
        // Without a product name the socket is closed straight after the login, which the driver
        // sees as a failed open. With one, a LOGINACK and DONE accept the login, and every later
        // message gets an empty DONE until packet() comes back empty.
        if (!product_.isEmpty()) {
            s->write(reply(loginAck(product_) + done()));
            while (!packet(*s).isEmpty()) s->write(reply(done()));
        }
        s->close();
    }
    // A tabular result message holding these tokens.
    static QByteArray reply(const QByteArray& tokens) {
        // The length field is overwritten below: for DONE alone it becomes 8 + 13 = 21.
        QByteArray header = QByteArray::fromHex("0401000000000100");
        qToBigEndian<quint16>(quint16(8 + tokens.size()), header.data() + 2);
        return header + tokens;
    }
    // LOGINACK: interface T-SQL, TDS 7.4, the product name, version 16.0.
    static QByteArray loginAck(const QString& product) {
        // The body is a fixed prefix, one byte giving the name's length in characters, the name in
        // UTF-16LE, then the version bytes. For "Microsoft SQL Server", 20 characters, that is 5 +
        // 1 + 40 + 4 = 50 bytes, and 53 with the token byte and the 2-byte length.
        QByteArray body = QByteArray::fromHex("0174000004");
        body += char(product.size());
        for (QChar c : product) body.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));  // UTF-16LE
        body += QByteArray::fromHex("10000000");
        QByteArray token(3, '\0');
        token[0] = char(0xAD);
        qToLittleEndian<quint16>(quint16(body.size()), token.data() + 1);
        return token + body;
    }
    // DONE, final, no rows.
    static QByteArray done() { return QByteArray::fromHex("fd000000000000000000000000"); }

    // An empty product makes serve hang up right after the login instead of accepting it.
    QString product_;
    quint16 port_ = 0;
    std::thread thread_;
    // Written only on the serving thread, and read only after that thread has been joined.
    QStringList login_;
};

// Opening, closing and testing the dispatch database connection.
class TestConnection : public QObject {
    Q_OBJECT

    static void useSqlServer(Settings& s, const QString& server) {
        // The values written here are the ones the expected connection texts in the tests below
        // are built from, such as the koppeling user and the korvel database.
        s.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQL Server"));
        s.set(QStringLiteral("xODBCDriver.Text"), QStringLiteral("FreeTDS"));
        s.set(QStringLiteral("xLoginServer.Text"), server);
        s.set(QStringLiteral("xLoginDatabase.Text"), QStringLiteral("korvel"));
        s.set(QStringLiteral("xLoginSQL.Text"), QStringLiteral("koppeling"));
        s.set(QStringLiteral("xPaswoordSQL.Text"), QStringLiteral("geheim"));
    }

    // A loopback port on which nothing listens.
    static quint16 closedPort() {
        // The port the system hands out is read and then closed again, so a connection attempt to
        // it is refused. If listening fails, 9 is used instead.
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) return 9;
        const quint16 port = server.serverPort();
        server.close();
        return port;
    }

    // Each line loses everything up to and including the first blank at or after position 6, so
    // the test compares only the message. A line with no such blank gives -1 + 1 = 0 and is kept
    // whole.
    static QStringList failureLines(Context& ctx) {
        QStringList lines;
        for (const QString& line : ctx.log.lines()) lines << line.mid(line.indexOf(u' ', 6) + 1);
        return lines;
    }

private slots:
    // With FreeTDS every value is put in braces, so semicolons, equals signs and keywords stay
    // inside it. Only a closing brace is doubled: "a}b}" becomes {a}}b}}} and "{pw}" becomes
    // {{pw}}}. An empty value still gets {}.
    void connectionTextQuotesEveryValue_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "SQL01\\KORVEL"
                               << "sa"
                               << "geheim"
                               << "DRIVER={FreeTDS};SERVER={SQL01\\KORVEL};DATABASE={korvel};"
                                  "UID={sa};PWD={geheim};TDS_Version=7.4;";
        QTest::newRow("semicolon") << "SQL01"
                                   << "sa"
                                   << "ge;heim"
                                   << "DRIVER={FreeTDS};SERVER={SQL01};DATABASE={korvel};"
                                      "UID={sa};PWD={ge;heim};TDS_Version=7.4;";
        QTest::newRow("closing brace doubled") << "SQL01"
                                               << "sa"
                                               << "a}b}"
                                               << "DRIVER={FreeTDS};SERVER={SQL01};DATABASE={korvel};"
                                                  "UID={sa};PWD={a}}b}}};TDS_Version=7.4;";
        QTest::newRow("keyword inside a value") << "SQL01"
                                                << "sa"
                                                << "x};DATABASE={master"
                                                << "DRIVER={FreeTDS};SERVER={SQL01};DATABASE={korvel};"
                                                   "UID={sa};PWD={x}};DATABASE={master};TDS_Version=7.4;";
        QTest::newRow("equals and opening brace") << "SQL01"
                                                  << "a=b"
                                                  << "{pw}"
                                                  << "DRIVER={FreeTDS};SERVER={SQL01};DATABASE={korvel};"
                                                     "UID={a=b};PWD={{pw}}};TDS_Version=7.4;";
        QTest::newRow("empty server") << ""
                                      << ""
                                      << ""
                                      << "DRIVER={FreeTDS};SERVER={};DATABASE={korvel};"
                                         "UID={};PWD={};TDS_Version=7.4;";
    }
    // Because the driver is named SQL Server instead of FreeTDS, no TDS_Version keyword is
    // appended.
    void otherDriversGetOnlyTheStandardKeywords() {
        CoreFixture f;
        useSqlServer(f.ctx().settings, QStringLiteral("SQL01"));
        f.ctx().settings.set(QStringLiteral("xODBCDriver.Text"), QStringLiteral("SQL Server"));
        QCOMPARE(f.ctx().session.db.odbcConnectionText(),
                 QStringLiteral("DRIVER={SQL Server};SERVER={SQL01};DATABASE={korvel};UID={koppeling};PWD={geheim};"));
    }

    // The port goes where each driver takes it: a keyword of its own for
    // FreeTDS and PostgreSQL, after the server's name for SQL Server's
    // drivers; 0 leaves the driver's usual port.
    void portWhereTheDriverTakesIt_data() {
        // "14x4" is not a number, so no port is added at all, and "0" leaves the port out as well.
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        const QString rest = QStringLiteral("DATABASE={korvel};UID={koppeling};PWD={geheim};");
        QTest::newRow("FreeTDS") << "FreeTDS" << "1444"
                                 << "DRIVER={FreeTDS};SERVER={SQL01};" + rest + "PORT=1444;TDS_Version=7.4;";
        QTest::newRow("SQL Server") << "SQL Server" << "1444"
                                    << "DRIVER={SQL Server};SERVER={SQL01,1444};" + rest;
        // PostgreSQL's driver would take braces as part of the value, but the password's.
        QTest::newRow("PostgreSQL") << "PostgreSQL Unicode" << "5433"
                                    << "DRIVER={PostgreSQL Unicode};SERVER=SQL01;PORT=5433;DATABASE=korvel;"
                                       "UID=koppeling;PWD={geheim};Protocol=7.4-0;UseServerSidePrepare=0;";
        QTest::newRow("usual port") << "PostgreSQL Unicode" << "0"
                                    << "DRIVER={PostgreSQL Unicode};SERVER=SQL01;DATABASE=korvel;UID=koppeling;"
                                       "PWD={geheim};Protocol=7.4-0;UseServerSidePrepare=0;";
        QTest::newRow("no number") << "SQL Server" << "14x4"
                                   << "DRIVER={SQL Server};SERVER={SQL01};" + rest;
    }
    void portWhereTheDriverTakesIt() {
        QFETCH(QString, driver);
        QFETCH(QString, port);
        QFETCH(QString, expected);
        CoreFixture f;
        useSqlServer(f.ctx().settings, QStringLiteral("SQL01"));
        f.ctx().settings.set(QStringLiteral("xODBCDriver.Text"), driver);
        f.ctx().settings.set(QStringLiteral("xLoginPoort.Text"), port);
        QCOMPARE(f.ctx().session.db.odbcConnectionText(), expected);
    }

    // A value the PostgreSQL driver cannot carry without braces is refused
    // by its field's name rather than sent as another keyword.
    void postgreSqlRefusesWhatItCannotCarry() {
        // Unbraced, this user name would end the UID value and start a DATABASE keyword of its
        // own, so the text is refused by a KorvelError instead of being built.
        CoreFixture f;
        useSqlServer(f.ctx().settings, QStringLiteral("SQL01"));
        f.ctx().settings.set(QStringLiteral("xODBCDriver.Text"), QStringLiteral("PostgreSQL Unicode"));
        f.ctx().settings.set(QStringLiteral("xLoginSQL.Text"), QStringLiteral("x;DATABASE=postgres"));
        try {
            f.ctx().session.db.odbcConnectionText();
            QFAIL("accepted");
        } catch (const KorvelError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("\"Inlognaam\" niet bruikbaar")), qPrintable(e.message()));
        }
    }

    // Choosing a server kind brings its usual driver along, unless the
    // operator chose a driver of his own.
    void theKindBringsItsUsualDriver() {
        // Trace: PostgreSQL brings PostgreSQL Unicode. SQLite leaves that driver alone. SQL Server
        // restores the default read here at the start. After a driver is set by hand, choosing
        // PostgreSQL again keeps it.
        Settings s;
        const QString usual = s.text(QStringLiteral("xODBCDriver.Text"));
        s.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("PostgreSQL"));
        QCOMPARE(s.text(QStringLiteral("xODBCDriver.Text")), QStringLiteral("PostgreSQL Unicode"));
        s.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite"));
        QCOMPARE(s.text(QStringLiteral("xODBCDriver.Text")), QStringLiteral("PostgreSQL Unicode"));
        s.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQL Server"));
        QCOMPARE(s.text(QStringLiteral("xODBCDriver.Text")), usual);
        s.set(QStringLiteral("xODBCDriver.Text"), QStringLiteral("PostgreSQL ANSI"));
        s.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("PostgreSQL"));
        QCOMPARE(s.text(QStringLiteral("xODBCDriver.Text")), QStringLiteral("PostgreSQL ANSI"));
    }

    void connectionTextQuotesEveryValue() {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        CoreFixture f;
        useSqlServer(f.ctx().settings, server);
        f.ctx().settings.set(QStringLiteral("xLoginSQL.Text"), user);
        f.ctx().settings.set(QStringLiteral("xPaswoordSQL.Text"), password);
        QCOMPARE(f.ctx().session.db.odbcConnectionText(), expected);
    }

    void oddValuesReachTheServerIntact_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::newRow("plain") << "koppeling"
                               << "geheim"
                               << "korvel";
        QTest::newRow("semicolons") << "kop;peling"
                                    << "ge;heim;"
                                    << "kor;vel";
        QTest::newRow("keywords in a value") << "sa;PWD=x"
                                             << ";DATABASE=master;"
                                             << "a=b";
        QTest::newRow("opening brace and blanks") << "{sa"
                                                  << " {ge heim "
                                                  << "korvel";
        QTest::newRow("empty password") << "sa"
                                        << ""
                                        << "korvel";
    }
    void oddValuesReachTheServerIntact() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, database);
        LoginCatcher server;
        CoreFixture f;
        useSqlServer(f.ctx().settings, QStringLiteral("127.0.0.1,%1").arg(server.port()));
        f.ctx().settings.set(QStringLiteral("xLoginSQL.Text"), user);
        f.ctx().settings.set(QStringLiteral("xPaswoordSQL.Text"), password);
        f.ctx().settings.set(QStringLiteral("xLoginDatabase.Text"), database);
        // Opening has to fail, because the catcher hangs up after the login. Only then is login()
        // read, which joins the thread and returns the decoded user, password and database.
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.ctx().session.db.open());  // the stand-in hangs up after the login
        QCOMPARE(server.login(), (QStringList{user, password, database}));
    }

    // A Dutch sentence says what to check; the driver's own text follows.
    void unreachableServerFailsClearlyAndIsLoggedOnce() {
        CoreFixture f;
        // A closed port makes the driver fail fast, with a refused connection instead of a
        // time-out.
        useSqlServer(f.ctx().settings, QStringLiteral("127.0.0.1,%1").arg(closedPort()));
        // Button3Click runs the connection test, which logs its outcome as one line.
        f.core->Button3Click();
        const QStringList lines = failureLines(f.ctx());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("M-> Database niet te openen: de server is niet te bereiken; "
                                                    "controleer \"SQL server\" en \"Poort database\"")),
                 qPrintable(lines[0]));
        QVERIFY2(
            lines[0].contains(QStringLiteral("[FreeTDS]")) && lines[0].contains(QStringLiteral("Unable to connect")),
            qPrintable(lines[0]));
        // The driver's own message must show up exactly once, not repeated within the line.
        QCOMPARE(lines[0].count(QStringLiteral("Adaptive Server is unavailable")), 1);
        QVERIFY(!f.ctx().session.db.isOpen());
    }

    // What the server reports itself to be decides: an SQL Server opens with
    // its dialect, anything else is refused at opening with a clear line.
    void theReportedDatabaseSystemDecides_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("logged");
        QTest::newRow("SQL Server") << "Microsoft SQL Server"
                                    << "Vuruv Korvel SQL werd database met succes geopend";
        QTest::newRow("unknown") << "Vreemde Server"
                                 << "M-> Database niet gebruikt: onbekend databasesysteem 'Vreemde Server' "
                                    "(verwacht: Microsoft SQL Server of PostgreSQL)";
    }
    void theReportedDatabaseSystemDecides() {
        QFETCH(QString, product);
        QFETCH(QString, logged);
        // With a product name the catcher accepts the login, so the connection really opens and
        // the product it reports decides the outcome.
        LoginCatcher server(product);
        CoreFixture f;
        useSqlServer(f.ctx().settings, QStringLiteral("127.0.0.1,%1").arg(server.port()));
        f.core->Button3Click();
        const QStringList lines = failureLines(f.ctx());
        QVERIFY2(!lines.isEmpty() && lines[0] == logged, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.size(), 1);  // a failure too is logged once
        QVERIFY(!f.ctx().session.db.isOpen());
        // Even when the product is refused, the dialect stays SqlServer, as the setting chose.
        QCOMPARE(f.ctx().session.db.dialect(), queries::Dialect::SqlServer);
        QCOMPARE(server.login().value(0), QStringLiteral("koppeling"));
    }

    void emptyServerFailsWithoutConnecting() {
        CoreFixture f;
        useSqlServer(f.ctx().settings, QString());
        // An empty server setting throws from open() before any connection is tried.
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.ctx().session.db.open());
        QVERIFY(!f.ctx().session.db.isOpen());
    }

    void missingSqliteFileIsAnErrorAndIsNeverCreated() {
        CoreFixture f;
        f.ctx().settings.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite"));
        f.ctx().settings.set(QStringLiteral("xLoginDatabase.Text"), QStringLiteral("ontbreekt.db"));
        // The relative file name is looked for in the fixture's folder, and the expected line
        // shows that path with native separators.
        f.core->Button3Click();
        const QString expected = QStringLiteral("M-> Databasebestand niet gevonden: ") +
                                 QDir::toNativeSeparators(f.folder() + QStringLiteral("ontbreekt.db")) +
                                 QStringLiteral("; kies bij \"Database\" een bestaand bestand");
        QCOMPARE(failureLines(f.ctx()), QStringList({expected}));
        // Opening must not create the missing SQLite file as a side effect.
        QVERIFY(!QFile::exists(f.folder() + QStringLiteral("ontbreekt.db")));
        QVERIFY(!f.ctx().session.db.isOpen());
    }

    void emptySqliteFileNameIsAnError() {
        CoreFixture f;
        f.ctx().settings.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite"));
        f.ctx().settings.set(QStringLiteral("xLoginDatabase.Text"), QString());
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.ctx().session.db.open());
    }

    void testOpensLogsAndClosesTheConnection() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        // Opening first shows that the test closes the connection even when it was already open.
        f.ctx().session.db.open();
        f.core->Button3Click();
        QCOMPARE(failureLines(f.ctx()),
                 QStringList{QStringLiteral("Vuruv Korvel SQL werd database met succes geopend")});
        QVERIFY(!f.ctx().session.db.isOpen());  // closed even when it was open before
    }

    void relativeAndAbsoluteSqliteFilesAreFound() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        // useSqliteDispatchDatabase leaves a name that is resolved against the fixture's folder.
        // An absolute name set later resolves to the same file, and opening again while open
        // succeeds.
        QCOMPARE(f.ctx().session.db.sqliteFile(), f.folder() + QStringLiteral("dispatch.db"));
        f.ctx().session.db.open();
        QVERIFY(f.ctx().session.db.isOpen());
        f.ctx().settings.set(QStringLiteral("xLoginDatabase.Text"), f.folder() + QStringLiteral("dispatch.db"));
        QCOMPARE(f.ctx().session.db.sqliteFile(), f.folder() + QStringLiteral("dispatch.db"));
        f.ctx().session.db.open();
        QVERIFY(f.ctx().session.db.isOpen());
    }

    void aStatementOpensAClosedConnection() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        QVERIFY(!f.ctx().session.db.isOpen());
        // select opens the closed connection on its own; wagens holds no rows here.
        QCOMPARE(f.ctx().session.db.select(QStringLiteral("select * from wagens")).size(), size_t(0));
        QVERIFY(f.ctx().session.db.isOpen());
        f.ctx().session.db.close();
        QVERIFY(!f.ctx().session.db.isOpen());
    }

    void settingChangeTakesEffectAtTheNextOpening() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        f.ctx().session.db.open();
        // The new file name does not exist, so the next open() throws, and the earlier connection
        // is left closed.
        f.ctx().settings.set(QStringLiteral("xLoginDatabase.Text"), QStringLiteral("ander.db"));
        QVERIFY(f.ctx().session.db.isOpen());  // the open connection stays as it is
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.ctx().session.db.open());
        QVERIFY(!f.ctx().session.db.isOpen());
    }

    // Writing statements are prepared once per opening and run again with new
    // values: a failed run, a table changed by someone else, and a new opening
    // must each leave the next run correct.
    void aStatementRunsAgainCorrectlyAfterAFailureAChangeAndANewOpening() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        Database& db = f.ctx().session.db;
        const QString add = QStringLiteral("INSERT INTO wagens (wag_id, wag_taxis) VALUES (:id, :taxi)");
        const QString read = QStringLiteral("SELECT * FROM wagens WHERE wag_taxis >= :taxi ORDER BY wag_id");
        // Trace: row 1 with 12 goes in; a second row 1 fails on the key; row 2 with 15 goes in.
        // Then taxis >= 13 finds only row 2, and >= 0 finds both.
        db.exec(add, {{"id", 1}, {"taxi", 12}});
        QVERIFY_THROWS_EXCEPTION(KorvelError, db.exec(add, {{"id", 1}, {"taxi", 13}}));  // the same key
        db.exec(add, {{"id", 2}, {"taxi", 15}});
        QCOMPARE(db.select(read, {{"taxi", 13}}).size(), size_t(1));
        QCOMPARE(db.select(read, {{"taxi", 0}}).size(), size_t(2));

        // The column is added through a connection of its own. The next insert must still work and
        // pick up the default 7 for the new column.
        sqliteExec(f.folder() + QStringLiteral("dispatch.db"),
                   QStringLiteral("ALTER TABLE wagens ADD COLUMN wag_extra INTEGER DEFAULT 7"));
        db.exec(add, {{"id", 4}, {"taxi", 21}});
        QCOMPARE(sqliteRows(f.folder() + QStringLiteral("dispatch.db"),
                            QStringLiteral("SELECT wag_taxis, wag_extra FROM wagens WHERE wag_id = 4")),
                 (QList<QVariantList>{{21, 7}}));

        // After close, exec reopens the connection. The extra open() that follows is on an open
        // connection, and >= 16 finds rows 3 (17) and 4 (21). The table then holds rows 1, 2, 3
        // and 4.
        db.close();
        db.exec(add, {{"id", 3}, {"taxi", 17}});
        db.open();
        QCOMPARE(db.select(read, {{"taxi", 16}}).size(), size_t(2));
        QCOMPARE(sqliteRows(f.folder() + QStringLiteral("dispatch.db"), QStringLiteral("SELECT count(*) FROM wagens")),
                 (QList<QVariantList>{{4}}));
    }

    // Someone else adds a column while the connection is open: the next
    // "select *" on the embedded database has it, in a transaction (where
    // the select is kept prepared) and outside one.
    void selectSeesAColumnAddedMeanwhile_data() {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("in a transaction") << true;
        QTest::newRow("outside a transaction") << false;
    }
    void selectSeesAColumnAddedMeanwhile() {
        QFETCH(bool, inTransaction);
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        Database& db = f.ctx().session.db;
        const QString file = f.folder() + QStringLiteral("dispatch.db");
        sqliteExec(file, QStringLiteral("INSERT INTO wagens (wag_id, wag_taxis) VALUES (1, 12)"));
        const QString read = QStringLiteral("SELECT * FROM wagens WHERE wag_id = :id");
        // In the transaction case the select runs between begin and commit, which is where the
        // statement is kept prepared between runs.
        const auto selected = [&] {
            if (!inTransaction) return db.select(read, {{"id", 1}});
            db.begin();
            Rows rows = db.select(read, {{"id", 1}});
            db.commit();
            return rows;
        };
        QVERIFY(!selected().at(0).contains(QStringLiteral("wag_extra")));
        // The second run reuses the statement kept from the first, so the change that follows hits
        // a kept statement.
        QVERIFY(!selected().at(0).contains(QStringLiteral("wag_extra")));  // a kept statement in a transaction
        sqliteExec(file, QStringLiteral("ALTER TABLE wagens ADD COLUMN wag_extra INTEGER DEFAULT 7"));
        // After the other connection adds the column, the same statement must return it, with 7
        // for the new column and 12 for wag_taxis.
        const Rows rows = selected();
        QVERIFY(rows.at(0).contains(QStringLiteral("wag_extra")));
        QCOMPARE(rows.at(0).value(QStringLiteral("wag_extra")).toInt(), 7);
        QCOMPARE(rows.at(0).value(QStringLiteral("wag_taxis")).toInt(), 12);
    }
};

// Creates a QCoreApplication, with no GUI, and runs every private slot; each _data slot feeds the
// test of the same name one row at a time.
QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
