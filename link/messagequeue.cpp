#include "messagequeue.h"
#include "../host/errors.h"

void MessageQueue::append(const QString& text) {
    entries_.push_back(text);
    emit appended();
}

QString MessageQueue::takeFirst() {
    if (entries_.empty()) throw KorvelError(QStringLiteral("Wachtrij is leeg"));
    QString text = std::move(entries_.front());
    entries_.pop_front();
    emit removedFirst();
    return text;
}

QStringList MessageQueue::toStringList() const { return QStringList(entries_.begin(), entries_.end()); }

void MessageQueue::clear() {
    entries_.clear();
    emit cleared();
}
