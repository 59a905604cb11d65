// The camera wrapper: equality by the wrapped camera's identity, and forwarding.
#include "camera/AnyCamera.h"

#include "camera/StubCamera.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace orbiscribe {
namespace {

using test::StubCamera;

TEST(AnyCamera, EqualWhenWrappingTheSameCameraObject)
{
    auto camera = std::make_shared<StubCamera>("A");
    auto twin = std::make_shared<StubCamera>("A"); // same identifier, another object

    EXPECT_EQ(AnyCamera(camera), AnyCamera(camera));
    EXPECT_NE(AnyCamera(camera), AnyCamera(twin));

    std::unordered_set<AnyCamera> set{AnyCamera(camera), AnyCamera(camera), AnyCamera(twin)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(AnyCamera, ForwardsToTheWrappedCamera)
{
    auto camera = std::make_shared<StubCamera>("id", CameraMake::nikon);
    AnyCamera wrapper(camera);

    EXPECT_EQ(wrapper.identifier(), "id");
    EXPECT_EQ(wrapper.make(), CameraMake::nikon);
    wrapper.setMirrorLockup(true);
    EXPECT_TRUE(camera->mirrorLockup());

    // A camera that cannot tell changes hands the observer the current value only.
    std::vector<bool> seen;
    AnyCancellable token = wrapper.observeMirrorLockup([&](bool value) { seen.push_back(value); });
    camera->setMirrorLockup(false);
    EXPECT_EQ(seen, std::vector<bool>{true});
}

} // namespace
} // namespace orbiscribe
