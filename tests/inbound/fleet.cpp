/*
 * Builds the test fleet and the helpers the inbound tests read it back with. The constructor seeds
 * the dispatch database with companies, constants, vehicles and drivers. It then keeps a copy of
 * the core's handlers in program before putting recorders in their place, which append one text
 * per call to calls. The helpers queue a message and run a tick, or read back the database, the
 * failed-message journal, the log and StatusMeldingen. The events functions build terminal event
 * texts for the tests to dispatch.
 */
#include "tests/inbound/fleet.h"
#include "tests/support/pgserver.h"
#include <QFile>
#include <QLocale>
#include <QSqlRecord>

Fleet::Fleet() {
    // Number texts are read with the regional decimal separator; the tests
    // fix it to ".", whatever the machine they run on uses.
    QLocale::setDefault(QLocale::c());
    // A fleet per case: the set-up and the checks of the PostgreSQL run
    // reuse their connections.
    if (postgreSqlRun()) PgServer::shared().keepConnections();
    useSqliteDispatchDatabase(*this);
    execAll({QStringLiteral("insert into BEDRIJVEN (bdr_id, bdr_naam) values (1, 'Noord'), (2, 'Zuid')"),
             QStringLiteral("insert into constanten (con_bdr_id, con_standaard_uren) values (1, 10)"),
             QStringLiteral("insert into wagens (wag_id, wag_bdr_id, wag_taxis, wag_kenteken, wag_imei) values "
                            "(1, 1, 12, '12-AB-34', 'FFFFFFFFFF012'), (2, 1, 13, '13-CD-56', 'FFFFFFFFFF013'), "
                            "(123, 2, 55, '55-EF-78', 'FFFFFFFFFF055')"),
             QStringLiteral("insert into chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) values "
                            "(7, 1, '456'), (8, 1, '789'), (4567, 2, '321'), (9, 2, '999')")});

    // The copy must be taken here, after the core attached its handlers and before the recorders
    // replace them, or attachProgramHandlers would restore recorders.
    DispatchHandlers& h = core->dispatcher().handlers();
    program = h;
    // Each recorder joins the handler name and its arguments with spaces, so a test compares calls
    // as plain strings.
    h.SysLogConnectVela = [this](const QString& imei, const QString& code, const QString& lat, const QString& lon) {
        calls << QStringList{QStringLiteral("SysLogConnectVela"), imei, code, lat, lon}.join(u' ');
    };
    h.WeigeringBericht = [this](const QString& imei) { calls << QStringLiteral("WeigeringBericht ") + imei; };
    h.BestemmenRit = [this](const QString& imei, const QString& ride, const QString& card, const QString& odo,
                            const QString& amount, const QString& distance) {
        calls << QStringList{QStringLiteral("BestemmenRit"), imei, ride, card, odo, amount, distance}.join(u' ');
    };
    // The Decimal arguments are recorded through toString.
    h.VrijmeldenRit = [this](const QString& ride, const Decimal& distance, const Decimal& amount, const Decimal& odo) {
        calls << QStringList{QStringLiteral("VrijmeldenRit"), ride, distance.toString(), amount.toString(),
                             odo.toString()}
                     .join(u' ');
    };
    h.LoosmeldenVanRit = [this](const QString& imei, const QString& remark) {
        // The remark is quoted, so an empty one reads as ''.
        calls << QStringLiteral("LoosmeldenVanRit ") + imei + QStringLiteral(" '") + remark + u'\'';
    };
    h.callRequest = [this](const OntvangenBericht& b) { calls << QStringLiteral("callRequest ") + b.Wagen + u' ' + b.Code; };
}

// In the PostgreSQL run the database goes with the fleet, as the SQLite file
// goes with its folder: hundreds of cases leave no hundreds of databases.
Fleet::~Fleet() {
    // In the SQLite run the database file goes with the folder; nothing is dropped.
    if (!postgreSqlRun()) return;
    core.reset();  // the program's connection first
    // A failed drop is only warned about, so the destructor does not throw.
    try {
        PgServer::shared().dropDatabaseLater(postgreSqlDatabaseFor(dbPath()));
    } catch (const KorvelError& e) {
        qWarning("%s", qPrintable(e.message()));
    }
}

int Fleet::count(const QString& table) const {
    // count(*) yields one row with one field.
    return rows(QStringLiteral("select count(*) from ") + table).first().first().toInt();
}

QStringList Fleet::joined(const QList<QVariantList>& rows) {
    QStringList out;
    for (const QVariantList& r : rows) {
        QStringList fields;
        // Each field goes through dispatchText; a row (1, 'Noord') becomes "1|Noord".
        for (const QVariant& v : r) fields << dispatchText(v);
        out << fields.join(u'|');
    }
    return out;
}

void Fleet::dispatch(const QString& message) {
    core->inbound().append(message);
    // Exactly one tick: whatever that tick leaves stays queued for the test to see.
    core->RamQInTimerTimer();
}

void Fleet::apply(const QStringList& settings) {
    // Splits at the first "=" only: "a=b=c" sets a to "b=c"; without "=" the value is empty.
    for (const QString& s : settings) set(s.section(u'=', 0, 0), s.section(u'=', 1));
}

QStringList Fleet::failedJournal() const {
    // Today is taken from the fixture's clock; a missing file gives an empty list.
    QFile file(core->dispatcher().failedMessages().fileFor(clock.now().date()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QStringList Fleet::logTexts() const {
    QStringList texts;
    // Drops the first two space-separated fields, the date and time of the stamp.
    for (const QString& line : core->ctx().log.lines()) texts << line.section(u' ', 2);
    return texts;
}

QStringList Fleet::notifications() const {
    QStringList out;
    for (const QVariantList& r :
         rows(QStringLiteral("select mel_status, mel_wagen, mel_opmerking from StatusMeldingen order by rowid"))) {
        QString head = r[0].toString();
        // A null or 0 mel_wagen converts to 0 and adds no vehicle part.
        if (r[1].toInt() != 0) head += QStringLiteral(" wagen ") + r[1].toString();
        out << head + QStringLiteral(": ") + r[2].toString();
    }
    return out;
}

namespace events {
QString event(const QString& kind, const QString& vehicle, const QString& code, const QString& data) {
    // event("_MR", "012", "002", d) gives "RDT2VELA_MR01201002[d]".
    return QStringLiteral("RDT2VELA") + kind + vehicle + QStringLiteral("01") + code + u'[' + data + u']';
}

QString buttonData(const QString& number, const QString& rideField) {
    // The defaults give "...,+04.12345,0234567,0001".
    return QStringLiteral("VELDA12345,VELDB123,+52.12345,+04.12345,") + rideField + u',' + number;
}

// The card follows the "0" with no comma between them.
QString cardData(const QString& card) { return QStringLiteral("VELDA12345,VELDB123,+52.12345,+04.12345,0") + card; }

// 13 + 3 + 4 characters: 20 in all, with the pass at positions 14-16.
QString card(const QString& pass) { return QStringLiteral("1234567890123") + pass + QStringLiteral("7890"); }

QString mr(const QString& code, const QString& data, const QString& vehicle) {
    return event(QStringLiteral("_MR"), vehicle, code, data);
}
}  // namespace events
