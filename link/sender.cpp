#include "sender.h"
#include "../host/context.h"
#include "link.h"
#include "messagequeue.h"

void Sender::sendingStep() {}
