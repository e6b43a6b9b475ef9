#include "tests/status/pznfleet.h"
#include "inbound/pznstatus.h"
#include <QTest>
#include <QXmlStreamReader>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
QByteArray golden() {
    return PznFleet::readAll(QStringLiteral(KORVEL_SOURCE_DIR "/tests/status/golden/Taxis_12_4711_323.xml"));
}

struct PznFixture : PznFleet {
    void write(const QString& order = QStringLiteral("4711"), const QString& kind = QStringLiteral("12"),
               const QString& comment = QStringLiteral("12-AB-34"), const QString& x = {}, const QString& y = {}) {
        core->pznStatus().StatusXML(order, kind, comment, x, y);
    }
};

// The comment element of a status file, read back by an XML reader.
QString commentOf(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("comment"))
            return xml.readElementText();
    return xml.hasError() ? QStringLiteral("error: ") + xml.errorString() : QStringLiteral("no comment");
}
}  // namespace

class TestPznStatus : public QObject {
    Q_OBJECT

private slots:
    // Byte for byte, with no position received: empty coordinate elements,
    // the same file in the backup folder, no other file left behind.
    void goldenFile() {
        PznFixture f;
        f.write();
        QCOMPARE(f.files(f.outgoing()), QStringList{QStringLiteral("Taxis_12_4711_323.xml")});
        QCOMPARE(f.files(f.backups()), QStringList{QStringLiteral("Taxis_12_4711_323.xml")});
        QVERIFY(!golden().isEmpty());
        QCOMPARE(f.sent(QStringLiteral("Taxis_12_4711_323.xml")), golden());
        QCOMPARE(f.readAll(f.backups() + QStringLiteral("/Taxis_12_4711_323.xml")), golden());
        QVERIFY(golden().contains("\r\n<x_coord></x_coord>\r\n<y_coord></y_coord>\r\n"));
        QVERIFY(f.logTexts().isEmpty());
    }

    void fileName_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("name");
        QTest::newRow("10:15:07 on 3 March") << QDateTime(QDate(2012, 3, 3), QTime(10, 15, 7)) << "Taxis_12_4711_737.xml";
        QTest::newRow("seconds 0, December") << QDateTime(QDate(2012, 12, 3), QTime(10, 15, 0)) << "Taxis_12_4711_0120.xml";
        QTest::newRow("seconds 59, January") << QDateTime(QDate(2012, 1, 3), QTime(23, 59, 59)) << "Taxis_12_4711_59159.xml";
    }
    void fileName() {
        QFETCH(QDateTime, at);
        QFETCH(QString, name);
        QCOMPARE(PznStatus::fileName(QStringLiteral("12"), QStringLiteral("4711"), at), name);
    }

    // Line 8 comes from one reading of the clock, always with ":".
    void dateTimeLine() {
        const QByteArray bytes = PznStatus::content(QStringLiteral("1"), QStringLiteral("14"), {}, {}, {},
                                                    QDateTime(QDate(2012, 12, 31), QTime(23, 59, 59)));
        QVERIFY(bytes.contains("\r\n<taskevent_DateTime>2012-12-31T23:59:59</taskevent_DateTime>\r\n"));
    }

    // x carries the latitude, y the longitude, both with their signs as kept.
    void coordinates() {
        PznFixture f;
        f.write(QStringLiteral("9"), QStringLiteral("13"), QStringLiteral("AB"), QStringLiteral("+52.12345"),
                QStringLiteral("-04.12345"));
        const QByteArray bytes = f.sent(QStringLiteral("Taxis_13_9_323.xml"));
        QVERIFY(bytes.contains("\r\n<x_coord>+52.12345</x_coord>\r\n<y_coord>-04.12345</y_coord>\r\n"));
    }

    // A second file for the same order and kind never replaces the first:
    // in the same second, and at the same seconds value a minute later.
    void sameNameKeepsBoth() {
        PznFixture f;
        f.write(QStringLiteral("4711"), QStringLiteral("12"), QStringLiteral("first"));
        f.write(QStringLiteral("4711"), QStringLiteral("12"), QStringLiteral("second"));
        f.clock.advanceSeconds(60);
        f.write(QStringLiteral("4711"), QStringLiteral("12"), QStringLiteral("third"));
        const QStringList names{QStringLiteral("Taxis_12_4711_323.xml"), QStringLiteral("Taxis_12_4711_3231.xml"),
                                QStringLiteral("Taxis_12_4711_3232.xml")};
        QCOMPARE(f.files(f.outgoing()), names);
        QCOMPARE(f.files(f.backups()), names);
        const QStringList comments{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(commentOf(f.sent(names[i])), comments[i]);
            QCOMPARE(f.readAll(f.backups() + u'/' + names[i]), f.sent(names[i]));
        }
        // Once the peer has collected the files, the backups still hold
        // their names.
        for (const QString& name : names) QFile::remove(f.outgoing() + u'/' + name);
        f.write(QStringLiteral("4711"), QStringLiteral("12"), QStringLiteral("fourth"));
        QCOMPARE(f.files(f.outgoing()), QStringList{QStringLiteral("Taxis_12_4711_3233.xml")});
    }

    // Markup characters are escaped; the file is ISO-8859-1 and what it
    // cannot hold becomes a character reference.
    void escaping_data() {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QByteArray>("element");
        QTest::newRow("ampersand") << "AB&CD" << QByteArray("<comment>AB&amp;CD</comment>");
        QTest::newRow("markup") << "<b>x</b>" << QByteArray("<comment>&lt;b&gt;x&lt;/b&gt;</comment>");
        QTest::newRow("latin-1") << QString::fromUtf8("Café") << QByteArray("<comment>Caf\xe9</comment>");
        QTest::newRow("euro") << QString::fromUtf8("€5") << QByteArray("<comment>&#8364;5</comment>");
        QTest::newRow("beyond the BMP") << QString::fromUtf8("a\U0001F695") << QByteArray("<comment>a&#128661;</comment>");
        QTest::newRow("control character") << QStringLiteral("a\x01z") << QByteArray("<comment>a?z</comment>");
    }
    void escaping() {
        QFETCH(QString, comment);
        QFETCH(QByteArray, element);
        PznFixture f;
        f.write(QStringLiteral("4711"), QStringLiteral("12"), comment);
        const QByteArray bytes = f.sent(QStringLiteral("Taxis_12_4711_323.xml"));
        QVERIFY2(bytes.contains("\r\n" + element + "\r\n"), bytes.constData());
        if (!comment.contains(u'\x01')) QCOMPARE(commentOf(bytes), comment);
    }

    void switchedOff() {
        PznFixture f;
        f.set(QStringLiteral("PZNActief.Checked"), QStringLiteral("FALSE"));
        f.write();
        QCOMPARE(f.files(f.outgoing()), QStringList());
        QCOMPARE(f.files(f.backups()), QStringList());
    }

    void withoutBackup() {
        PznFixture f;
        f.set(QStringLiteral("PZNBackup.Checked"), QStringLiteral("FALSE"));
        f.write();
        QCOMPARE(f.files(f.outgoing()), QStringList{QStringLiteral("Taxis_12_4711_323.xml")});
        QCOMPARE(f.files(f.backups()), QStringList());
    }

    // A missing backup folder: the file is sent and the caller hears of it.
    void missingBackupFolder() {
        PznFixture f;
        QVERIFY(QDir(f.backups()).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.write());
        QCOMPARE(f.files(f.outgoing()), QStringList{QStringLiteral("Taxis_12_4711_323.xml")});
        QCOMPARE(f.sent(QStringLiteral("Taxis_12_4711_323.xml")), golden());
        QVERIFY(!QDir(f.backups()).exists());
    }

    // No usable outgoing folder: a clear failure, no file anywhere.
    void noOutgoingFolder_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "PZN bestand niet geschreven: geen map ingesteld voor uitgaande bestanden";
        QTest::newRow("blank") << "  " << "PZN bestand niet geschreven: geen map ingesteld voor uitgaande bestanden";
        QTest::newRow("missing") << "missing" << "PZN bestand niet geschreven: map %1 bestaat niet";
        QTest::newRow("a file") << "file" << "PZN bestand niet geschreven: map %1 bestaat niet";
    }
    void noOutgoingFolder() {
        QFETCH(QString, setting);
        QFETCH(QString, message);
        PznFixture f;
        QFile(f.folder() + QStringLiteral("file")).open(QIODevice::WriteOnly);
        const QString folder = setting.trimmed().isEmpty() ? setting : f.folder() + setting;
        f.set(QStringLiteral("xPZNUitgaand.Text"), folder);
        try {
            f.write();
            QFAIL("no failure");
        } catch (const KorvelError& e) {
            QCOMPARE(e.message(), message.arg(folder));
        }
        QCOMPARE(f.files(f.backups()), QStringList());
        QCOMPARE(f.files(f.outgoing()), QStringList());
    }

    // An order id or kind that could lead out of the folder is refused.
    void unsafeNamePart() {
        PznFixture f;
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.write(QStringLiteral("../4711")));
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.write(QStringLiteral("4711"), QStringLiteral("1/2")));
        QVERIFY_THROWS_EXCEPTION(KorvelError, f.write(QString()));
        QCOMPARE(QDir(f.folder()).entryList({QStringLiteral("Taxis*")}, QDir::AllEntries), QStringList());
        QCOMPARE(f.files(f.outgoing()), QStringList());
    }

    // The folder given with a trailing separator.
    void folderWithSeparator() {
        PznFixture f;
        f.set(QStringLiteral("xPZNUitgaand.Text"), f.outgoing() + u'/');
        f.write();
        QCOMPARE(f.files(f.outgoing()), QStringList{QStringLiteral("Taxis_12_4711_323.xml")});
    }

    // A folder the system has: on Windows the root of C:, elsewhere the
    // folder "PZN" that the program makes in its own folder (not /tmp,
    // which a service may have for itself alone and empties when it stops).
    // The pick-up of the other party usually runs as another user: the
    // files get the permissions the process's umask gives, as any file the
    // program makes, the backups too.
    void fileModeFollowsTheUmask_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("027") << 027 << 0640;
    }
    void fileModeFollowsTheUmask() {
#ifndef Q_OS_UNIX
        QSKIP("file modes of Unix");
#else
        QFETCH(int, mask);
        QFETCH(int, mode);
        PznFixture f;
        const mode_t before = ::umask(mode_t(mask));
        f.write();
        ::umask(before);
        for (const QString& folder : {f.outgoing(), f.backups()}) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/Taxis_12_4711_323.xml")).constData(), &info), 0);
            QCOMPARE(int(info.st_mode & 0777), mode);
        }
#endif
    }

    // A relative folder lies in the program folder, wherever the program runs from.
    void relativeFolderLiesInTheProgramFolder() {
        PznFixture f;
        QVERIFY(QDir(f.folder()).mkpath(QStringLiteral("PZN")));
        f.set(QStringLiteral("xPZNUitgaand.Text"), QStringLiteral("PZN"));
        f.write();
        QCOMPARE(f.files(f.folder() + QStringLiteral("PZN")), QStringList{QStringLiteral("Taxis_12_4711_323.xml")});
    }

    void defaultFolderExists() {
        const QString folder = Settings::find(QStringLiteral("xPZNUitgaand.Text"))->defaultValue;
#ifdef Q_OS_WIN
        QVERIFY(QFileInfo(folder).isDir());
#else
        QCOMPARE(folder, QStringLiteral("PZN"));
        CoreFixture f;
        f.core->FormCreate();
        QVERIFY(QFileInfo(f.folder() + folder).isDir());
#endif
    }
};

QTEST_GUILESS_MAIN(TestPznStatus)
#include "test_pznstatus.moc"
