#include "shifts.h"
#include "../host/context.h"

void Shifts::AanvangDienst(const QString&, const QString&, const QString&) {}
void Shifts::EindeDienst(const QString&, const QString&) {}
