/*
 * Serializes an effect's fields with a fixed stream version, so data kept in the queue store reads
 * back the same in a later run. It also hands each effect to the performer registered for its
 * kind.
 */
#include "host/db/effects.h"

#include <QDataStream>
#include <QIODevice>

#include "host/base/errors.h"

QByteArray Effect::pack(const QVariantList& fields) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << fields;
    return data;
}

QVariantList Effect::unpack(const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    QVariantList fields;
    in >> fields;
    // Truncated or corrupt data fails the status check and throws rather than returning partial
    // fields.
    if (in.status() != QDataStream::Ok) throw KorvelError(QStringLiteral("Bewaarde uitwerking onleesbaar"));
    return fields;
}

void EffectPerformers::perform(const Effect& effect, const WorkKey& key, bool again) const {
    const auto found = performers_.find(effect.kind);
    // A kind registered with an empty function counts as unset.
    if (found == performers_.end() || !found->second)
        throw KorvelError(QStringLiteral("Geen uitvoering voor uitwerking van soort %1").arg(int(effect.kind)));
    found->second(effect.data, key, again);
}
