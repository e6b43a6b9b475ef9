/*
 * Tracks the single open unit of work: its thread, key and added effects, handed over when it
 * closes.
 */
#include "host/db/unitofwork.h"
#include "host/base/errors.h"

#include <utility>

bool UnitOfWork::add(Effect effect) {
    if (!isOpen()) return false;
    effects_.push_back(std::move(effect));
    return true;
}

void UnitOfWork::open(const WorkKey& key) {
    // Any open unit blocks a second opening, whatever thread holds it.
    if (thread_.load()) throw KorvelError(QStringLiteral("Verwerking is al geopend"));
    thread_ = QThread::currentThread();
    key_ = key;
    effects_.clear();
}

std::vector<Effect> UnitOfWork::close() {
    thread_ = nullptr;
    key_ = {};
    return std::exchange(effects_, {});
}
