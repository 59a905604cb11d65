// Equality and hashing of router actions: cameras by identifier, else by camera object.
#include "navigation/RouterAction.h"

#include "camera/AnyCamera.h"
#include "fixtures/common/FakeCameras.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbiscribe {
namespace {

using test::StubCamera;

// Each call wraps the camera in a new AnyCamera, so two calls never share a wrapper and any
// equality the table finds must come from the camera inside it.
RouterAction show(const std::shared_ptr<Camera> &camera)
{
    return RouterAction::showCamera(std::make_shared<AnyCamera>(camera));
}

TEST(RouterAction, EqualityTable)
{
    const auto z6 = std::make_shared<StubCamera>("Z6", "serial-1");
    const auto z6Again = std::make_shared<StubCamera>("Z6 (reconnected)", "serial-1");
    const auto r5 = std::make_shared<StubCamera>("R5", "serial-2");
    const auto anonymous = std::make_shared<StubCamera>("Webcam");
    const auto otherAnonymous = std::make_shared<StubCamera>("Webcam");
    const auto page = RouterAction::showDocumentation(Documentation::useExternalCamera);

    struct Case
    {
        const char *name;
        RouterAction a;
        RouterAction b;
        bool equal;
    };
    // Cameras with an identifier compare by it, so z6 and z6Again match despite different names,
    // while cameras without one compare by object, so the two "Webcam" stubs with equal names stay
    // apart; payload-free cases match only their own case.
    const Case cases[] = {
        {"two wrappers of one camera", show(z6), show(z6), true},
        {"two camera objects with one identifier", show(z6), show(z6Again), true},
        {"different identifiers", show(z6), show(r5), false},
        {"one identifier absent", show(z6), show(anonymous), false},
        {"no identifier, same camera object", show(anonymous), show(anonymous), true},
        {"no identifier, two camera objects stay apart", show(anonymous), show(otherAnonymous),
         false},
        {"payload-free cases", RouterAction::showSettings(), RouterAction::showSettings(), true},
        {"documentation pages", page, page, true},
        {"different cases", RouterAction::showSettings(), RouterAction::showImageBrowser(), false},
        {"loading and a camera", RouterAction::showCameraLoading(), show(z6), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both orders are checked so that equality is shown to be symmetric for every row.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        // Hashes are compared only for equal pairs, since unequal actions are allowed to collide
        // in general.
        if (c.equal) {
            EXPECT_EQ(std::hash<RouterAction>{}(c.a), std::hash<RouterAction>{}(c.b));
        }
    }
}

// An empty optional equals only another empty one, and two filled ones compare by the actions they
// hold.
TEST(RouterAction, OptionalActionsCompareByPresenceThenValue)
{
    const std::optional<RouterAction> none;
    EXPECT_EQ(none, std::optional<RouterAction>());
    EXPECT_NE(none, std::optional<RouterAction>(RouterAction::showSettings()));
    EXPECT_EQ(std::optional<RouterAction>(RouterAction::showSettings()),
              std::optional<RouterAction>(RouterAction::showSettings()));
}

TEST(RouterAction, CasesHashApart)
{
    const RouterAction actions[] = {
        RouterAction::showCameraLoading(), RouterAction::showImageBrowser(),
        RouterAction::showSettings(),
        RouterAction::showDocumentation(Documentation::useExternalCamera),
        show(std::make_shared<StubCamera>("Z6", "serial-1"))};
    // Every ordered pair of distinct elements is compared, 20 pairs for these five actions, and
    // the address check skips each action paired with itself.
    for (const auto &a : actions)
        for (const auto &b : actions)
            if (&a != &b) {
                EXPECT_NE(a.hash(), b.hash()) << RouterAction::caseName(a.kind) << " / "
                                              << RouterAction::caseName(b.kind);
            }
}

} // namespace
} // namespace orbiscribe
