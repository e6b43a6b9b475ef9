#include "platform.h"
#include <QLibrary>
#include <QSysInfo>
#include <cstdint>

namespace platform {

QString computerNameFrom(const QString& hostName) {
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
constexpr std::int32_t SqlAttrQueryTimeout = 0;  // SQL_ATTR_QUERY_TIMEOUT
constexpr std::int32_t SqlIsUInteger = -5;       // SQL_IS_UINTEGER

SetStmtAttr setStmtAttr() {
#ifdef _WIN32
    static QLibrary library(QStringLiteral("odbc32"));
#else
    static QLibrary library(QStringLiteral("odbc"), 2);
#endif
    static const auto function = reinterpret_cast<SetStmtAttr>(library.resolve("SQLSetStmtAttr"));
    return function;
}
}  // namespace

bool setOdbcQueryTimeout(void* statementHandle, int seconds) {
    const SetStmtAttr function = setStmtAttr();
    if (!function) return false;
    const short result = function(statementHandle, SqlAttrQueryTimeout,
                                  reinterpret_cast<void*>(static_cast<std::uintptr_t>(seconds)), SqlIsUInteger);
    return result == 0 || result == 1;  // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
}

}  // namespace platform
