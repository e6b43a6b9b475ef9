#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>

// An ordered list of message texts: appended at the end, taken from the
// front. The inbound queue VelaQIn and the outbound queue VelaQOut. Views
// follow it through the signals, entry by entry, so a long queue stays cheap.
class MessageQueue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void append(const QString& text);
    QString takeFirst();  // the queue must not be empty
    const QString& first() const { return entries_.front(); }
    const QString& at(qsizetype i) const { return entries_[size_t(i)]; }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    QStringList toStringList() const;
    void clear();

signals:
    void appended();       // one entry at the end
    void removedFirst();   // one entry from the front
    void cleared();

private:
    std::deque<QString> entries_;
};
