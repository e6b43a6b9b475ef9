/*
 * Drives one end-to-end run of the program against the simulator, in a temporary folder. The
 * constructor creates the dispatch database. startSimulator writes the script and reads the port
 * the simulator chose from its output. startProgram writes the settings file carrying that port,
 * so it must come after startSimulator. stop and kill end the program by signal and add its
 * remaining standard output to log_, which logSoFar also extends line by line, so the log holds
 * every run in turn. The e2e helpers build event texts, tally GPS rows against logged latitudes
 * and fill the fleet tables.
 */
#include "tests/e2e/programrun.h"

#include <algorithm>

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {
}

// The database exists at once, so a test can fill it before starting anything.
ProgramRun::ProgramRun() : bin_(programBuild()) { createDispatchDatabase(db()); }

ProgramRun::~ProgramRun() {
    // Both processes are killed outright, waiting up to 5 s each; one that has already ended is
    // skipped.
    for (QProcess* p : {&program_, &sim_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->kill();
        p->waitForFinished(5000);
    }
    if (QTest::currentTestFailed()) keepFolder();
}

// The folder of a failed test stays, with the program's standard output of
// every run beside its own log files, for a look afterwards.
void ProgramRun::keepFolder() {
    // Without this the QTemporaryDir destructor would delete the folder.
    dir_.setAutoRemove(false);
    // Output not yet taken by logSoFar, including a last partial line.
    log_ += QString::fromUtf8(program_.readAllStandardOutput());
    QFile output(dir_.path() + QStringLiteral("/standard-output.txt"));
    if (output.open(QIODevice::WriteOnly)) output.write(log_.toUtf8());
    qWarning("The program folder of the failed test is kept: %s", qPrintable(dir_.path()));
}

bool ProgramRun::startSimulator(const QStringList& script) {
    QFile scriptFile(dir_.path() + QStringLiteral("/day.sim"));
    if (!scriptFile.open(QIODevice::WriteOnly)) return false;
    scriptFile.write((script.join(u'\n') + u'\n').toLatin1());
    scriptFile.close();
    // Cleared so the loop below finds the new simulator's port, not an earlier one's.
    port_.clear();
    // With port 0 the simulator picks a free port and announces it on its output.
    sim_.start(bin_ + QStringLiteral("/korvel-driver-sim"),
               {"--port", "0", "--script", scriptFile.fileName(), "--log", dir_.path() + "/commands.txt"});
    if (!sim_.waitForStarted()) return false;
    const QRegularExpression listening(QStringLiteral("LISTENING .*:(\\d+)"));
    for (int waited = 0; port_.isEmpty() && waited < 10000; waited += 50) {
        QTest::qWait(50);
        port_ = listening.match(QString::fromLatin1(sim_.peek(4096))).captured(1);
    }
    return !port_.isEmpty();
}

bool ProgramRun::startProgram(const QList<std::pair<QString, QString>>& extraSettings, int speed) {
    QList<std::pair<QString, QString>> settings{{"FormVersion", "0"},
                                                {"RamActive_Checked", "TRUE"},
                                                {"RamPoort_Text", port_},
                                                {"Serveradres_Text", "127.0.0.1"},
                                                {"UDPAdres_Text", "127.255.255.255"},
                                                {"UDPPoort_Text", "54291"}};
    // Dots in database setting names become underscores in the element names: a name "a.b" is
    // written as element a_b.
    for (const auto& [name, value] : dispatchDatabaseSettings(folder()))
        settings.append({QString(name).replace(u'.', u'_'), value});
    // An extra setting of a name already given takes its place.
    for (const auto& extra : extraSettings) {
        // Only the first setting of the same name is replaced. For example, {"RamPoort_Text",
        // "1234"} overrides the simulator port, while {"MapPointOK_Checked", "TRUE"} is appended.
        auto same = std::find_if(settings.begin(), settings.end(), [&](const auto& s) { return s.first == extra.first; });
        if (same != settings.end())
            same->second = extra.second;
        else
            settings.append(extra);
    }
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  "
        "<Hoofdscherm>\r\n");
    // Values are HTML-escaped and names are written as given. Lines end in CRLF, and the text is
    // written as Latin-1 to match the declared encoding.
    for (const auto& [name, value] : settings)
        xml += QStringLiteral("    <%1>%2</%1>\r\n").arg(name, value.toHtmlEscaped());
    xml += QStringLiteral("  </Hoofdscherm>\r\n</Configuration>\r\n");
    QFile file(dir_.path() + QStringLiteral("/KorvelVela.xml"));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(xml.toLatin1());
    file.close();
    program_.start(bin_ + QStringLiteral("/KorvelVela"),
                   {"--headless", "--folder", dir_.path(), "--speed", QString::number(speed)});
    return program_.waitForStarted();
}

void ProgramRun::setEnvironment(const QString& name, const QString& value) {
    QProcessEnvironment env = program_.processEnvironment();
    // An unset environment reads as empty; starting from the system's keeps PATH and the rest when
    // one variable is added.
    if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    program_.setProcessEnvironment(env);
}

bool ProgramRun::stop() {
    // Off Unix no signal is sent and the answer stays false.
    bool ok = false;
#ifdef Q_OS_UNIX
    ::kill(pid_t(program_.processId()), SIGTERM);
    ok = program_.waitForFinished(15000) && program_.exitStatus() == QProcess::NormalExit && program_.exitCode() == 0;
#endif
    // Read after the end, so log_ holds the whole run.
    log_ += QString::fromUtf8(program_.readAllStandardOutput());
    sim_.kill();
    sim_.waitForFinished(5000);
    return ok;
}

bool ProgramRun::kill() {
    bool ok = false;
#ifdef Q_OS_UNIX
    ::kill(pid_t(program_.processId()), SIGKILL);
    // SIGKILL always ends as a crash, so only CrashExit counts as success. The simulator is left
    // running so a restarted program can link to it again.
    ok = program_.waitForFinished(15000) && program_.exitStatus() == QProcess::CrashExit;
#endif
    log_ += QString::fromUtf8(program_.readAllStandardOutput());
    return ok;
}

QString ProgramRun::logSoFar() {
    // Whole lines only: a character split over two reads would be lost.
    while (program_.canReadLine()) log_ += QString::fromUtf8(program_.readLine());
    return log_;
}

QStringList ProgramRun::commands() const {
    QFile file(dir_.path() + QStringLiteral("/commands.txt"));
    // No file yet gives an empty list; empty lines are dropped.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

namespace e2e {
QString card(const QString& vehicle, const QString& code, const QString& pass) {
    return kHeader + "_MR" + vehicle + "01" + code + kPosition + "0" + QString(13, u'0') + pass + "0000]";
}
QString button(const QString& vehicle, const QString& code, const QString& number, const QString& rideField) {
    return kHeader + "_MR" + vehicle + "01" + code + kPosition + rideField + "," + number + "]";
}
// Each Latin-1 byte as two hex digits, separated by spaces: "AB" gives "41 42".
QString hex(const QString& text) { return QString::fromLatin1(text.toLatin1().toHex(' ')); }

QString positionAt(const QString& vehicle, const QString& latitude) {
    return kHeader + "_MR" + vehicle + "01021[2012120512,08000000,+" + latitude + "0,+06.56650,0,0000]";
}

// For example, k = 12345 gives "51.2345". Four decimals keep every k up to 29999 distinct.
QString latitude(int k) { return QStringLiteral("%1").arg(50.0 + k / 10000.0, 0, 'f', 4); }

QSet<QString> receivedLatitudes(const QString& log) {
    // positionAt appends a "0" after the four-decimal latitude, so the capture stops before it.
    // "+51.23450," yields "51.2345".
    static const QRegularExpression received(QStringLiteral("<-- [^\\n]*\\[2012120512,08000000,\\+([0-9.]+)0,"));
    QSet<QString> latitudes;
    for (auto m = received.globalMatch(log); m.hasNext();) latitudes.insert(m.next().captured(1));
    return latitudes;
}

GpsTally tallyGps(const ProgramRun& run, const QSet<QString>& received) {
    GpsTally tally;
    QSet<QString> found;
    for (const QVariantList& row :
         run.rows(QStringLiteral("SELECT GPS_Latitude, count(*) FROM GPS GROUP BY GPS_Latitude"))) {
        // The stored double is printed with four decimals, the same form as the received texts.
        const QString place = QString::number(row[0].toDouble(), 'f', 4);
        const int times = row[1].toInt();
        found.insert(place);
        tally.rows += times;
        // Rows are counted with their repeats, so rows can exceed the number of places. A place
        // stored twice reads "51.2345 (2x)".
        if (times > 1) tally.repeated << QStringLiteral("%1 (%2x)").arg(place).arg(times);
        // This counts places, not rows.
        if (!received.contains(place)) ++tally.unlogged;
    }
    for (const QString& place : received)
        if (!found.contains(place)) tally.missing << place;
    tally.missing.sort();
    tally.repeated.sort();
    return tally;
}

namespace {
// Numbers 1 .. 99 keep the digits the small tests know; the larger fleets go on with a letter.
QString fleetNumber(const QString& lead, int i) {
    if (i < 100) return lead + QStringLiteral("%1").arg(i, 2, 10, QChar(u'0'));
    // Past 99 the lead is ignored, so vehicle(i) and pass(i) are equal. For example, 100 gives
    // "A00", 250 gives "B50" and 2699 gives "Z99".
    return QChar(u'A' + (i - 100) / 100) + QStringLiteral("%1").arg((i - 100) % 100, 2, 10, QChar(u'0'));
}
}  // namespace

QString vehicle(int i) { return fleetNumber(QStringLiteral("1"), i); }
QString pass(int i) { return fleetNumber(QStringLiteral("5"), i); }

// The rows go in one statement a table: a large fleet is there at once.
void fleetOf(ProgramRun& run, int vehicles) {
    // The company and its constants go in even for a fleet of zero.
    run.exec(QStringLiteral("INSERT INTO BEDRIJVEN (bdr_id) VALUES (1)"));
    run.exec(QStringLiteral("INSERT INTO constanten (con_bdr_id, con_standaard_uren) VALUES (1, 10)"));
    if (vehicles < 1) return;
    QStringList wagens, chauffeurs;
    for (int i = 1; i <= vehicles; ++i) {
        // wag_taxis equals wag_id, and the IMEI is a fixed prefix followed by the terminal number,
        // so vehicle 7 gives 'FFFFFFFFFF107'.
        wagens << QStringLiteral("(%1, 1, %1, 'FFFFFFFFFF%2')").arg(i).arg(vehicle(i));
        chauffeurs << QStringLiteral("(%1, 1, '%2')").arg(i).arg(pass(i));
    }
    run.exec(QStringLiteral("INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) VALUES ") +
             wagens.join(u','));
    run.exec(QStringLiteral("INSERT INTO chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) VALUES ") +
             chauffeurs.join(u','));
}
}  // namespace e2e
