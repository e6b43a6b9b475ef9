/*
 * Turns event codes of three message kinds into the texts the Status field shows. Each lookup
 * keeps its own table, built once from code/text pairs, and gives back the code itself when the
 * table has no entry for it. Status events first check the setting that decides codes "014" and
 * "015", and only then look in the table. The driver-state lookup has just two fixed codes and
 * gives back an empty text for any other.
 */
#include "inbound/descriptions.h"
#include <QHash>

namespace descriptions {
namespace {
// Codes are read as Latin-1 and texts as UTF-8, so a description with non-ASCII characters keeps
// them; a code listed twice keeps the later text, because insert replaces the value.
QHash<QString, QString> table(std::initializer_list<std::pair<const char*, const char*>> entries) {
    QHash<QString, QString> t;
    for (const auto& [code, text] : entries) t.insert(QString::fromLatin1(code), QString::fromUtf8(text));
    return t;
}
}  // namespace

QString sentMessage(const QString& code) {
    // A function-local static is built on the first call and then shared, and C++ runs its
    // initialisation only once, even when the first calls come at the same time.
    static const auto texts = table({{"000", "Positie opvragen"},
                                     {"001", "Reset"},
                                     {"002", "Reset en wissen"},
                                     {"005", "Spraak oproep"},
                                     {"010", "Chat bericht"},
                                     {"011", "Chat bericht naar groep"},
                                     {"020", "Rit bericht wissen"},
                                     {"021", "Rit bericht"},
                                     {"022", "Rit bericht stil"}});
    // The code is its own fallback, so an unknown code such as "003" is shown as "003".
    return texts.value(code, code);
}

QString statusEvent(const QString& code, bool sv1bv1) {
    static const auto texts = table({{"000", "Status knop 0"},
                                     {"001", "Status knop 1"},
                                     {"002", "Status knop 2"},
                                     {"003", "Status knop 3"},
                                     {"004", "Status knop 4"},
                                     {"005", "Status knop 5"},
                                     {"006", "Status knop 6"},
                                     {"007", "Status knop 7"},
                                     {"008", "Status knop 8"},
                                     {"009", "Status knop 9"},
                                     {"010", "Status knop A"},
                                     {"011", "Status knop B"},
                                     {"012", "Status knop C"},
                                     {"013", "Status knop D"},
                                     {"020", "Opgevraagde positie verversing"},
                                     {"021", "Automatische positie verversing"},
                                     {"023", "Terminal opgestart"},
                                     {"025", "Rit bericht niet bevestigd"},
                                     {"026", "Rit bericht bevestigd"},
                                     {"030", "Chauffeur in dienst (staand)"},
                                     {"031", "Chauffeur in dienst (rijdend)"},
                                     {"032", "Chauffeur uit dienst"},
                                     {"040", "Klantenkaart"},
                                     {"041", "WVG instap"},
                                     {"042", "WVG uitstap"},
                                     {"043", "Taxibus instap"},
                                     {"044", "Taxibus uitstap"},
                                     {"050", "Taximeter vrij"},
                                     {"051", "Taximeter bezet"},
                                     {"055", "TM 9800 indienst"},
                                     {"056", "TM 9800 uitdienst"},
                                     {"057", "TM 9800 vrij (kasrecord)"},
                                     {"058", "TM 9800 bezet"},
                                     {"099", "Alarmmelding voertuig"}});
    // "014" and "015" are not in the table: with sv1bv1 set they read as taximeter free and
    // occupied, otherwise as the * and # buttons.
    if (code == QLatin1String("014")) return sv1bv1 ? QStringLiteral("Taximeter vrij") : QStringLiteral("Status knop *");
    if (code == QLatin1String("015")) return sv1bv1 ? QStringLiteral("Taximeter bezet") : QStringLiteral("Status knop #");
    return texts.value(code, code);
}

QString driverState(const QString& code) {
    if (code == QLatin1String("091")) return QStringLiteral("Commdriver opgestart");
    if (code == QLatin1String("092")) return QStringLiteral("Commdriver afgesloten");
    // Any other code, "000" and "001" included, gives an empty text.
    return {};
}

}  // namespace descriptions
