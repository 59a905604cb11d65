// The one Logger: prints each message and keeps every message in memory for the log viewer.
#pragma once

#include "foundation/LogLevel.h"
#include "foundation/Logger.h"
#include "foundation/Uuid.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <chrono>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace orbiscribe {

class OperationQueue;

/// Callable from any thread. Each message is printed alone on one line and appended to
/// `messages`, one caller at a time, on the serial queue "LogRecorder".
class LogRecorder final : public Logger
{
public:
    struct Message
    {
        Uuid id;
        std::chrono::system_clock::time_point date;
        std::string content;
        LogLevel level = LogLevel::debug;

        /// The id takes no part: it only identifies rows in list views.
        friend bool operator==(const Message &a, const Message &b)
        {
            return a.date == b.date && a.content == b.content && a.level == b.level;
        }
    };

    /// `mainQueue` is where onNewMessage is called; `output` receives the printed lines.
    LogRecorder(OperationQueue &mainQueue, DateOracle dateOracle);
    LogRecorder(OperationQueue &mainQueue, DateOracle dateOracle, std::ostream &output);
    ~LogRecorder() override;

    void error(const std::string &message) override;
    void warning(const std::string &message) override;
    void debug(const std::string &message) override;

    /// Stamps the message on the calling thread, then prints and appends it before returning.
    /// Called from inside an append (a subscriber of `messages` that logs), the message is
    /// appended right after the current one instead of waiting for itself.
    void record(const std::string &text, LogLevel level);

    /// Every message so far, oldest first.
    std::vector<Message> messages() const;
    /// The current list at once, then every new list at its store, on the appending thread.
    Publisher<std::vector<Message>> &messagesPublisher();

    /// Called on the main operation queue after each append; may be set at any time.
    void setOnNewMessage(std::function<void()> onNewMessage);

private:
    struct Listener;

    void append(Message message);

    std::shared_ptr<Listener> listener_;
    CurrentValueSubject<std::vector<Message>> messages_;
    OperationQueue &mainQueue_;
    DateOracle dateOracle_;
    std::ostream &output_;
    std::deque<Message> deferred_; // touched only on syncQueue_
    SerialQueue syncQueue_;        // last: it drains before the rest goes
};

} // namespace orbiscribe
