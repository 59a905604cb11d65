// The library's registrations: the Documents browser and a folder's browser, the viewer for one
// file, and the two save-location factories other screens open the screen through.
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "fixtures/common/TemporaryFolder.h"
#include "library/ui/ImageBrowserViewController.h"
#include "library/ui/ImageViewController.h"
#include "library/ui/SaveLocationViewController.h"
#include "navigation/ui/NavigationController.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbiscribe {
namespace {

// Each test builds its own container over a temporary home, so the library screens resolve against
// folders that belong to that test alone.
class LibraryScreensFixture : public testing::Test
{
protected:
    // Both variables are set before makeContainer runs, so anything it reads of them while it is
    // built already names this fixture's home; the last argument, 1, replaces a value an earlier
    // fixture left in the process environment.
    LibraryScreensFixture()
    {
        ::setenv("ORBISCRIBE_CONFIG", (home / "config").c_str(), 1);
        ::setenv("ORBISCRIBE_DOCUMENTS", (home / "Documents").c_str(), 1);
        container = makeContainer(LaunchOptions{.simulatedCamera = true});
    }

    // Declared before the container: it is built first and destroyed after the container is gone.
    test::TemporaryFolder home;
    std::unique_ptr<Container> container;
};

TEST_F(LibraryScreensFixture, BrowsersResolveForDocumentsAndAFolderAndFilesOpenInTheViewer)
{
    const auto factories = makeRouterFactories(*container);
    const auto browser = container->resolve<ImageBrowserViewController>();
    ASSERT_NE(browser, nullptr);
    // The browser resolved without a path has no URL, which marks it as the Documents browser
    // rather than a folder's.
    EXPECT_FALSE(browser->url().has_value());

    // The file is never created; the test checks only the URL the viewer is handed.
    const auto file = home / "Documents" / "m42_000001.NEF";
    const Screen viewer = factories.imageScreenFactory(file);
    // The viewer comes inside a navigation stack. Both casts are checked, so a change of wrapping
    // fails here instead of dereferencing null.
    auto *viewerStack = qobject_cast<NavigationController *>(viewer.get());
    ASSERT_NE(viewerStack, nullptr);
    auto *image = qobject_cast<ImageViewController *>(viewerStack->rootViewController());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageURL(), file);

    // Resolving with a path argument yields a folder's browser, whose title is the folder's last
    // component, "Orion".
    const auto folder = container->resolve<ImageBrowserViewController, std::filesystem::path>(
        home / "Documents" / "Orion");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->windowTitle(), "Orion");
}

TEST_F(LibraryScreensFixture, SaveLocationFactoriesSetTheModeAndTheStart)
{
    const auto factory = container->resolve<SaveLocationFactory>();
    ASSERT_NE(factory, nullptr);
    // Collects what onSelect receives; neither screen is driven to a choice here, so it stays
    // empty.
    std::vector<std::string> chosen;
    auto onSelect = [&chosen](const std::string &path) { chosen.push_back(path); };

    const auto collection = factory->templateMode("Orion/m42", onSelect);
    ASSERT_NE(collection, nullptr);
    EXPECT_TRUE(std::holds_alternative<SaveLocationViewController::Template>(collection->mode()));
    // The template "Orion/m42" splits at its slash: the screen starts in directory "Orion" with
    // "m42" as the prefix.
    EXPECT_EQ(collection->currentDirectory(), std::optional<std::string>("Orion"));
    EXPECT_EQ(collection->currentPrefix(), "m42");

    const auto stack = factory->individual("png", onSelect);
    ASSERT_NE(stack, nullptr);
    const auto *individual = std::get_if<SaveLocationViewController::Individual>(&stack->mode());
    ASSERT_NE(individual, nullptr);
    // The extension is kept exactly as passed, without a dot.
    EXPECT_EQ(individual->fileExtension, "png");
    EXPECT_EQ(stack->startLocation(), "");
    // Compares pointers: a second call with the same arguments must build a new screen, so the
    // factory keeps no cached one.
    EXPECT_NE(collection, factory->templateMode("Orion/m42", onSelect)) << "a new screen each time";
}

} // namespace
} // namespace orbiscribe
