#include "host/db/unitofwork.h"
#include "host/base/errors.h"

#include <algorithm>
#include <utility>

void UnitOfWork::afterCommit(std::function<void()> effect) {
    if (isOpen())
        effects_.push_back(std::move(effect));
    else
        effect();
}

void UnitOfWork::onRollback(std::function<void()> undo) {
    if (isOpen()) undos_.push_back(std::move(undo));
}

void UnitOfWork::open() {
    if (thread_.load()) throw KorvelError(QStringLiteral("Verwerking is al geopend"));
    thread_ = QThread::currentThread();
}

std::vector<std::function<void()>> UnitOfWork::takeEffects() {
    thread_ = nullptr;
    undos_.clear();
    return std::exchange(effects_, {});
}

std::vector<std::function<void()>> UnitOfWork::takeUndos() {
    thread_ = nullptr;
    effects_.clear();
    std::vector<std::function<void()>> undos = std::exchange(undos_, {});
    std::reverse(undos.begin(), undos.end());
    return undos;
}
