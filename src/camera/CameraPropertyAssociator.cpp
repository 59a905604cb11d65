// Per-camera property roles stored as JSON in the user defaults.
#include "camera/CameraPropertyAssociator.h"

#include "camera/Camera.h"
#include "platform/storage/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <mutex>

namespace orbiscribe {

// One lock for every associator of the process, as they share one stored map.
static std::mutex &associationLock()
{
    // A function-local static, so the mutex is built on first use and every associator in the
    // process locks the same one.
    static std::mutex lock;
    return lock;
}

// A property code written as an object key: its decimal text, nothing else.
static std::optional<int> codeFromKey(std::string_view key)
{
    int code = 0;
    // Examples: "12" gives 12 and "-3" gives -3; "12a" stops before the end, " 5" and "+5" fail to
    // parse, and "99999999999" is out of range, so each of these reads as no code.
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), code);
    if (error != std::errc() || end != key.data() + key.size() || key.empty())
        return std::nullopt;
    return code;
}

AgnosticCameraPropertyAssociator::AgnosticCameraPropertyAssociator(
    std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults))
{}

PropertyAssociationMap AgnosticCameraPropertyAssociator::decode(std::string_view json)
{
    PropertyAssociationMap map;
    // Parsing without exceptions turns malformed text into a discarded value, which is not an
    // object, so the whole map reads as empty instead of throwing.
    const nlohmann::json root = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object())
        return map;
    for (const auto &[identifier, entries] : root.items()) {
        if (!entries.is_object())
            continue;
        std::map<int, AssociatedProperty> roles;
        for (const auto &[key, value] : entries.items()) {
            const std::optional<int> code = codeFromKey(key);
            if (!code || !value.is_number_integer())
                continue;
            // Unsigned integers pass is_number_integer as well; the value is read as a signed
            // 64-bit number and kept only when associatedPropertyFromRawValue gives a role for it.
            if (const auto role = associatedPropertyFromRawValue(value.get<std::int64_t>()))
                roles[*code] = *role;
        }
        // A camera whose entries were all dropped still gets an empty role map.
        map.emplace(identifier, std::move(roles));
    }
    return map;
}

std::string AgnosticCameraPropertyAssociator::encode(const PropertyAssociationMap &map)
{
    nlohmann::json root = nlohmann::json::object();
    for (const auto &[identifier, roles] : map) {
        nlohmann::json entries = nlohmann::json::object();
        for (const auto &[code, role] : roles)
            entries[std::to_string(code)] = static_cast<int>(role);
        root[identifier] = std::move(entries);
    }
    // Replace rather than throw on text that is not UTF-8 (an identifier from a device).
    return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PropertyAssociationMap AgnosticCameraPropertyAssociator::load() const
{
    const auto bytes = userDefaults_->data(storageKey);
    if (!bytes)
        return {};
    // No stored data means no ties at all; stored bytes are taken as JSON text.
    return decode(std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()));
}

void AgnosticCameraPropertyAssociator::save(const PropertyAssociationMap &map)
{
    const std::string json = encode(map);
    userDefaults_->setData(storageKey, std::as_bytes(std::span(json.data(), json.size())));
}

void AgnosticCameraPropertyAssociator::associate(int code, AssociatedProperty property,
                                                 const Camera &camera)
{
    const std::optional<std::string> identifier = camera.identifier();
    if (!identifier)
        return;
    // The lock spans the load, the change and the save, so two associate calls cannot both load
    // the old map and overwrite each other's change.
    std::lock_guard guard(associationLock());
    PropertyAssociationMap map = load();
    std::map<int, AssociatedProperty> &roles = map[*identifier];
    // Example: roles {3: r, 7: s}; associate(7, r) removes 3, then sets 7 to r, giving {7: r}.
    // Code 7's old role s is lost, since each code holds one role.
    std::erase_if(roles, [property](const auto &entry) { return entry.second == property; });
    roles[code] = property;
    save(map);
}

AssociatedProperty AgnosticCameraPropertyAssociator::associatedProperty(
    int code, const Camera &camera, AssociatedProperty defaultProperty) const
{
    const std::optional<std::string> identifier = camera.identifier();
    if (!identifier)
        return defaultProperty;
    std::lock_guard guard(associationLock());
    const PropertyAssociationMap map = load();
    const auto entries = map.find(*identifier);
    if (entries == map.end())
        return defaultProperty;
    const auto found = entries->second.find(code);
    // A camera with no stored entries, or a code it has no tie for, gives the caller's default.
    return found == entries->second.end() ? defaultProperty : found->second;
}

std::optional<int> AgnosticCameraPropertyAssociator::code(AssociatedProperty property,
                                                          const Camera &camera) const
{
    const std::optional<std::string> identifier = camera.identifier();
    if (!identifier)
        return std::nullopt;
    std::lock_guard guard(associationLock());
    const PropertyAssociationMap map = load();
    const auto entries = map.find(*identifier);
    if (entries == map.end())
        return std::nullopt;
    // A linear scan of this camera's ties in ascending code order; the first tie that holds the
    // role ends it.
    for (const auto &[code, role] : entries->second) {
        if (role == property)
            return code;
    }
    return std::nullopt;
}

} // namespace orbiscribe
