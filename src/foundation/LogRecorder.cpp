// The one Logger: prints each message and keeps every message in memory for the log viewer.
#include "foundation/LogRecorder.h"

#include "platform/dispatch/OperationQueue.h"

#include <iostream>
#include <mutex>

namespace orbiscribe {

// Held through a shared_ptr that each queued notification copies, so the callback slot stays alive
// for notifications still waiting on the main queue after the recorder is gone.
struct LogRecorder::Listener
{
    // Copies the callback under the mutex and returns the copy, so the callback then runs with the
    // mutex released and may itself call setOnNewMessage without blocking.
    std::function<void()> get()
    {
        std::lock_guard lock(mutex);
        return onNewMessage;
    }

    std::mutex mutex;
    std::function<void()> onNewMessage;
};

LogRecorder::LogRecorder(OperationQueue &mainQueue, DateOracle dateOracle)
    : LogRecorder(mainQueue, std::move(dateOracle), std::cout)
{}

LogRecorder::LogRecorder(OperationQueue &mainQueue, DateOracle dateOracle, std::ostream &output)
    : listener_(std::make_shared<Listener>())
    , messages_(std::vector<Message>{})
    , mainQueue_(mainQueue)
    , dateOracle_(std::move(dateOracle))
    , output_(output)
    , syncQueue_("LogRecorder")
{}

LogRecorder::~LogRecorder() = default;

void LogRecorder::error(const std::string &message)
{
    record(message, LogLevel::error);
}

void LogRecorder::warning(const std::string &message)
{
    record(message, LogLevel::warning);
}

void LogRecorder::debug(const std::string &message)
{
    record(message, LogLevel::debug);
}

void LogRecorder::record(const std::string &text, LogLevel level)
{
    Message message{Uuid::random(), dateOracle_(), text, level};
    if (syncQueue_.isCurrent()) {
        // Logged from a notification of our own append: waiting for the queue would wait for
        // ourselves, so it goes in right after the append that is running.
        deferred_.push_back(std::move(message));
        return;
    }
    // Runs the append on the serial queue, so callers on different threads store their messages
    // one at a time, in the order the queue takes them.
    syncQueue_.sync([&] {
        append(std::move(message));
        // Drains the messages that subscribers logged during an append; checking for emptiness on
        // each pass also picks up messages logged while a deferred one is being appended.
        while (!deferred_.empty()) {
            Message next = std::move(deferred_.front());
            deferred_.pop_front();
            append(std::move(next));
        }
    });
}

void LogRecorder::append(Message message)
{
    output_ << message.content << '\n';
    output_.flush();
    // Because auto deduces a value, this is a copy: the list is extended and published as a whole
    // new vector, so each subscriber receives the full history, oldest first.
    auto list = messages_.value();
    list.push_back(std::move(message));
    messages_.send(list);
    // Each append queues its own notification, so three messages in a row give three calls of
    // onNewMessage.
    mainQueue_.addOperation([listener = listener_] {
        if (auto onNewMessage = listener->get())
            onNewMessage();
    });
}

std::vector<LogRecorder::Message> LogRecorder::messages() const
{
    return messages_.value();
}

Publisher<std::vector<LogRecorder::Message>> &LogRecorder::messagesPublisher()
{
    return messages_;
}

void LogRecorder::setOnNewMessage(std::function<void()> onNewMessage)
{
    std::lock_guard lock(listener_->mutex);
    listener_->onNewMessage = std::move(onNewMessage);
}

} // namespace orbiscribe
