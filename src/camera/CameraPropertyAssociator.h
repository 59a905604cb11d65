// Which of a camera's property codes plays each of the program's roles, as the user chose.
#pragma once

#include "camera/AssociatedProperty.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

class Camera;
class UserDefaults;

/// The store of per-camera ties between property codes and roles. A camera without an
/// identifier has none: nothing is stored for it and reads give the default or none.
class CameraPropertyAssociator
{
public:
    virtual ~CameraPropertyAssociator() = default;

    /// Ties the code to the role for this camera; any other code that held the role loses it.
    virtual void associate(int code, AssociatedProperty property, const Camera &camera) = 0;
    /// The role tied to the code for this camera, else `defaultProperty`.
    virtual AssociatedProperty associatedProperty(int code, const Camera &camera,
                                                  AssociatedProperty defaultProperty) const = 0;
    /// The code tied to the role for this camera (the lowest, should several be).
    virtual std::optional<int> code(AssociatedProperty property, const Camera &camera) const = 0;
};

/// Camera identifier → (property code → role).
using PropertyAssociationMap = std::map<std::string, std::map<int, AssociatedProperty>, std::less<>>;

/// Keeps the ties as JSON in the user defaults under "com.tarnwik.umbravigil.cameraProperties".
/// Every operation reads the stored map afresh. All associators of the process share one lock,
/// so reads and updates from any thread see each other in order.
class AgnosticCameraPropertyAssociator final : public CameraPropertyAssociator
{
public:
    static constexpr std::string_view storageKey = "com.tarnwik.umbravigil.cameraProperties";

    /// The store must outlive the associator.
    explicit AgnosticCameraPropertyAssociator(std::shared_ptr<UserDefaults> userDefaults);

    void associate(int code, AssociatedProperty property, const Camera &camera) override;
    AssociatedProperty associatedProperty(int code, const Camera &camera,
                                          AssociatedProperty defaultProperty) const override;
    std::optional<int> code(AssociatedProperty property, const Camera &camera) const override;

    /// Decodes the stored JSON. An entry that cannot be read (a camera whose value is not an
    /// object, a code that is not an integer, a role outside 0 to 5) is dropped on its own, so
    /// one bad entry never erases every camera's choices; text that is not JSON reads as empty.
    static PropertyAssociationMap decode(std::string_view json);
    static std::string encode(const PropertyAssociationMap &map);

private:
    PropertyAssociationMap load() const;
    void save(const PropertyAssociationMap &map);

    std::shared_ptr<UserDefaults> userDefaults_;
};

} // namespace orbiscribe
