// A Canon EOS body for the simulated camera: GetDeviceInfoEx, the GetEvent record stream, remote
// release and bulb, GetObject, live-view frames and lens drive.
#pragma once

#include "support/simcamera/SimulatedCamera.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// GetEvent record builders, shared by the personality and by parser tests.
namespace canonRecord {
/// Any record: size, type, then the payload.
std::vector<std::byte> make(std::uint32_t type, const std::vector<std::byte> &payload);
/// PropValueChanged with a value of `width` bytes (1, 2 or 4; 13, 14 or 16 bytes in all).
std::vector<std::byte> value(std::uint16_t code, std::uint32_t value, std::size_t width = 4);
/// PropValueChanged with a NUL-terminated text.
std::vector<std::byte> text(std::uint16_t code, const std::string &text);
/// PropValueChanged of an image format (one image, or two when the upper half is set).
std::vector<std::byte> imageFormat(std::uint16_t code, std::uint64_t format);
/// AvailListChanged of words (or of image-format blocks for 0xD120-0xD123).
std::vector<std::byte> list(std::uint16_t code, std::uint32_t kind,
                            const std::vector<std::uint64_t> &values);
/// ObjectAddedEx (or ObjectAddedEx2) with a handle and a file name.
std::vector<std::byte> objectAdded(std::uint32_t handle, const std::string &name, bool ex2 = false);
/// One custom-function group: its functions as id and values.
struct CustomFunction
{
    std::uint16_t id = 0;
    std::vector<std::uint32_t> values;
};
struct CustomFunctionGroup
{
    std::uint32_t number = 0;
    std::vector<CustomFunction> functions;
};
/// The L - 4 bytes of a group (function count and entries), as words.
std::vector<std::uint32_t> groupWords(const CustomFunctionGroup &group);
/// PropValueChanged of CustomFuncEx holding the groups.
std::vector<std::byte> customFunctions(const std::vector<CustomFunctionGroup> &groups);
/// The end of an answer: size 8, type 0.
std::vector<std::byte> terminator();
} // namespace canonRecord

/// Answers the Canon operations; everything else goes to the standard camera. Property values
/// are words; each change the host makes is reported back in the next GetEvent answer.
class CanonPersonality final : public SimulatedPersonality
{
public:
    struct Options
    {
        std::string model = "Canon EOS 60D";
        /// What DeviceInfo says: the 60D sends the generic ID with an empty description.
        std::uint32_t vendorExtensionID = 6;
        std::string vendorExtensionDesc;
        /// Bodies without RemoteReleaseOn/Off release with RemoteRelease and BulbStart/End.
        bool remoteReleaseOnOff = true;
        /// GetDeviceInfoEx adds a third list after the two the host reads, as real bodies do.
        bool thirdListInDeviceInfoEx = true;
    };

    /// Makes `camera` this Canon body and installs the personality; its first GetEvent answer
    /// lists every property and its allowed values.
    static std::shared_ptr<CanonPersonality> install(SimulatedCamera &camera, Options options);
    static std::shared_ptr<CanonPersonality> install(SimulatedCamera &camera);

    std::optional<SimulatedReply> handle(SimulatedCamera &camera,
                                         const SimulatedCommand &command) override;

    // The body's state, changed as a user at the camera would (reported in the next answer).
    void setValue(std::uint16_t code, std::uint64_t value);
    std::optional<std::uint64_t> value(std::uint16_t code) const;
    void setAllowed(std::uint16_t code, std::vector<std::uint64_t> values);
    /// Adds raw records to the next GetEvent answer.
    void queueRecord(std::vector<std::byte> record);
    /// The next GetEvent answer is exactly these bytes (no terminator is added).
    void answerNextGetEventWith(std::vector<std::byte> data);
    /// The next `count` GetViewFinderData answers are NotReady.
    void answerViewFinderNotReady(int count);

    // Observation.
    bool isReleaseHeld() const;
    bool isBulbOpen() const;
    int picturesTaken() const;
    /// Pictures still on the card.
    std::size_t objectCount() const;
    std::int32_t lensPosition() const;
    int lensSteps() const;
    std::vector<std::uint32_t> customFunctionValues(std::uint16_t id) const;
    /// The words of the last SetDevicePropValueEx data phase.
    std::vector<std::uint32_t> lastSetValueWords() const;
    int getEventCount() const;

    /// The viewfinder answer: a status record, then the JPEG frame (type 1).
    static std::vector<std::byte> viewFinderData(const std::vector<std::byte> &jpeg);

private:
    explicit CanonPersonality(Options options);

    SimulatedReply setPropValueEx(const SimulatedCommand &command);
    SimulatedReply takePicture();
    std::vector<std::byte> deviceInfoEx() const;
    bool bulbSet() const;
    void queueValueLocked(std::uint16_t code);

    mutable std::mutex mutex_;
    Options options_;
    std::map<std::uint16_t, std::uint64_t> values_;
    std::map<std::uint16_t, std::string> texts_;
    std::map<std::uint16_t, std::vector<std::uint64_t>> allowed_;
    std::vector<canonRecord::CustomFunctionGroup> customGroups_;
    std::vector<std::byte> pending_;
    std::optional<std::vector<std::byte>> nextGetEvent_;
    std::map<std::uint32_t, SimulatedObject> objects_;
    std::uint32_t nextHandle_ = 0x90000001;
    int viewFinderNotReady_ = 0;
    bool releaseHeld_ = false;
    bool bulbOpen_ = false;
    int pictures_ = 0;
    std::int32_t lensPosition_ = 0;
    int lensSteps_ = 0;
    int getEvents_ = 0;
    std::vector<std::uint32_t> lastSetWords_;
};

} // namespace orbiscribe::test
