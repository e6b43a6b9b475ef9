/*
 * Checks the rules the status handlers share, using Qt Test data-driven slots: each _data slot
 * lists rows of input and expected result, and its twin fetches one row and compares.
 * readNumberText is checked for which texts read and which throw KorvelError, and storedAmount for
 * how a reading divided by 100 is rounded to two decimals and where it overflows. riderules is
 * checked for the retour flag and the PZN status file with its arguments, and VehicleLookup for
 * what stays loaded between finds. Each slot that needs a database builds its own Fleet.
 */
#include "host/base/decimal.h"
#include "tests/inbound/fleet.h"
#include "status/numbertext.h"
#include "status/riderules.h"
#include "status/vehiclelookup.h"
#include <QSqlField>
#include <QTest>

// The rules every status handler shares: number texts, exact decimals as
// stored, the rules on saving a ride and the shared vehicle lookup.
class TestRideRules : public QObject {
    Q_OBJECT

private slots:
    void numberText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("databaseSeparator");
        QTest::addColumn<QChar>("machineSeparator");
        QTest::addColumn<QString>("value");  // empty: the text does not read
        const QChar point = u'.', comma = u',';
        // With "." as both separators, "+12,5" still reads as 12.5: the plus is dropped and the
        // comma is taken as the decimal sign.
        QTest::newRow("+12,5") << "+12,5" << "." << point << "12.5";
        QTest::newRow("12.5") << "12.5" << "." << point << "12.5";
        QTest::newRow("0.0") << "0.0" << "." << point << "0";
        QTest::newRow("+1234,0") << "+1234,0" << "." << point << "1234";
        QTest::newRow("sign and trailing zeros") << "-3.250" << "." << point << "-3.25";
        QTest::newRow("exponent") << "1.5e-2" << "." << point << "0.015";
        // Every '+' is removed, not only a leading one, so "+1+2" reads as 12 instead of failing.
        QTest::newRow("every + removed") << "+1+2" << "." << point << "12";
        // A second point or a comma next to a point fails the whole text; no prefix such as 12.34
        // is kept.
        QTest::newRow("12.34.5") << "12.34.5" << "." << point << "";
        QTest::newRow("digit grouping") << "1,000.5" << "." << point << "";
        QTest::newRow("empty") << "" << "." << point << "";
        QTest::newRow("blank inside") << "1 000" << "." << point << "";
        QTest::newRow("no digits") << "." << "." << point << "";
        // When the setting and the machine both use a comma, both "12.5" and "+12,5" read; when
        // the setting is "," but the machine uses ".", even "12.5" fails.
        QTest::newRow("comma machine, comma setting") << "12.5" << "," << comma << "12.5";
        QTest::newRow("comma machine, comma text") << "+12,5" << "," << comma << "12.5";
        QTest::newRow("setting differs from the machine") << "12.5" << "," << point << "";
    }
    void numberText() {
        QFETCH(QString, text);
        QFETCH(QString, databaseSeparator);
        QFETCH(QChar, machineSeparator);
        QFETCH(QString, value);
        // An empty expected value means the call must throw; the return keeps the comparison below
        // from running on that row.
        if (value.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(KorvelError, readNumberText(text, databaseSeparator, machineSeparator));
            return;
        }
        // toString gives the normalized form, so "-3.250" compares as "-3.25" and "1.5e-2" as
        // "0.015".
        QCOMPARE(readNumberText(text, databaseSeparator, machineSeparator).toString(), value);
    }

    // Odometer readings are stored ÷ 100: first 4 decimals (nearest), then
    // the column's 2, halves away from zero.
    void storedOdometer_data() {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("stored");
        QTest::newRow("0") << "0" << "0.00";
        QTest::newRow("1234") << "1234" << "12.34";
        QTest::newRow("half goes up") << "1234.5" << "12.35";
        QTest::newRow("negative half goes away from zero") << "-1234.5" << "-12.35";
        // Two-step rounding: 1234.4949 ÷ 100 = 12.344949 becomes 12.3449 and then 12.34, while
        // 1234.4951 gives 12.344951, then 12.3450, then 12.35, where rounding straight to 2
        // decimals would give 12.34.
        QTest::newRow("below half") << "1234.4949" << "12.34";
        QTest::newRow("via 4 decimals") << "1234.4951" << "12.35";
        QTest::newRow("largest amount with 4 decimals") << "92233720368547758" << "922337203685477.58";
        // 1e-300 ÷ 100 is far below half a cent and stores as 0.00 instead of failing.
        QTest::newRow("tiny") << "1e-300" << "0.00";
    }
    void storedOdometer() {
        QFETCH(QString, reading);
        QFETCH(QString, stored);
        // timesPowerOfTen(-2) is the division by 100; storedAmount rounds only after it.
        QCOMPARE(storedAmount(Decimal::parse(reading).timesPowerOfTen(-2), 2).toString(), stored);
    }

    // Parse itself refuses twenty nines and 1e30, but 1e17 parses and fails only in storedAmount:
    // ÷ 100 it is 1e15, above the 922337203685477.58 that storedOdometer stores.
    void tooLargeFails() {
        QVERIFY_THROWS_EXCEPTION(KorvelError, Decimal::parse(QStringLiteral("99999999999999999999")));
        QVERIFY_THROWS_EXCEPTION(KorvelError, Decimal::parse(QStringLiteral("1e30")));
        const Decimal beyond = Decimal::parse(QStringLiteral("1e17")).timesPowerOfTen(-2);
        QVERIFY_THROWS_EXCEPTION(KorvelError, storedAmount(beyond, 2));
    }

    void retourRbs() {
        // Only "000" keeps the passed value, 0 or 1; "004", the empty text and the two-character
        // "00" all give 1.
        QCOMPARE(riderules::retourRbsOnSave(QStringLiteral("000"), 0), 0);
        QCOMPARE(riderules::retourRbsOnSave(QStringLiteral("000"), 1), 1);
        QCOMPARE(riderules::retourRbsOnSave(QStringLiteral("004"), 0), 1);
        QCOMPARE(riderules::retourRbsOnSave(QString(), 0), 1);
        QCOMPARE(riderules::retourRbsOnSave(QStringLiteral("00"), 0), 1);
    }

    void pznStatusFile() {
        // "04" is refused though it has the same number as "004", so the whole three-character
        // text is compared.
        QVERIFY(riderules::hasPznStatusFile(QStringLiteral("004")));
        QVERIFY(!riderules::hasPznStatusFile(QStringLiteral("000")));
        QVERIFY(!riderules::hasPznStatusFile(QStringLiteral("04")));

        Fleet f;
        VehicleLookup lookup(f.ctx().session, f.ctx().log);
        f.ctx().state.LaatsteBreedtegraad = QStringLiteral("+52.1");
        f.ctx().state.LaatstePositieImei = QStringLiteral("FFFFFFFFFF012");
        QSqlRecord ride;
        ride.append(QSqlField(QStringLiteral("pla_extern"), QMetaType(QMetaType::Int)));
        ride.setValue(0, 4711);
        // With nothing loaded in the lookup and status "12", the plate and latitude are empty
        // although the state holds a position; the first two arguments are pla_extern and the
        // status as passed.
        QCOMPARE(riderules::pznStatusArguments(ride, QStringLiteral("12"), lookup, f.ctx().state),
                 (QStringList{"4711", "12", "", "", ""}));
        // Once the vehicle of the state's last-position IMEI is loaded, status "14" gets its plate
        // and the last latitude.
        QVERIFY(lookup.find(QStringLiteral("FFFFFFFFFF012")));
        QCOMPARE(riderules::pznStatusArguments(ride, QStringLiteral("14"), lookup, f.ctx().state),
                 (QStringList{"4711", "14", "12-AB-34", "+52.1", ""}));
        // A position of another vehicle is never carried.
        QVERIFY(lookup.find(QStringLiteral("FFFFFFFFFF013")));
        // Index 3 is the latitude, empty here because the loaded vehicle is not the one in
        // LaatstePositieImei.
        QCOMPARE(riderules::pznStatusArguments(ride, QStringLiteral("14"), lookup, f.ctx().state)[3], QString());
    }

    // The row stays loaded until the following lookup; a lookup without a
    // match logs and leaves nothing loaded; of several matches the first.
    void vehicleLookup() {
        Fleet f;
        f.ctx().session.db.setKeptForMs(0);  // how long a look-up is kept has a test of its own
        VehicleLookup lookup(f.ctx().session, f.ctx().log);
        QVERIFY(lookup.find(QStringLiteral("FFFFFFFFFF055")));
        QCOMPARE(lookup.wagId(), 123);
        QCOMPARE(lookup.wagTaxis(), 55);
        QCOMPARE(lookup.wagBdrId(), 2);
        QCOMPARE(lookup.bdrId(), 2);
        QCOMPARE(lookup.wagKenteken(), QStringLiteral("55-EF-78"));
        // The getters keep what find loaded; deleting the row does not change them.
        f.exec(QStringLiteral("delete from wagens where wag_id=123"));
        QCOMPARE(lookup.wagId(), 123);  // still loaded

        // The failed find drops the earlier load of 123 and logs the only line, since the
        // successful find logged nothing.
        QVERIFY(!lookup.find(QStringLiteral("FFFFFFFFFF055")));
        QVERIFY(!lookup.isLoaded());
        QCOMPARE(f.logTexts(), QStringList{"M-> Wagen niet gevonden voor IMEI FFFFFFFFFF055"});

        // Two vehicles share the IMEI 'TWICE', and of the two the lookup yields wag_id 40.
        f.exec(QStringLiteral("insert into wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) values "
                              "(40, 1, 40, 'TWICE'), (41, 1, 41, 'TWICE')"));
        QVERIFY(lookup.find(QStringLiteral("TWICE")));
        QCOMPARE(lookup.wagId(), 40);
        QVERIFY(!lookup.find(QStringLiteral("TWICE' or '1'='1")));  // bound, not spliced
    }
};

// QTEST_GUILESS_MAIN builds a main that runs every private slot without a GUI application; the
// .moc include supplies the meta-object code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestRideRules)
#include "test_riderules.moc"
