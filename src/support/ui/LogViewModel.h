// The log viewer's model: the recorder's messages narrowed by level and regular expression.
#pragma once

#include "foundation/LogLevel.h"
#include "foundation/LogRecorder.h"
#include "platform/reactive/AnyCancellable.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <QRegularExpression>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbiscribe {

class DispatchQueue;

/// The search text and the level live here, so they last as long as the screen. States reach
/// subscribers on the main queue: the recorder announces new lists on whatever thread logged.
/// A burst of messages becomes one new state, and only the messages added since the last
/// state are filtered; a change of the filter filters the whole list again.
class LogViewModel
{
public:
    enum class MessageStateKind {
        messages,
        /// The recorder holds no message at all.
        noMessages,
        /// The recorder holds messages, but none passes the filter.
        filteredAll,
    };

    struct MessageState
    {
        MessageStateKind kind = MessageStateKind::noMessages;
        /// The passing messages, oldest first; only for `messages`.
        std::vector<LogRecorder::Message> messages;

        friend bool operator==(const MessageState &, const MessageState &) = default;
    };

    struct MessageFilter
    {
        std::string regex;
        LogLevel logLevel = LogLevel::debug;
    };

    /// The recorder and the main queue are borrowed for the life of the model.
    LogViewModel(LogRecorder &logRecorder, std::string regex, LogLevel logLevel,
                 DispatchQueue &mainQueue);
    ~LogViewModel();

    LogRecorder &logRecorder() { return logRecorder_; }
    Publisher<std::string> &regex() { return regex_; }
    Publisher<LogLevel> &logLevel() { return logLevel_; }
    std::string regexValue() const { return regex_.value(); }
    LogLevel logLevelValue() const { return logLevel_.value(); }
    /// Main thread.
    void setRegex(const std::string &regex);
    void setLogLevel(LogLevel level);

    /// The current state at once, then each new one, on the main queue. Main thread.
    [[nodiscard]] AnyCancellable messageStates(std::function<void(const MessageState &)> receive);

    /// The state of a whole list under a filter. A search text that is not a valid regular
    /// expression matches nothing.
    static MessageState makeMessageState(const std::vector<LogRecorder::Message> &messages,
                                         const MessageFilter &filter);

private:
    struct Subscription;

    LogRecorder &logRecorder_;
    DispatchQueue &mainQueue_;
    CurrentValueSubject<std::string> regex_;
    CurrentValueSubject<LogLevel> logLevel_;
};

} // namespace orbiscribe
