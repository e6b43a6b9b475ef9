// The metrics file on its own: its text by the format's rules, whatever kinds
// the driver sends, and how the file is written.
#include <QtTest>

#include "host/runtime/clock.h"
#include "host/base/errors.h"
#include "host/counters/metrics.h"
#include "tests/support/promtext.h"
#include "host/counters/statistics.h"

class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    void anyKindTheDriverSendsIsAValidLabel();
    void theReaderCatchesWhatBreaksTheFormat_data();
    void theReaderCatchesWhatBreaksTheFormat();
    void theFileIsReplacedWholeAndReadableByAll();
    void aFailureIsLoggedOnceUntilItChanges();
};

void TestMetrics::anyKindTheDriverSendsIsAValidLabel() {
    FixedClock clock;
    Statistics s(clock);
    const Statistics::MessageKey odd{QStringLiteral("_M\"R\\"), QStringLiteral("0\n1")};
    s.received(odd);
    s.received(Statistics::OtherKinds);
    const QByteArray text = metrics::text(s, {});

    const PromText p = PromText::parse(text);
    QVERIFY2(p.errors.isEmpty(), qPrintable(p.errors.join(u'\n')));
    QCOMPARE(p.value(QStringLiteral("korvelvela_messages_received_total{kind=\"_M\"R\\\",code=\"0\n1\"}")), 1.0);
    QCOMPARE(p.value(QStringLiteral("korvelvela_messages_received_total{kind=\"overig\",code=\"\"}")), 1.0);
    QVERIFY(text.contains("kind=\"_M\\\"R\\\\\",code=\"0\\n1\""));  // as written: every escape in place
    bool found = false;
    const QStringList complaints = promtoolComplaints(text, found);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(u'\n')));
}

// The reader in the tests must refuse what the collector would refuse, or its
// approval of the program's file proves nothing.
void TestMetrics::theReaderCatchesWhatBreaksTheFormat_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    const QByteArray head = "# HELP a_total A.\n# TYPE a_total counter\n";
    QTest::newRow("valid") << head + "a_total{k=\"v\\\\\"} 1\na_total{k=\"w\"} 2.5e-05\n" << true;
    QTest::newRow("no line feed at the end") << head + "a_total 1" << false;
    QTest::newRow("family split") << head + "a_total{k=\"1\"} 1\n# TYPE b gauge\nb 1\na_total{k=\"2\"} 1\n" << false;
    QTest::newRow("series twice") << head + "a_total 1\na_total 2\n" << false;
    QTest::newRow("unknown escape") << head + "a_total{k=\"\\t\"} 1\n" << false;
    QTest::newRow("label not quoted") << head + "a_total{k=v} 1\n" << false;
    QTest::newRow("name") << QByteArray("# TYPE 1a gauge\n1a 1\n") << false;
    QTest::newRow("value") << head + "a_total 1,5\n" << false;
    QTest::newRow("type after samples") << QByteArray("b 1\n# TYPE b gauge\n") << false;
    QTest::newRow("unknown type") << QByteArray("# TYPE b meter\nb 1\n") << false;
}

void TestMetrics::theReaderCatchesWhatBreaksTheFormat() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const PromText p = PromText::parse(text);
    QVERIFY2(p.errors.isEmpty() == valid, qPrintable(p.errors.join(u'\n')));
}

void TestMetrics::theFileIsReplacedWholeAndReadableByAll() {
    QTemporaryDir dir;
    metrics::File file;
    file.write(dir.path(), "first 1\n");
    const QString path = dir.filePath(metrics::FileName);
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));  // a collector in the middle of reading

    file.write(dir.path(), "second 2\n");
    // The reader still has the old file whole; the name holds the new one whole.
    QCOMPARE(reader.readAll(), QByteArray("first 1\n"));
    QFile now(path);
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(now.readAll(), QByteArray("second 2\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{metrics::FileName});
    using P = QFileDevice;
    const P::Permissions ugo = P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::WriteGroup |
                               P::ExeGroup | P::ReadOther | P::WriteOther | P::ExeOther;
    QCOMPARE(int(QFileInfo(path).permissions() & ugo), int(P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther));
}

void TestMetrics::aFailureIsLoggedOnceUntilItChanges() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("geen"));
    metrics::File file;
    const auto throws = [&](const QString& folder) {
        try {
            file.write(folder, "a 1\n");
        } catch (const KorvelError&) {
            return true;
        }
        return false;
    };
    QVERIFY(throws(missing));
    QVERIFY(!throws(missing));  // the same failure: already in the log
    QVERIFY(!throws(dir.path()));
    QVERIFY(throws(missing));  // after a success it is news again
}

QTEST_GUILESS_MAIN(TestMetrics)
#include "test_metrics.moc"
