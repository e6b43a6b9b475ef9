/*
 * Holds the work tied to an open unit: effects to run after commit and undos for rollback. While
 * the unit is closed, an effect runs at once and an undo is dropped.
 */
#include "unitofwork.h"
#include "errors.h"

#include <algorithm>
#include <utility>

void UnitOfWork::afterCommit(std::function<void()> effect) {
    if (open_)
        effects_.push_back(std::move(effect));
    else
        effect();
}

void UnitOfWork::onRollback(std::function<void()> undo) {
    if (open_) undos_.push_back(std::move(undo));
}

void UnitOfWork::open() {
    if (open_) throw KorvelError(QStringLiteral("Verwerking is al geopend"));
    open_ = true;
}

// Taking either list closes the unit and discards the other list.
std::vector<std::function<void()>> UnitOfWork::takeEffects() {
    open_ = false;
    undos_.clear();
    return std::exchange(effects_, {});
}

std::vector<std::function<void()>> UnitOfWork::takeUndos() {
    open_ = false;
    effects_.clear();
    std::vector<std::function<void()>> undos = std::exchange(undos_, {});
    // Reversed so that the last change made is undone first.
    std::reverse(undos.begin(), undos.end());
    return undos;
}
