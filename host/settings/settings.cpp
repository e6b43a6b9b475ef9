/*
 * Defines every setting with its default, label, choices and acceptance rule, and keeps the
 * current values behind a lock. The definitions are built once and indexed by name. assign works
 * out, when a value is set, the text in force (the default when the rule refuses the value) and
 * its number, so each read is a single lookup. set keeps a Text field and its ItemIndex partner in
 * step and lets the ODBC driver follow the database kind. changed is emitted only when the stored
 * text differs, and only after the lock is released.
 */
#include "host/settings/settings.h"
#include "host/base/errors.h"
#include "host/base/textrules.h"
#include <QRegularExpression>

namespace {
using F = SettingForm;
// These are the texts that Checked settings hold; checked() compares with "TRUE" exactly, so
// "true" or "1" read as unchecked.
const QString kTrue = QStringLiteral("TRUE");
const QString kFalse = QStringLiteral("FALSE");

// followDatabaseKind also treats this name as the usual SQL Server driver on this platform.
QString defaultOdbcDriver() {
#ifdef Q_OS_WIN
    return QStringLiteral("SQL Server");
#else
    return QStringLiteral("FreeTDS");
#endif
}

// The outgoing PZN folder until one is chosen. Elsewhere than on Windows a
// folder "PZN" in the program folder (a relative folder lies there), made
// with the working folders: a shared folder such as /tmp may be private to
// the service and is emptied when it stops.
QString defaultPznFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\");
#else
    return QStringLiteral("PZN");
#endif
}

QList<SettingDef> buildDefinitions() {
    // The codes "000" to "009". Each ItemIndex default matches its Text default's position here:
    // stopcode.Text "004" is codes[4], and stopcode.ItemIndex defaults to "4".
    const QStringList codes = Settings::codeChoices();
    const QString inst = QStringLiteral("Instellingen"), par = QStringLiteral("Parameters"),
                  pzn = QStringLiteral("?"), hash = QStringLiteral("#"), send = QStringLiteral("Verzenden"),
                  upd = QStringLiteral("Update");
    // An ItemIndex entry shares its base name with a Text entry; set() relies on this to keep the
    // pair in step.
    return {
        {"xLoginDatabase.Text", F::Text, "", true, "Database", "Databasenaam Vuruv Korvel database", {}, false, inst},
        {"xLoginServer.Text", F::Text, "", true, "SQL server", "Locatie SQL database", {}, false, inst},
        {"xLoginSQL.Text", F::Text, "", true, "Inlognaam", "Inlognaam SQL database", {}, false, inst},
        {"xPaswoordSQL.Text", F::Text, "", true, "Paswoord", "Paswoord SQL database", {}, true, inst},
        {"RamActive.Checked", F::Checked, kFalse, true, "Automatisch inschakelen bij opstarten software", "", {}, false, inst},
        {"ssl_key.Text", F::Text, "vindex", true, "Netwerksleutel", "", {}, true, inst},
        {"RamID.Text", F::Text, "CONNECT_2000", true, "ID string", "", {"CONNECT_97", "CONNECT_2000", "CONNECT_PE"}, false, inst},
        {"RamGetalMax.Text", F::Text, "20", true, "Maximum onverzonden", "", {}, false, par},
        {"Minimaliseren.Checked", F::Checked, kFalse, true, "Minimaliseren na opstarten software", "", {}, false, inst},
        {"MapPointOK.Checked", F::Checked, kFalse, true, "Geocodering activeren", "", {}, false, par},
        {"RamPoort.Text", F::Text, "2000", true, "Poortnummer", "", {}, false, inst},
        {"vv1.Text", F::Text, "00", true, "Particulier contant", "Vervoersvormen (code)", {}, false, par},
        {"vv2.Text", F::Text, "09", true, "Particulier rekening", "Vervoersvormen (code)", {}, false, par},
        {"vv3.Text", F::Text, "09", true, "Zorgvervoer", "Vervoersvormen (code)", {}, false, par},
        {"vv4.Text", F::Text, "0C", true, "Collectief vervoer", "Vervoersvormen (code)", {}, false, par},
        {"vv5.Text", F::Text, "09", true, "Treintaxi", "Vervoersvormen (code)", {}, false, par},
        {"vv6.Text", F::Text, "00", true, "Luchthavenvervoer", "Vervoersvormen (code)", {}, false, par},
        {"ADO.Attributes", F::Attributes, "", true, "", "", {"xaCommitRetaining", "xaAbortRetaining"}, false, ""},
        {"Gebruikersnummer.Text", F::Text, "0", true, "Gebruikersnummer", "Gebruikersnummer transacties logboek", {}, false, par},
        {"DecimaalTeken.Text", F::Text, ".", true, "Decimaal teken", "Decimaal teken database", {}, false, par},
        {"xPZNUitgaand.Text", F::Text, defaultPznFolder(), true, "Uitgaande bestanden PZN", "Locatie XML bestanden", {}, false, pzn},
        {"PZNBackup.Checked", F::Checked, kTrue, true, "Backup maken van de verzonden bestanden", "", {}, false, pzn},
        {"PZNActief.Checked", F::Checked, kTrue, true, "PZN koppeling via XML actief", "Terugkoppeling via PZN koppeling activeren", {}, false, pzn},
        {"Serveradres.Text", F::Text, "localhost", true, "Serveradres", "", {}, false, inst},
        {"SV1BV1.Checked", F::Checked, kFalse, true, "# = bestemmen / * = vrij", "", {}, false, hash},
        {"stop.Checked", F::Checked, kFalse, true, "Stopmelding activeren", "", {}, false, hash},
        {"stopcode.Text", F::Text, "004", true, "", "Statuscode van de stopmelding", codes, false, hash},
        {"stopcode.ItemIndex", F::ItemIndex, "4", true, "", "", codes, false, ""},
        {"stopcodev.Text", F::Text, "005", true, "", "Statuscode van het einde van een stop", codes, false, hash},
        {"stopcodev.ItemIndex", F::ItemIndex, "5", true, "", "", codes, false, ""},
        {"stopv.Checked", F::Checked, kFalse, true, "Stopmelding deactiveren", "", {}, false, hash},
        {"loos.Checked", F::Checked, kFalse, true, "Loosmelding activeren", "", {}, false, hash},
        {"looscode.Text", F::Text, "003", true, "", "Statuscode van de loosmelding", codes, false, hash},
        {"looscode.ItemIndex", F::ItemIndex, "3", true, "", "", codes, false, ""},
        {"Bellen.Checked", F::Checked, kFalse, true, "Belfunctie activeren", "", {}, false, hash},
        {"Belcode.Text", F::Text, "002", true, "", "Statuscode van het belverzoek", codes, false, hash},
        {"Belcode.ItemIndex", F::ItemIndex, "2", true, "", "", codes, false, ""},
        {"VrijInRoute.Text", F::Text, "001", true, "", "Statuscode van vrij melden in route", codes, false, hash},
        {"VrijInRoute.ItemIndex", F::ItemIndex, "1", true, "", "", codes, false, ""},
        {"VrijInRouteCheck.Checked", F::Checked, kTrue, true, "Vrij melden in route actief via", "", {}, false, hash},
        {"apxOD1.Checked", F::Checked, kTrue, true, "OD1 koppelen aan centrale", "", {}, false, pzn},
        {"ResetWagen.Checked", F::Checked, kTrue, true, "Stuur reset naar wagen bij indienstname", "", {}, false, pzn},
        {"ADO.CommandTimeout", F::CommandTimeout, "30", true, "", "", {}, false, ""},
        {"apxsv1.Checked", F::Checked, kTrue, true, "SV1 koppelen aan centrale", "", {}, false, pzn},
        {"APXSD1.Checked", F::Checked, kTrue, true, "SD1 koppelen aan centrale", "", {}, false, pzn},
        {"Voorloopcijfers.Text", F::Text, "FFFFFFFFFF", true, "Voorloopcijfers", "", {}, false, par},
        {"Centralist.Checked", F::Checked, kFalse, true, "Gebruik maken van automatische centralist", "", {}, false, pzn},
        {"Loosmelden.Checked", F::Checked, kFalse, true, "Loosmelden van de rit meteen uitvoeren", "", {}, false, pzn},
        {"Startpositie.Text", F::Text, "14", true, "Startpositie", "Chauffeurspas", {}, false, pzn},
        {"AantalBytes.Text", F::Text, "3", true, "Aantal bytes", "Chauffeurspas", {}, false, pzn},
        // Settings added after the original list; stored behind it so older files keep working.
        {"xDatabaseSoort.Text", F::Text, "SQL Server", true, "Databasesoort", "", {"SQL Server", "SQLite", "PostgreSQL"},
         false, inst},
        {"xODBCDriver.Text", F::Text, defaultOdbcDriver(), true, "ODBC-stuurprogramma", "", {}, false, inst},
        {"UDPAdres.Text", F::Text, "255.255.255.255", true, "Adres netwerkmeldingen", "", {}, false, inst},
        {"UDPPoort.Text", F::Text, "54200", true, "Poort netwerkmeldingen", "", {}, false, inst},
        {"WachtrijHerstel.Text", F::Text, "15", true, "Wachtrijen herstellen (minuten)",
         "Berichten die bij het opstarten langer dan dit aantal minuten in de wachtrij staan, worden niet "
         "verwerkt maar bewaard in een RAM-IN of RAM-UIT bestand; 0 schakelt het herstel uit", {}, false, par},
        {"BerichtenPerTik.Text", F::Text, "1000", true, "Inkomende berichten per tik",
         "Aantal berichten uit de inkomende wachtrij dat per tik wordt verwerkt, oudste eerst", {}, false, par},
        {"UitgaandPerTik.Text", F::Text, "20", true, "Uitgaande berichten per tik",
         "Aantal uitgaande berichten uit de database dat per tik wordt verwerkt, oudste eerst", {}, false, par},
        {"OpdrachtenPerTik.Text", F::Text, "1", true, "Opdrachten per tik",
         "Aantal opdrachten uit de uitgaande wachtrij dat per tik naar de wagens wordt verzonden", {}, false, par},
        {"WachtrijGrens.Text", F::Text, "100000", true, "Grens inkomende wachtrij",
         "Staan er meer berichten in de inkomende wachtrij, dan wordt de wachtrij bewaard in een RAM-IN bestand "
         "en geleegd", {}, false, par},
        {"VergrendelWacht.Text", F::Text, "1000", true, "Wachttijd bij vergrendeling (ms)",
         "Zo lang wacht een opdracht op een deel van de database dat een andere gebruiker vergrendeld houdt; "
         "daarna wordt het bericht even later opnieuw verwerkt (hoogstens tot een seconde voor de wachttijd database)",
         {}, false, par},
        {"MetriekenMap.Text", F::Text, "", true, "Map metrieken",
         "Map waarin elke 15 seconden het bestand korvelvela.prom met de tellers wordt geschreven, voor de "
         "textfile collector van de Prometheus node exporter; leeg schakelt het uit", {}, false, par},
        {"UpdateSleutels.Text", F::Text, "", true, "Sleutels eigen updateserver",
         "Publieke sleutels (base64) waarmee een eigen updateserver de updatelijst ondertekent, gescheiden door "
         "spaties; de sleutel van de maker geldt altijd", {}, false, upd},
        {"BewaarDagen.Text", F::Text, "90", true, "Bestanden bewaren (dagen)",
         "Zo veel dagen blijven journaalbestanden, bestanden met mislukte berichten, PZN-backups en herhaalde "
         "bestanden bewaard; daarna worden ze opgeruimd (de dagelijkse logbestanden blijven 30 dagen)", {}, false,
         par},
        {"xLoginPoort.Text", F::Text, "0", true, "Poort database",
         "Poortnummer van de databaseserver; 0 gebruikt de standaardpoort (SQL Server 1433, PostgreSQL 5432)", {},
         false, inst},
        {"xLoginWachttijd.Text", F::Text, "30", true, "Wachttijd database (seconden)",
         "Zo lang wacht het programma op het openen van de database en op elke opdracht; daarna geldt de database "
         "als niet bereikbaar", {}, false, par},
        // Fields that are not stored: they hold their default after every start.
        {"Bedrijfsnummer.Text", F::Text, "1", false, "Bedrijfsnummer", "Bedrijfsnummer", {}, false, inst},
        {"TestRit.Text", F::Text, "0", false, "Ritnummer", "", {}, false, send},
        {"TestWagen.Text", F::Text, "0", false, "Wagennummer", "", {}, false, send},
    };
}

// What each setting accepts: the window's field, the settings file and the
// program's use all go by it. Free texts (names, folders, passwords, keys,
// the ODBC driver's name) have no rule.
void applyRules(QList<SettingDef>& defs) {
    using R = SettingRule;
    // This is the largest 32-bit int. held() narrows the numbers it reads to int, so no rule's
    // maximum may go beyond it.
    constexpr qint64 maxInt = 2147483647;
    // hint() appends these units after the range.
    const QString minutes = QStringLiteral("minuten"), seconds = QStringLiteral("seconden");
    // Accepts 0 to 255 without leading zeros: "7" and "255" match, while "07" and "256" do not.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    // One part of a host name, 1 to 63 characters long. A hyphen may stand only inside: "a" and
    // "a-b" match, "-a" does not.
    const QString label = QStringLiteral("[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?");
    // Codes of the status buttons: compared with the three characters of an event's code.
    const R statusCode = R::matching(QStringLiteral("[0-9]{3}"), QStringLiteral("drie cijfers, zoals 004"));
    // Accepts either case, so "0C" and "0c" both pass.
    const R transportCode =
        R::matching(QStringLiteral("[0-9A-Fa-f]{2}"), QStringLiteral("twee tekens 0-9 of A-F, zoals 0C"));
    // Setting names that are absent from this table and from fixedLists keep their rule as built,
    // so their text is taken as it is.
    const QHash<QString, SettingRule> rules{
        {QStringLiteral("RamGetalMax.Text"), R::wholeNumber(1, 100000)},
        {QStringLiteral("RamPoort.Text"), R::wholeNumber(1, 65535)},
        {QStringLiteral("UDPPoort.Text"), R::wholeNumber(1, 65535)},
        {QStringLiteral("xLoginPoort.Text"), R::wholeNumber(0, 65535)},
        {QStringLiteral("xLoginWachttijd.Text"), R::wholeNumber(5, 600, seconds)},
        {QStringLiteral("ADO.CommandTimeout"), R::wholeNumber(0, 3600, seconds)},
        {QStringLiteral("Gebruikersnummer.Text"), R::wholeNumber(0, maxInt)},
        {QStringLiteral("Startpositie.Text"), R::wholeNumber(1, 999)},
        {QStringLiteral("AantalBytes.Text"), R::wholeNumber(1, 999)},
        {QStringLiteral("WachtrijHerstel.Text"), R::wholeNumber(0, 7 * 24 * 60, minutes)},
        {QStringLiteral("BerichtenPerTik.Text"), R::wholeNumber(1, 1000)},
        {QStringLiteral("UitgaandPerTik.Text"), R::wholeNumber(1, 1000)},
        {QStringLiteral("OpdrachtenPerTik.Text"), R::wholeNumber(1, 1000)},
        {QStringLiteral("WachtrijGrens.Text"), R::wholeNumber(1, 1000000)},
        {QStringLiteral("VergrendelWacht.Text"), R::wholeNumber(0, 60000, QStringLiteral("ms"))},
        {QStringLiteral("BewaarDagen.Text"), R::wholeNumber(1, 36500, QStringLiteral("dagen"))},
        {QStringLiteral("Bedrijfsnummer.Text"), R::wholeNumber(1, maxInt)},
        {QStringLiteral("TestRit.Text"), R::wholeNumber(0, 999999)},
        {QStringLiteral("TestWagen.Text"), R::wholeNumber(0, 999)},
        {QStringLiteral("DecimaalTeken.Text"), R::oneOf({QStringLiteral("."), QStringLiteral(",")})},
        {QStringLiteral("UDPAdres.Text"), R::matching(QStringLiteral("%1(\\.%1){3}").arg(octet),
                                                      QStringLiteral("een IPv4-adres, zoals 255.255.255.255"))},
        {QStringLiteral("Serveradres.Text"),
         R::matching(QStringLiteral("%1(\\.%1)*|[0-9A-Fa-f]*:[0-9A-Fa-f:.]*").arg(label),
                     QStringLiteral("een computernaam of IP-adres: letters, cijfers, - en _, delen gescheiden "
                                    "door een punt (of een IPv6-adres met :)"))},
        // The prefix and the three characters of a vehicle number make an
        // identity of at most 20 characters.
        {QStringLiteral("Voorloopcijfers.Text"),
         R::matching(QStringLiteral(".{0,17}"), QStringLiteral("hoogstens 17 tekens"))},
        {QStringLiteral("vv1.Text"), transportCode},
        {QStringLiteral("vv2.Text"), transportCode},
        {QStringLiteral("vv3.Text"), transportCode},
        {QStringLiteral("vv4.Text"), transportCode},
        {QStringLiteral("vv5.Text"), transportCode},
        {QStringLiteral("vv6.Text"), transportCode},
        {QStringLiteral("stopcode.Text"), statusCode},
        {QStringLiteral("stopcodev.Text"), statusCode},
        {QStringLiteral("looscode.Text"), statusCode},
        {QStringLiteral("Belcode.Text"), statusCode},
        {QStringLiteral("VrijInRoute.Text"), statusCode},
    };
    // Lists that offer every possible value: a choice from them.
    const QStringList fixedLists{QStringLiteral("RamID.Text"), QStringLiteral("xDatabaseSoort.Text")};
    // The fixed-list check comes second, so for a name in both places it replaces a rule from the
    // table.
    for (SettingDef& def : defs) {
        if (auto it = rules.constFind(def.name); it != rules.cend()) def.rule = *it;
        // The match is exact and case-sensitive: RamID accepts only "CONNECT_97", "CONNECT_2000"
        // or "CONNECT_PE".
        if (fixedLists.contains(def.name)) def.rule = R::oneOf(def.choices);
    }
}

QList<SettingDef> ruledDefinitions() {
    QList<SettingDef> defs = buildDefinitions();
    applyRules(defs);
    return defs;
}

// "stopcode.ItemIndex" gives "stopcode". For a name without a dot, indexOf gives -1 and left(-1)
// returns the whole name.
QString baseName(const QString& name) { return name.left(name.indexOf(u'.')); }

// The fields of a database server, of no use with an SQLite file.
const QStringList& serverFields() {
    // Built once, on the first call.
    static const QStringList names{
        QStringLiteral("xLoginServer.Text"), QStringLiteral("xLoginSQL.Text"),  QStringLiteral("xPaswoordSQL.Text"),
        QStringLiteral("xLoginPoort.Text"),  QStringLiteral("xODBCDriver.Text"), QStringLiteral("xLoginWachttijd.Text"),
    };
    return names;
}
}  // namespace

SettingRule SettingRule::wholeNumber(qint64 min, qint64 max, QString unit) {
    SettingRule r;
    r.min = min;
    r.max = max;
    r.unit = std::move(unit);
    return r;
}

SettingRule SettingRule::oneOf(QStringList texts) {
    SettingRule r;
    r.kind = Kind::OneOf;
    r.texts = std::move(texts);
    return r;
}

SettingRule SettingRule::matching(QString pattern, QString description) {
    SettingRule r;
    r.kind = Kind::Pattern;
    // Anchored, so the whole text must match: ".{0,17}" refuses an 18-character text instead of
    // matching its first 17 characters.
    r.pattern = QRegularExpression(QRegularExpression::anchoredPattern(pattern));
    r.description = std::move(description);
    return r;
}

bool SettingRule::accepts(const QString& text) const {
    switch (kind) {
    case Kind::WholeNumber:
        return read(text).has_value();
    case Kind::OneOf:
        // An exact, case-sensitive comparison: DecimaalTeken accepts "." or "," but refuses " ."
        // or ";".
        return texts.contains(text);
    case Kind::Pattern:
        return pattern.match(text).hasMatch();
    }
    // Reached only for a kind outside the three listed.
    return false;
}

std::optional<qint64> SettingRule::read(const QString& text) const {
    // Allows spaces around the number and an optional sign. It allows at most 18 digits, which
    // always fit in qint64, so toLongLong cannot overflow: " 42 " gives 42, while "1e3" and "4.0"
    // are refused.
    static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?[0-9]{1,18})\\s*$"));
    // Only whole-number rules give a number; for other kinds held() falls back to wholeNumber().
    if (kind != Kind::WholeNumber) return std::nullopt;
    const QRegularExpressionMatch m = whole.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    // Both bounds are inclusive: RamPoort accepts 65535 and refuses 65536, and xLoginPoort accepts
    // 0.
    if (n < min || n > max) return std::nullopt;
    return n;
}

QString SettingRule::hint() const {
    switch (kind) {
    case Kind::WholeNumber: {
        // For example: "een geheel getal van 5 tot en met 600 seconden".
        QString text = QStringLiteral("een geheel getal van %1 tot en met %2").arg(min).arg(max);
        if (!unit.isEmpty()) text += u' ' + unit;
        return text;
    }
    case Kind::OneOf: {
        QStringList quoted;
        for (const QString& t : texts) quoted << u'"' + t + u'"';
        // Traced: {"SQL Server","SQLite","PostgreSQL"} becomes "SQL Server", "SQLite" of
        // "PostgreSQL", each quoted. A single text is just that text in quotes, and no texts give
        // an empty hint.
        const QString last = quoted.isEmpty() ? QString() : quoted.takeLast();
        return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + QStringLiteral(" of ") + last;
    }
    case Kind::Pattern:
        return description;
    }
    return {};
}

QStringList Settings::codeChoices() {
    QStringList c;
    // "000" to "009": index i holds the code ending in digit i, which is what the ItemIndex
    // settings store.
    for (int i = 0; i < 10; ++i) c << QStringLiteral("00%1").arg(i);
    return c;
}

const QList<SettingDef>& Settings::definitions() {
    // A function-local static, initialised once even when several threads ask first. find() keeps
    // pointers into it, which stay valid because the list never changes.
    static const QList<SettingDef> defs = ruledDefinitions();
    return defs;
}

// Settings are read at every use, many times per event: by name through an index.
const SettingDef* Settings::find(const QString& name) {
    // Built on the first lookup from pointers into definitions(); an unknown name gives nullptr.
    static const QHash<QString, const SettingDef*> index = [] {
        QHash<QString, const SettingDef*> byName;
        for (const SettingDef& d : definitions()) byName.insert(d.name, &d);
        return byName;
    }();
    return index.value(name, nullptr);
}

// Fills a value for every defined name, so heldLocked() finds every one of them afterwards.
Settings::Settings(QObject* parent) : QObject(parent) { resetToDefaults(); }

void Settings::resetToDefaults() {
    // Uses assign, not set: the defaults are already paired, so neither ItemIndex syncing nor
    // followDatabaseKind is needed.
    for (const SettingDef& d : definitions()) assign(d.name, d.defaultValue);
}

// The caller holds the lock.
const Settings::Held& Settings::heldLocked(const QString& name) const {
    auto it = values_.constFind(name);
    // An unknown name throws instead of reading as an empty text.
    if (it == values_.cend()) throw KorvelError(QStringLiteral("Onbekende instelling ") + name);
    return *it;
}

QString Settings::value(const QString& name) const {
    const std::lock_guard lock(mutex_);
    // The text as it was stored, even when the rule refused it; text() gives what is in force.
    return heldLocked(name).value;
}

QString Settings::text(const QString& name) const {
    const std::lock_guard lock(mutex_);
    return heldLocked(name).inForce;
}

bool Settings::checked(const QString& name) const { return value(name) == QLatin1String("TRUE"); }

int Settings::integer(const QString& name) const {
    const std::lock_guard lock(mutex_);
    // The number worked out by held() when the value was assigned; no parsing happens here.
    return heldLocked(name).number;
}

bool Settings::misfits(const QString& name) const {
    const std::lock_guard lock(mutex_);
    const Held& h = heldLocked(name);
    // True when the rule refused the stored text, so the default is in force. For example,
    // RamPoort "70000" leaves text() at "2000", and misfits() answers true.
    return h.inForce != h.value;
}

bool Settings::applies(const QString& name) const {
    // Names outside serverFields() always apply; server fields apply unless the kind in force is
    // SQLite.
    return !serverFields().contains(name) || text(QStringLiteral("xDatabaseSoort.Text")) != QLatin1String("SQLite");
}

// What is in force of a value, worked out once when it is set: settings are
// read at every use, many times per event.
Settings::Held Settings::held(const QString& name, const QString& value) {
    // def is null for an undefined name; that name then has no rule, and its own text is in force.
    const SettingDef* def = find(name);
    const bool refused = def && def->rule && !def->rule->accepts(value);
    // Holds the stored text, the text in force and a number that is filled in below.
    Held h{value, refused ? def->defaultValue : value, 0};
    const std::optional<qint64> number = def && def->rule ? def->rule->read(h.inForce) : std::nullopt;
    // For example, xLoginWachttijd "3" is refused, so "30" is in force and the number is 30. Texts
    // without a whole-number rule get their number from wholeNumber() on the in-force text.
    h.number = number ? int(*number) : wholeNumber(h.inForce);
    return h;
}

// The views hear of a change after the lock is let go: they read the value.
void Settings::assign(const QString& name, const QString& value) {
    // Worked out before taking the lock; held() needs only find() and the definitions, not
    // values_.
    Held h = held(name, value);
    {
        const std::lock_guard lock(mutex_);
        auto it = values_.find(name);
        // Compares the stored text, not the text in force: setting the same text again stores and
        // emits nothing.
        if (it != values_.end() && it->value == value) return;
        values_.insert(name, std::move(h));
    }
    // Emitted outside the lock, so a slot that reads the setting back takes the lock afresh.
    emit changed(name);
}

void Settings::set(const QString& name, const QString& value) {
    const SettingDef* def = find(name);
    // An unknown name throws before anything is stored.
    if (!def) throw KorvelError(QStringLiteral("Onbekende instelling ") + name);
    assign(name, value);
    const QString indexName = baseName(name) + QStringLiteral(".ItemIndex");
    // A Text with an ItemIndex partner stores the value's position in the choices: stopcode.Text
    // "007" sets stopcode.ItemIndex "7", and a text outside the choices sets "-1".
    if (def->form == SettingForm::Text && find(indexName))
        assign(indexName, QString::number(def->choices.indexOf(value)));
    // A position inside the choices sets the partner Text: looscode.ItemIndex "3" gives
    // looscode.Text "003", and "12" leaves the Text as it is. The pair is written through assign,
    // so it does not call set back.
    if (def->form == SettingForm::ItemIndex) {
        int index = value.toInt();
        if (index >= 0 && index < def->choices.size())
            assign(baseName(name) + QStringLiteral(".Text"), def->choices[index]);
    }
    // Runs after the kind itself is stored.
    if (name == QLatin1String("xDatabaseSoort.Text")) followDatabaseKind(value);
}

// A server kind chosen while the driver is still another kind's usual one
// takes its own usual driver; a driver the operator chose stays.
void Settings::followDatabaseKind(const QString& kind) {
    // The usual driver of each server kind; SQLite has none, so choosing it leaves the driver
    // alone.
    const QString sqlServer = defaultOdbcDriver(), postgreSql = QStringLiteral("PostgreSQL Unicode");
    const QString driver = value(QStringLiteral("xODBCDriver.Text"));
    // Reads the stored driver. Any name other than these two counts as the operator's choice and
    // stays, for example a chosen "ODBC Driver 18" is kept when the kind changes.
    if (driver != sqlServer && driver != postgreSql) return;
    if (kind == QLatin1String("SQL Server")) assign(QStringLiteral("xODBCDriver.Text"), sqlServer);
    // For example, on a system without Windows, where the driver is still "FreeTDS", choosing
    // PostgreSQL makes it "PostgreSQL Unicode", and choosing SQL Server afterwards makes it
    // "FreeTDS" again.
    if (kind == QLatin1String("PostgreSQL")) assign(QStringLiteral("xODBCDriver.Text"), postgreSql);
}
