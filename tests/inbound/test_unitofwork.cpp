// One message, one unit of work: a statement that fails at any point of a
// handler's work leaves nothing of it behind. After a retry (the database
// unavailable or busy) every row, status file and command exists exactly
// once; after a rejection none exists and the message is in the journal of
// failed messages. The route check runs after the commit in a transaction of
// its own: its failure is the call's, and the message is not handled again.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <functional>

#include "host/base/codepage.h"
#include "tests/inbound/unitscenarios.h"


using namespace units;


class TestUnitOfWork : public QObject {
    Q_OBJECT
private slots:
    void everyFailurePoint_data();
    void everyFailurePoint();
    void commitOutcomeUnknown_data() { everyFailurePoint_data(); }
    void commitOutcomeUnknown();
    void busyDatabaseWaitsWithoutCountingTries();
    void busyLongerThanTheRestoreLimitFails();
    void fullDiskUnderTheDatabase();
    void journalLineThatCannotBeWrittenIsReported();
    void datagramsFollowTheCommit();
    void oldestOpenRecordFirst_data();
    void oldestOpenRecordFirst();
};

void TestUnitOfWork::everyFailurePoint_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : kScenarios) QTest::newRow(qPrintable(name)) << name;
}

void TestUnitOfWork::everyFailurePoint() {
    QFETCH(QString, name);
    const Scenario s = scenario(name);
    QStringList initial, clean, statements;
    {
        UnitFleet f;
        s.setUp(f);
        initial = f.effects();
        runToTheEnd(f, s);
        QVERIFY(!s.pending(f));
        clean = f.effects();
        statements = f.statements;
        QVERIFY2(f.failedJournal().isEmpty(), qPrintable(f.failedJournal().join(u'\n')));
    }
    QVERIFY2(clean != initial, "the scenario must have effects");
    const qsizetype commit = statements.indexOf(QStringLiteral("COMMIT TRANSACTION"));
    QVERIFY(commit > 0);
    QStringList withoutRouteCheck = clean;
    withoutRouteCheck.removeIf([](const QString& e) { return e.startsWith(QStringLiteral("procedure ")); });

    for (const QString& kind : {QStringLiteral("unavailable"), QStringLiteral("busy"), QStringLiteral("rejected")}) {
        for (int at = 1; at <= statements.size(); ++at) {
            const QString where = QStringLiteral("%1 at statement %2 (%3)").arg(kind).arg(at).arg(statements[at - 1]);
            UnitFleet f;
            s.setUp(f);
            f.failAt = at;
            f.fault = failure(kind);
            runToTheEnd(f, s);
            QVERIFY2(!s.pending(f), qPrintable(where));
            const bool routeCheck = at > commit + 1;  // after the unit's own commit
            // A table of marks that cannot be made or read is no fault of the message.
            const bool marksTable = statements[at - 1].startsWith(QLatin1String("CREATE TABLE")) ||
                                    statements[at - 1].endsWith(QLatin1String("where 1=0"));
            const bool rejected = kind == "rejected" && !marksTable;
            const bool journaled = !s.message.isEmpty() && (routeCheck || rejected);
            QStringList expected = clean;
            if (routeCheck) expected = withoutRouteCheck;
            else if (rejected && !s.message.isEmpty()) expected = initial;
            const QStringList effects = f.effects();
            QVERIFY2(effects == expected, qPrintable(where + u'\n' + differences(effects, expected)));
            const QStringList journal = f.failedJournal();
            QVERIFY2(journal.size() == (journaled ? 1 : 0), qPrintable(where + u'\n' + journal.join(u'\n')));
            if (journaled) QVERIFY2(journal[0].startsWith(s.message + u'\t'), qPrintable(where));
        }
    }
}

// The connection breaks at the commit after the server made it (a VPN that
// drops): the program cannot know, asks the books once the connection is
// back, and every row, mark, file, procedure call and command exists once.
// (A break before the commit is a failure point of everyFailurePoint.)
void TestUnitOfWork::commitOutcomeUnknown() {
    QFETCH(QString, name);
    const Scenario s = scenario(name);
    const auto settle = [&](UnitFleet& f) {
        runToTheEnd(f, s);
        if (f.ctx().session.db.isLost()) f.ctx().session.db.open();
        s.tick(f);  // an outgoing row's command waits for the next look at the books
    };
    QStringList clean;
    {
        UnitFleet f;
        s.setUp(f);
        settle(f);
        clean = f.effects();
    }
    UnitFleet f;
    s.setUp(f);
    int commits = 0;
    f.ctx().session.db.setFaultAfterCommit(
        [&](const QString&) { return ++commits == 1 ? failure("unavailable") : QSqlError(); });
    settle(f);
    QVERIFY(commits > 1);
    QVERIFY(!s.pending(f));
    const QStringList effects = f.effects();
    QVERIFY2(effects == clean, qPrintable(differences(effects, clean)));
    QVERIFY2(f.failedJournal().isEmpty(), qPrintable(f.failedJournal().join(u'\n')));
    if (!s.message.isEmpty())
        QCOMPARE(f.rows("select count(*) from KorvelVelaVerwerkt where stap=0").value(0).value(0).toInt(), 1);
}

// Another session holds a lock on the rows a start of shift needs: the
// message waits at the front, the connection and its place stay, the pause
// grows, the tries do not count, and once the lock is gone it is handled once.
void TestUnitOfWork::busyDatabaseWaitsWithoutCountingTries() {
    UnitFleet f;
    const QString message = mr("030", cardData(card("321")), "055");
    QStringList busyStatements;
    f.ctx().session.db.setFault([&](const QString& statement) {
        if (statement.isEmpty() || !f.statements.isEmpty()) return QSqlError();
        busyStatements << statement;
        return failure("busy");
    });
    f.core->inbound().append(message);
    f.core->inbound().append(mr("011"));
    QList<int> pauses;
    for (int tick = 0; tick < 12; ++tick) {
        f.core->RamQInTimerTimer();
        QVERIFY(f.ctx().session.db.isOpen() && !f.ctx().session.db.isLost());
        QCOMPARE(f.core->inbound().size(), 2);
        QCOMPARE(f.core->inbound().first(), message);
        pauses << int(f.core->dispatcher().msUntilBusyRetry());
        f.core->RamQInTimerTimer();  // still within the pause: nothing is tried
        f.clock.set(f.clock.now().addMSecs(pauses.last()));
    }
    QCOMPARE(pauses.mid(0, 7), (QList<int>{200, 400, 800, 1600, 3200, 5000, 5000}));
    QCOMPARE(busyStatements.size(), 12);
    QVERIFY(f.ctx().state.DatabaseBezet);
    QCOMPARE(f.ctx().stats.databaseBusyTries(), quint64(12));
    // Once when the lock is met, however many tries meet it.
    QCOMPARE(f.logTexts().filter("Database bezet").size(), 1);

    f.statements << QStringLiteral("the lock is gone");
    f.core->RamQInTimerTimer();
    f.core->RamQInTimerTimer();
    QVERIFY(f.core->inbound().isEmpty());
    QVERIFY(!f.ctx().state.DatabaseBezet);
    QCOMPARE(f.logTexts().filter(QRegularExpression("^M-> Database niet meer bezet na \\d+ s; de verwerking gaat verder$"))
                 .size(),
             1);
    QCOMPARE(f.rows("select count(*) from ritstaten where lsn_wag_id=123").value(0).value(0).toInt(), 1);
    QCOMPARE(f.core->outbound().size(), 1);  // one reset, however many tries
    QVERIFY(f.failedJournal().isEmpty());
}

void TestUnitOfWork::busyLongerThanTheRestoreLimitFails() {
    UnitFleet f;
    f.set(QStringLiteral("WachtrijHerstel.Text"), QStringLiteral("2"));
    f.ctx().session.db.setFault(
        [](const QString& statement) { return statement.isEmpty() ? QSqlError() : failure("busy"); });
    const QString message = mr("030", cardData(card("321")), "055");
    f.core->inbound().append(message);
    for (int minute = 0; minute < 4 && !f.core->inbound().isEmpty(); ++minute) {
        f.core->RamQInTimerTimer();
        f.clock.advanceSeconds(61);
    }
    QVERIFY(f.core->inbound().isEmpty());
    QVERIFY(f.logTexts().contains("M-> Bericht niet verwerkt: database langer dan 2 minuten bezet"));
    QCOMPARE(f.failedJournal().size(), 1);
    QVERIFY(f.failedJournal()[0].startsWith(message + u'\t'));
    QCOMPARE(f.core->outbound().size(), 0);
}

// SQLite itself reports the disk full (its page limit stands in for the
// disk): the connection is given up and opened again, and the message is
// handled once there is room.
void TestUnitOfWork::fullDiskUnderTheDatabase() {
    if (odbcRun()) QSKIP("the page limit is set on the program's own SQLite connection");
    UnitFleet f;
    f.ctx().session.db.setFault({});
    f.ctx().session.db.open();
    {
        // No page more for this connection, and the room left in the pages of
        // the tables a start of shift writes filled up.
        QSqlQuery full(QSqlDatabase::database(f.ctx().session.db.connectionName(), false));
        QVERIFY(full.exec(QStringLiteral("PRAGMA page_count")) && full.next());
        QVERIFY(full.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(full.value(0).toInt())));
        for (const char* filler :
             {"insert into ritstaten (lsn_wag_id, lsn_omschrijving) values (999, 'vulling')",
              "insert into berichtenbox (bbo_soort, bbo_wag_id, bbo_code) values (0, 999, 'vulling')",
              "insert into StatusMeldingen (mel_status, mel_opmerking) values (0, 'vulling')",
              "insert into GPS (GPS_Imei) values ('vulling')"}) {
            int rows = 0;
            while (rows < 10000 && full.exec(QLatin1String(filler))) ++rows;
            QVERIFY2(full.lastError().nativeErrorCode() == QLatin1String("13"), qPrintable(full.lastError().text()));
        }
    }
    const QString message = mr("030", cardData(card("321")), "055");
    f.dispatch(message);
    QVERIFY2(f.ctx().session.db.lastFailure().contains(QStringLiteral("full")),
             qPrintable(f.ctx().session.db.lastFailure()));
    QVERIFY(f.ctx().session.db.isLost());
    QCOMPARE(f.core->inbound().toStringList(), QStringList{message});
    QVERIFY(f.failedJournal().isEmpty());

    f.ctx().session.db.open();  // a new connection: the disk has room again
    f.core->RamQInTimerTimer();
    QVERIFY(f.core->inbound().isEmpty());
    QCOMPARE(f.rows("select count(*) from ritstaten where lsn_wag_id=123").value(0).value(0).toInt(), 1);
    QCOMPARE(f.core->outbound().size(), 1);
    QVERIFY(f.failedJournal().isEmpty());
}

// A journal on a full disk: the line goes into a buffer and fails when it is
// written out. The log says so.
void TestUnitOfWork::journalLineThatCannotBeWrittenIsReported() {
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full on this system");
    UnitFleet f;
    const QString journal = f.core->dispatcher().failedMessages().fileFor(f.clock.now().date());
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), journal));
    f.failAt = 4;  // the message's first statement, after the table of marks and the begin
    f.fault = failure("rejected");
    f.dispatch(mr("030", cardData(card("321")), "055"));
    QVERIFY(f.core->inbound().isEmpty());
    const QStringList log = f.logTexts();
    QVERIFY2(std::any_of(log.begin(), log.end(),
                         [&](const QString& l) {
                             return l.startsWith(QStringLiteral("M-> Mislukt bericht niet bewaard: kan bestand ") +
                                                 journal + QStringLiteral(" niet schrijven"));
                         }),
             qPrintable(log.join(u'\n')));
}

// A datagram sent inside a unit goes out only once the unit has committed.
void TestUnitOfWork::datagramsFollowTheCommit() {
    UnitFleet f;
    NotificationReceiver receiver(f);
    QVERIFY(receiver.bound());
    Notifier& notifier = f.ctx().notifier;
    f.ctx().session.inUnit([&] {
        notifier.network(922, QStringLiteral("TIMFFFFFFF"), QStringLiteral("0001"));
        throw KorvelError(QStringLiteral("teruggedraaid"));
    });
    f.ctx().session.inUnit([&] {
        notifier.network(922, QStringLiteral("TIMFFFFFFF"), QStringLiteral("0002"));
        QTest::qWait(100);
        QVERIFY(!receiver.socket.hasPendingDatagrams());  // not before the commit
    });
    const QByteArray sent = receiver.next();
    QCOMPARE(Notifier::encipher(sent, toCp1252(f.ctx().settings.text(QStringLiteral("ssl_key.Text")))).split(',').value(4),
             QByteArray("#0002#"));
    QTest::qWait(100);
    QVERIFY(!receiver.socket.hasPendingDatagrams());  // the rolled back one never went
}

// Two open records for one vehicle: the end of shift and the refusal act on
// the oldest, whatever order the database keeps them in.
void TestUnitOfWork::oldestOpenRecordFirst_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("oldest");
    QTest::addColumn<QString>("newest");
    QTest::newRow("einde dienst") << mr("032", cardData(card("789")), "013") << "1|E" << "0|B";
    QTest::newRow("weigering") << mr("025", buttonData(), "013") << "0|B" << "0|T";
}

void TestUnitOfWork::oldestOpenRecordFirst() {
    QFETCH(QString, message);
    QFETCH(QString, oldest);
    QFETCH(QString, newest);
    UnitFleet f;
    f.ctx().session.db.setFault({});
    // Record 6 (vehicle 2) and a newer one, 9; an index that hands the newest out first.
    f.exec("update ritstaten set lsn_actie='T', lsn_rit=43 where lsn_id=6");
    f.exec("insert into ritstaten (lsn_id, lsn_wag_id, lsn_chf_id, lsn_bdr_id, lsn_status, lsn_actie, lsn_rit) "
           "values (9, 2, 8, 1, 0, 'T', 44)");
    f.exec("insert into planning (pla_id, pla_lsn, pla_status, pla_wagen) values (43, 6, 'T', 2), (44, 9, 'T', 2)");
    f.exec("create index newest_first on ritstaten (lsn_wag_id, lsn_status, lsn_id desc)");
    if (QString(message).contains("032")) f.exec("update ritstaten set lsn_actie='B' where lsn_wag_id=2");
    f.dispatch(message);
    QCOMPARE(f.joinedRows("select lsn_status, lsn_actie from ritstaten where lsn_id=6").value(0), oldest);
    QCOMPARE(f.joinedRows("select lsn_status, lsn_actie from ritstaten where lsn_id=9").value(0), newest);
    if (message.contains("025")) {
        QCOMPARE(f.joinedRows("select pla_status from planning where pla_id=43").value(0), QStringLiteral("W"));
        QCOMPARE(f.joinedRows("select pla_status from planning where pla_id=44").value(0), QStringLiteral("T"));
    }
}

QTEST_GUILESS_MAIN(TestUnitOfWork)
#include "test_unitofwork.moc"
