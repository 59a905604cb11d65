// The sidebar's entry, shortcut, matching and selection rules.
#include "navigation/SidebarViewModel.h"

#include "camera/AnyCamera.h"
#include "foundation/LocalizedString.h"
#include "platform/reactive/ReceiveOn.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace orbiscribe {

// Mixes value into seed using seed's current bits, so order matters.
static void combine(std::size_t &seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t SidebarItem::hash() const
{
    std::size_t seed = std::hash<std::string>{}(title);
    combine(seed, std::hash<std::string>{}(imageName));
    combine(seed, std::hash<std::string>{}(selectedImageName));
    // The +1 keeps an item whose action hashes to 0 apart from an item without an action, which
    // contributes 0.
    combine(seed, routerAction ? routerAction->hash() + 1 : 0);
    // A missing list and an empty one add nothing here, though == tells them apart; equal items
    // still hash equally.
    if (subitems)
        for (const auto &subitem : *subitems)
            combine(seed, subitem.hash());
    combine(seed, std::hash<std::string>{}(detail));
    combine(seed, offersRetry ? 1 : 0);
    return seed;
}

// One level only: a sub-entry's own sub-entries are not expanded. With two cameras the result is
// [cameras section, camera A, camera B, Editing, Settings], the section counted though it has no
// action.
std::vector<SidebarItem> flattenedItems(const std::vector<SidebarItem> &items)
{
    std::vector<SidebarItem> flattened;
    for (const auto &item : items) {
        flattened.push_back(item);
        if (item.subitems)
            flattened.insert(flattened.end(), item.subitems->begin(), item.subitems->end());
    }
    return flattened;
}

// A camera being connected, one that answers busy meanwhile, or one that could not be connected
// says so under its name: it is there, and the photographer learns why it cannot shoot yet.
static SidebarItem cameraItem(const std::shared_ptr<Camera> &camera)
{
    // Each call makes a new AnyCamera wrapper; because RouterAction equality goes by identifier or
    // object, the rebuilt entry still matches the one built before.
    SidebarItem item{camera->name(), "camera", "camera.fill",
                     RouterAction::showCamera(std::make_shared<AnyCamera>(camera)), std::nullopt};
    const CameraConnection connection = camera->connection();
    switch (connection.state) {
    case CameraConnection::State::waiting:
        item.detail = localized(LocalizedString::sidebarCameraWaiting);
        break;
    case CameraConnection::State::notReady:
        item.detail = formatted(LocalizedString::sidebarCameraNotReady, {connection.reason});
        item.offersRetry = true;
        break;
    case CameraConnection::State::connecting:
        // A connecting camera without a reason gets no detail line.
        if (!connection.reason.empty())
            item.detail = formatted(LocalizedString::sidebarCameraConnecting, {connection.reason});
        break;
    case CameraConnection::State::ready:
        break;
    }
    return item;
}

// No cameras gives a looking-for-cameras entry publishing showCameraLoading; one camera gives its
// entry at the top level; more give a section without action holding one entry per camera. Editing
// and Settings always follow.
std::vector<SidebarItem> SidebarViewModel::sidebarItems(const CameraList &cameras)
{
    std::vector<SidebarItem> items;
    if (cameras.empty()) {
        items.push_back(SidebarItem{localized(LocalizedString::sidebarCamerasSectionLookingForCameras),
                                    "camera", "camera.fill", RouterAction::showCameraLoading(),
                                    std::nullopt});
    } else if (cameras.size() == 1) {
        items.push_back(cameraItem(cameras.front()));
    } else {
        std::vector<SidebarItem> subitems;
        for (const auto &camera : cameras)
            subitems.push_back(cameraItem(camera));
        items.push_back(SidebarItem{localized(LocalizedString::sidebarCamerasSectionTitle),
                                    "camera", "camera.fill", std::nullopt, std::move(subitems)});
    }
    // "Editing" has no entry in the text table; it is shown as it stands.
    items.push_back(SidebarItem{"Editing", "pencil.circle", "pencil.circle.fill",
                                RouterAction::showImageBrowser(), std::nullopt});
    items.push_back(SidebarItem{localized(LocalizedString::settingsTitle), "shippingbox",
                                "shippingbox.fill", RouterAction::showSettings(), std::nullopt});
    return items;
}

// Example: with two cameras the flattened list is section 0, A 1, B 2, Editing 3, Settings 4, so
// Settings gets digit 4. The item is found by full equality, so one whose detail changed since
// `items` was built gets none.
std::optional<int> SidebarViewModel::keyboardShortcutDigit(const std::vector<SidebarItem> &items,
                                                           const SidebarItem &item)
{
    const auto flattened = flattenedItems(items);
    const auto found = std::ranges::find(flattened, item);
    if (found == flattened.end())
        return std::nullopt;
    const auto position = found - flattened.begin();
    if (position > 9)
        return std::nullopt;
    return static_cast<int>(position);
}

std::optional<SidebarItem> SidebarViewModel::matchingItem(const std::vector<SidebarItem> &items,
                                                          const RouterAction &action)
{
    // The first match in flattened order wins.
    for (const auto &item : flattenedItems(items))
        if (item.routerAction && *item.routerAction == action)
            return item;
    // Documentation has no entry of its own; the last top-level entry that sidebarItems builds is
    // Settings.
    if (action.kind == RouterAction::Case::showDocumentation && !items.empty())
        return items.back();
    return std::nullopt;
}

// Starts from an empty camera list: one looking-for-cameras entry, and no selection until the
// first list arrives.
SidebarViewModel::SidebarViewModel(CameraFinder &cameraFinder,
                                   Publisher<RouterAction> &routerActionPublisher)
    : cameraFinder_(cameraFinder)
    , routerActionPublisher_(routerActionPublisher)
    , items_(sidebarItems({}))
{}

void SidebarViewModel::start(DispatchQueue &mainQueue)
{
    cancellables_.clear();
    receiveOn(cameraFinder_.devicePublisher(), mainQueue)
        .sink([this](const CameraList &cameras) { receiveCameras(cameras); })
        .store(cancellables_);
    receiveOn(routerActionPublisher_, mainQueue)
        .sink([this](const RouterAction &action) { followRouter(action); })
        .store(cancellables_);
}

void SidebarViewModel::select(const SidebarItem &item)
{
    // Set directly, without setSelection's equality check, so choosing the selected entry again
    // still publishes.
    selectedItem_ = item;
    changed();
    if (item.routerAction)
        action_.send(*item.routerAction);
}

void SidebarViewModel::retryConnection(const SidebarItem &item)
{
    // Only an entry that offers a retry and carries a camera.
    if (!item.offersRetry || !item.routerAction || !item.routerAction->camera)
        return;
    item.routerAction->camera->retryConnection();
    // The entry shows the camera connecting again at once.
    receiveCameras(cameras_);
}

void SidebarViewModel::receiveCameras(const CameraList &cameras)
{
    cameras_ = cameras;
    items_ = sidebarItems(cameras);
    // Reconciled before changed, so the observer sees entries and selection that agree.
    reconcileSelection();
    changed();
}

void SidebarViewModel::followRouter(const RouterAction &action)
{
    // Not published, so following the router never sends an action back to it through action_.
    if (auto match = matchingItem(items_, action))
        setSelection(std::move(match), /*publish=*/false);
}

void SidebarViewModel::reconcileSelection()
{
    const auto flattened = flattenedItems(items_);
    if (selectedItem_ && selectedItem_->routerAction) {
        const RouterAction &selected = *selectedItem_->routerAction;
        const auto same = [&](const SidebarItem &item) {
            return item.routerAction && *item.routerAction == selected;
        };
        if (auto kept = std::ranges::find_if(flattened, same); kept != flattened.end()) {
            // The same screen, maybe through a fresh wrapper of the same camera.
            selectedItem_ = *kept;
            return;
        }
        const auto hasAction = [](const SidebarItem &item) { return item.routerAction.has_value(); };
        // The selected screen has gone, for example the only camera was unplugged: the first entry
        // with an action, here looking-for-cameras, is selected and published so the router
        // switches screens.
        if (auto first = std::ranges::find_if(flattened, hasAction); first != flattened.end())
            setSelection(*first, /*publish=*/true);
        return;
    }
    // No selection, or a selected entry without an action, such as the cameras section: the first
    // flattened entry is chosen; it is published only if it has an action.
    if (flattened.empty())
        setSelection(std::nullopt, /*publish=*/false);
    else
        setSelection(flattened.front(), /*publish=*/true);
}

void SidebarViewModel::setSelection(std::optional<SidebarItem> item, bool publish)
{
    // Equal in every field: nothing changes, nothing is announced and nothing is published.
    if (item == selectedItem_)
        return;
    selectedItem_ = std::move(item);
    changed();
    if (publish && selectedItem_ && selectedItem_->routerAction)
        action_.send(*selectedItem_->routerAction);
}

void SidebarViewModel::changed()
{
    if (onChange_)
        onChange_();
}

} // namespace orbiscribe
