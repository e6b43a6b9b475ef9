#pragma once
#include "link/messagequeue.h"

// Where the dispatcher takes its messages from and gives them back: the
// inbound queue itself, or the messages the main thread handed over to the
// database work.
class Intake {
public:
    virtual ~Intake() = default;
    virtual bool isEmpty() const = 0;
    // The first message, out of the queue but still stored; the intake must not be empty.
    virtual MessageQueue::Entry take() = 0;
    virtual void putBack(MessageQueue::Entry entry) = 0;
    // Dealt with: the message leaves the store.
    virtual void finish(const MessageQueue::Entry& entry) = 0;
    // Whether messages may wait beyond the ones taken: the queue itself
    // knows; a batch handed over does not, and lets its giver tell.
    virtual bool mayHaveMore() const { return !isEmpty(); }
};

// The inbound queue, taken from directly.
class QueueIntake : public Intake {
public:
    explicit QueueIntake(MessageQueue& queue) : queue_(queue) {}
    bool isEmpty() const override { return queue_.isEmpty(); }
    MessageQueue::Entry take() override { return queue_.takePending(); }
    void putBack(MessageQueue::Entry entry) override { queue_.putBack(std::move(entry)); }
    void finish(const MessageQueue::Entry& entry) override { queue_.finish(entry); }

private:
    MessageQueue& queue_;
};
