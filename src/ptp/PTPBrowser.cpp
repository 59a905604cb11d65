// PTPBrowser: one camera object per USB device, by vendor.
#include "ptp/PTPBrowser.h"

#include "ptp/PTPDelegateProtocol.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"

#include <algorithm>

namespace orbiscribe {

PTPBrowser::PTPBrowser(std::shared_ptr<ICDeviceBrowser> icBrowser, PTPCameraEnvironment environment,
                       std::weak_ptr<PTPDelegateProtocol> delegate)
    : icBrowser_(std::move(icBrowser))
    , environment_(std::move(environment))
    , delegate_(std::move(delegate))
{}

void PTPBrowser::attach()
{
    icBrowser_->setDelegate(this);
}

void PTPBrowser::start()
{
    icBrowser_->start();
}

void PTPBrowser::stop()
{
    icBrowser_->stop();
}

std::vector<std::shared_ptr<PTPCamera>> PTPBrowser::cameras() const
{
    std::lock_guard lock(mutex_);
    return cameras_;
}

std::shared_ptr<PTPDelegateProtocol> PTPBrowser::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void PTPBrowser::setDelegate(std::weak_ptr<PTPDelegateProtocol> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

ICAuthorizationStatus PTPBrowser::controlAuthorizationStatus() const
{
    return icBrowser_->controlAuthorizationStatus();
}

std::string PTPBrowser::controlAuthorizationMessage() const
{
    return icBrowser_->controlAuthorizationMessage();
}

void PTPBrowser::requestControlAuthorization(
    const std::function<void(ICAuthorizationStatus)> &completion)
{
    if (icBrowser_->offersControlAuthorizationRequest()) {
        icBrowser_->requestControlAuthorization(completion);
        return;
    }
    // When the platform browser offers no request, the completion runs at once with `authorized`;
    // a null completion is skipped.
    if (completion)
        completion(ICAuthorizationStatus::authorized);
}

std::shared_ptr<PTPCamera> PTPBrowser::makeCamera(std::shared_ptr<ICCameraDevice> device,
                                                  std::weak_ptr<PTPDelegateProtocol> delegate,
                                                  PTPCameraEnvironment environment)
{
    // An unknown vendor ID still gets a base PTPCamera, so each added device gets a camera object.
    switch (device->usbVendorID()) {
    case PTPNikonCamera::usbVendorID:
        return PTPCamera::create<PTPNikonCamera>(std::move(device), std::move(delegate),
                                                 std::move(environment));
    case PTPCanonCamera::usbVendorID:
        return PTPCamera::create<PTPCanonCamera>(std::move(device), std::move(delegate),
                                                 std::move(environment));
    case PTPSonyCamera::usbVendorID:
        return PTPCamera::create<PTPSonyCamera>(std::move(device), std::move(delegate),
                                                std::move(environment));
    default:
        return PTPCamera::create<PTPCamera>(std::move(device), std::move(delegate),
                                            std::move(environment));
    }
}

void PTPBrowser::didAddDevice(ICDeviceBrowser &, std::shared_ptr<ICCameraDevice> device, bool)
{
    // The delegate is copied under the lock, so the camera is made without holding the mutex. A
    // setDelegate that comes after this copy does not reach this camera.
    std::weak_ptr<PTPDelegateProtocol> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
    }
    auto camera = makeCamera(std::move(device), delegate, environment_);
    {
        std::lock_guard lock(mutex_);
        // The camera is listed before the delegate hears of it, so a cameras() call made from
        // cameraAdded already holds it.
        cameras_.push_back(camera);
    }
    // The delegate is told outside the lock. The mutex is not recursive, so a delegate that calls
    // back into cameras() or setDelegate would otherwise deadlock.
    if (auto target = delegate.lock())
        target->cameraAdded(camera);
}

void PTPBrowser::didRemoveDevice(ICDeviceBrowser &, std::shared_ptr<ICCameraDevice> device, bool)
{
    // The camera reports its own removal (cameraRemoved); nothing is sent from here.
    std::lock_guard lock(mutex_);
    // A camera is matched by the identity of its device pointer. Only the first match is erased,
    // and a device that was never added changes nothing.
    const auto found = std::ranges::find_if(
        cameras_, [&device](const auto &camera) { return camera->icCamera() == device; });
    if (found != cameras_.end())
        cameras_.erase(found);
}

} // namespace orbiscribe
