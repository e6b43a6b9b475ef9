#include "link.h"
#include "../host/context.h"
#include "messagequeue.h"

Link::Link(Context& ctx, MessageQueue& inbound, QObject* parent) : QObject(parent), ctx_(ctx), inbound_(inbound) {}

void Link::supervisionStep() {}
bool Link::isActive() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }
void Link::close() {}
void Link::writeFrame(const QString&) {}
void Link::VelaClientConnecting() {}
void Link::VelaClientConnect() {}
void Link::VelaClientDisconnect() {}
void Link::VelaClientRead() {}
