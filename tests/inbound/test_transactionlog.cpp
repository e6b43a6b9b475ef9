#include "tests/inbound/fleet.h"
#include "inbound/transactionlog.h"
#include <QTest>

// TRANSACTIES rows as the dispatch application reads them back.
class TestTransactionLog : public QObject {
    Q_OBJECT

private slots:
    // The user number is the setting's number in force at each call: a
    // text its rule refuses books under the default 0, never a part of it.
    void userNumber_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("booked");
        QTest::newRow("default") << QString() << 0;
        QTest::newRow("12") << "12" << 12;
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("an expression") << "1+1" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("digits then letters") << "12abc" << 0;
        QTest::newRow("statement text") << "0,0,0,0,0,0,'');--" << 0;
        QTest::newRow("beyond 32 bits") << "99999999999" << 0;
    }
    void userNumber() {
        QFETCH(QString, setting);
        QFETCH(int, booked);
        Fleet f;
        if (!setting.isNull()) f.set(QStringLiteral("Gebruikersnummer.Text"), setting);
        f.core->transactionLog().LogTransactie(12, 345, 6, 0, 7, QString());
        // The empty remark is stored as the empty text: a blob, a number or
        // a null the database itself tells apart from it.
        const auto rows = f.rows(QStringLiteral(
            "select tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code, tra_opmerking, "
            "case when tra_opmerking = '' then 'text' else 'other' end from TRANSACTIES"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0], (QVariantList{booked, 12, 345, 6, 0, 7, QString(""), QStringLiteral("text")}));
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
                 (QList<QVariantList>{{0}, {0}, {44}}));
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
