// A PTPDelegateProtocol for tests: keeps every callback, from any thread.
#pragma once

#include "ptp/PTPCamera.h"
#include "ptp/PTPDelegateProtocol.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe::test {

// One mutex guards every field, so callbacks may arrive on any thread. Each accessor returns a
// copy taken under the lock, so a test reads a consistent snapshot.
class RecordingPTPDelegate : public PTPDelegateProtocol
{
public:
    struct PropertyReport
    {
        // Tells which cameraPropertyChanged overload produced the report. 5 is the value with its
        // list of values and labels, 6 the PTPValue range, 7 a single string, and 8 no value at
        // all.
        int callback = 0; // 5, 6, 7 or 8
        std::uint32_t code = 0;
        // Filled only by callbacks 5 and 7. The PTPValue fields below are filled only by callback
        // 6 and stay default otherwise.
        std::optional<std::string> value;
        std::vector<std::string> values;
        std::vector<std::string> labels;
        PTPValue number, min, max, step;
        bool readOnly = false;
    };
    struct Exposure
    {
        std::vector<std::byte> data;
        std::string filename;
        std::optional<std::uint32_t> objectOnCard;
        std::uint64_t capture = 0;
    };

    void cameraAdded(std::shared_ptr<PTPCamera>) override { record("added"); }
    void cameraConnected(std::shared_ptr<PTPCamera>) override { record("connected"); }
    void cameraExposureDone(std::shared_ptr<PTPCamera>, const std::vector<std::byte> &data,
                            const std::string &filename,
                            std::optional<std::uint32_t> objectOnCard = std::nullopt,
                            std::uint64_t capture = 0, std::function<void()> kept = {}) override
    {
        std::lock_guard lock(mutex_);
        // A file the camera keeps nothing of counts as kept at once, unless the test keeps it.
        if (kept && holdsKeptCalls)
            keptCalls.push_back(std::move(kept));
        // The exposure, its call line and the notify all happen under one lock. A test woken by
        // waitFor("exposure done " + name) therefore already finds the matching entry in
        // exposures().
        exposures_.push_back({data, filename, objectOnCard, capture});
        calls_.push_back("exposure done " + filename);
        changed_.notify_all();
    }
    void cameraExposureFailed(std::shared_ptr<PTPCamera>, const std::string &message,
                              std::uint64_t capture = 0) override
    {
        {
            std::lock_guard lock(mutex_);
            // The failure is stored before record() adds the call line, so a waitFor on "exposure
            // failed: ..." already sees it in failures().
            failures_.push_back({message, capture});
        }
        record("exposure failed: " + message);
    }
    void cameraTemporaryFolderRefused(std::shared_ptr<PTPCamera>, const std::string &message,
                                      const std::filesystem::path &folder, std::error_code cause,
                                      std::uint64_t capture) override
    {
        {
            std::lock_guard lock(mutex_);
            // A refusal goes into failures_ like a failed exposure, with the same capture number.
            // Only its call line tells the two apart.
            failures_.push_back({message, capture});
        }
        record("temporary folder refused: " + folder.string() + ": " + cause.message());
    }
    void cameraPropertyChanged(std::shared_ptr<PTPCamera>, std::uint32_t code,
                               const std::optional<std::string> &value,
                               const std::vector<std::string> &values,
                               const std::vector<std::string> &labels, bool readOnly) override
    {
        PropertyReport report;
        report.callback = 5;
        report.code = code;
        report.value = value;
        report.values = values;
        report.labels = labels;
        report.readOnly = readOnly;
        // addReport also clears the code's not-read mark and adds "property <code>" to the calls.
        addReport(report);
    }
    void cameraPropertyChanged(std::shared_ptr<PTPCamera>, std::uint32_t code,
                               const PTPValue &value, const PTPValue &min, const PTPValue &max,
                               const PTPValue &step, bool readOnly) override
    {
        PropertyReport report;
        report.callback = 6;
        report.code = code;
        report.number = value;
        report.min = min;
        report.max = max;
        report.step = step;
        report.readOnly = readOnly;
        addReport(report);
    }
    void cameraPropertyChanged(std::shared_ptr<PTPCamera>, std::uint32_t code,
                               const std::string &value, bool readOnly) override
    {
        PropertyReport report;
        report.callback = 7;
        report.code = code;
        report.value = value;
        report.readOnly = readOnly;
        addReport(report);
    }
    void cameraPropertyChanged(std::shared_ptr<PTPCamera>, std::uint32_t code,
                               bool readOnly) override
    {
        PropertyReport report;
        report.callback = 8;
        report.code = code;
        report.readOnly = readOnly;
        addReport(report);
    }
    void cameraPropertyValueKnown(std::shared_ptr<PTPCamera>, std::uint32_t code,
                                  bool known) override
    {
        std::lock_guard lock(mutex_);
        // A set, so repeated "not read" reports for one code count once, and a single "known"
        // clears the mark.
        if (known)
            notRead_.erase(code);
        else
            notRead_.insert(code);
        calls_.push_back((known ? "value known " : "value not read ") + std::to_string(code));
    }
    std::string propertyLabel(std::shared_ptr<PTPCamera>, std::uint32_t code) override
    {
        std::lock_guard lock(mutex_);
        // An empty string when the test set no label for the code. setPropertyLabels replaces the
        // whole map rather than merging.
        const auto label = labels_.find(code);
        return label == labels_.end() ? std::string() : label->second;
    }
    void cameraDisconnected(std::shared_ptr<PTPCamera>) override { record("disconnected"); }
    void cameraRemoved(std::shared_ptr<PTPCamera>) override { record("removed"); }
    void cameraCanExposure(std::shared_ptr<PTPCamera>) override { record("can exposure"); }
    void cameraCanFocus(std::shared_ptr<PTPCamera>) override { record("can focus"); }
    void cameraCanPreview(std::shared_ptr<PTPCamera>) override { record("can preview"); }
    void cameraFocusDone(std::shared_ptr<PTPCamera>) override { record("focus done"); }
    void cameraFocusFailed(std::shared_ptr<PTPCamera>, const std::string &message) override
    {
        record("focus failed: " + message);
    }
    void cameraFrame(std::shared_ptr<PTPCamera>, std::int32_t left, std::int32_t top,
                     std::int32_t width, std::int32_t height) override
    {
        record("frame " + std::to_string(left) + " " + std::to_string(top) + " " +
               std::to_string(width) + " " + std::to_string(height));
    }
    void cameraNotReady(std::shared_ptr<PTPCamera>, const ICError &problem) override
    {
        record("not ready: " + problem.localizedDescription);
    }
    /// Kept apart from the calls, which tests compare in order.
    void cameraConnecting(std::shared_ptr<PTPCamera>, const std::string &doing) override
    {
        std::lock_guard lock(mutex_);
        // Goes into its own list and wakes no waiter. Tests that compare calls() in order are
        // therefore unaffected by progress messages.
        connecting_.push_back(doing);
    }
    // Each line is stored as level, a space, then the message; for example error("x") stores "E
    // x".
    void error(const std::string &message) override { text("E", message); }
    void log(const std::string &message) override { text("L", message); }
    void debug(const std::string &message) override { text("D", message); }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    /// What the camera said it was doing while it connected, in order.
    std::vector<std::string> connecting() const
    {
        std::lock_guard lock(mutex_);
        return connecting_;
    }
    std::vector<PropertyReport> reports() const
    {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    /// The last report of a property.
    std::optional<PropertyReport> report(std::uint32_t code) const
    {
        std::lock_guard lock(mutex_);
        // Scans from the newest report, so the latest one for the code wins; the result is nullopt
        // if the code was never reported.
        for (auto it = reports_.rbegin(); it != reports_.rend(); ++it) {
            if (it->code == code)
                return *it;
        }
        return std::nullopt;
    }
    std::size_t reportCount(std::uint32_t code) const
    {
        std::lock_guard lock(mutex_);
        // Counts the reports whose code field equals the code, across all four callback forms.
        return static_cast<std::size_t>(std::ranges::count(reports_, code, &PropertyReport::code));
    }
    std::vector<Exposure> exposures() const
    {
        std::lock_guard lock(mutex_);
        return exposures_;
    }
    /// The failed exposures' messages, each with the capture it was reported for.
    std::vector<std::pair<std::string, std::uint64_t>> failures() const
    {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    /// Whether the camera said the property's last reported value may not be its own, and has
    /// not reported it or said it is known since.
    bool valueNotRead(std::uint32_t code) const
    {
        std::lock_guard lock(mutex_);
        return notRead_.contains(code);
    }
    /// The names propertyLabel gives (none by default: the PTP names are used).
    void setPropertyLabels(std::map<std::uint32_t, std::string> labels)
    {
        std::lock_guard lock(mutex_);
        labels_ = std::move(labels);
    }
    /// Every error, log and debug line, each after its level ("E", "L", "D") and a space.
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    bool hasText(const std::string &level, const std::string &fragment) const
    {
        std::lock_guard lock(mutex_);
        return std::ranges::any_of(texts_, [&](const std::string &line) {
            // The level must be followed by a space, so level "E" matches "E disk full" but not a
            // line starting "EX". The fragment may appear anywhere in the line.
            return line.starts_with(level + " ") && line.find(fragment) != std::string::npos;
        });
    }
    std::size_t count(const std::string &call) const
    {
        std::lock_guard lock(mutex_);
        // Exact matches only: count("frame 0 0 640 480") needs the whole call string, not a
        // prefix.
        return static_cast<std::size_t>(std::ranges::count(calls_, call));
    }
    /// Blocks until a call equal to `call` was recorded (for tests with a real device loop).
    void waitFor(const std::string &call) const
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked first under the lock, so a call recorded before waitFor returns
        // at once. The wait is unbounded, and it wakes only on the notify from record() or
        // cameraExposureDone.
        changed_.wait(lock, [&] { return std::ranges::find(calls_, call) != calls_.end(); });
    }

    /// Keeps the calls that tell the camera a file it keeps nothing of is kept, in place of
    /// making them at once; keep() makes the oldest. Device queue (or one thread).
    bool holdsKeptCalls = false;
    // First in, first out; keep() takes from the front.
    std::deque<std::function<void()>> keptCalls;
    void keep()
    {
        std::function<void()> kept;
        {
            std::lock_guard lock(mutex_);
            if (keptCalls.empty())
                return;
            // The callback is moved out under the lock and run after the lock is released. This
            // lets it call back into this delegate, which takes mutex_ again. An empty deque makes
            // keep() do nothing.
            kept = std::move(keptCalls.front());
            keptCalls.pop_front();
        }
        kept();
    }

private:
    void record(const std::string &call)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        changed_.notify_all();
    }
    void text(const std::string &level, const std::string &message)
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(level + " " + message);
    }
    void addReport(const PropertyReport &report)
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
        // A fresh report means the value was reported, so it no longer counts as not read; this is
        // the rule valueNotRead describes.
        notRead_.erase(report.code);
        calls_.push_back("property " + std::to_string(report.code));
    }

    // Mutable so the const accessors and waitFor can lock it.
    mutable std::mutex mutex_;
    // Notified by record() and cameraExposureDone only.
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<std::string> texts_;
    std::vector<std::string> connecting_;
    std::vector<PropertyReport> reports_;
    std::vector<Exposure> exposures_;
    std::vector<std::pair<std::string, std::uint64_t>> failures_;
    std::map<std::uint32_t, std::string> labels_;
    std::set<std::uint32_t> notRead_;
};

} // namespace orbiscribe::test
