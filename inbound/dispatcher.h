#pragma once
#include <QObject>
#include <QStringList>

class Context;
class MessageQueue;
class Shifts;

// RamQInTimerTimer: one inbound message per tick, decoded, shown and acted on.
class Dispatcher : public QObject {
    Q_OBJECT
public:
    Dispatcher(Context& ctx, MessageQueue& inbound, MessageQueue& outbound, Shifts& shifts,
               QObject* parent = nullptr);
    void RamQInTimerTimer();

signals:
    void shown();  // the "Pakket" fields and OntvangenPakket changed

private:
    Context& ctx_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
    Shifts& shifts_;
};
