/*
 * Keeps the handled-id file open for appending from the first add on, writing each id as one
 * decimal line with QFile unbuffered. clear empties the file once the store has let those messages
 * go, and read parses such a file at start. A failure to open or to write is logged once for the
 * life of the object; later failures pass unlogged, and each later add tries to open the file
 * again.
 */
#include "link/handledids.h"

#include "host/log/log.h"
#include <QDir>

bool HandledIds::openFile() {
    if (file_.isOpen()) return true;
    file_.setFileName(path_);
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return true;
    if (!failedReported_)
        log_.Logger(QStringLiteral("M-> Verwerkte berichten niet te noteren in %1: %2; na een harde stop kan een "
                                   "bericht nog eens verwerkt worden")
                        .arg(QDir::toNativeSeparators(path_), file_.errorString()));
    failedReported_ = true;
    return false;
}

void HandledIds::add(qint64 id) {
    // Ids of zero or below are never written, and read passes them over as well.
    if (id <= 0 || !openFile()) return;
    const QByteArray line = QByteArray::number(id) + '\n';
    if (file_.write(line) == line.size()) {
        // written_ counts the lines since the last clear, so clear truncates only when something
        // was written.
        ++written_;
        return;
    }
    if (!failedReported_)
        log_.Logger(QStringLiteral("M-> Verwerkt bericht niet te noteren in %1: %2")
                        .arg(QDir::toNativeSeparators(path_), file_.errorString()));
    failedReported_ = true;
}

void HandledIds::clear() {
    if (!written_ || !file_.isOpen()) return;
    // When the truncation fails, written_ stays as it was, so the next clear tries again.
    if (file_.resize(0)) written_ = 0;
}

std::vector<qint64> HandledIds::read(const QString& path) {
    QFile file(path);
    std::vector<qint64> ids;
    if (!file.open(QIODevice::ReadOnly)) return ids;
    // For example, "12\n34\n5" splits into "12", "34" and "5", and "12\n" splits into "12" and an
    // empty piece; in both cases the last piece goes.
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast();  // after the last line end: nothing, or a line torn by the stop
    for (const QByteArray& line : lines) {
        bool ok = false;
        const qint64 id = line.toLongLong(&ok);
        if (ok && id > 0) ids.push_back(id);
    }
    return ids;
}
