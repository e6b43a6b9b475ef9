/*
 * Checks that a row written through a CoreFixture's session database, after it is switched to the
 * SQLite dispatch database, can be read back with a named parameter.
 */
#include "tests/support/testsupport.h"
#include <QTest>

// The embedded dispatch database opens through the program's own connection.
class TestDispatchSchema : public QObject {
    Q_OBJECT
private slots:
    void programReadsAndWritesTheSchema() {
        CoreFixture f;
        useSqliteDispatchDatabase(f);
        // Only wag_imei is given, and the expected wag_id of 1 shows the schema fills in the id on
        // the first insert.
        f.ctx().session.db.insert(QStringLiteral("wagens"),
                                  {{QStringLiteral("wag_imei"), QStringLiteral("FFFFFFFFFF012")}});
        Rows rows = f.ctx().session.db.select(QStringLiteral("select * from wagens where wag_imei = :imei"),
                                      {{QStringLiteral(":imei"), QStringLiteral("FFFFFFFFFF012")}});
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].value(QStringLiteral("wag_id")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDispatchSchema)
#include "test_dispatchschema.moc"
