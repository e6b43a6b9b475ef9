#include "failedmessages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "../host/codepage.h"
#include "../host/context.h"
#include "../host/textrules.h"

namespace {
// The tail that record() puts behind a message.
const QRegularExpression& failureTail() {
    static const QRegularExpression tail(QStringLiteral("\\t\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d M-> [^\\t]*$"));
    return tail;
}
}  // namespace

QString FailedMessages::fileFor(const QDate& day) const {
    return ctx_.journaalMap + QStringLiteral("/MISLUKT") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".TXT");
}

void FailedMessages::record(const QString& message, const QString& failure) {
    ctx_.guarded([&] {
        const QDateTime now = ctx_.now();
        // Visible texts keep the line one line and the tab the only one.
        const QString line =
            visibleText(message) + u'\t' + Log::lineTime(now) + QStringLiteral(" M-> ") + visibleText(failure);
        QDir().mkpath(ctx_.journaalMap);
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
