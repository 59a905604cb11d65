// Each subscription keeps its filter's passing messages and how far into the list it got.
#include "support/ui/LogViewModel.h"

#include "platform/dispatch/DispatchQueue.h"

#include <atomic>
#include <mutex>

namespace orbiscribe {

namespace {

using Message = LogRecorder::Message;

// The search is case-insensitive.
QRegularExpression compiled(const std::string &pattern)
{
    return QRegularExpression(QString::fromStdString(pattern),
                              QRegularExpression::CaseInsensitiveOption);
}

/// The level test first, then the text test, as the filter reads.
bool passes(const Message &message, LogLevel level, const std::string &pattern,
            const QRegularExpression &expression)
{
    // A message passes the level test when its raw level is at most the chosen level's raw value,
    // so choosing a level with a higher raw value lets more messages through.
    if (rawValue(message.level) > rawValue(level))
        return false;
    // An empty search passes everything, and it is checked before validity.
    if (pattern.empty())
        return true;
    // An invalid pattern lets no message through, rather than all of them.
    if (!expression.isValid())
        return false;
    return expression.match(QString::fromStdString(message.content)).hasMatch();
}

/// The filter applied to a growing list: messages already seen are not looked at again.
class IncrementalFilter
{
public:
    explicit IncrementalFilter(LogViewModel::MessageFilter filter) { setFilter(std::move(filter)); }

    // A new filter drops all progress, so the next update filters the whole list again.
    void setFilter(LogViewModel::MessageFilter filter)
    {
        filter_ = std::move(filter);
        expression_ = compiled(filter_.regex);
        seen_ = 0;
        passing_.clear();
    }

    // Filters only the messages after the last one seen. For example, if 3 were seen and the last
    // id was c, a new list of 5 whose third id is c filters only messages 3 and 4. A list that is
    // shorter, or whose id at the old last position differs, is filtered from the start. The
    // returned state holds a copy of the passing messages.
    LogViewModel::MessageState update(const std::vector<Message> &messages)
    {
        // The recorder only appends; anything else (a new recorder list) starts over.
        if (seen_ > messages.size() || (seen_ > 0 && messages[seen_ - 1].id != lastSeenId_)) {
            seen_ = 0;
            passing_.clear();
        }
        for (std::size_t i = seen_; i < messages.size(); ++i)
            if (passes(messages[i], filter_.logLevel, filter_.regex, expression_))
                passing_.push_back(messages[i]);
        seen_ = messages.size();
        if (seen_ > 0)
            lastSeenId_ = messages[seen_ - 1].id;
        using Kind = LogViewModel::MessageStateKind;
        // The kind depends on the whole recorder list first, then on whether anything passed.
        if (messages.empty())
            return {Kind::noMessages, {}};
        if (passing_.empty())
            return {Kind::filteredAll, {}};
        return {Kind::messages, passing_};
    }

private:
    LogViewModel::MessageFilter filter_;
    QRegularExpression expression_;
    std::size_t seen_ = 0;
    Uuid lastSeenId_;
    std::vector<Message> passing_;
};

} // namespace

/// Lives in the blocks it queues; ended by its token.
struct LogViewModel::Subscription
{
    std::function<void(const MessageState &)> receive;
    IncrementalFilter filter{MessageFilter{}};
    // Cleared by the cancel token, so a main-queue block that is already queued delivers nothing.
    bool active = true;
    // Set once every source is subscribed: their replays are one state, not three.
    std::atomic<bool> ready{false};
    // The newest list from the recorder and whether a main-queue block will pick it up.
    std::mutex mutex;
    std::shared_ptr<const std::vector<Message>> latest;
    bool scheduled = false;

    // Takes the newest list under the lock and clears scheduled, so a list arriving after this
    // point queues a new block. Filtering and receive run outside the lock.
    void deliver()
    {
        std::shared_ptr<const std::vector<Message>> messages;
        {
            std::lock_guard lock(mutex);
            messages = latest;
            scheduled = false;
        }
        if (active && messages)
            receive(filter.update(*messages));
    }
};

LogViewModel::LogViewModel(LogRecorder &logRecorder, std::string regex, LogLevel logLevel,
                           DispatchQueue &mainQueue)
    : logRecorder_(logRecorder)
    , mainQueue_(mainQueue)
    , regex_(std::move(regex))
    , logLevel_(logLevel)
{}

LogViewModel::~LogViewModel() = default;

void LogViewModel::setRegex(const std::string &regex)
{
    // Only a real change is sent, so an unchanged text causes no refiltering.
    if (regex != regex_.value())
        regex_.send(regex);
}

void LogViewModel::setLogLevel(LogLevel level)
{
    if (level != logLevel_.value())
        logLevel_.send(level);
}

// Builds a subscription, hooks it to the regex, the level and the recorder, then delivers the
// first state synchronously on the calling thread. The returned token owns the subscription and
// the three source tokens.
AnyCancellable LogViewModel::messageStates(std::function<void(const MessageState &)> receive)
{
    auto subscription = std::make_shared<Subscription>();
    subscription->receive = std::move(receive);
    subscription->filter.setFilter(MessageFilter{regex_.value(), logLevel_.value()});
    // A snapshot of the recorder's list, so the first delivery has messages before the recorder
    // announces anything.
    subscription->latest = std::make_shared<const std::vector<Message>>(logRecorder_.messages());

    // Holds the subscription weakly, so the source sinks alone do not keep it alive. Before ready
    // is set, anything arriving is skipped and folded into the single delivery at the end of
    // setup.
    auto refilter = [this, weak = std::weak_ptr<Subscription>(subscription)] {
        auto s = weak.lock();
        if (!s || !s->ready)
            return;
        s->filter.setFilter(MessageFilter{regex_.value(), logLevel_.value()});
        s->deliver();
    };
    auto regexToken = regex_.sink([refilter](const std::string &) { refilter(); });
    auto levelToken = logLevel_.sink([refilter](LogLevel) { refilter(); });
    // May run on any thread. Each list replaces latest, and at most one main-queue block is
    // outstanding at a time.
    auto messagesToken = logRecorder_.messagesPublisher().sink(
        [queue = &mainQueue_,
         weak = std::weak_ptr<Subscription>(subscription)](const std::vector<Message> &list) {
            auto s = weak.lock();
            if (!s)
                return;
            {
                std::lock_guard lock(s->mutex);
                s->latest = std::make_shared<const std::vector<Message>>(list);
                // When a block is already queued, it will read this newer list, so a burst of
                // lists becomes one state.
                if (s->scheduled || !s->ready)
                    return;
                s->scheduled = true;
            }
            queue->async([weak] {
                if (auto alive = weak.lock())
                    alive->deliver();
            });
        });
    auto tokens = std::make_shared<std::vector<AnyCancellable>>();
    tokens->push_back(std::move(regexToken));
    tokens->push_back(std::move(levelToken));
    tokens->push_back(std::move(messagesToken));
    subscription->ready = true;
    subscription->deliver();
    // Cancelling stops any queued block from delivering and ends the three source subscriptions.
    return AnyCancellable([subscription, tokens] {
        subscription->active = false;
        tokens->clear();
    });
}

LogViewModel::MessageState
LogViewModel::makeMessageState(const std::vector<LogRecorder::Message> &messages,
                               const MessageFilter &filter)
{
    // A fresh filter that has seen nothing, so the whole list is filtered once.
    return IncrementalFilter(filter).update(messages);
}

} // namespace orbiscribe
