#pragma once
#include <QString>
#include <QStringList>

// What the program asks of the operating system, in one place.
namespace platform {

// The computer's network name in upper case, at most 15 characters;
// "(UNKNOWN)" when it cannot be read.
QString computerName();
// The same rule applied to a host name as the system reports it.
QString computerNameFrom(const QString& hostName);

// Gives an ODBC statement handle a query time-out, through the system's ODBC
// driver manager (Qt's ODBC driver offers no statement attributes). Answers
// whether the driver manager accepted it.
bool setOdbcQueryTimeout(void* statementHandle, int seconds);
// What the data source behind an ODBC connection handle calls itself
// (SQL_DBMS_NAME, e.g. "Microsoft SQL Server"); empty when it cannot be asked.
QString odbcDbmsName(void* connectionHandle);
// The SQLSTATEs of the diagnostic records an ODBC handle holds from its last
// call (Qt's ODBC driver passes on only the texts and the native numbers);
// empty when there are none or they cannot be read.
QStringList odbcStates(void* handle, bool statementHandle);
// Whether the driver of an ODBC connection handle knows its connection to be
// gone (SQL_ATTR_CONNECTION_DEAD); false when it cannot tell.
bool odbcConnectionDead(void* connectionHandle);

// The C library of GNU systems, asked for the local time, looks at the zone
// file again at every request unless TZ names the zone: on such a system
// with TZ unset, TZ is set to the system's zone file (":/etc/localtime"), read
// once. Summer and winter time come from that file as before; a zone chosen
// anew for the computer takes effect at the next start. Call before the first
// local time is asked for.
void keepLocalTimeZoneRead();

// Makes a folder, with its parents, that only the program's own user can
// enter: on POSIX systems a real folder (no symbolic link) owned by that
// user, mode 0700; an existing folder with wider rights is narrowed. On
// Windows the folder keeps the rights it inherits from the program folder.
// Answers whether it holds; if not, error says why.
bool makePrivateFolder(const QString& path, QString* error);

// Ends the process with this exit code at once, after the standard streams
// are flushed, without running destructors: for a shut-down that leaves a
// thread behind which still waits in a call of a driver.
[[noreturn]] void endProcessNow(int code);

}  // namespace platform
