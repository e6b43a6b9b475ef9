#include "tests/support/testsupport.h"
#include <QDir>
#include <QTcpSocket>

void useLoopbackNotifications(Settings& settings, quint16 port) {
    settings.set(QStringLiteral("UDPAdres.Text"), QStringLiteral("127.255.255.255"));
    settings.set(QStringLiteral("UDPPoort.Text"), QString::number(port));
}

NotificationReceiver::NotificationReceiver(CoreFixture& f) {
    bound_ = socket.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress);
    useLoopbackNotifications(f.ctx().settings, socket.localPort());
}

QByteArray NotificationReceiver::next() {
    if (!socket.hasPendingDatagrams()) socket.waitForReadyRead(5000);
    QByteArray bytes(socket.pendingDatagramSize() > 0 ? socket.pendingDatagramSize() : 0, '\0');
    socket.readDatagram(bytes.data(), bytes.size());
    return bytes;
}

CoreFixture::CoreFixture() : CoreFixture([](Core::Options&) {}) {}

CoreFixture::CoreFixture(const std::function<void(Core::Options&)>& adjust) {
    Core::Options options;
    adjust(options);
    options.programFolder = dir.path();
    options.clock = &clock;
    // An update check from any test goes to a closed loopback port, never to the maker's server.
    options.updateUrl = QStringLiteral("http://127.0.0.1:9");
    core = std::make_unique<Core>(options);
    useLoopbackNotifications(core->ctx().settings);
}

SilentServer::SilentServer() {
    if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("no listening port");
    port_ = server_.serverPort();
}

void SilentServer::close() {
    while (QTcpSocket* s = server_.nextPendingConnection()) s->abort();
    for (QTcpSocket* s : server_.findChildren<QTcpSocket*>()) s->abort();
    server_.close();  // what waits in the backlog is reset with it
}

QString programBuild() {
    const QString other = qEnvironmentVariable("KORVEL_PROGRAM_BUILD");
    return other.isEmpty() ? QStringLiteral(KORVEL_BINARY_DIR) : other;
}

void useSqlServerAt(Settings& s, quint16 port) {
    s.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQL Server"));
    s.set(QStringLiteral("xODBCDriver.Text"), QStringLiteral("FreeTDS"));
    s.set(QStringLiteral("xLoginServer.Text"), QStringLiteral("127.0.0.1,%1").arg(port));
    s.set(QStringLiteral("xLoginDatabase.Text"), QStringLiteral("korvel"));
    s.set(QStringLiteral("xLoginSQL.Text"), QStringLiteral("koppeling"));
    s.set(QStringLiteral("xPaswoordSQL.Text"), QStringLiteral("geheim"));
}

#include "host/base/errors.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {
template <class F>
void withConnection(const QString& path, F&& f) {
    const QString name = QStringLiteral("test-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) throw KorvelError(db.lastError().text());
        f(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
}  // namespace

void createDispatchDatabase(const QString& path) {
    QFile::remove(path);
    sqliteRunScript(path, QStringLiteral(KORVEL_SOURCE_DIR "/tools/sql/dispatch-sqlite.sql"));
}

void sqliteRunScript(const QString& path, const QString& scriptFile) {
    QFile script(scriptFile);
    if (!script.open(QIODevice::ReadOnly)) throw KorvelError(scriptFile + QStringLiteral(" not found"));
    const QString text = QString::fromUtf8(script.readAll());
    withConnection(path, [&](QSqlDatabase& db) {
        for (const QString& statement : text.split(QStringLiteral(";\n"))) {
            QString sql;
            for (const QString& line : statement.split(u'\n'))
                if (!line.trimmed().startsWith(QStringLiteral("--"))) sql += line + u'\n';
            if (sql.trimmed().isEmpty()) continue;
            QSqlQuery q(db);
            if (!q.exec(sql)) throw KorvelError(q.lastError().text() + QStringLiteral(" in ") + sql);
        }
    });
}

bool odbcRun() { return qEnvironmentVariable("KORVEL_TEST_ODBC") == QLatin1String("1"); }

QList<std::pair<QString, QString>> dispatchDatabaseSettings(const QString& file) {
    if (!odbcRun())
        return {{QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite")},
                {QStringLiteral("xLoginDatabase.Text"), file}};
    return {{QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQL Server")},
            {QStringLiteral("xODBCDriver.Text"), QStringLiteral("SQLite3")},
            {QStringLiteral("xLoginDatabase.Text"), file}};
}

void useSqliteDispatchDatabase(CoreFixture& f) {
    createDispatchDatabase(f.folder() + QStringLiteral("dispatch.db"));
    for (const auto& [name, value] : dispatchDatabaseSettings(QStringLiteral("dispatch.db")))
        f.ctx().settings.set(name, value);
}

QList<QVariantList> sqliteRows(const QString& path, const QString& sql) {
    QList<QVariantList> rows;
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql)) throw KorvelError(q.lastError().text());
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
            rows << row;
        }
    });
    return rows;
}

void sqliteExec(const QString& path, const QString& sql) {
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql)) throw KorvelError(q.lastError().text());
    });
}

QStringList journalsOnly(const QString& journalFolder) {
    QStringList names = QDir(journalFolder).entryList({QStringLiteral("*.TXT")}, QDir::Files, QDir::Name);
    names.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("LOGBOEK")); });
    return names;
}
