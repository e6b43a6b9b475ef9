#include "tests/inbound/fleet.h"
#include "inbound/transactionlog.h"
#include <QTest>

// TRANSACTIES rows as the dispatch application reads them back.
class TestTransactionLog : public QObject {
    Q_OBJECT

private slots:
    // The user number is read at each call; only a whole number is booked.
    void userNumber_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QVariant>("booked");  // invalid: no row, the failure reported
        QTest::newRow("default") << QString() << QVariant(0);
        QTest::newRow("12") << "12" << QVariant(12);
        QTest::newRow("blanks around") << " 12 " << QVariant(12);
        QTest::newRow("negative") << "-3" << QVariant(-3);
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("an expression") << "1+1" << QVariant();
        QTest::newRow("letters") << "abc" << QVariant();
        QTest::newRow("digits then letters") << "12abc" << QVariant();
        QTest::newRow("statement text") << "0,0,0,0,0,0,'');--" << QVariant();
        QTest::newRow("beyond 32 bits") << "99999999999" << QVariant();
    }
    void userNumber() {
        QFETCH(QString, setting);
        QFETCH(QVariant, booked);
        Fleet f;
        if (!setting.isNull()) f.set(QStringLiteral("Gebruikersnummer.Text"), setting);
        f.core->transactionLog().LogTransactie(12, 345, 6, 0, 7, QString());
        // The empty remark is stored as the empty text: a blob, a number or
        // a null the database itself tells apart from it.
        const auto rows = f.rows(QStringLiteral(
            "select tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code, tra_opmerking, "
            "case when tra_opmerking = '' then 'text' else 'other' end from TRANSACTIES"));
        if (!booked.isValid()) {
            QCOMPARE(rows.size(), 0);
            QCOMPARE(f.logTexts(), QStringList{QStringLiteral("M-> Transactie niet geschreven: gebruikersnummer '") +
                                               setting + QStringLiteral("' is geen geheel getal")});
            return;
        }
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0], (QVariantList{booked.toInt(), 12, 345, 6, 0, 7, QString(""), QStringLiteral("text")}));
        QVERIFY(f.logTexts().isEmpty());
    }

    void settingReadAtEachCall() {
        Fleet f;
        f.core->transactionLog().LogTransactie(1, 2, 3, 0, 8, {});
        f.set(QStringLiteral("Gebruikersnummer.Text"), QStringLiteral("x"));
        f.core->transactionLog().LogTransactie(1, 2, 3, 0, 8, {});
        f.set(QStringLiteral("Gebruikersnummer.Text"), QStringLiteral("44"));
        f.core->transactionLog().LogTransactie(1, 2, 3, 0, 8, {});
        QCOMPARE(f.rows(QStringLiteral("select tra_gebruiker from TRANSACTIES order by tra_id")),
                 (QList<QVariantList>{{0}, {44}}));
    }

    // The remark arrives exactly as passed, also with quotes; negative
    // numbers stay numbers.
    void remarkAndNumbersAsPassed() {
        Fleet f;
        const QString remark = QStringLiteral("it's 'quoted'); drop table TRANSACTIES;--");
        f.core->transactionLog().LogTransactie(-1, 2147483647, -2147483647 - 1, 5, 8, remark);
        QCOMPARE(f.rows(QStringLiteral("select tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code, "
                                       "tra_opmerking from TRANSACTIES")),
                 (QList<QVariantList>{{-1, 2147483647, qint64(-2147483647) - 1, 5, 8, remark}}));
    }

    // A database failure is reported and never reaches the caller.
    void databaseFailureReported() {
        Fleet f;
        f.exec(QStringLiteral("drop table TRANSACTIES"));
        f.core->transactionLog().LogTransactie(1, 2, 3, 0, 7, {});
        QCOMPARE(f.logTexts().size(), 1);
        QVERIFY2(f.logTexts().first().startsWith(QStringLiteral("M-> ")), qPrintable(f.logTexts().first()));
    }
};

QTEST_GUILESS_MAIN(TestTransactionLog)
#include "test_transactionlog.moc"
