/*
 * Exercises the shared statements of queries and the session's Database calls: each test builds a
 * fresh SQLite dispatch database through CoreFixture and useSqliteDispatchDatabase, fillFleet puts
 * one row into each of seven tables, and the test runs select, exec or insert and reads the result
 * back with dispatchRows. select returns Rows, exec returns the number of rows changed, and insert
 * builds its statement from a table name and column names, refusing names that are not
 * identifiers. Other tests check the rewrites that carry a statement from its written dialect to
 * SQLite and PostgreSQL, and that a failing statement throws KorvelError with the driver's
 * message.
 */
#include "host/db/queries.h"
#include "tests/support/testsupport.h"
#include <QTest>

// Registers Binds with Qt's meta-type system so data rows can hold it through addColumn and
// QFETCH.
Q_DECLARE_METATYPE(Binds)

// The shared statements run on a real SQLite dispatch database, values
// bound and never spliced.
class TestQueries : public QObject {
    Q_OBJECT

    static QString dbPath(CoreFixture& f) { return f.folder() + QStringLiteral("dispatch.db"); }

    // One company with vehicle 012 and driver pass 4711, a ride 1 on it.
    static void fillFleet(CoreFixture& f) {
        // Every table starts empty, so each insert below gets id 1; that is why the binds use 1
        // for company, vehicle, driver and ride.
        const QString path = dbPath(f);
        dispatchExec(path, QStringLiteral("insert into BEDRIJVEN (bdr_naam) values ('Taxi')"));
        dispatchExec(path, QStringLiteral("insert into wagens (wag_bdr_id, wag_taxis, wag_kenteken, wag_imei) "
                                        "values (1, 12, 'AB-12-CD', 'FFFFFFFFFF012')"));
        dispatchExec(path, QStringLiteral("insert into chauffeurs (chf_bdr_id, chf_pasnummer) values (1, '4711')"));
        dispatchExec(path, QStringLiteral("insert into constanten (con_bdr_id, con_standaard_uren) values (1, 8)"));
        // ADORoute is bound to route 3 below, and ADOBEL needs the telephone, as
        // callRequestNeedsATelephoneNumber shows.
        dispatchExec(path, QStringLiteral("insert into planning (pla_wagen, pla_telefoon, pla_mut, pla_bellen, "
                                        "pla_route, pla_van) values (1, '0612345678', 1, 1, 3, 1)"));
        dispatchExec(path, QStringLiteral("insert into ritstaten (lsn_wag_id, lsn_chf_id, lsn_actie, lsn_status) "
                                        "values (1, 1, 'T', 0)"));
        dispatchExec(path, QStringLiteral("insert into berichtenbox (bbo_soort, bbo_wag_id) values (13, 1)"));
    }

    // Not a slot, so it runs only from everyCommandRunsOnTheStandIn, which turns a thrown
    // KorvelError into a failure with its message; a failing QCOMPARE here returns from this
    // function early and still fails the test.
    static void everyCommand() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        fillFleet(f);
        Database& db = f.ctx().session.db;
        // Every bind name carries its leading colon; the values come back unchanged in the
        // TRANSACTIES check below.
        db.exec(queries::TransactieInvoegen, {{":gebruiker", 0},
                                              {":ritstaat", 12},
                                              {":rit", 345},
                                              {":wagen", 6},
                                              {":chauffeur", 0},
                                              {":code", 7},
                                              {":opmerking", QString()}});
        db.exec(queries::SkypeInvoegen, {{":nummer", QStringLiteral("0612345678")}, {":rit", 1}});
        // exec returns the number of rows changed: the single ritstaten row with lsn 1.
        QCOMPARE(db.exec(queries::RitstaatVrij, {{":lsn", 1}}), 1);
        QCOMPARE(db.exec(queries::RitstaatKlantIngestapt, {{":lsn", 1}}), 1);
        // Puts the ritstaten row on a route so the next command meets that case.
        dispatchExec(dbPath(f), QStringLiteral("update ritstaten set lsn_route = 3"));
        QCOMPARE(db.exec(queries::RitstaatLoos, {{":lsn", 1}}), 0);  // part of a route: the action stays
        db.exec(queries::RoutestatusControle, {{":wagen", 17}});
        const QString path = dbPath(f);
        QCOMPARE(
            dispatchRows(path, QStringLiteral("select tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur,"
                                            " tra_code, tra_opmerking from TRANSACTIES")),
            (QList<QVariantList>{{0, 12, 345, 6, 0, 7, QString()}}));
        QCOMPARE(dispatchRows(path, QStringLiteral("select SkypeNumber, SkypeRitnummer from Skype")),
                 (QList<QVariantList>{{QStringLiteral("0612345678"), 1}}));
        // Since RitstaatLoos changed no row, the action read here is the one the two earlier
        // commands left.
        QCOMPARE(dispatchRows(path, QStringLiteral("select lsn_actie from ritstaten")),
                 (QList<QVariantList>{{QStringLiteral("K")}}));
        // On SQLite the procedure call is written as a row of procedure_calls, so the call and its
        // argument 17 can be checked.
        QCOMPARE(dispatchRows(path, QStringLiteral("select proc_naam, proc_argument from procedure_calls")),
                 (QList<QVariantList>{{QStringLiteral("PROC_ROUTESTATUS_CONTROLE"), 17}}));
    }

private slots:
    void everySelectRunsOnTheStandIn_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<Binds>("binds");
        QTest::addColumn<int>("rows");
        const QString imei = QStringLiteral("FFFFFFFFFF012");
        // Each row runs one select with its binds on fillFleet's data and names the number of rows
        // it must give.
        QTest::newRow("ADOWAGEN") << QString(queries::ADOWAGEN) << Binds{{":imei", imei}} << 1;
        QTest::newRow("ADOChauffeurs") << QString(queries::ADOChauffeurs)
                                       << Binds{{":Pasnummer", QStringLiteral("4711")}, {":Bedrijfsnummer", 1}} << 1;
        QTest::newRow("ADOConstanten") << QString(queries::ADOConstanten) << Binds{{":Bedrijf", 1}} << 1;
        QTest::newRow("ADOLSNDIENST") << QString(queries::ADOLSNDIENST)
                                      << Binds{{":Wagennummer", 1}, {":Chauffeurnummer", 1}} << 1;
        QTest::newRow("ADODIENSTEINDE") << QString(queries::ADODIENSTEINDE) << Binds{{":Wagennummer", 1}} << 1;
        QTest::newRow("ADOZOEKACTIEVERIT") << QString(queries::ADOZOEKACTIEVERIT) << Binds{{":Wagennummer", 1}} << 1;
        QTest::newRow("ADORITBIJWERKEN") << QString(queries::ADORITBIJWERKEN) << Binds{{":Ritnummer", 1}} << 1;
        // Only ride 1 exists, so ride 2 finds nothing.
        QTest::newRow("ADORITUIT") << QString(queries::ADORITUIT) << Binds{{":Ritnummer", 2}} << 0;
        QTest::newRow("ADORoute") << QString(queries::ADORoute) << Binds{{":routenummer", 3}} << 1;
        QTest::newRow("ADOUitgaand") << QString(queries::ADOUitgaand) << Binds{} << 1;
        QTest::newRow("ADOWagens") << QString(queries::ADOWagens) << Binds{{":imei", imei}} << 1;
        QTest::newRow("ADOZOEKWAGEN") << QString(queries::ADOZOEKWAGEN) << Binds{{":wagen", 1}} << 1;
        QTest::newRow("ADOPlanning") << QString(queries::ADOPlanning) << Binds{{":rit", 1}} << 1;
        QTest::newRow("ADOBEL") << QString(queries::ADOBEL) << Binds{{":rit", 1}} << 1;
    }
    void everySelectRunsOnTheStandIn() {
        QFETCH(QString, sql);
        QFETCH(Binds, binds);
        QFETCH(int, rows);
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        fillFleet(f);
        // The row count is a size_t, so it is cast to compare with the int column.
        QCOMPARE(int(f.ctx().session.db.select(sql, binds).size()), rows);
    }

    void vehicleLookupCarriesTheCompany() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        fillFleet(f);
        // The bind name here has no leading colon, unlike the other tests, and the row is still
        // found.
        Rows rows =
            f.ctx().session.db.select(queries::ADOWAGEN, {{QStringLiteral("imei"), QStringLiteral("FFFFFFFFFF012")}});
        // ADOWAGEN joins the company, so bdr_id is a column of the vehicle's row.
        QCOMPARE(rows.at(0).value(QStringLiteral("bdr_id")).toInt(), 1);
        QCOMPARE(rows.at(0).value(QStringLiteral("wag_kenteken")).toString(), QStringLiteral("AB-12-CD"));
    }

    void callRequestNeedsATelephoneNumber() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        fillFleet(f);
        dispatchExec(dbPath(f), QStringLiteral("update planning set pla_telefoon = ''"));
        // With an empty telephone the len() condition of ADOBEL excludes the planning row.
        QCOMPARE(f.ctx().session.db.select(queries::ADOBEL, {{QStringLiteral(":rit"), 1}}).size(), size_t(0));
    }

    void everyCommandRunsOnTheStandIn() {
        try {
            // Turns a KorvelError into a test failure with its message instead of letting it leave
            // the slot.
            everyCommand();
        } catch (const KorvelError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }
    void dialectMapsOnlyWhatSqliteLacks_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // len is matched in either case, also with a space before its bracket, and always written
        // as length(.
        QTest::newRow("len") << "where (len(pla_telefoon) > 0) AND LEN (x)=1"
                             << "where (length(pla_telefoon) > 0) AND length(x)=1";
        // A name that only ends in len is left alone, so the match needs len to start a word.
        QTest::newRow("column ending in len") << "select pla_len(x)"
                                              << "select pla_len(x)";
        // A procedure with a bound argument becomes an insert into procedure_calls that keeps the
        // bind.
        QTest::newRow("procedure call") << "EXEC PROC_ROUTESTATUS_CONTROLE :wagen"
                                        << "INSERT INTO procedure_calls (proc_naam, proc_argument) "
                                           "VALUES ('PROC_ROUTESTATUS_CONTROLE', :wagen)";
        // With a literal argument there is no bind to keep, and the text stays as written.
        QTest::newRow("procedure with a literal stays as written") << "EXEC PROC_ROUTESTATUS_CONTROLE 17"
                                                                   << "EXEC PROC_ROUTESTATUS_CONTROLE 17";
        QTest::newRow("plain select") << QString(queries::ADOWAGEN) << QString(queries::ADOWAGEN);
    }
    void dialectMapsOnlyWhatSqliteLacks() {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(queries::forSqlite(sql), expected);
    }

    // PostgreSQL calls a procedure with CALL and its arguments in brackets,
    // and knows len() as length(); the session's lock wait is lock_timeout.
    void postgreSqlDialect_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("len") << QString(queries::ADOBEL)
                             << QString(queries::ADOBEL).replace(QStringLiteral("len("), QStringLiteral("length("));
        QTest::newRow("procedure call") << "EXEC PROC_ROUTESTATUS_CONTROLE :wagen"
                                        << "CALL PROC_ROUTESTATUS_CONTROLE(:wagen)";
        QTest::newRow("plain select") << QString(queries::ADOWAGEN) << QString(queries::ADOWAGEN);
    }
    void postgreSqlDialect() {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(queries::inDialect(sql, queries::Dialect::PostgreSql), expected);
        // The statements are written for SqlServer, so that dialect gets them unchanged.
        QCOMPARE(queries::inDialect(sql, queries::Dialect::SqlServer), sql);
    }
    void sessionSettingsPerDialect() {
        using queries::Dialect;
        QCOMPARE(queries::vergrendelWachttijd(Dialect::SqlServer, 1500), QStringLiteral("SET LOCK_TIMEOUT 1500"));
        QCOMPARE(queries::vergrendelWachttijd(Dialect::PostgreSql, 1500), QStringLiteral("SET lock_timeout = 1500"));
        // SQLite has no such session setting and gets an empty text.
        QCOMPARE(queries::vergrendelWachttijd(Dialect::Sqlite, 1500), QString());
        // Each dialect creates the table its own way: only if missing on PostgreSQL and SqlServer,
        // and as a WITHOUT ROWID table on SQLite.
        QVERIFY(queries::verwerktMaken(Dialect::PostgreSql).startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS")));
        QVERIFY(queries::verwerktMaken(Dialect::SqlServer).startsWith(QStringLiteral("IF OBJECT_ID")));
        QVERIFY(queries::verwerktMaken(Dialect::Sqlite).endsWith(QStringLiteral("WITHOUT ROWID")));
    }

    void quotesSemicolonsAndCommentsAreData() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        fillFleet(f);
        // A text with a quote, semicolons and a comment that would end or change the statement if
        // it were spliced in.
        const QString hostile = QStringLiteral("'; DROP TABLE wagens; --");
        Database& db = f.ctx().session.db;
        // Before the insert no vehicle carries the text.
        QCOMPARE(db.select(queries::ADOWagens, {{":imei", hostile}}).size(), size_t(0));
        db.insert(QStringLiteral("wagens"), {{"wag_imei", hostile}});
        // The new vehicle has no company, so ADOWAGEN, which joins the company, finds nothing.
        Rows found = db.select(queries::ADOWAGEN, {{":imei", hostile}});
        QCOMPARE(found.size(), size_t(0));  // no company joined
        found = db.select(queries::ADOWagens, {{":imei", hostile}});
        QCOMPARE(found.size(), size_t(1));
        // The text comes back character for character, so it was bound as a value.
        QCOMPARE(found[0].value(QStringLiteral("wag_imei")).toString(), hostile);
        db.exec(queries::SkypeInvoegen, {{":nummer", hostile}, {":rit", 1}});
        QCOMPARE(dispatchRows(dbPath(f), QStringLiteral("select SkypeNumber from Skype")),
                 (QList<QVariantList>{{hostile}}));
        // Both vehicles remain, so the table is still there.
        QCOMPARE(dispatchRows(dbPath(f), QStringLiteral("select count(*) from wagens")), (QList<QVariantList>{{2}}));
    }

    void insertSetsOnlyTheGivenColumns() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        f.ctx().session.db.insert(QStringLiteral("berichtenbox"),
                                  {{"bbo_soort", 1}, {"bbo_code", QStringLiteral("VEL-003")}});
        const auto rows =
            dispatchRows(dbPath(f), QStringLiteral("select bbo_id, bbo_soort, bbo_code, bbo_verwerkt, "
                                                 "bbo_datum is not null, bbo_verwerking from berichtenbox"));
        QCOMPARE(rows.size(), 1);
        // bbo_id is 1, bbo_verwerkt is 0 and bbo_datum is filled although none was given, so the
        // table's defaults fill them; bbo_verwerking stays null.
        QCOMPARE(rows[0].mid(0, 5), (QVariantList{1, 1, QStringLiteral("VEL-003"), 0, 1}));
        QVERIFY(rows[0][5].isNull());
    }

    void namesThatAreNotIdentifiersAreRefused() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        // A table name with a semicolon and a column name with a bracket both throw, and the count
        // below shows no row was written.
        QVERIFY_THROWS_EXCEPTION(KorvelError,
                                 f.ctx().session.db.insert(QStringLiteral("wagens; --"), {{"wag_imei", 1}}));
        QVERIFY_THROWS_EXCEPTION(
            KorvelError, f.ctx().session.db.insert(QStringLiteral("wagens"), {{"wag_imei) values (1); --", 1}}));
        QCOMPARE(dispatchRows(dbPath(f), QStringLiteral("select count(*) from wagens")), (QList<QVariantList>{{0}}));
    }

    void dateTimesAreStoredAsLocalTimeText() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        // The 250 ms are dropped on storing, and adding 8 hours moves the end to 21:45:07 on the
        // same day.
        const QDateTime start(QDate(2012, 1, 5), QTime(13, 45, 7, 250));
        f.ctx().session.db.insert(QStringLiteral("ritstaten"),
                          {{"lsn_aanvang", start}, {"lsn_einde", start.addSecs(8 * 3600)}});
        QCOMPARE(dispatchRows(dbPath(f), QStringLiteral("select lsn_aanvang, lsn_einde from ritstaten")),
                 (QList<QVariantList>{{QStringLiteral("2012-01-05 13:45:07"), QStringLiteral("2012-01-05 21:45:07")}}));
        // A bound QDateTime of 14:00 finds the 13:45:07 row, so bound date-times compare correctly
        // with the stored text.
        Rows rows = f.ctx().session.db.select(QStringLiteral("select lsn_id from ritstaten where lsn_aanvang < :t"),
                                      {{":t", QDateTime(QDate(2012, 1, 5), QTime(14, 0))}});
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].value(0).toInt(), 1);
    }

    void aFailingStatementThrowsTheDriversMessage() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        try {
            f.ctx().session.db.select(QStringLiteral("select * from bestaatniet"));
            // Reached only when select does not throw.
            QFAIL("no error");
        } catch (const KorvelError& e) {
            // The driver's own message is passed on within KorvelError's message.
            QVERIFY2(e.message().contains(QStringLiteral("no such table: bestaatniet")), qPrintable(e.message()));
        }
    }
};

// Gives a main that runs every private slot without a GUI; the moc include builds the meta-object
// of the Q_OBJECT class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestQueries)
#include "test_queries.moc"
