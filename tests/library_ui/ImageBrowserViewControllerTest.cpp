// The exposure browser over a real Documents folder: listing, clicks, editing and processing,
// keyboard commands, folders made and deleted, and drag and drop.
#include "library/ui/ImageBrowserViewController.h"

#include "LibraryScreenTesting.h"
#include "fixtures/common/TestLogger.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation_ui/ScreenTesting.h"
#include "library/ui/FolderNamePrompt.h"
#include "navigation/ui/NavigationController.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;
using enum BrowserCommand;

// Builds the index path of the item-th tile in the folders section. Items count from zero within
// their own section, so folder(0) is always the first folder, whatever else is listed.
constexpr IndexPath folder(int item)
{
    return {item, directoriesSection};
}
// Builds the index path of the item-th tile in the exposures section. Because folders come first,
// image(0) is not cells()[0] when folders exist: with two folders it is cells()[2], as the first
// test checks.
constexpr IndexPath image(int item)
{
    return {item, imagesSection};
}

// Each test gets a fresh Documents fixture, a router that records what it is asked to show and
// process, a logger, and the navigation controller made by show(). The controller is kept as a
// member so the root browser, and any browsers pushed onto it, stay alive until teardown.
class ImageBrowserTest : public ::testing::Test
{
protected:
    /// A browser of the folder (absent: the Documents folder) as the root of a navigation
    /// stack in a shown window, listed once.
    ImageBrowserViewController *show(std::optional<fs::path> url = std::nullopt)
    {
        // The shared pointer goes to the navigation controller, which keeps the browser alive. The
        // raw pointer returned to the test stays valid only as long as navigation holds that
        // controller.
        auto browser = makeBrowser(std::move(url));
        auto *raw = browser.get();
        navigation = std::make_unique<NavigationController>(browser, &themeManager);
        navigation->resize(900, 700);
        test::showActive(*navigation);
        // The listing is only read after settle(), which runs the fixture's queued work, so the
        // browser's first listing has arrived before the caller inspects tiles.
        files.settle();
        return raw;
    }

    // Every browser, including ones pushed for subfolders, gets the same fixture services. The
    // first closure is the browser's way to build a screen for an exposure: it records the file in
    // displayedImages and returns a blank widget. The second builds a browser for a subfolder by
    // recursing here.
    std::shared_ptr<ImageBrowserViewController> makeBrowser(std::optional<fs::path> url)
    {
        return adoptWidget(new ImageBrowserViewController(
            files.thumbnails, themeManager, files.reader, files.writer, router, logger,
            files.fileManager, files.workQueue, files.mainQueue, std::move(url),
            [this](const fs::path &file) -> Screen {
                displayedImages.push_back(file);
                return adoptScreen(new QWidget);
            },
            [this](const fs::path &directory) -> Screen { return makeBrowser(directory); }));
    }

    // Reduces paths to bare file names, so the expectations do not depend on where the fixture put
    // its temporary Documents folder.
    std::vector<std::string> names(const std::vector<fs::path> &paths) const
    {
        std::vector<std::string> result;
        for (const auto &path : paths)
            result.push_back(path.filename().string());
        return result;
    }

    // Returns the commands for the browser's current state, in the order browser::commands gives
    // them. The tests compare whole vectors, so that order is part of what is checked.
    std::vector<BrowserCommand> offered(const ImageBrowserViewController &browser) const
    {
        return browser::commands(browser.state());
    }

    test::DocumentsFixture files;
    ThemeManager themeManager{nullptr};
    std::shared_ptr<test::RecordingRouter> router = std::make_shared<test::RecordingRouter>();
    test::TestLogger logger;
    std::vector<fs::path> displayedImages;
    std::unique_ptr<NavigationController> navigation;
};

TEST_F(ImageBrowserTest, ListsFoldersFirstThenExposuresEachSortedByName)
{
    // The files are made out of order, and notes.txt is one of them. Only the NEF and tif files
    // are expected in images(), so the text file must be left out of the listing.
    files.makeFile("m42_000002.NEF");
    files.makeFolder("Orion");
    files.makeFile("m42_000001.NEF");
    files.makeFolder("Flats");
    files.makeFile("m42_000003.tif");
    files.makeFile("notes.txt");
    auto *browser = show();

    EXPECT_EQ(browser->windowTitle(), "Images");
    EXPECT_EQ(names(browser->directories()), (std::vector<std::string>{"Flats", "Orion"}));
    EXPECT_EQ(names(browser->images()),
              (std::vector<std::string>{"m42_000001.NEF", "m42_000002.NEF", "m42_000003.tif"}));
    // Two folders plus three exposures make five cells, and index 2 is the first exposure.
    ASSERT_EQ(browser->cells().size(), 5u);
    EXPECT_EQ(browser->cells()[0]->label()->text(), "Flats");
    EXPECT_EQ(browser->cells()[2]->indexPath(), image(0));
    EXPECT_FALSE(browser->spinner()->isVisible());
    EXPECT_FALSE(browser->zeroStateLabel()->isVisible());

    // Folders sit on a row above the first exposure; every tile is 150 points wide.
    EXPECT_LT(browser->cells()[1]->geometry().bottom(), browser->cells()[2]->geometry().top());
    EXPECT_EQ(browser->cells()[0]->width(), 150);
}

TEST_F(ImageBrowserTest, ALongNameMakesItsTileTaller)
{
    files.makeFile("short.NEF");
    files.makeFile("a_very_long_exposure_name_from_the_north_field_of_the_night_000001.NEF");
    auto *browser = show();
    // The long name is image(0) because names sort and "a_very_long..." comes before "short.NEF".
    // So it is the first tile that should be taller, while the width stays fixed.
    EXPECT_GT(browser->itemSize(image(0)).height(), browser->itemSize(image(1)).height());
    EXPECT_EQ(browser->itemSize(image(0)).width(), 150);
}

TEST_F(ImageBrowserTest, ThumbnailsArriveForShownTilesAndALateOneIsDropped)
{
    files.makeFile("m42_000001.NEF");
    auto *browser = show();
    // Processing events lets the tiles that are now shown ask the fake thumbnail service for their
    // images.
    QApplication::processEvents();
    ASSERT_FALSE(files.thumbnails->requests.empty());
    EXPECT_EQ(files.thumbnails->requests[0].url.filename(), "m42_000001.NEF");

    DisplayImage picture;
    // cv::Mat takes rows before columns, so Mat(20, 30) is 20 high and 30 wide. That matches
    // picture.size {30, 20} and the QSize(30, 20) expected on the cell.
    picture.pixels = cv::Mat(20, 30, CV_8UC4, cv::Scalar(10, 10, 10, 255));
    picture.size = {30, 20};
    files.thumbnails->requests[0].completion(picture);
    ASSERT_EQ(browser->cells().size(), 1u);
    EXPECT_EQ(browser->cells()[0]->image().size(), QSize(30, 20));

    // The folder changes; an answer for the old tile has nowhere to go.
    auto late = std::move(files.thumbnails->requests[0].completion);
    files.makeFile("m42_000000.NEF");
    browser->loadFiles(true);
    files.settle();
    late(picture);
    ASSERT_EQ(browser->cells().size(), 2u);
    EXPECT_TRUE(browser->cells()[0]->image().isNull());
}

TEST_F(ImageBrowserTest, AClickOpensAnExposureThroughTheRouterAndLeavesNothingSelected)
{
    files.makeFolder("Orion");
    const auto exposure = files.makeFile("m42_000001.NEF");
    auto *browser = show();

    // An exposure click goes to the router, not to the displayedImages factory. It also leaves no
    // selection behind.
    browser->clickItem(image(0));
    ASSERT_EQ(router->shownImages.size(), 1u);
    EXPECT_EQ(router->shownImages[0], exposure);
    EXPECT_TRUE(browser->selectedIndexPaths().empty());
    EXPECT_FALSE(browser->isEditing());

    // A real click on the tile does the same.
    QTest::mouseClick(browser->cells()[1], Qt::LeftButton);
    EXPECT_EQ(router->shownImages.size(), 2u);
}

TEST_F(ImageBrowserTest, AClickOnAFolderPushesItsBrowserAndEscapeComesBack)
{
    files.makeFile("Orion/m42_000001.NEF");
    auto *browser = show();
    // A folder click pushes a browser built by the second factory closure. settle() lets that
    // inner browser's own listing arrive before its images are read.
    browser->clickItem(folder(0));
    files.settle();
    ASSERT_EQ(navigation->depth(), 2);
    auto *inner = qobject_cast<ImageBrowserViewController *>(navigation->topViewController());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->windowTitle(), "Orion");
    EXPECT_EQ(names(inner->images()), std::vector<std::string>{"m42_000001.NEF"});
    // The pushed browser offers dismiss first. The root Documents browser instead leads with
    // createFolder and has no dismiss.
    EXPECT_EQ(offered(*inner).front(), dismiss);

    inner->dismissSelf();
    EXPECT_EQ(navigation->depth(), 1);
    EXPECT_EQ(offered(*browser).front(), createFolder) << "the Documents browser never dismisses";
}

TEST_F(ImageBrowserTest, ASecondSelectionEntersEditingAndOffersProcessOnlyForExposures)
{
    files.makeFolder("Orion");
    const auto first = files.makeFile("m42_000001.NEF");
    const auto second = files.makeFile("m42_000002.NEF");
    auto *browser = show();

    // The arrow selects without opening; a click on a second exposure then adds it.
    browser->moveToNext();
    browser->moveToNext();
    EXPECT_EQ(browser->selectedIndexPaths(), std::vector{image(0)});
    // With one exposure already selected, clicking another adds it to the selection instead of
    // opening it. Editing begins and the router sees nothing.
    browser->clickItem(image(1));
    EXPECT_TRUE(browser->isEditing());
    EXPECT_TRUE(router->shownImages.empty());
    // With only exposures selected there are three bar items. Once a folder joins the selection
    // there are two, and processImages becomes a no-op, so processed stays at one.
    ASSERT_EQ(browser->rightBarButtonItems().size(), 3u);
    EXPECT_TRUE(browser->canProcessSelection());

    browser->processImages();
    ASSERT_EQ(router->processed.size(), 1u);
    EXPECT_EQ(router->processed[0], (std::vector<fs::path>{first, second}));

    // With a folder in the selection there is nothing to process.
    browser->clickItem(folder(0));
    EXPECT_FALSE(browser->canProcessSelection());
    EXPECT_EQ(browser->rightBarButtonItems().size(), 2u);
    browser->processImages();
    EXPECT_EQ(router->processed.size(), 1u);

    // Taking tiles away until one is left leaves editing.
    browser->clickItem(folder(0));
    browser->clickItem(image(1));
    EXPECT_FALSE(browser->isEditing());
}

TEST_F(ImageBrowserTest, ACtrlClickOnAnExposureStartsEditingButNotOnAFolder)
{
    files.makeFolder("Orion");
    files.makeFile("m42_000001.NEF");
    auto *browser = show();
    EXPECT_FALSE(browser->shouldBeginMultipleSelectionInteractionAt(folder(0)));

    // multiple=true stands for a Ctrl-click. On an exposure it starts editing with just that tile
    // selected and opens nothing.
    browser->clickItem(image(0), /*multiple=*/true);
    EXPECT_TRUE(browser->isEditing());
    EXPECT_EQ(browser->selectedIndexPaths(), std::vector{image(0)});
    EXPECT_TRUE(router->shownImages.empty());
}

TEST_F(ImageBrowserTest, KeyCommandsFollowTheListingAndTheSelection)
{
    files.makeFolder("Orion");
    files.makeFile("m42_000001.NEF");
    files.makeFile("m42_000002.NEF");
    // The browser is made without show(), so its key commands can be read before any listing has
    // happened.
    auto browser = makeBrowser(std::nullopt);
    EXPECT_TRUE(browser->keyCommands().empty()) << "before the first listing";

    navigation = std::make_unique<NavigationController>(browser, &themeManager);
    test::showActive(*navigation);
    files.settle();
    // With one folder, two exposures and nothing selected, the offered commands are exactly these
    // three, in this order.
    EXPECT_EQ(offered(*browser), (std::vector{createFolder, next, edit}));

    // The keys themselves: right selects the first folder, then the first exposure; shift and
    // right grows the selection and enters editing; Ctrl+P processes it.
    browser->setFocus();
    QTest::keyClick(browser.get(), Qt::Key_Right);
    EXPECT_EQ(browser->selectedIndexPaths(), std::vector{folder(0)});
    QTest::keyClick(browser.get(), Qt::Key_Right);
    EXPECT_EQ(browser->selectedIndexPaths(), std::vector{image(0)});
    QTest::keyClick(browser.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(browser->selectedIndexPaths(), (std::vector{image(0), image(1)}));
    EXPECT_TRUE(browser->isEditing());
    EXPECT_EQ(offered(*browser),
              (std::vector{createFolder, previous, selectPrevious, edit, process}));
    QTest::keyClick(browser.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(router->processed.size(), 1u);

    // Return opens the one selected tile and keeps it selected.
    QTest::keyClick(browser.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FALSE(browser->isEditing());
    QTest::keyClick(browser.get(), Qt::Key_Return);
    EXPECT_EQ(router->shownImages.size(), 1u);
    EXPECT_EQ(browser->selectedIndexPaths(), std::vector{image(0)});
}

TEST_F(ImageBrowserTest, AnEmptyFolderSaysSoAndOffersOnlyCreateFolder)
{
    auto *browser = show();
    // With nothing in Documents, the zero-state label shows and only one bar item remains.
    EXPECT_TRUE(browser->zeroStateLabel()->isVisible());
    EXPECT_EQ(browser->zeroStateLabel()->text(), "No exposures found");
    EXPECT_EQ(browser->rightBarButtonItems().size(), 1u);
    EXPECT_EQ(offered(*browser), std::vector{createFolder});
}

TEST_F(ImageBrowserTest, AFolderThatCannotBeListedSaysWhyInsteadOfEmpty)
{
    // "Gone" is never created, so listing it fails. The failure is logged at level 'E', the label
    // explains it instead of saying the folder is empty, and the browser still counts as having
    // loaded.
    auto *browser = show(files.documents / "Gone");
    EXPECT_TRUE(browser->zeroStateLabel()->isVisible());
    EXPECT_TRUE(browser->zeroStateLabel()->text().startsWith("Unable to read this folder"));
    EXPECT_TRUE(logger.contains('E', "Error reading contents of documents: "));
    EXPECT_TRUE(browser->hasLoadedFilesAtLeastOnce());
}

TEST_F(ImageBrowserTest, CreatingAFolderTakesOneNameThatStaysHere)
{
    auto *browser = show();
    browser->createFolder();
    FolderNamePrompt *prompt = browser->presentedPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->textField()->placeholderText(), "Folder name");
    // Confirm is disabled until an acceptable name is typed.
    EXPECT_FALSE(prompt->confirmButton()->isEnabled());

    struct Case
    {
        const char *typed;
        bool accepted;
    };
    // Only plain single names are accepted. "..", names containing a separator and absolute paths
    // are all rejected. The empty string is rejected too, but without showing the problem label.
    const Case cases[] = {{"a", true},         {"", false},          {"../Escape", false},
                          {"..", false},       {"Orion/M42", false}, {"/tmp", false},
                          {"Darks 2026", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        prompt->textField()->setText(c.typed);
        EXPECT_EQ(prompt->confirmButton()->isEnabled(), c.accepted);
        // The problem label is visible only for a rejected name that is not empty. An empty field
        // just disables confirm.
        EXPECT_EQ(prompt->problemLabel()->isVisibleTo(prompt), !c.accepted && *c.typed != '\0');
    }

    // The last case left "Darks 2026" in the field, so confirming creates exactly that folder
    // inside Documents.
    prompt->confirmButton()->click();
    files.settle();
    EXPECT_TRUE(fs::is_directory(files.documents / "Darks 2026"));
    EXPECT_EQ(names(browser->directories()), std::vector<std::string>{"Darks 2026"});
    // No Escape folder appears in files.folder, outside Documents, where the rejected "../Escape"
    // would have pointed.
    EXPECT_FALSE(fs::exists(files.folder / "Escape"));
}

TEST_F(ImageBrowserTest, DeletingAFolderAsksWithWhatGoesThenRelists)
{
    // Orion holds two exposures and one subfolder. That is where "2 exposures, 1 folders" in the
    // question comes from.
    files.makeFile("Orion/m42_000001.NEF");
    files.makeFile("Orion/m42_000002.NEF");
    files.makeFolder("Orion/Flats");
    auto *browser = show();

    browser->deleteItem(folder(0));
    files.settle();
    QMessageBox *question = browser->presentedAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains("Orion"));
    EXPECT_TRUE(question->text().contains("2 exposures, 1 folders"));
    // Cancelling keeps everything.
    for (auto *button : question->buttons())
        if (button->text() == "Cancel")
            button->click();
    files.settle();
    EXPECT_TRUE(fs::exists(files.documents / "Orion"));

    browser->deleteItem(folder(0));
    files.settle();
    ASSERT_NE(browser->presentedAlert(), nullptr);
    // The spy is attached just before Delete is clicked, so it counts only the relisting that
    // follows the deletion, which should be one.
    QSignalSpy listings(browser, &ImageBrowserViewController::filesLoaded);
    for (auto *button : browser->presentedAlert()->buttons())
        if (button->text() == "Delete")
            button->click();
    files.settle();
    EXPECT_FALSE(fs::exists(files.documents / "Orion"));
    EXPECT_EQ(listings.count(), 1);
    EXPECT_TRUE(browser->directories().empty());
}

TEST_F(ImageBrowserTest, AFailedDeletionIsShown)
{
    const auto exposure = files.makeFile("m42_000001.NEF");
    auto *browser = show();
    browser->deleteItem(image(0));
    ASSERT_NE(browser->presentedAlert(), nullptr);
    EXPECT_TRUE(browser->presentedAlert()->text().contains("m42_000001.NEF"));
    // Gone before the answer: the writer fails, and the browser says so.
    fs::remove(exposure);
    for (auto *button : browser->presentedAlert()->buttons())
        if (button->text() == "Delete")
            button->click();
    files.settle();
    ASSERT_NE(browser->presentedAlert(), nullptr);
    EXPECT_TRUE(browser->presentedAlert()->text().startsWith("Could not delete 'm42_000001.NEF'"));
    EXPECT_TRUE(browser->images().empty());
}

TEST_F(ImageBrowserTest, TheContextMenuOpensInThisColumnAndDeletes)
{
    files.makeFile("m42_000001.NEF");
    auto *browser = show();
    // An index path past the listing yields no menu at all.
    EXPECT_EQ(browser->makeContextMenu(image(5)), nullptr);
    QMenu *menu = browser->makeContextMenu(image(0));
    ASSERT_NE(menu, nullptr);
    QAction *open = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == "Open")
            open = action;
    ASSERT_NE(open, nullptr);
    // "Open" from the context menu pushes the screen from the displayedImages factory onto this
    // navigation stack, raising the depth to 2. It does not go through the router the way a click
    // does.
    open->trigger();
    EXPECT_EQ(navigation->depth(), 2);
    EXPECT_EQ(displayedImages.size(), 1u);
    EXPECT_TRUE(router->shownImages.empty());
}

// Drag and drop.

std::unique_ptr<QMimeData> fileDrop(const std::vector<fs::path> &paths)
{
    // Turns paths into local-file URLs on fresh mime data, as a drag from another program would
    // carry them.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto &path : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    data->setUrls(urls);
    return data;
}

TEST_F(ImageBrowserTest, ThreeDroppedFilesAreCopiedIntoTheFolderAndListedOnce)
{
    files.makeFolder("Orion");
    std::vector<fs::path> outside;
    for (int i = 1; i <= 3; ++i) {
        // Three small files are made in files.folder, outside Documents, to be dropped into Orion.
        outside.push_back(files.folder / ("card" + std::to_string(i) + ".jpg"));
        std::ofstream(outside.back()) << "jpeg";
    }
    auto *browser = show(files.documents / "Orion");
    QSignalSpy listings(browser, &ImageBrowserViewController::filesLoaded);

    // Three copied files cause one relisting, not one per file.
    EXPECT_TRUE(browser->performDrop(*fileDrop(outside)));
    files.settle();
    EXPECT_EQ(listings.count(), 1);
    EXPECT_EQ(names(browser->images()),
              (std::vector<std::string>{"card1.jpg", "card2.jpg", "card3.jpg"}));
    for (const auto &source : outside)
        EXPECT_TRUE(fs::exists(source)) << "a copy leaves the original";
    EXPECT_EQ(browser->presentedAlert(), nullptr);
}

TEST_F(ImageBrowserTest, ADragBetweenTwoBrowsersMovesTheExposure)
{
    const auto exposure = files.makeFile("Orion/m42_000001.NEF");
    files.makeFolder("Stacks");
    auto *source = show(files.documents / "Orion");
    // The target browser is never shown. loadFiles(false) lists it directly, so it has content to
    // compare after the drop.
    auto target = makeBrowser(files.documents / "Stacks");
    target->loadFiles(false);
    files.settle();

    EXPECT_EQ(source->makeDragData(folder(0)), nullptr) << "no drag starts on a folder";
    const auto drag = source->makeDragData(image(0));
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(target->performDrop(*drag));
    files.settle();
    // A drag between two browsers moves the file: the source path is gone and the file now sits in
    // Stacks.
    EXPECT_FALSE(fs::exists(exposure));
    EXPECT_TRUE(fs::exists(files.documents / "Stacks" / "m42_000001.NEF"));
    EXPECT_EQ(names(target->images()), std::vector<std::string>{"m42_000001.NEF"});
}

// The copies run on the work queue: the drop returns at once, and the folder is listed once the
// files are there.
TEST_F(ImageBrowserTest, ADropsFileWorkRunsOffTheMainThread)
{
    const auto card = files.folder / "card1.jpg";
    std::ofstream(card) << "jpeg";
    auto *browser = show();
    QSignalSpy listings(browser, &ImageBrowserViewController::filesLoaded);

    // performDrop returns true before anything is copied. At least one item waits on the work
    // queue, and only settle() runs it and triggers the single listing.
    EXPECT_TRUE(browser->performDrop(*fileDrop({card})));
    EXPECT_FALSE(fs::exists(files.documents / "card1.jpg")) << "nothing copied on the main thread";
    EXPECT_GE(files.work.pending(), 1u);
    files.settle();
    EXPECT_TRUE(fs::exists(files.documents / "card1.jpg"));
    EXPECT_EQ(listings.count(), 1);
}

// Another program may hand over a picture as data, with no file behind it: it is saved in the
// folder under a name of its own, never over one there.
TEST_F(ImageBrowserTest, ImageDataDroppedWithoutAFileIsSavedInTheFolder)
{
    files.makeFolder("Stacks");
    // An existing image.png with text content checks that saved picture data never overwrites a
    // file. One drop carries encoded PNG bytes and the other raw image data.
    files.makeFile("Stacks/image.png", "an earlier stack");
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(20, 10, 10));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    auto *browser = show(files.documents / "Stacks");

    QMimeData encoded;
    encoded.setData(QStringLiteral("image/png"), png);
    EXPECT_TRUE(browser->performDrop(encoded));
    QMimeData pixels;
    pixels.setImageData(picture);
    EXPECT_TRUE(browser->performDrop(pixels));
    files.settle();

    EXPECT_EQ(test::DocumentsFixture::contents(files.documents / "Stacks" / "image.png"),
              "an earlier stack");
    // Each new picture gets a numbered name, giving "image 2.png" and then "image 3.png". The
    // listing sorts by name, and a space sorts before '.', so both come ahead of "image.png".
    EXPECT_EQ(names(browser->images()),
              (std::vector<std::string>{"image 2.png", "image 3.png", "image.png"}));
    for (const char *name : {"image 2.png", "image 3.png"})
        EXPECT_EQ(QImage(QString::fromStdString((files.documents / "Stacks" / name).string()))
                      .size(),
                  picture.size())
            << name;
    EXPECT_EQ(browser->presentedAlert(), nullptr);
}

// A link to a picture elsewhere gives neither a file nor data: the item fails with the drop's
// own error, said on the screen, and the rest of the drop still lands.
TEST_F(ImageBrowserTest, AnItemWithoutAFileFailsWithTheDropsOwnError)
{
    // Pins the numeric value and category name of the drop's error code, since the alert text
    // below is built from that same code's message.
    EXPECT_EQ(std::error_code(DroppedItemError::unknownErrorCopyingImage).value(), 314);
    EXPECT_STREQ(std::error_code(DroppedItemError::unknownErrorCopyingImage).category().name(),
                 "com.orbiscribe.unknownErrorCopyingImage");
    const auto card = files.folder / "card1.jpg";
    std::ofstream(card) << "jpeg";
    auto *browser = show();
    QSignalSpy listings(browser, &ImageBrowserViewController::filesLoaded);

    QMimeData drop;
    // The remote URL comes first and fails. The local card after it is still copied, and all of
    // this ends in one listing.
    drop.setUrls({QUrl(QStringLiteral("https://example.org/m31.jpg")),
                  QUrl::fromLocalFile(QString::fromStdString(card.string()))});
    EXPECT_TRUE(browser->performDrop(drop));
    files.settle();
    EXPECT_EQ(listings.count(), 1);
    EXPECT_EQ(names(browser->images()), std::vector<std::string>{"card1.jpg"});
    ASSERT_NE(browser->presentedAlert(), nullptr);
    EXPECT_TRUE(browser->presentedAlert()->text().contains("m31.jpg"));
    // The alert names the failed item and carries the error code's own message text.
    EXPECT_TRUE(browser->presentedAlert()->text().contains(QString::fromStdString(
        std::error_code(DroppedItemError::unknownErrorCopyingImage).message())));
}

TEST_F(ImageBrowserTest, AnEmptyDropDoesNothing)
{
    auto *browser = show();
    QSignalSpy listings(browser, &ImageBrowserViewController::filesLoaded);
    // Empty mime data is refused and triggers no listing.
    EXPECT_FALSE(browser->performDrop(QMimeData()));
    files.settle();
    EXPECT_EQ(listings.count(), 0);
}

TEST_F(ImageBrowserTest, ANameCollisionOnDropIsReportedAndNothingIsOverwritten)
{
    // kept already holds content under the same name as incoming, while other has no counterpart
    // in Documents.
    const auto kept = files.makeFile("m42_000001.NEF", "the night's frame");
    const auto incoming = files.folder / "m42_000001.NEF";
    std::ofstream(incoming) << "another frame";
    const auto other = files.folder / "m42_000002.NEF";
    std::ofstream(other) << "a new frame";
    auto *browser = show();

    EXPECT_TRUE(browser->performDrop(*fileDrop({incoming, other})));
    files.settle();
    EXPECT_EQ(test::DocumentsFixture::contents(kept), "the night's frame");
    ASSERT_NE(browser->presentedAlert(), nullptr);
    EXPECT_TRUE(browser->presentedAlert()->text().contains("m42_000001.NEF"));
    // Only the colliding name appears in the alert. The other file still lands, and kept keeps its
    // original text.
    EXPECT_FALSE(browser->presentedAlert()->text().contains("m42_000002.NEF"));
    EXPECT_EQ(names(browser->images()),
              (std::vector<std::string>{"m42_000001.NEF", "m42_000002.NEF"}));
}

TEST(ImageBrowserDocumentsRelativePath, CutsAgainstTheRealDocumentsFolder)
{
    // The root is passed in explicitly, so the function matches against that whole path rather
    // than any folder that happens to be named Documents. The "outside" case contains a
    // "Documents" component and still gives nullopt.
    const fs::path documents = "/home/astro/Documents/Orbiscribe";
    struct Case
    {
        const char *name;
        fs::path url;
        std::optional<std::string> expected;
    };
    // The root itself maps to an empty relative path. A path that leaves the root through ".."
    // gives nullopt even though it starts with the root's text.
    const Case cases[] = {
        {"the folder itself", documents, ""},
        {"two levels down", documents / "Orion" / "M42", "Orion/M42"},
        {"a folder named Documents inside", documents / "Documents" / "Flats", "Documents/Flats"},
        {"outside", "/home/astro/Pictures/Documents/M42", std::nullopt},
        {"leading out with ..", documents / ".." / "Other", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageBrowserViewController::documentsRelativePath(c.url, documents), c.expected);
    }
}

} // namespace
} // namespace orbiscribe
