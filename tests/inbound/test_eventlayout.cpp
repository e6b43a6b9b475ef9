/*
 * Tests of eventlayout, which reads an inbound event text in two ways. parse fills
 * OntvangenBericht fields from fixed 1-based character positions chosen by kind and code, and also
 * splits the text into items, with the envelope as item 0. parse_data gives one row per rule and
 * compares the non-empty fields, as name=value strings, and the full item list. cut and
 * splitCommaText get their own edge cases in separate slots.
 */
#include "inbound/eventlayout.h"
#include <QTest>

// The two views of an inbound event text: fixed positions and items.
class TestEventLayout : public QObject {
    Q_OBJECT

    // The non-empty fields of a parsed event as "name=value".
    static QStringList fieldsOf(const OntvangenBericht& b) {
        // Field names paired with pointers into b, so one loop serializes all of them in this
        // fixed order; empty fields are dropped, so each row lists only what the layout filled.
        const std::pair<const char*, const QString*> fields[] = {
            {"Pakket", &b.Pakket},         {"Wagen", &b.Wagen},       {"Code", &b.Code},
            {"Identifier", &b.Identifier}, {"Status", &b.Status},     {"VeldA", &b.VeldA},
            {"VeldB", &b.VeldB},           {"Breedtegraad", &b.Breedtegraad}, {"Lengtegraad", &b.Lengtegraad},
            {"Ritnummer", &b.Ritnummer},   {"Nummer", &b.Nummer},     {"Kaart", &b.Kaart},
            {"Extra", &b.Extra},           {"imei", &b.imei}};
        QStringList out;
        for (const auto& [name, value] : fields)
            if (!value->isEmpty()) out << QString::fromLatin1(name) + u'=' + *value;
        return out;
    }

private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voorloopcijfers");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("items");
        // The Voorloopcijfers most rows use, so imei reads as ten followed by the vehicle number.
        const QString ten = QStringLiteral("FFFFFFFFFF");
        // The first 16 characters shared by the _MR rows; item 0 appends the three-digit code.
        const QString envelope = QStringLiteral("RDT2VELA_MR01201");
        const QString card = QStringLiteral("CARD5678901234567890");

        // Traced with 1-based positions: Pakket 9-11 "_MR", Wagen 12-14 "012", Identifier Wagen +
        // "/" + 15-16, Code and Status 17-19, VeldA 21-30, VeldB 32-39, Breedtegraad 41-49,
        // Lengtegraad 51-59, Ritnummer 62-67 ("234567" out of "0234567") and Nummer 69-72.
        QTest::newRow("status button layout")
            << QStringLiteral("RDT2VELA_MR01201004[VELDA12345,VELDB123,+52.12345,+04.12345,0234567,0001]") << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=004", "Identifier=012/01", "Status=004",
                           "VeldA=VELDA12345", "VeldB=VELDB123", "Breedtegraad=+52.12345", "Lengtegraad=+04.12345",
                           "Ritnummer=234567", "Nummer=0001", "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "004", "VELDA12345", "VELDB123", "+52.12345", "+04.12345", "0234567", "0001", ""};
        // The blank leaves every field at its position, giving Identifier "012/ 1", but it splits
        // the envelope, so there is one item more.
        QTest::newRow("blank at position 15 shifts every item")
            << QStringLiteral("RDT2VELA_MR012 1004[VELDA12345,VELDB123,+52.12345,+04.12345,0234567,0001]") << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=004", "Identifier=012/ 1", "Status=004",
                           "VeldA=VELDA12345", "VeldB=VELDB123", "Breedtegraad=+52.12345", "Lengtegraad=+04.12345",
                           "Ritnummer=234567", "Nummer=0001", "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_MR012", "1004", "VELDA12345", "VELDB123", "+52.12345", "+04.12345", "0234567",
                           "0001", ""};
        // Fields past the end of the text stay empty, and without a bracket the envelope is the
        // only item.
        QTest::newRow("text ends after position 19")
            << QStringLiteral("RDT2VELA_MR01201004") << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=004", "Identifier=012/01", "Status=004",
                           "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "004"};
        // Only what is present is read: Breedtegraad takes "+52.1" and Lengtegraad stays empty.
        QTest::newRow("text ends inside the latitude")
            << QStringLiteral("RDT2VELA_MR01201004[VELDA12345,VELDB123,+52.1") << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=004", "Identifier=012/01", "Status=004",
                           "VeldA=VELDA12345", "VeldB=VELDB123", "Breedtegraad=+52.1", "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "004", "VELDA12345", "VELDB123", "+52.1"};
        // For _DC, Pakket, Identifier and Status stay empty while Wagen and Code still come from
        // their positions; "[]" gives two empty items.
        QTest::newRow("_DC leaves kind and identifier empty")
            << QStringLiteral("RDT2VELA_DC00000001[]") << ten
            << QStringList{"Wagen=000", "Code=001", "imei=FFFFFFFFFF000"}
            << QStringList{"RDT2VELA_DC00000001", "", ""};
        // Quoted items keep commas and blanks, a doubled quote inside stands for one quote, and a
        // pair of quotes is an empty item.
        QTest::newRow("quotes: commas, blanks and doubled quotes inside")
            << QStringLiteral("RDT2VELA_MS01201010[\"a,b\",\"x y\",\"say \"\"hi\"\"\",\"\"]") << ten
            << QStringList{"Pakket=_MS", "Wagen=012", "Code=010", "Identifier=012/01", "Status=010",
                           "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_MS01201010", "a,b", "x y", "say \"hi\"", "", ""};
        // A quote that does not open an item is kept as is.
        QTest::newRow("quote inside an item is an ordinary character")
            << QStringLiteral("RDT2VELA_MS01201010[ab\"c,d]") << ten
            << QStringList{"Pakket=_MS", "Wagen=012", "Code=010", "Identifier=012/01", "Status=010",
                           "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_MS01201010", "ab\"c", "d", ""};
        QTest::newRow("adjacent commas hold an empty item")
            << QStringLiteral("RDT2VELA_MS01201010[A,,B]") << ten
            << QStringList{"Pakket=_MS", "Wagen=012", "Code=010", "Identifier=012/01", "Status=010",
                           "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_MS01201010", "A", "", "B", ""};
        // A blank, tab or control character ends an item and a run of them counts once: " A \t B "
        // gives A and B. ", ," still holds the empty item between its commas, and "\x01\x02" ends
        // C.
        QTest::newRow("blanks and control characters end items, runs skipped")
            << QStringLiteral("RDT2VELA_MS01201010[ A \t B , ,C\x01\x02]") << ten
            << QStringList{"Pakket=_MS", "Wagen=012", "Code=010", "Identifier=012/01", "Status=010",
                           "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_MS01201010", "A", "B", "", "C", ""};
        // The closing bracket splits like a comma, but a blank after it ends the text without
        // adding a final empty item.
        QTest::newRow("a comma followed by a blank adds no final item")
            << QStringLiteral("RDT2VELA_MS01201010[A] ") << ten
            << QStringList{"Pakket=_MS", "Wagen=012", "Code=010", "Identifier=012/01", "Status=010",
                           "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_MS01201010", "A"};
        // A final comma gives a trailing empty item even without a closing bracket.
        QTest::newRow("final comma adds an empty item")
            << QStringLiteral("RDT2VELA_MS01201010[A,") << ten
            << QStringList{"Pakket=_MS", "Wagen=012", "Code=010", "Identifier=012/01", "Status=010",
                           "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_MS01201010", "A", ""};
        // 040 reads Ritnummer from 61-66, "123456" out of "1234567", and Kaart from 69-88.
        QTest::newRow("040 reads its ride one position further left")
            << QStringLiteral("RDT2VELA_MR01201040[VELDA12345,VELDB123,+52.12345,+04.12345,1234567,") + card + "]"
            << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=040", "Identifier=012/01", "Status=040",
                           "VeldA=VELDA12345", "VeldB=VELDB123", "Breedtegraad=+52.12345", "Lengtegraad=+04.12345",
                           "Ritnummer=123456", "Kaart=" + card, "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "040", "VELDA12345", "VELDB123", "+52.12345", "+04.12345", "1234567", card, ""};
        // 041 reads Ritnummer 62-67 as the button layout does, the card from 69-88 and a
        // 5-character Extra from 90-94, so "EXTRA6" loses its last character.
        QTest::newRow("041 ride, card and 5-character extra")
            << QStringLiteral("RDT2VELA_MR01201041[VELDA12345,VELDB123,+52.12345,+04.12345,1234567,") + card +
                   ",EXTRA6]"
            << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=041", "Identifier=012/01", "Status=041",
                           "VeldA=VELDA12345", "VeldB=VELDB123", "Breedtegraad=+52.12345", "Lengtegraad=+04.12345",
                           "Ritnummer=234567", "Kaart=" + card, "Extra=EXTRA", "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "041", "VELDA12345", "VELDB123", "+52.12345", "+04.12345", "1234567", card,
                           "EXTRA6", ""};
        // 042 reads 6 characters of Extra from 90-95.
        QTest::newRow("042 6-character extra")
            << QStringLiteral("RDT2VELA_MR01201042[VELDA12345,VELDB123,+52.12345,+04.12345,1234567,") + card +
                   ",EXTRA6]"
            << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=042", "Identifier=012/01", "Status=042",
                           "VeldA=VELDA12345", "VeldB=VELDB123", "Breedtegraad=+52.12345", "Lengtegraad=+04.12345",
                           "Ritnummer=234567", "Kaart=" + card, "Extra=EXTRA6", "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "042", "VELDA12345", "VELDB123", "+52.12345", "+04.12345", "1234567", card,
                           "EXTRA6", ""};
        // 032 has no ride: the card is at 62-81 after the "0" at 61, and Extra is at 84-89 after
        // the "0" at 83.
        QTest::newRow("032 card at 62-81 and extra at 84-89")
            << QStringLiteral("RDT2VELA_MR01201032[VELDA12345,VELDB123,+52.12345,+04.12345,0") + card + ",0XTRA32]"
            << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=032", "Identifier=012/01", "Status=032",
                           "VeldA=VELDA12345", "VeldB=VELDB123", "Breedtegraad=+52.12345", "Lengtegraad=+04.12345",
                           "Kaart=" + card, "Extra=XTRA32", "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "032", "VELDA12345", "VELDB123", "+52.12345", "+04.12345", "0" + card,
                           "0XTRA32", ""};
        // 020 takes its coordinates from items 3 and 4, not from positions, so a short "+4.2"
        // still fills Lengtegraad.
        QTest::newRow("020 takes its position from items 3 and 4")
            << QStringLiteral("RDT2VELA_MR01201020[A,B,+52.1,+4.2]") << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=020", "Identifier=012/01", "Status=020",
                           "Breedtegraad=+52.1", "Lengtegraad=+4.2", "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "020", "A", "B", "+52.1", "+4.2", ""};
        // With items 3 and 4 missing, both coordinates stay empty.
        QTest::newRow("020 without items 3 and 4")
            << QStringLiteral("RDT2VELA_MR01201020[A]") << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=020", "Identifier=012/01", "Status=020",
                           "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "020", "A", ""};
        // Code 043 fills only the envelope fields, even though its data matches the button layout.
        QTest::newRow("a code outside the list reads no fields")
            << QStringLiteral("RDT2VELA_MR01201043[VELDA12345,VELDB123,+52.12345,+04.12345,0234567,0001]") << ten
            << QStringList{"Pakket=_MR", "Wagen=012", "Code=043", "Identifier=012/01", "Status=043",
                           "imei=FFFFFFFFFF012"}
            << QStringList{envelope + "043", "VELDA12345", "VELDB123", "+52.12345", "+04.12345", "0234567", "0001", ""};
        // An empty prefix leaves the imei as the bare vehicle number.
        QTest::newRow("empty Voorloopcijfers: the bare vehicle number")
            << QStringLiteral("RDT2VELA_MA01201000[]") << QString()
            << QStringList{"Pakket=_MA", "Wagen=012", "Code=000", "Identifier=012/01", "Status=000", "imei=012"}
            << QStringList{"RDT2VELA_MA01201000", "", ""};
        // An unknown kind still fills the envelope fields and keeps its envelope as item 0.
        QTest::newRow("unknown kind keeps its envelope")
            << QStringLiteral("RDT2VELA_XX01201004[A]") << ten
            << QStringList{"Pakket=_XX", "Wagen=012", "Code=004", "Identifier=012/01", "Status=004",
                           "imei=FFFFFFFFFF012"}
            << QStringList{"RDT2VELA_XX01201004", "A", ""};
        // An empty text gives no items, and every field stays empty except Identifier "/" and an
        // imei of the prefix alone.
        QTest::newRow("empty text") << QString() << ten << QStringList{"Identifier=/", "imei=FFFFFFFFFF"} << QStringList{};
    }

    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, voorloopcijfers);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, items);
        const OntvangenBericht b = eventlayout::parse(text, voorloopcijfers);
        QCOMPARE(fieldsOf(b), fields);
        QCOMPARE(b.items, items);
    }

    void cutReadsWhatIsThere() {
        // cut takes a 1-based start and a length: start 3 with length 2 gives "cd", a length past
        // the end is clipped to "ef", and a start past the end gives an empty string.
        QCOMPARE(eventlayout::cut(QStringLiteral("abcdef"), 3, 2), QStringLiteral("cd"));
        QCOMPARE(eventlayout::cut(QStringLiteral("abcdef"), 5, 9), QStringLiteral("ef"));
        QCOMPARE(eventlayout::cut(QStringLiteral("abcdef"), 9, 3), QString());
    }

    void unterminatedQuoteRunsToTheEnd() {
        // An open quote takes the rest of the text, blank included, as one item. A closing quote
        // followed by text ends the quoted item, and "cd" starts a new one.
        QCOMPARE(eventlayout::splitCommaText(QStringLiteral("a,\"b c")), (QStringList{"a", "b c"}));
        QCOMPARE(eventlayout::splitCommaText(QStringLiteral("\"ab\"cd,e")), (QStringList{"ab", "cd", "e"}));
    }
};

// The GUI-less test main runs this class on a QCoreApplication.
QTEST_GUILESS_MAIN(TestEventLayout)
#include "test_eventlayout.moc"
