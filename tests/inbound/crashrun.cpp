// One run of the program's core on a folder, for the crash-point sweep: it
// restores what an earlier run left, takes the inbound messages given (in
// one tick, so that they share a group), handles them and every outgoing
// row to the end, and stops in order. With
// KORVEL_TEST_CRASH_AT set, the run ends on the spot at that step of its
// work after the message was taken (exit code 86); a run that completes
// prints the steps it counted.
//
//   crashrun <program folder> [message ...]
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <cstdio>

#include "host/core/core.h"
#include "host/platform/platform.h"
#include "host/runtime/crashpoint.h"

namespace {
// Outgoing rows the poller has still to handle, read beside the program.
int unprocessedRows(const QString& database) {
    static const QString name = QStringLiteral("crashrun-look");
    if (!QSqlDatabase::contains(name)) QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name).setDatabaseName(database);
    QSqlDatabase db = QSqlDatabase::database(name);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from berichtenbox where bbo_soort=13 and bbo_verwerkt=0")) || !q.next())
        return -1;
    return q.value(0).toInt();
}
}  // namespace

int main(int argc, char* argv[]) {
    platform::keepLocalTimeZoneRead();  // as the program does
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "gebruik: crashrun <programmamap> [bericht ...]\n");
        return 2;
    }
    Core::Options options;
    options.programFolder = QString::fromLocal8Bit(argv[1]);
    options.databaseThread = true;
    options.speed = 200;
    options.updateUrl = QStringLiteral("http://127.0.0.1:9");
    Core core(options);
    core.FormCreate();
    core.ctx().state.setDriverActief(true);
    for (int i = 2; i < argc; ++i) core.inbound().append(QString::fromLocal8Bit(argv[i]));
    const bool armed = crashpoint::armFromEnvironment();
    const QString database = core.ctx().session.db.sqliteFile();

    int quietLooks = 0;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        core.RamQInTimerTimer();
        core.UitgaandeBerichtenTimer();
        const bool quiet = core.inbound().isEmpty() && core.inbound().pendingCount() == 0 &&
                           core.durableQueues().held().isEmpty() && unprocessedRows(database) == 0;
        quietLooks = quiet ? quietLooks + 1 : 0;
        if (quietLooks < 4) return;
        look.stop();
        core.shutDown();
        core.finish();
        app.quit();
    });
    look.start();
    app.exec();
    if (armed) std::printf("stappen: %lld\n", crashpoint::counted());
    return 0;
}
