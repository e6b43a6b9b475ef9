/*
 * Derives the computer's short name, calls the ODBC driver manager through a library loaded at run
 * time, ends the process abruptly, pins glibc's time zone and makes owner-only folders. Each ODBC
 * helper resolves its function once, at its first call, into a function-local static, through one
 * shared QLibrary. A missing library, function or handle gives false or empty, so callers need no
 * ODBC headers. makePrivateFolder does its POSIX checks through one open handle of the folder,
 * which it closes before any result is reported.
 */
#include "host/platform/platform.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSysInfo>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

QString computerNameFrom(const QString& hostName) {
    // " host-7.lan" becomes "HOST-7"; a name of more than 15 characters is cut to its first 15.
    const QString name = hostName.section(u'.', 0, 0).trimmed().toUpper();
    return name.isEmpty() ? QStringLiteral("(UNKNOWN)") : name.left(15);
}

QString computerName() { return computerNameFrom(QSysInfo::machineHostName()); }

namespace {
#if defined(_WIN32) && !defined(_WIN64)
#define KORVEL_ODBC_API __stdcall
#else
#define KORVEL_ODBC_API
#endif
// SQLRETURN SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)
using SetStmtAttr = short(KORVEL_ODBC_API*)(void*, std::int32_t, void*, std::int32_t);
// SQLRETURN SQLGetInfo(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)
using GetInfo = short(KORVEL_ODBC_API*)(void*, std::uint16_t, void*, std::int16_t, std::int16_t*);
// SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
// SQLSMALLINT*)
using GetDiagRec = short(KORVEL_ODBC_API*)(std::int16_t, void*, std::int16_t, char*, std::int32_t*, char*,
                                           std::int16_t, std::int16_t*);
using GetConnectAttr = short(KORVEL_ODBC_API*)(void*, std::int32_t, void*, std::int32_t, std::int32_t*);
constexpr std::int16_t SqlHandleDbc = 2, SqlHandleStmt = 3;
constexpr std::int32_t SqlAttrConnectionDead = 1209;  // SQL_ATTR_CONNECTION_DEAD
constexpr std::uint32_t SqlCdTrue = 1;               // SQL_CD_TRUE
constexpr std::int32_t SqlAttrQueryTimeout = 0;  // SQL_ATTR_QUERY_TIMEOUT
constexpr std::int32_t SqlIsUInteger = -5;       // SQL_IS_UINTEGER
constexpr std::uint16_t SqlDbmsName = 17;        // SQL_DBMS_NAME

bool succeeded(short result) { return result == 0 || result == 1; }  // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO

// A function of the system's ODBC driver manager; null where there is none.
QFunctionPointer odbcFunction(const char* name) {
#ifdef _WIN32
    static QLibrary library(QStringLiteral("odbc32"));
#else
    // The 2 makes QLibrary load libodbc.so.2. The library is loaded at the first resolve and stays
    // loaded.
    static QLibrary library(QStringLiteral("odbc"), 2);
#endif
    return library.resolve(name);
}
}  // namespace

bool setOdbcQueryTimeout(void* statementHandle, int seconds) {
    // A null pointer from the first resolve is kept, so later calls fail at once without trying
    // again.
    static const auto function = reinterpret_cast<SetStmtAttr>(odbcFunction("SQLSetStmtAttr"));
    if (!function || !statementHandle) return false;
    // The value travels in the pointer argument itself, as ODBC expects for integer attributes.
    return succeeded(function(statementHandle, SqlAttrQueryTimeout,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(seconds)), SqlIsUInteger));
}

QString odbcDbmsName(void* connectionHandle) {
    static const auto function = reinterpret_cast<GetInfo>(odbcFunction("SQLGetInfo"));
    if (!function || !connectionHandle) return {};
    // Zero-filled, so the text stops at 256 bytes even without a terminator; the reported length
    // is ignored.
    char name[256] = {};
    std::int16_t length = 0;
    if (!succeeded(function(connectionHandle, SqlDbmsName, name, std::int16_t(sizeof name), &length))) return {};
    return QString::fromLatin1(name, qstrnlen(name, sizeof name)).trimmed();
}

QStringList odbcStates(void* handle, bool statementHandle) {
    static const auto function = reinterpret_cast<GetDiagRec>(odbcFunction("SQLGetDiagRec"));
    QStringList states;
    if (!function || !handle) return states;
    const std::int16_t type = statementHandle ? SqlHandleStmt : SqlHandleDbc;
    // Reads at most eight records, numbered from 1, and stops at the first call that does not
    // succeed (SQL_NO_DATA once the records run out). With three records the list holds three
    // states.
    for (std::int16_t record = 1; record <= 8; ++record) {
        char state[6] = {};
        std::int32_t native = 0;
        char message[512];
        std::int16_t length = 0;
        if (!succeeded(function(type, handle, record, state, &native, message, std::int16_t(sizeof message), &length)))
            break;
        // The state takes five characters and a terminator; the message text and the native number
        // are read but thrown away.
        states << QString::fromLatin1(state, qstrnlen(state, sizeof state));
    }
    return states;
}

bool odbcConnectionDead(void* connectionHandle) {
    static const auto function = reinterpret_cast<GetConnectAttr>(odbcFunction("SQLGetConnectAttr"));
    if (!function || !connectionHandle) return false;
    std::uint32_t dead = 0;
    // A driver that does not support the attribute fails the call, which gives false.
    return succeeded(function(connectionHandle, SqlAttrConnectionDead, &dead, SqlIsUInteger, nullptr)) &&
           dead == SqlCdTrue;
}

void endProcessNow(int code) {
    // _Exit neither flushes nor runs atexit handlers or static destructors, so the C streams are
    // flushed first.
    std::fflush(nullptr);
    std::_Exit(code);
}

void keepLocalTimeZoneRead() {
#if defined(__GLIBC__)
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
#endif
}

bool makePrivateFolder(const QString& path, QString* error) {
    const auto fail = [&](const QString& why) {
        // Every failure reports the native form of the path, a colon and the reason.
        if (error) *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + why;
        return false;
    };
    // cleanPath drops a trailing slash, so "data/logs/" and "data/logs" both give the absolute
    // path of "data" as the parent. The parents keep default rights; only the last folder is
    // narrowed.
    const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
    if (!QDir().mkpath(parent)) return fail(QStringLiteral("de bovenliggende map kan niet worden gemaakt"));
#ifdef _WIN32
    // mkpath also succeeds for a folder that already exists.
    if (!QDir().mkpath(path)) return fail(QStringLiteral("de map kan niet worden gemaakt"));
    return true;
#else
    const QByteArray native = QFile::encodeName(path);
    // EEXIST passes, so an existing folder is accepted. A file or a link at this path is rejected
    // afterwards by the open.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Looked at through a handle of the folder itself, so a link put in its
    // place between the looking and the narrowing changes nothing.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW on a link gives ELOOP, and O_DIRECTORY on a file gives ENOTDIR. Both are reported
    // as not being a regular folder.
    if (fd < 0)
        return fail(errno == ENOTDIR || errno == ELOOP ? QStringLiteral("geen gewone map")
                                                       : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    QString why;
    // The checks run in order: fstat, then the owner against the effective user, then the mode.
    // 07777 includes the setuid, setgid and sticky bits, so a mode of 02700 is narrowed to 0700 as
    // well.
    if (::fstat(fd, &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("de map is van een andere gebruiker");
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    if (!why.isEmpty()) return fail(why);
    return true;
#endif
}

}  // namespace platform
