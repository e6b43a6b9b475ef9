/*
 * Reads an inbound event text in two ways: by fixed 1-based positions through cut, and as an item
 * list, where brackets become commas and the comma-text rule splits the result. parse fills one
 * OntvangenBericht from empty in a set order: the item list, then the envelope, then the imei,
 * and, only for kind "_MR", the code-dependent fields. readStatusFields reads b.Code and, for code
 * "020", b.items, so items and readEnvelope must run before it.
 */
#include "inbound/eventlayout.h"

namespace eventlayout {

QString cut(const QString& text, int position, int length) {
    // mid takes a 0-based index, so the position drops by one. For "ABCDEFGHIJ", cut(text, 9, 3)
    // gives "IJ". A position past the end gives a null text, which is turned into an empty one
    // below.
    QString field = text.mid(position - 1, length);
    return field.isNull() ? QStringLiteral("") : field;
}

namespace {
// Tab, CR, LF and space all fall in this range; code 0 does not.
bool isSeparatorBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

void skipBlanks(const QString& text, qsizetype& i) {
    while (i < text.size() && isSeparatorBlank(text[i])) ++i;
}

// The quoted item that starts at text[i] == '"'; i ends after its closing
// quote (or at the end of the text when it has none).
QString quotedItem(const QString& text, qsizetype& i) {
    QString item;
    // The loop begins by stepping past the opening quote.
    for (++i; i < text.size(); ++i) {
        if (text[i] != u'"') {
            item += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == u'"') {
            item += u'"';
            ++i;
        } else {
            // Steps past the closing quote so that the caller goes on after it.
            ++i;
            break;
        }
    }
    return item;
}

QString plainItem(const QString& text, qsizetype& i) {
    // A quote inside an item that does not begin with one is kept as an ordinary character.
    const qsizetype start = i;
    while (i < text.size() && !isSeparatorBlank(text[i]) && text[i] != u',') ++i;
    return text.mid(start, i - start);
}
}  // namespace

QStringList splitCommaText(const QString& text) {
    QStringList list;
    qsizetype i = 0;
    skipBlanks(text, i);
    while (i < text.size()) {
        // Each pass reads one item, skips blanks and takes at most one comma. In "a,,b" the second
        // comma gives plainItem an empty slice, so the list is a, empty, b.
        list << (text[i] == u'"' ? quotedItem(text, i) : plainItem(text, i));
        skipBlanks(text, i);
        if (i < text.size() && text[i] == u',') {
            // Without this, a comma that ends the text would end the loop with no item after it;
            // "a," gives a and an empty item.
            if (i + 1 == text.size()) list << QString();
            ++i;
            skipBlanks(text, i);
        }
    }
    return list;
}

QStringList items(const QString& text) {
    QString s = text;
    // "X[a,b]" becomes "X,a,b,", which gives X, a, b and a final empty item.
    s.replace(u'[', u',');
    s.replace(u']', u',');
    return splitCommaText(s);
}

QString imei(const QString& voorloopcijfers, const QString& vehicleNumber) { return voorloopcijfers + vehicleNumber; }

QString kind(const QString& text) { return cut(text, 9, 3); }
QString vehicleNumber(const QString& text) { return cut(text, 12, 3); }
QString code(const QString& text) { return cut(text, 17, 3); }

void readEnvelope(const QString& text, OntvangenBericht& b) {
    b.Wagen = vehicleNumber(text);
    b.Code = code(text);
    // For "_DC" Pakket stays empty, so parse skips readStatusFields.
    if (kind(text) == QLatin1String("_DC")) return;
    b.Pakket = kind(text);
    // Vehicle "123" with positions 15-16 "07" gives "123/07".
    b.Identifier = b.Wagen + u'/' + cut(text, 15, 2);
    b.Status = b.Code;
}

std::pair<QString, QString> kindAndCode(const QString& text) { return {kind(text), code(text)}; }

// The comparison is character by character, so "009" and "015" count and "016" does not. An empty
// code, from a text shorter than 17 characters, also counts.
bool isStatusButton(const QString& code) { return code <= QLatin1String("015"); }

namespace {
bool isOneOf(const QString& code, std::initializer_list<const char*> codes) {
    for (const char* c : codes)
        if (code == QLatin1String(c)) return true;
    return false;
}

QString itemOrEmpty(const QStringList& items, qsizetype index) { return index < items.size() ? items[index] : QString(); }
}  // namespace

void readStatusFields(const QString& text, OntvangenBericht& b) {
    const QString& c = b.Code;
    // Code "020" takes only its position from the items; every other status field stays empty.
    if (c == QLatin1String("020")) {
        b.Breedtegraad = itemOrEmpty(b.items, 3);
        b.Lengtegraad = itemOrEmpty(b.items, 4);
        return;
    }
    const bool button = isStatusButton(c);
    // Any other code leaves all status fields empty.
    if (!button && !isOneOf(c, {"025", "026", "030", "031", "032", "040", "041", "042", "050", "051", "099"})) return;

    b.VeldA = cut(text, 21, 10);
    b.VeldB = cut(text, 32, 8);
    b.Breedtegraad = cut(text, 41, 9);
    b.Lengtegraad = cut(text, 51, 9);
    if (button || isOneOf(c, {"025", "026", "041", "042", "050", "051"})) b.Ritnummer = cut(text, 62, 6);
    // Code "040" reads its ride number one position earlier, from position 61.
    if (c == QLatin1String("040")) b.Ritnummer = cut(text, 61, 6);
    if (button) b.Nummer = cut(text, 69, 4);
    if (isOneOf(c, {"030", "031", "032"})) b.Kaart = cut(text, 62, 20);
    if (isOneOf(c, {"040", "041", "042"})) b.Kaart = cut(text, 69, 20);
    if (c == QLatin1String("032")) b.Extra = cut(text, 84, 6);
    if (c == QLatin1String("041")) b.Extra = cut(text, 90, 5);
    if (c == QLatin1String("042")) b.Extra = cut(text, 90, 6);
}

OntvangenBericht parse(const QString& text, const QString& voorloopcijfers) {
    OntvangenBericht b;
    b.items = items(text);
    readEnvelope(text, b);
    // Uses Wagen, so it must follow readEnvelope.
    b.imei = imei(voorloopcijfers, b.Wagen);
    if (b.Pakket == QLatin1String("_MR")) readStatusFields(text, b);
    return b;
}

}  // namespace eventlayout
