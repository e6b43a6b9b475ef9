/*
 * Keeps the processed marks of inbound messages in the table KorvelVelaVerwerkt and answers
 * whether work reached the database. prepare runs once per opening of the connection, counted by
 * db_.openings(), and sets marksKept_. While the table is unusable, prune does nothing and the
 * table's absence is logged once. reached checks an outgoing row's own flag, or the mark of a
 * message.
 */
#include "host/db/books.h"

#include "host/base/errors.h"
#include "host/db/database.h"
#include "host/db/dbvalues.h"
#include "host/db/queries.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"

void Books::prepare() {
    // An opening that is already prepared needs nothing more until the connection is opened again.
    if (db_.isOpen() && preparedOpening_ == db_.openings()) return;
    if (db_.inTransaction()) return;  // at the next unit's start
    db_.ensureOpen();  // which tells the dialect
    try {
        db_.exec(queries::verwerktMaken(db_.dialect()));
    } catch (const DatabaseError& e) {
        // Only a lost or busy connection stops the preparation; any other failure of the create
        // falls through to the probe, which decides.
        if (e.unavailable() || e.busy()) throw;
        // A login that may not create tables may still find the table made.
    }
    try {
        db_.select(QString(queries::VerwerktProberen));
    } catch (const DatabaseError& e) {
        if (e.unavailable() || e.busy()) throw;
        // Recorded even on failure, so that the probe is not repeated until the next opening.
        preparedOpening_ = db_.openings();
        return unusable(e.message());
    }
    preparedOpening_ = db_.openings();
    if (!marksKept_ && reported_) log_.Logger(QStringLiteral("M-> Tabel KorvelVelaVerwerkt weer in gebruik"));
    marksKept_ = true;
}

void Books::unusable(const QString& reason) {
    marksKept_ = false;
    // Logged once for the program's life, since reported_ is never cleared; it also lets prepare
    // log the table's return.
    if (reported_) return;
    reported_ = true;
    log_.Logger(QStringLiteral("M-> Tabel KorvelVelaVerwerkt niet te maken of te lezen (%1). Zonder die tabel weet "
                               "de koppeling na een harde stop of een verbroken verbinding niet zeker of een bericht "
                               "al verwerkt was, en kan zo'n bericht nog eens verwerkt worden. Laat de beheerder "
                               "van de database de tabel maken met KorvelVelaVerwerkt.sql")
                    .arg(reason));
}

bool Books::reached(const WorkKey& key) {
    if (key.source == WorkKey::OutgoingRow) {
        const Rows rows = db_.select(QString(queries::BerichtIsVerwerkt), {{QStringLiteral(":id"), key.id}});
        // An empty result counts as not reached.
        return !rows.empty() && dbvalues::integer(rows.front(), "bbo_verwerkt") != 0;
    }
    return marked(key.id, MessageStep);
}

bool Books::marked(qint64 messageId, int step) {
    const Rows rows = db_.select(QString(queries::VerwerktLezen),
                                 {{QStringLiteral(":id"), messageId}, {QStringLiteral(":stap"), step}});
    // The first column is read as a count; more than zero means marked.
    return !rows.empty() && rows.front().value(0).toLongLong() > 0;
}

void Books::mark(qint64 messageId, int step) {
    db_.append(queries::Verwerkt, {{QStringLiteral("bericht_id"), messageId},
                                   {QStringLiteral("stap"), step},
                                   {QStringLiteral("verwerkt_op"), clock_.now()}});
}

void Books::prune(const QDateTime& before) {
    if (!marksKept_) return;
    db_.exec(QString(queries::VerwerktOpruimen), {{QStringLiteral(":grens"), before}});
}
