// Equality and hashing of navigation requests.
#include "navigation/RouterAction.h"

#include "camera/AnyCamera.h"

#include <cassert>
#include <functional>
#include <string>

namespace orbiscribe {

// Mixes value into seed using seed's current bits, so the same values folded in a different order
// generally give a different seed.
static void combine(std::size_t &seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

RouterAction RouterAction::showCamera(std::shared_ptr<AnyCamera> camera)
{
    // Checked only in debug builds; a null camera then hashes and compares as a camera without
    // identifier whose object is null.
    assert(camera && "showCamera needs a camera");
    RouterAction action = of(Case::showCamera);
    action.camera = std::move(camera);
    return action;
}

RouterAction RouterAction::showDocumentation(Documentation page)
{
    RouterAction action = of(Case::showDocumentation);
    action.documentation = page;
    return action;
}

std::string_view RouterAction::caseName(Case kind)
{
    switch (kind) {
    case Case::showCamera:
        return "showCamera";
    case Case::showCameraLoading:
        return "showCameraLoading";
    case Case::showImageBrowser:
        return "showImageBrowser";
    case Case::showSettings:
        return "showSettings";
    case Case::showDocumentation:
        return "showDocumentation";
    }
    // Reached only for a value outside the listed cases; each such value gets the empty name.
    return {};
}

static const Camera *cameraObject(const RouterAction &action)
{
    return action.camera ? action.camera->camera.get() : nullptr;
}

std::size_t RouterAction::hash() const
{
    // Seeding with the case name keeps cases that add nothing else apart, such as showImageBrowser
    // and showSettings.
    std::size_t seed = std::hash<std::string_view>{}(caseName(kind));
    switch (kind) {
    case Case::showCamera:
        // The 1 and 0 tags keep an identifier's hash and an object address's hash in separate
        // branches, as == keeps the two kinds of camera apart.
        if (auto identifier = camera ? camera->identifier() : std::nullopt) {
            combine(seed, 1);
            combine(seed, std::hash<std::string>{}(*identifier));
        } else {
            combine(seed, 0);
            combine(seed, std::hash<const void *>{}(cameraObject(*this)));
        }
        break;
    case Case::showDocumentation:
        // The case index, so equal pages hash equally as == requires.
        combine(seed, static_cast<std::size_t>(documentation));
        break;
    case Case::showCameraLoading:
    case Case::showImageBrowser:
    case Case::showSettings:
        break;
    }
    return seed;
}

bool operator==(const RouterAction &a, const RouterAction &b)
{
    if (a.kind != b.kind)
        return false;
    // Only documentation requests carry a meaningful page; other cases leave it at its default.
    if (a.kind == RouterAction::Case::showDocumentation)
        return a.documentation == b.documentation;
    if (a.kind != RouterAction::Case::showCamera)
        return true;
    // Identifiers decide when both exist, and one with and one without never match; only when
    // neither has one are the wrapped Camera objects compared, so two fresh AnyCamera wrappers of
    // one camera are equal.
    const auto first = a.camera ? a.camera->identifier() : std::nullopt;
    const auto second = b.camera ? b.camera->identifier() : std::nullopt;
    if (first && second)
        return *first == *second;
    if (first || second)
        return false;
    return cameraObject(a) == cameraObject(b);
}

} // namespace orbiscribe
