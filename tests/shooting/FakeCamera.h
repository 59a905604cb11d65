// A camera for the shooting tests: exposures wait until the test answers them.
#pragma once

#include "camera/Camera.h"
#include "camera/CameraError.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// Main thread only, like every camera. Records each start; the test answers the waiting
/// exposure with a picture or an error, or never.
class FakeCamera final : public Camera
{
public:
    std::string name() const override { return "Fake"; }
    int batteryLevel() const override { return 100; }
    bool mirrorLockup() const override { return false; }
    std::optional<CameraPropertyList> isoSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> shutterSpeed() const override { return shutter; }
    std::optional<CameraPropertyList> aperture() const override { return std::nullopt; }
    bool isBulbExposureMode() const override { return bulb; }
    double bulbDuration() const override { return bulbSeconds; }
    std::optional<CameraPropertyList> mode() const override { return std::nullopt; }
    std::optional<CameraPropertyList> imageFormat() const override { return std::nullopt; }
    bool canExpose() const override { return true; }
    bool isExposing() const override { return waiting.has_value(); }
    std::optional<std::string> identifier() const override { return std::nullopt; }
    CameraMake make() const override { return CameraMake::generic; }
    CameraProperties properties() const override { return {}; }

    void startExposure(ExposureCompletion completion) override
    {
        ++starts;
        if (onStart)
            onStart();
        if (waiting) {
            completion(std::unexpected(CameraError{CameraError::Code::alreadyExposing, "busy"}));
            return;
        }
        waiting = std::move(completion);
    }
    void startDataExposure(DataExposureCompletion completion) override
    {
        startExposure(dataOnly(std::move(completion)));
    }
    void stopExposure() override { ++stops; }
    /// As a camera that may still send the picture: the waiting exposure fails with noAnswer
    /// now, and its completion stays in givenUp for a late answer (lateAnswer).
    void giveUpExposure() override
    {
        ++giveUps;
        if (!waiting)
            return;
        givenUp = std::move(*waiting);
        waiting.reset();
        (*givenUp)(std::unexpected(CameraError{CameraError::Code::noAnswer, "given up"}));
    }
    /// The picture of the exposure given up last, after all; false when none was given up.
    bool lateAnswer(std::string fileName, std::size_t bytes = 16)
    {
        if (!givenUp)
            return false;
        auto completion = std::move(*std::exchange(givenUp, std::nullopt));
        const int id = nextOnCard++;
        card[id] = fileName;
        completion(CameraExposure{std::vector<std::byte>(bytes, std::byte{0x2a}),
                                  std::move(fileName), [this, id] { card.erase(id); }});
        return true;
    }
    void setPropertyValue(const CameraPropertyList &, const std::string &) override {}
    void setBulbDuration(double seconds) override { bulbSeconds = seconds; }
    void setMirrorLockup(bool) override {}
    std::string propertyName(std::uint16_t) const override { return {}; }
    AnyCancellable observeExtraFiles(std::function<void(const CameraExposure &)> receive) override
    {
        extraFiles = std::move(receive);
        return AnyCancellable([this] { extraFiles = nullptr; });
    }

    AnyCancellable observeBusy(std::function<void(bool)> receive) override
    {
        busyReceiver = std::move(receive);
        return AnyCancellable([this] { busyReceiver = nullptr; });
    }
    /// The camera answers busy (true), or is ready again.
    void setBusy(bool busy)
    {
        if (busyReceiver)
            busyReceiver(busy);
    }

    /// Answers the waiting exposure; false when none waits.
    bool answer(ExposureResult result)
    {
        if (!waiting)
            return false;
        auto completion = std::move(*waiting);
        waiting.reset();
        completion(std::move(result));
        return true;
    }
    /// Each delivered file stays on the card until its removeFromCard is called.
    /// With reusesHandle, a camera without a card: it keeps only its latest picture, which
    /// replaces the one before. With handsOverWithoutCard, the picture leaves the camera as it
    /// is handed over: no card copy, no removeFromCard.
    bool deliver(std::string fileName, std::size_t bytes = 16)
    {
        if (handsOverWithoutCard)
            return answer(CameraExposure{std::vector<std::byte>(bytes, std::byte{0x2a}),
                                         std::move(fileName), {}, {}});
        const int id = nextOnCard++;
        if (reusesHandle)
            card.clear();
        card[id] = fileName;
        CameraExposure exposure{std::vector<std::byte>(bytes, std::byte{0x2a}),
                                std::move(fileName), [this, id] { card.erase(id); }, {}};
        if (tellsWhatIsOnCard)
            exposure.isOnCard = [this, id] { return card.contains(id); };
        return answer(std::move(exposure));
    }
    /// The names of the files still on the card, in the order they were taken.
    std::vector<std::string> onCard() const
    {
        std::vector<std::string> names;
        for (const auto &[id, name] : card)
            names.push_back(name);
        return names;
    }
    bool fail(std::string message = "capture failed")
    {
        return answer(std::unexpected(CameraError::capture(std::move(message))));
    }
    /// Takes the waiting completion away, as a camera that forgets an exposure.
    std::optional<ExposureCompletion> forget()
    {
        givenUp.reset();
        return std::exchange(waiting, std::nullopt);
    }

    std::optional<CameraPropertyList> shutter;
    bool bulb = false;
    double bulbSeconds = 0;
    int starts = 0;
    int stops = 0;
    int giveUps = 0;
    std::function<void()> onStart;
    std::optional<ExposureCompletion> waiting;
    std::optional<ExposureCompletion> givenUp;
    std::function<void(const CameraExposure &)> extraFiles;
    std::function<void(bool)> busyReceiver;
    std::map<int, std::string> card;
    int nextOnCard = 0;
    bool reusesHandle = false;
    /// A camera that hands every shot over under one fixed handle and keeps nothing of it.
    bool handsOverWithoutCard = false;
    /// Unset: the camera cannot say whether a file is still on its card, which keeps each one
    /// until it is removed.
    bool tellsWhatIsOnCard = true;
};

/// A shutter speed property whose current label is `label`.
inline CameraPropertyList shutterSpeed(std::string label)
{
    return CameraPropertyList{.currentValue = "1", .values = {"1"}, .labels = {std::move(label)}};
}

} // namespace orbiscribe::test
