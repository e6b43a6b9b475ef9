#include "context.h"
#include "journal.h"

Context::Context(const QString& folder, Clock& c)
    : clock(c), log(c), db(settings, folder), notifier(*this), stats(c), programFolder(folder),
      journaalMap(folder + QStringLiteral("Vela")) {
    db.setStatementObserver([this](qint64 us) { stats.statement(us); });
}

QString Context::journalPath(const QString& name) const {
    return journaalMap + u'/' + name + journalStamp(now()) + QStringLiteral(".TXT");
}

void Context::dumpLogAbove(qsizetype lines, const QString& journal) {
    if (log.count() > lines) guarded([&] { log.dump(journalPath(journal), true); });
}

void Context::ApplicationEvents1Exception(const QString& message) {
    log.Logger(QStringLiteral("M-> ") + message);
}

void Context::databaseTest() {
    try {
        db.open();
        log.Logger(QStringLiteral("Vuruv Korvel SQL werd database met succes geopend"));
        db.close();
    } catch (const std::exception& e) {
        log.Logger(QStringLiteral("M-> ") + messageOf(e));
        throw;
    }
}
