#include "inbound/failedmessages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "host/base/codepage.h"
#include "host/log/guard.h"
#include "host/log/journalfolder.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/base/textrules.h"

namespace {
// The tail that record() puts behind a message.
const QRegularExpression& failureTail() {
    static const QRegularExpression tail(QStringLiteral("\\t\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d M-> [^\\t]*$"));
    return tail;
}
}  // namespace

QString FailedMessages::fileFor(const QDate& day) const {
    return journals_.path() + QStringLiteral("/MISLUKT") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".TXT");
}

void FailedMessages::record(const QString& message, const QString& failure) {
    guarded(log_, [&] {
        const QDateTime now = clock_.now();
        // Visible texts keep the line one line and the tab the only one.
        const QString line =
            visibleText(message) + u'\t' + Log::lineTime(now) + QStringLiteral(" M-> ") + visibleText(failure);
        QDir().mkpath(journals_.path());
        QFile file(fileFor(now.date()));
        const QByteArray bytes = toCp1252(line) + "\r\n";
        // A full disk may take the line into a buffer and fail only when it
        // is written out: the line counts as written once the file is closed.
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size() &&
                       file.flush();
        file.close();
        written = written && file.error() == QFileDevice::NoError;
        if (!written)
            throw KorvelError(QStringLiteral("Mislukt bericht niet bewaard: kan bestand %1 niet schrijven: %2")
                                  .arg(file.fileName(), file.errorString()));
    });
}

QString FailedMessages::messageOf(const QString& line) {
    const QRegularExpressionMatch m = failureTail().match(line);
    return plainText(m.hasMatch() ? line.left(m.capturedStart()) : line);
}
