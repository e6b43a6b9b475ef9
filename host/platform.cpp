/*
 * Derives the computer's short name from the host name, calls two functions of the ODBC driver
 * manager through a library loaded at run time, and fixes how glibc finds the local time zone.
 * Each ODBC helper resolves its function once, at its first call, into a function-local static.
 * All of them share one lazily loaded library object. Each helper answers false or empty when the
 * library, the function or the handle is missing, so the program needs no ODBC headers to build.
 */
#include "platform.h"
#include <QLibrary>
#include <QSysInfo>
#include <cstdint>
#include <cstdlib>

namespace platform {

QString computerNameFrom(const QString& hostName) {
    // Only the part before the first dot counts, trimmed and upper-cased: "office-pc.local" gives
    // "OFFICE-PC". An empty name, or one that starts with a dot, gives "(UNKNOWN)".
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
constexpr std::int32_t SqlAttrQueryTimeout = 0;  // SQL_ATTR_QUERY_TIMEOUT
constexpr std::int32_t SqlIsUInteger = -5;       // SQL_IS_UINTEGER
constexpr std::uint16_t SqlDbmsName = 17;        // SQL_DBMS_NAME

// Any other return code, such as SQL_NO_DATA or SQL_ERROR, counts as a failure.
bool succeeded(short result) { return result == 0 || result == 1; }  // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO

// A function of the system's ODBC driver manager; null where there is none.
QFunctionPointer odbcFunction(const char* name) {
#ifdef _WIN32
    static QLibrary library(QStringLiteral("odbc32"));
#else
    // The 2 makes QLibrary load libodbc.so.2 on POSIX systems. Loading happens at the first
    // resolve.
    static QLibrary library(QStringLiteral("odbc"), 2);
#endif
    return library.resolve(name);
}
}  // namespace

bool setOdbcQueryTimeout(void* statementHandle, int seconds) {
    static const auto function = reinterpret_cast<SetStmtAttr>(odbcFunction("SQLSetStmtAttr"));
    if (!function || !statementHandle) return false;
    // For integer attributes ODBC takes the value in the pointer argument itself. SqlIsUInteger
    // tells the driver manager so.
    return succeeded(function(statementHandle, SqlAttrQueryTimeout,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(seconds)), SqlIsUInteger));
}

QString odbcDbmsName(void* connectionHandle) {
    static const auto function = reinterpret_cast<GetInfo>(odbcFunction("SQLGetInfo"));
    if (!function || !connectionHandle) return {};
    // Zero-filled and bounded by qstrnlen, so a name without a terminator still stops at 256
    // bytes; the returned length is not used.
    char name[256] = {};
    std::int16_t length = 0;
    if (!succeeded(function(connectionHandle, SqlDbmsName, name, std::int16_t(sizeof name), &length))) return {};
    return QString::fromLatin1(name, qstrnlen(name, sizeof name)).trimmed();
}

void keepLocalTimeZoneRead() {
#if defined(__GLIBC__)
    // The overwrite flag 0 leaves alone a TZ that appeared in the meantime; the leading colon
    // makes glibc read the named file.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
#endif
}

}  // namespace platform
