/*
 * Drives SettingsFile through restore, store and write against real files in a temporary folder,
 * with a Log on a FixedClock catching what restore reports. Each test builds a FileFixture, writes
 * raw bytes as the file on disk, restores them into the fixture's Settings, then checks values,
 * log lines and the bytes written back. Writing follows store, which copies the settings into the
 * file object, so tests call restore, store and write in that order. The cases cover value
 * parsing, keeping unknown content and element order, escaping, file modes, read-only files and
 * unreadable files moved aside.
 */
#include "host/runtime/clock.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/settings/settingsfile.h"
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
// Fixed moment passed to every restore; the aside name in asidePath carries the journal stamp of
// this same moment, the one journalStamp's own test checks.
const QDateTime kNow(QDate(2012, 1, 5), QTime(13, 45, 7));
// Declaration every written file starts with; output is compared byte for byte, so its CRLF ending
// matters.
const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// Returns an empty array when the file can't be opened, so a missing file and an empty one read
// the same; tests that must tell them apart also check QFile::exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper on failure: the failure is recorded, but the calling test keeps
// running and then fails on what it reads back.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A settings file whose "Hoofdscherm" holds body, in ISO-8859-1.
QByteArray settingsXml(const QString& body) {
    // The body goes between the Hoofdscherm tags unescaped, and toLatin1 turns characters above
    // U+00FF into '?', so rows spell such characters as references like &#8364;.
    return kHeader + QStringLiteral("<Configuration>\r\n  <Hoofdscherm>\r\n%1\r\n  </Hoofdscherm>\r\n</Configuration>\r\n")
                         .arg(body)
                         .toLatin1();
}

// The golden file holds the Windows defaults; the outgoing PZN folder's
// default is a folder of the system that runs the program.
QByteArray golden() {
    // find's result is dereferenced unchecked, so this definition must exist; its default is
    // turned into Latin-1 bytes like the rest of the file.
    const QByteArray pzn = Settings::find(QStringLiteral("xPZNUitgaand.Text"))->defaultValue.toLatin1();
    return readAll(QStringLiteral(KORVEL_SOURCE_DIR "/tests/host/golden/KorvelVela.xml"))
        .replace("<xPZNUitgaand_Text>C:\\</xPZNUitgaand_Text>", "<xPZNUitgaand_Text>" + pzn + "</xPZNUitgaand_Text>");
}

// A settings file in a temporary program folder, with the log it reports to.
struct FileFixture {
    // Removed with its contents when the fixture goes out of scope, so no test leaves files
    // behind.
    QTemporaryDir dir;
    FixedClock clock;
    // Members are built in declaration order, so clock exists before log is given it.
    Log log{clock};
    Settings settings;
    QString path() const { return dir.path() + QStringLiteral("/KorvelVela.xml"); }
    // The file name, then .defect- and the journal stamp of kNow: the name restore moves an
    // unreadable file to.
    QString asidePath() const { return path() + QStringLiteral(".defect-05011213450717"); }
    // Always restores at kNow with the fixture's settings and log, so an aside name matches
    // asidePath.
    void restore(SettingsFile& file) { file.restore(settings, log, kNow); }
};

// True only if every defined setting's value equals its default; it compares value rather than
// text.
bool allDefaults(const Settings& s) {
    for (const SettingDef& d : Settings::definitions())
        if (s.value(d.name) != d.defaultValue) return false;
    return true;
}
}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // A missing file in a missing folder restores nothing and logs nothing; storing and writing
    // the defaults then creates the folder and must give the golden bytes exactly.
    void freshFileMatchesGolden() {
        FileFixture f;
        const QString path = f.dir.path() + QStringLiteral("/nieuw/KorvelVela.xml");  // folder made by write
        SettingsFile file(path);
        file.restore(f.settings, f.log, kNow);
        // restore alone does not count as a store; only store sets this flag.
        QVERIFY(!file.storedSinceRestore());
        file.store(f.settings);
        QVERIFY(file.storedSinceRestore());
        file.write();
        const QByteArray written = readAll(path);
        // Without this check, a failed golden read and an empty written file would compare equal.
        QVERIFY(!golden().isEmpty());
        QCOMPARE(written, golden());
        // Hidden files are listed too, so a temporary file left by the write would show up here.
        QCOMPARE(QDir(f.dir.path() + QStringLiteral("/nieuw")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("KorvelVela.xml")});  // no temporary file left
        QVERIFY(f.log.lines().isEmpty());
    }

    // Each row writes one body, restores it and checks one setting; a check reads 'y', 'Yes' or a
    // non-zero number as on and keeps its default for an unknown word.
    void restoreValue_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        const QString ram = QStringLiteral("RamActive.Checked"), pzn = QStringLiteral("PZNActief.Checked");
        QTest::newRow("y switches on") << "<RamActive_Checked>y</RamActive_Checked>" << ram << "TRUE";
        QTest::newRow("Yes switches on") << "<RamActive_Checked>Yes</RamActive_Checked>" << ram << "TRUE";
        QTest::newRow("non-zero switches on") << "<RamActive_Checked>2</RamActive_Checked>" << ram << "TRUE";
        QTest::newRow("0 switches off") << "<PZNActief_Checked>0</PZNActief_Checked>" << pzn << "FALSE";
        QTest::newRow("n switches off") << "<PZNActief_Checked>n</PZNActief_Checked>" << pzn << "FALSE";
        QTest::newRow("unknown word keeps off") << "<RamActive_Checked>misschien</RamActive_Checked>" << ram << "FALSE";
        QTest::newRow("unknown word keeps on") << "<PZNActief_Checked>misschien</PZNActief_Checked>" << pzn << "TRUE";
        // An empty check element keeps the default, while an empty text element, as in the next
        // row, sets an empty value.
        QTest::newRow("empty check keeps default") << "<PZNActief_Checked/>" << pzn << "TRUE";
        QTest::newRow("empty port") << "<RamPoort_Text/>" << "RamPoort.Text" << "";
        QTest::newRow("text kept as is") << "<RamPoort_Text> 20x </RamPoort_Text>" << "RamPoort.Text" << " 20x ";
        // The XML reader decodes &#8364; and the entities, and é is a single Latin-1 byte, so all
        // come back as characters.
        QTest::newRow("entities and Latin-1")
            << QString::fromUtf8("<xPaswoordSQL_Text>a&lt;b&amp;c&#8364;é</xPaswoordSQL_Text>") << "xPaswoordSQL.Text"
            << QString::fromUtf8("a<b&c€é");
        // The list position picks the text: position 7 gives the list text "007".
        QTest::newRow("position sets the list text") << "<stopcode_ItemIndex>7</stopcode_ItemIndex>" << "stopcode.Text"
                                                     << "007";
        // Position -1 selects nothing from the list, so the typed text stays.
        QTest::newRow("typed code not in the list stays")
            << "<stopcode_Text>0A</stopcode_Text><stopcode_ItemIndex>-1</stopcode_ItemIndex>" << "stopcode.Text"
            << "0A";
        // Elements apply in file order, so the later position 8 overwrites the text 007 with 008.
        QTest::newRow("position after text wins")
            << "<looscode_Text>007</looscode_Text><looscode_ItemIndex>8</looscode_ItemIndex>" << "looscode.Text"
            << "008";
        // A position that is not a number, or that lies beyond the list (next row), leaves the
        // default position 4.
        QTest::newRow("position not a number") << "<stopcode_ItemIndex>x</stopcode_ItemIndex>" << "stopcode.ItemIndex"
                                               << "4";
        QTest::newRow("position beyond the list") << "<stopcode_ItemIndex>12</stopcode_ItemIndex>"
                                                  << "stopcode.ItemIndex" << "4";
        QTest::newRow("command time-out") << "<ADO_CommandTimeout>45</ADO_CommandTimeout>" << "ADO.CommandTimeout"
                                          << "45";
        // Kept as written and logged; the default holds for its use (test_settingranges).
        QTest::newRow("command time-out not a number") << "<ADO_CommandTimeout>lang</ADO_CommandTimeout>"
                                                       << "ADO.CommandTimeout" << "lang";
        // Child elements with a true word add their names, and the value lists them in a fixed
        // order whatever the file order: the next row has abort before commit and still gives
        // commit first.
        QTest::newRow("one attribute")
            << "<ADO_Attributes><xaCommitRetaining>TRUE</xaCommitRetaining>"
               "<xaAbortRetaining>FALSE</xaAbortRetaining></ADO_Attributes>"
            << "ADO.Attributes" << "xaCommitRetaining";
        QTest::newRow("both attributes")
            << "<ADO_Attributes><xaAbortRetaining>yes</xaAbortRetaining>"
               "<xaCommitRetaining>1</xaCommitRetaining></ADO_Attributes>"
            << "ADO.Attributes" << "xaCommitRetaining,xaAbortRetaining";
        // Settings that are not stored ignore what the file holds and keep their defaults.
        QTest::newRow("company number not stored") << "<Bedrijfsnummer_Text>7</Bedrijfsnummer_Text>"
                                                   << "Bedrijfsnummer.Text" << "1";
        QTest::newRow("test ride not stored") << "<TestRit_Text>5</TestRit_Text>" << "TestRit.Text" << "0";
        QTest::newRow("newer setting") << "<UDPPoort_Text>54311</UDPPoort_Text>" << "UDPPoort.Text" << "54311";
        // A file of an older version stores the old throughput values: they stay.
        QTest::newRow("old messages per tick kept") << "<BerichtenPerTik_Text>1</BerichtenPerTik_Text>"
                                                    << "BerichtenPerTik.Text" << "1";
        QTest::newRow("old rows per tick kept") << "<UitgaandPerTik_Text>1</UitgaandPerTik_Text>"
                                                << "UitgaandPerTik.Text" << "1";
        QTest::newRow("old inbound limit kept") << "<WachtrijGrens_Text>500</WachtrijGrens_Text>"
                                                << "WachtrijGrens.Text" << "500";
        // With none of the throughput elements in the file, the defaults stay.
        QTest::newRow("no throughput values: the defaults") << "<RamPoort_Text>2000</RamPoort_Text>"
                                                            << "BerichtenPerTik.Text" << "1000";
        // FormVersion 0, or a non-number read as 0, restores the rest; a negative version skips
        // every other element.
        QTest::newRow("form version 0 restores")
            << "<FormVersion>0</FormVersion><RamActive_Checked>TRUE</RamActive_Checked>" << ram << "TRUE";
        QTest::newRow("negative form version restores nothing")
            << "<FormVersion>-1</FormVersion><RamActive_Checked>TRUE</RamActive_Checked>" << ram << "FALSE";
        QTest::newRow("form version not a number counts as 0")
            << "<FormVersion>x</FormVersion><RamActive_Checked>TRUE</RamActive_Checked>" << ram << "TRUE";
    }
    void restoreValue() {
        QFETCH(QString, body);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        // Each row gets a fresh fixture, so no value or log line carries over between rows.
        FileFixture f;
        writeBytes(f.path(), settingsXml(body));
        SettingsFile file(f.path());
        f.restore(file);
        QCOMPARE(f.settings.value(setting), expected);
        // Only a number outside its range is said, once.
        QCOMPARE(f.log.lines().size(), f.settings.misfits(setting) ? 1 : 0);
    }

    // A check with an unknown word must not stop the elements after it: the port is still read,
    // and once it is set back to 2000 every setting equals its default, so nothing else changed.
    void otherSettingsKeepDefaultsBesideAFailedOne() {
        FileFixture f;
        writeBytes(f.path(), settingsXml(QStringLiteral("<RamActive_Checked>misschien</RamActive_Checked>"
                                                        "<RamPoort_Text>2001</RamPoort_Text>")));
        SettingsFile file(f.path());
        f.restore(file);
        QCOMPARE(f.settings.text(QStringLiteral("RamPoort.Text")), QStringLiteral("2001"));
        f.settings.set(QStringLiteral("RamPoort.Text"), QStringLiteral("2000"));
        QVERIFY(allDefaults(f.settings));
    }

    // Rewriting keeps what the file holds but restore doesn't know: sibling elements, unknown
    // elements with escaped attributes and text, nested groups, namespaced elements, and their
    // order. Existing settings are updated in place; stored settings missing from the file are
    // appended inside Hoofdscherm after the existing children, starting with FormVersion.
    void existingOrderAndUnknownElementsKept() {
        FileFixture f;
        writeBytes(f.path(), kHeader +
                                 "<Configuration>\r\n"
                                 "  <Voorwoord>blijft</Voorwoord>\r\n"
                                 "  <Hoofdscherm>\r\n"
                                 "    <RamPoort_Text>2001</RamPoort_Text>\r\n"
                                 "    <Onbekend soort=\"a&amp;b\">x &lt; y</Onbekend>\r\n"
                                 "    <xLoginServer_Text>server</xLoginServer_Text>\r\n"
                                 "    <Groep>\r\n      <Lid>1</Lid>\r\n      <Leeg/>\r\n    </Groep>\r\n"
                                 "  </Hoofdscherm>\r\n"
                                 "  <x:Ander xmlns:x=\"urn:korvel\" x:soort=\"1\"/>\r\n"
                                 "</Configuration>\r\n");
        SettingsFile file(f.path());
        f.restore(file);
        f.settings.set(QStringLiteral("xLoginServer.Text"), QStringLiteral("nieuw"));
        file.store(f.settings);
        file.write();
        // Splitting on LF leaves the CR at each line's end and an empty last item after the final
        // CRLF.
        const QList<QByteArray> lines = readAll(f.path()).split('\n');
        QVERIFY(lines.size() > 8);
        const QList<QByteArray> expectedStart = {
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r",
            "<Configuration>\r",
            "  <Voorwoord>blijft</Voorwoord>\r",
            "  <Hoofdscherm>\r",
            "    <RamPoort_Text>2001</RamPoort_Text>\r",
            "    <Onbekend soort=\"a&amp;b\">x &lt; y</Onbekend>\r",
            "    <xLoginServer_Text>nieuw</xLoginServer_Text>\r",
            "    <Groep>\r",
            "      <Lid>1</Lid>\r",
            "      <Leeg/>\r",
            "    </Groep>\r",
            "    <FormVersion>0</FormVersion>\r",
            "    <xLoginDatabase_Text/>\r",
            "    <xLoginSQL_Text/>\r",
        };
        QCOMPARE(lines.mid(0, expectedStart.size()), expectedStart);
        const QList<QByteArray> expectedEnd = {"  </Hoofdscherm>\r", "  <x:Ander xmlns:x=\"urn:korvel\" x:soort=\"1\"/>\r",
                                                "</Configuration>\r", ""};
        QCOMPARE(lines.mid(lines.size() - expectedEnd.size()), expectedEnd);
        // Every stored setting appears exactly once, as an open or empty element, and unstored
        // ones never appear, so an update in place must not also append a duplicate.
        for (const SettingDef& d : Settings::definitions()) {
            // elementName gives the tag for a setting name, such as RamPoort_Text for
            // RamPoort.Text in the bodies above.
            const QByteArray open = '<' + SettingsFile::elementName(d.name).toLatin1();
            qsizetype count = 0;
            // Requires '>' or '/>' right after the name, so a longer name with the same start is
            // not counted.
            for (const QByteArray& l : lines) count += l.trimmed().startsWith(open + '>') || l.trimmed().startsWith(open + "/>");
            QCOMPARE(count, qsizetype(d.stored ? 1 : 0));
        }
    }

    // Latin-1 letters are written as single bytes; the euro sign and the tab become numeric
    // references; <, &, > and the double quote become named entities; the apostrophe stays. A
    // second fixture reading the file gets the exact password back.
    void specialCharactersRoundTrip() {
        FileFixture f;
        const QString password = QString::fromUtf8("p<&>\"'x é€\t\u00ff");
        // Set before restore; with no file on disk yet, the value is still there when store runs.
        f.settings.set(QStringLiteral("xPaswoordSQL.Text"), password);
        SettingsFile file(f.path());
        f.restore(file);
        file.store(f.settings);
        file.write();
        const QByteArray bytes = readAll(f.path());
        QVERIFY(bytes.contains("<xPaswoordSQL_Text>p&lt;&amp;&gt;&quot;'x \xe9&#8364;&#9;\xff</xPaswoordSQL_Text>\r\n"));

        FileFixture again;
        SettingsFile reread(f.path());
        reread.restore(again.settings, again.log, kNow);
        QCOMPARE(again.settings.text(QStringLiteral("xPaswoordSQL.Text")), password);
    }

    // A file that can be read but not written is still restored, and the later write leaves its
    // bytes unchanged.
    void readOnlyFileIsReadButNotWritten() {
        FileFixture f;
        const QByteArray original = settingsXml(QStringLiteral("<RamActive_Checked>TRUE</RamActive_Checked>"));
        writeBytes(f.path(), original);
        QVERIFY(QFile::setPermissions(f.path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        SettingsFile file(f.path());
        f.restore(file);
        QVERIFY(f.settings.checked(QStringLiteral("RamActive.Checked")));
        f.settings.set(QStringLiteral("RamPoort.Text"), QStringLiteral("2001"));
        file.store(f.settings);
        file.write();
        QCOMPARE(readAll(f.path()), original);
        // Gives the owner write access back before the fixture's folder is removed.
        QFile::setPermissions(f.path(), QFile::ReadOwner | QFile::WriteOwner);
    }

    // The file holds the database password and the network key: whatever the
    // file was before and whatever the process's mask allows, each write
    // leaves it readable and writable by its owner only.
    void writtenReadableByItsOwnerOnly_data() {
        QTest::addColumn<int>("before");  // mode of the file before the run; -1: no file yet
        QTest::newRow("new file") << -1;
        QTest::newRow("readable by all") << 0644;
        QTest::newRow("writable by the group") << 0664;
        QTest::newRow("owner only") << 0600;
    }
    void writtenReadableByItsOwnerOnly() {
#ifndef Q_OS_UNIX
        QSKIP("file modes are POSIX");
#else
        QFETCH(int, before);
        FileFixture f;
        // umask(0) clears the mask, so a write that relied on the mask would leave wider bits; the
        // scope guard restores the old mask even when a QCOMPARE returns early.
        const mode_t mask = ::umask(0);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        if (before >= 0) {
            writeBytes(f.path(), settingsXml(QStringLiteral("<RamPoort_Text>2001</RamPoort_Text>")));
            QCOMPARE(::chmod(QFile::encodeName(f.path()).constData(), mode_t(before)), 0);
        }
        for (const char* password : {"geheim", "nog geheimer"}) {  // a second run rewrites the file
            SettingsFile file(f.path());
            f.restore(file);
            f.settings.set(QStringLiteral("xPaswoordSQL.Text"), QString::fromLatin1(password));
            file.store(f.settings);
            file.write();
            QVERIFY(readAll(f.path()).contains(QByteArray("<xPaswoordSQL_Text>") + password + "<"));
            struct stat info = {};
            QCOMPARE(::stat(QFile::encodeName(f.path()).constData(), &info), 0);
            // Only the permission bits are compared: 0600 is read and write for the owner alone.
            QCOMPARE(info.st_mode & 07777, mode_t(0600));
        }
        // After both writes, no temporary or second file lies beside the settings file.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("KorvelVela.xml")});
#endif
    }

    // Each row is a file restore can't use: plain text, empty, cut off, a different root element,
    // or binary bytes.
    void fileThatIsNotXml_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain text") << QByteArray("dit is geen xml\r\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut off") << QByteArray(kHeader + "<Configuration>\r\n  <Hoofdscherm>\r\n"
                                                         "    <RamActive_Checked>TRUE</RamActive_Checked>\r\n");
        QTest::newRow("other root") << QByteArray(kHeader + "<Instellingen><RamActive_Checked>TRUE</RamActive_Checked>"
                                                            "</Instellingen>\r\n");
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe<", 5);
    }
    // The unreadable file is moved to asidePath unchanged and the settings stay at their defaults;
    // the log gets two lines, one saying the file is unreadable and one saying where it was kept.
    void fileThatIsNotXml() {
        QFETCH(QByteArray, bytes);
        FileFixture f;
        writeBytes(f.path(), bytes);
        SettingsFile file(f.path());
        f.restore(file);
        QVERIFY(allDefaults(f.settings));
        QVERIFY(!QFile::exists(f.path()));
        QCOMPARE(readAll(f.asidePath()), bytes);
        QCOMPARE(f.log.lines().size(), qsizetype(2));
        QVERIFY2(f.log.lines()[0].startsWith(QStringLiteral("05-01 13:45:07 M-> Instellingenbestand ")) &&
                     f.log.lines()[0].contains(QStringLiteral("is onleesbaar")),
                 qPrintable(f.log.lines()[0]));
        // The kept path is logged with native separators.
        QVERIFY(f.log.lines()[1].endsWith(QStringLiteral("bewaard als ") + QDir::toNativeSeparators(f.asidePath())));
        // The end of the run writes a fresh file; the defective one stays aside.
        file.store(f.settings);
        file.write();
        QCOMPARE(readAll(f.path()), golden());
        QCOMPARE(readAll(f.asidePath()), bytes);
    }

    // When the move aside fails, the file stays where it was, and the later write leaves its bytes
    // untouched.
    void fileThatCannotBeSetAsideIsNotOverwritten() {
        FileFixture f;
        const QByteArray bytes = "geen xml";
        writeBytes(f.path(), bytes);
        // mkpath makes asidePath a folder with a subfolder in it, so the move to that name fails.
        QDir(f.asidePath()).mkpath(QStringLiteral("bezet"));  // a full folder of that name blocks the move
        SettingsFile file(f.path());
        f.restore(file);
        QVERIFY(allDefaults(f.settings));
        QVERIFY(f.log.lines().last().contains(QStringLiteral("niet overschreven")));
        file.store(f.settings);
        file.write();
        QCOMPARE(readAll(f.path()), bytes);
    }
};

// Runs the test slots without a GUI application object.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
