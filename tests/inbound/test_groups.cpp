// The messages of a tick share one transaction, each behind a savepoint of
// its own, and their positions and marks go to the database together with
// the commit. A message the database refuses is undone alone and journaled
// while the others are kept; a busy or lost database undoes the group, which
// is tried again, and every row, file and command then exists once. The
// look-ups of vehicles, drivers and constants are kept for a while, and a
// change by the dispatch application is seen once that while has passed.
#include <QTest>

#include "status/vehiclelookup.h"
#include "tests/inbound/unitscenarios.h"

using namespace units;

namespace {
QString position(int i) {
    return mr(QStringLiteral("011"),
              QStringLiteral("VELDA12345,VELDB123,+52.%1,+04.12345,0000000,0001").arg(1000 + i));
}
// Vehicle 123 (terminal 055) begins a shift with driver 4567.
const QString kStartOfShift = mr(QStringLiteral("030"), cardData(card(QStringLiteral("321"))), QStringLiteral("055"));

// Three messages of mixed kinds: a position, a start of shift and a boarding.
QStringList mixedGroup() { return {position(1), kStartOfShift, rideEvent("041", QStringLiteral("000042"))}; }

// A trigger that refuses the rows of table for which when holds, in the
// dialect of the run's database.
QStringList refusing(const QString& table, const QString& when) {
    if (postgreSqlRun())
        return {QStringLiteral("CREATE FUNCTION weiger() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'geweigerd'; "
                               "END $$ LANGUAGE plpgsql"),
                QStringLiteral("CREATE TRIGGER weiger BEFORE INSERT ON %1 FOR EACH ROW WHEN (%2) EXECUTE FUNCTION "
                               "weiger()")
                    .arg(table, when)};
    return {QStringLiteral("CREATE TRIGGER weiger BEFORE INSERT ON %1 WHEN %2 BEGIN SELECT RAISE(ABORT, "
                           "'geweigerd'); END")
                .arg(table, when)};
}

void queue(UnitFleet& f, const QStringList& messages) {
    for (const QString& m : messages) f.core->inbound().append(m);
}

const Scenario kQueued = inbound(QString());

int marks(const UnitFleet& f) { return f.count(QStringLiteral("KorvelVelaVerwerkt")); }

QStringList latitudes(const UnitFleet& f) {
    QStringList out;
    for (const QVariantList& row : f.rows(QStringLiteral("select GPS_Latitude from GPS order by GPS_id")))
        out << row.value(0).toString();
    return out;
}
}  // namespace

class TestGroups : public QObject {
    Q_OBJECT
private slots:
    void refusedMessageInTheMiddle();
    void refusedRowsAtTheCommit();
    void everyFailurePointOfAGroup_data();
    void everyFailurePointOfAGroup();
    void manyPositionsInFewStatements();
    void keptLookups();
};

// The start of shift in the middle is refused its ride-state record; what
// it appended before and after (its position, its notifications) goes with
// it, the messages around it stay.
void TestGroups::refusedMessageInTheMiddle() {
    UnitFleet f;
    f.execAll(refusing(QStringLiteral("ritstaten"), QStringLiteral("NEW.lsn_wag_id = 123")));
    queue(f, {position(1), kStartOfShift, position(2)});
    f.core->RamQInTimerTimer();
    QVERIFY(f.core->inbound().isEmpty());
    QCOMPARE(latitudes(f), (QStringList{"52.1001", "52.1002"}));
    QCOMPARE(f.count(QStringLiteral("ritstaten")), 2);  // the fixture's records only
    QCOMPARE(marks(f), 2);
    QVERIFY2(f.notifications().isEmpty(), qPrintable(f.notifications().join(u'\n')));
    QVERIFY(f.core->outbound().isEmpty());
    const QStringList journal = f.failedJournal();
    QCOMPARE(journal.size(), 1);
    QVERIFY2(journal[0].startsWith(kStartOfShift + u'\t'), qPrintable(journal[0]));
}

// The rows that wait for the commit are refused there: nothing of the group
// is kept, its messages are handled again one by one, and only the one with
// the refused row fails.
void TestGroups::refusedRowsAtTheCommit() {
    UnitFleet f;
    f.execAll(refusing(QStringLiteral("GPS"), QStringLiteral("NEW.GPS_Latitude = 52.1002")));
    queue(f, {position(1), position(2), position(3)});
    tickToTheEnd(f, kQueued);
    QVERIFY(f.core->inbound().isEmpty());
    QCOMPARE(latitudes(f), (QStringList{"52.1001", "52.1003"}));
    QCOMPARE(marks(f), 2);
    const QStringList journal = f.failedJournal();
    QCOMPARE(journal.size(), 1);
    QVERIFY2(journal[0].startsWith(position(2) + u'\t'), qPrintable(journal[0]));
    QVERIFY(f.logTexts().contains(
        QStringLiteral("M-> Groep van 3 berichten niet vastgelegd; de berichten worden een voor een opnieuw verwerkt")));
}

void TestGroups::everyFailurePointOfAGroup_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("busy") << QStringLiteral("busy");
    QTest::newRow("unavailable") << QStringLiteral("unavailable");
}

// Every statement of the group up to its commit fails in turn, the database busy or gone:
// the group is tried again, and every row, mark, file and command exists
// once, as after a run without the failure.
void TestGroups::everyFailurePointOfAGroup() {
    QFETCH(QString, kind);
    QStringList clean, statements;
    {
        UnitFleet f;
        queue(f, mixedGroup());
        tickToTheEnd(f, kQueued);
        clean = f.effects() << QStringLiteral("merktekens %1").arg(marks(f));
        statements = f.statements;
        QVERIFY2(f.failedJournal().isEmpty(), qPrintable(f.failedJournal().join(u'\n')));
    }
    // The route check after the commit runs in a transaction of its own
    // (its failures: test_unitofwork).
    const qsizetype commit = statements.indexOf(QStringLiteral("COMMIT TRANSACTION")) + 1;
    QVERIFY(commit > 0);
    for (int at = 1; at <= commit; ++at) {
        const QString where = QStringLiteral("%1 at statement %2 (%3)").arg(kind).arg(at).arg(statements[at - 1]);
        UnitFleet f;
        f.failAt = at;
        f.fault = failure(kind);
        queue(f, mixedGroup());
        tickToTheEnd(f, kQueued);
        QVERIFY2(f.core->inbound().isEmpty(), qPrintable(where));
        const QStringList effects = f.effects() << QStringLiteral("merktekens %1").arg(marks(f));
        QVERIFY2(effects == clean, qPrintable(where + u'\n' + differences(effects, clean)));
        QVERIFY2(f.failedJournal().isEmpty(), qPrintable(where + u'\n' + f.failedJournal().join(u'\n')));
    }
}

// Positions and marks are written many rows to a statement: a tick of 300
// positions takes a few dozen statements, not one or more per message.
void TestGroups::manyPositionsInFewStatements() {
    constexpr int kPositions = 300;
    UnitFleet f;
    f.set(QStringLiteral("BerichtenPerTik.Text"), QStringLiteral("1000"));
    for (int i = 0; i < kPositions; ++i) f.core->inbound().append(position(i));
    tickToTheEnd(f, kQueued);
    QVERIFY(f.core->inbound().isEmpty());
    QCOMPARE(f.count(QStringLiteral("GPS")), kPositions);
    QCOMPARE(f.rows(QStringLiteral("select count(distinct GPS_Latitude) from GPS")).value(0).value(0).toInt(),
             kPositions);
    QCOMPARE(marks(f), kPositions);
    QVERIFY2(f.statements.size() < kPositions / 10, qPrintable(f.statements.join(u'\n')));
}

// A look-up is answered from what was read for the time it is kept; a row
// the database did not have is asked for every time, and a write of the
// program's own to the table is seen at once.
void TestGroups::keptLookups() {
    UnitFleet f;
    Database& db = f.ctx().session.db;
    db.setKeptForMs(300);
    const auto taxis = [&](const QString& imei) {
        const Rows rows = db.selectKept(QStringLiteral("wagens"), VehicleLookup::statement(), {{":imei", imei}});
        return rows.empty() ? -1 : rows.front().value(QStringLiteral("wag_taxis")).toInt();
    };
    QCOMPARE(taxis(QStringLiteral("FFFFFFFFFF055")), 55);
    QCOMPARE(taxis(QStringLiteral("FFFFFFFFFF077")), -1);

    // The dispatch application gives vehicle 123 another terminal.
    f.exec(QStringLiteral("update wagens set wag_imei='FFFFFFFFFF077' where wag_id=123"));
    QCOMPARE(taxis(QStringLiteral("FFFFFFFFFF077")), 55);  // a miss is not kept
    QTRY_COMPARE_WITH_TIMEOUT(taxis(QStringLiteral("FFFFFFFFFF055")), -1, 5000);

    // The program's own write to the table.
    QCOMPARE(taxis(QStringLiteral("FFFFFFFFFF077")), 55);
    db.exec(QStringLiteral("update wagens set wag_taxis=56 where wag_id=123"));
    QCOMPARE(taxis(QStringLiteral("FFFFFFFFFF077")), 56);
}

QTEST_GUILESS_MAIN(TestGroups)
#include "test_groups.moc"
