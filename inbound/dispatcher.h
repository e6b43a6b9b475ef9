#pragma once
#include <QObject>
#include <QStringList>
#include "ontvangenbericht.h"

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
    // The last message processed, as the tab "Pakket" and OntvangenPakket show it.
    const OntvangenBericht& bericht() const { return bericht_; }

signals:
    void shown();  // the "Pakket" fields and OntvangenPakket changed

private:
    Context& ctx_;
    MessageQueue& inbound_;
    MessageQueue& outbound_;
    Shifts& shifts_;
    OntvangenBericht bericht_;
};
