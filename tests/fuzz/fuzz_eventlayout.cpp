// The inbound message layout: every field keeps its width and is cut from its
// own positions, whatever the text; a text in the terminal's layout gives its
// fields back exactly; the item view follows the comma rule.
#include "host/base/codepage.h"
#include "inbound/eventlayout.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {
const QString kPrefix = QStringLiteral("FFFFFFFFFF");

struct Field {
    QString OntvangenBericht::*member;
    int position;
    int length;
    QStringList codes;  // empty: the status buttons and every listed code
};

bool isButton(const QString& code) { return code <= QLatin1String("015"); }

const QStringList kListed = {"025", "026", "030", "031", "032", "040", "041", "042", "050", "051", "099"};

// The fixed-position fields of a "_MR" event.
const QList<Field>& fields() {
    static const QList<Field> all = {
        {&OntvangenBericht::VeldA, 21, 10, {}},
        {&OntvangenBericht::VeldB, 32, 8, {}},
        {&OntvangenBericht::Breedtegraad, 41, 9, {}},
        {&OntvangenBericht::Lengtegraad, 51, 9, {}},
        {&OntvangenBericht::Ritnummer, 62, 6, {"button", "025", "026", "041", "042", "050", "051"}},
        {&OntvangenBericht::Ritnummer, 61, 6, {"040"}},
        {&OntvangenBericht::Nummer, 69, 4, {"button"}},
        {&OntvangenBericht::Kaart, 62, 20, {"030", "031", "032"}},
        {&OntvangenBericht::Kaart, 69, 20, {"040", "041", "042"}},
        {&OntvangenBericht::Extra, 84, 6, {"032"}},
        {&OntvangenBericht::Extra, 90, 5, {"041"}},
        {&OntvangenBericht::Extra, 90, 6, {"042"}},
    };
    return all;
}

bool reads(const Field& f, const QString& code) {
    if (code == QLatin1String("020")) return false;
    if (f.codes.isEmpty()) return isButton(code) || kListed.contains(code);
    return f.codes.contains(code) || (isButton(code) && f.codes.contains(QStringLiteral("button")));
}

// Any text: the envelope and each field read from its positions, never wider.
void fieldsKeepTheirPlaces(const QString& text) {
    const OntvangenBericht b = eventlayout::parse(text, kPrefix);
    FUZZ_CHECK(b.Wagen == text.mid(11, 3) && b.Code == text.mid(16, 3), text);
    FUZZ_CHECK(b.imei == kPrefix + b.Wagen, b.imei);
    const bool dc = text.mid(8, 3) == QLatin1String("_DC");
    FUZZ_CHECK(b.Pakket == (dc ? QString() : text.mid(8, 3)), b.Pakket);
    FUZZ_CHECK(b.Identifier == (dc ? QString() : b.Wagen + u'/' + text.mid(14, 2)), b.Identifier);
    if (b.Pakket != QLatin1String("_MR")) return;
    for (const Field& f : fields()) {
        if (!reads(f, b.Code)) continue;
        const QString& value = b.*(f.member);
        FUZZ_CHECK(value.size() <= f.length, value);
        FUZZ_CHECK(!value.isNull(), QString::number(f.position));
        FUZZ_CHECK(value == text.mid(f.position - 1, f.length), value);
    }
}

// Texts without quotes and without characters 1 to 32: the items are the
// text split at every "[", "]" and ",".
void itemsFollowTheCommaRule(const QString& text) {
    if (text.isEmpty() || text.contains(u'"')) return;
    for (QChar c : text)
        if (c.unicode() >= 1 && c.unicode() <= 32) return;
    QString commas = text;
    commas.replace(u'[', u',').replace(u']', u',');
    const QStringList items = eventlayout::items(text);
    FUZZ_CHECK(items == commas.split(u','), items.join(u'|'));
}

// Characters that keep a field in its place: no separator, bracket or quote.
QString fieldText(FuzzInput& in, int length) {
    QString s;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = in.byte();
        s += QChar(u'!' + (b % 94));
        if (s.back() == u',' || s.back() == u'[' || s.back() == u']' || s.back() == u'"') s.back() = u'#';
    }
    return s;
}

// A status-button event in the terminal's layout: each field comes back
// exactly as it was put in, in its full width, and as its item.
void terminalLayoutComesBack(FuzzInput& in) {
    const QString code = QStringLiteral("%1").arg(in.byte() % 16, 3, 10, QChar(u'0'));
    const QString header = fieldText(in, 8), vehicle = fieldText(in, 3), sub = fieldText(in, 2);
    const QString a = fieldText(in, 10), b = fieldText(in, 8), lat = fieldText(in, 9), lon = fieldText(in, 9),
                  ride = fieldText(in, 7), number = fieldText(in, 4);
    const QString text = header + "_MR" + vehicle + sub + code + "[" + a + "," + b + "," + lat + "," + lon + "," +
                         ride + "," + number + "]";
    const OntvangenBericht e = eventlayout::parse(text, kPrefix);
    FUZZ_CHECK(e.Wagen == vehicle && e.Code == code && e.Identifier == vehicle + u'/' + sub, text);
    FUZZ_CHECK(e.VeldA == a && e.VeldB == b && e.Breedtegraad == lat && e.Lengtegraad == lon, text);
    FUZZ_CHECK(e.Ritnummer == ride.right(6) && e.Nummer == number, text);
    FUZZ_CHECK(e.items == (QStringList{header + "_MR" + vehicle + sub + code, a, b, lat, lon, ride, number, ""}),
               e.items.join(u'|'));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fromCp1252(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    fieldsKeepTheirPlaces(text);
    itemsFollowTheCommaRule(text);
    FuzzInput in(data, size);
    terminalLayoutComesBack(in);
    return 0;
}
