#include "dispatcher.h"
#include "../host/context.h"
#include "../link/messagequeue.h"
#include "../status/shifts.h"

Dispatcher::Dispatcher(Context& ctx, MessageQueue& inbound, MessageQueue& outbound, Shifts& shifts, QObject* parent)
    : QObject(parent), ctx_(ctx), inbound_(inbound), outbound_(outbound), shifts_(shifts) {}

void Dispatcher::RamQInTimerTimer() {}
