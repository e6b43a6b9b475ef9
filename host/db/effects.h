#pragma once
#include <QByteArray>
#include <QVariantList>
#include <functional>
#include <map>
#include <vector>

// What the handling of a message or an outgoing row does outside the
// dispatch database: a command for a terminal, a status file for the
// ride-exchange party, a datagram, the route check (a procedure of the
// dispatch database that runs after the commit, in a transaction of its
// own). Each is described by its kind and its data, so that it can be kept
// in the queue store while the unit of work that made it commits, and done
// after the commit, also by the next run when a kill came in between.
struct Effect {
    enum Kind : int { Command = 1, StatusFile = 2, Datagram = 3, RouteCheck = 4 };
    Kind kind = Command;
    QByteArray data;  // the kind's own fields (see pack)

    static Effect command(const QString& text) { return {Command, text.toUtf8()}; }
    // Fields of any type QVariant streams, in their order.
    static QByteArray pack(const QVariantList& fields);
    static QVariantList unpack(const QByteArray& data);
};

// The work a unit of work does: an inbound message by its id in the queue
// store (never used twice, also across runs), or an outgoing row by its
// bbo_id. Whether that work reached the dispatch database is a question the
// database answers (see Books).
struct WorkKey {
    enum Source : int { None = 0, Message = 1, OutgoingRow = 2 };
    Source source = None;
    qint64 id = 0;

    bool isSet() const { return source != None && id > 0; }
    bool operator==(const WorkKey&) const = default;
    auto operator<=>(const WorkKey&) const = default;
};

// The effects of one unit kept until its outcome is known.
struct HeldGroup {
    WorkKey key;
    std::vector<Effect> effects;
};

// Where the effects of a unit wait between their making and the commit; the
// core sets it (the queue store, on the main thread). Unset: effects are
// done after the commit from memory only.
struct EffectHolder {
    // Before the commit: keeps the effects; false when they could not be
    // kept, and the unit does not commit.
    std::function<bool(const HeldGroup&)> hold;
    // After the commit, once the effects done by the database work are done:
    // the commands go into the outbound queue, the rest is let go.
    std::function<void(const WorkKey&)> release;
    // The unit did not commit: the effects go unused.
    std::function<void(const WorkKey&)> drop;

    bool isSet() const { return bool(hold); }
};

// Who does each kind of effect. again: the effect may have been done before
// a kill or a lost connection; one that leaves a trace (a file) looks for it.
class EffectPerformers {
public:
    using Perform = std::function<void(const QByteArray& data, const WorkKey& key, bool again)>;
    void set(Effect::Kind kind, Perform perform) { performers_[kind] = std::move(perform); }
    // Throws KorvelError for a kind no one does.
    void perform(const Effect& effect, const WorkKey& key, bool again) const;

private:
    std::map<Effect::Kind, Perform> performers_;
};
