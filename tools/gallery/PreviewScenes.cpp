// The latest exposure with the focus verdict, and the camera configuration screens.
#include "PreviewScenes.h"

#include "GalleryWindow.h"
#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "camera/AnyCamera.h"
#include "camera/CameraPropertyAssociator.h"
#include "fixtures/common/ConfiguredCamera.h"
#include "foundation/AccessibilityNotifier.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "foundation/ui/LocalizedText.h"
#include "library/ui/ImageView.h"
#include "library/ui/ZoomingScrollView.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/storage/InMemoryUserDefaults.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"
#include "shooting/ui/ImagePreviewViewController.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QPushButton>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

namespace orbiscribe {

namespace {

// Reads the whole file in binary. A file that does not open gives an empty vector, because the
// stream iterator then yields nothing.
std::vector<std::byte> fileBytes(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    // Reinterpreting char data as std::byte is allowed, so the bytes are copied unchanged into the
    // result.
    const auto *begin = reinterpret_cast<const std::byte *>(bytes.data());
    return {begin, begin + bytes.size()};
}

/// The preview on manual queues, so that a scene is rendered once every answer is in.
struct PreviewScene
{
    // Members are built in declaration order, so the queues, notifier and transformer already
    // exist when the analyzer and the preview are given them in this initialiser list.
    PreviewScene(Logger &logger, ThemeManager &themeManager)
        : analyzer(std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer))
        , preview(new ImagePreviewViewController(logger, themeManager, analyzer, notifier,
                                                 nullptr, workQueue, mainQueue))
    {}

    // Work on one queue can post to the other, so it runs both until a full pass finds nothing
    // left; then Qt events run so that the widgets show the results.
    void settle()
    {
        // Ends only when both runAll calls report zero in the same pass.
        while (workThread.runAll() + mainThread.runAll() > 0) {
        }
        QApplication::processEvents();
    }

    UIAccessibilityNotifier notifier;
    ManualQueue workThread;
    ManualQueue mainThread;
    OperationQueue workQueue{"gallery.work", workThread};
    OperationQueue mainQueue{"gallery.main", mainThread};
    HoughTransformer transformer;
    std::shared_ptr<BahtinovImageAnalyzer> analyzer;
    // A raw pointer: the window's layout becomes its parent in renderPreview and deletes it.
    ImagePreviewViewController *preview;
};

bool renderPreview(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                   const Theme &theme, const QString &name,
                   const std::function<void(PreviewScene &)> &prepare)
{
    // The scene is made before the window, so the window, and with it the preview, is destroyed
    // first while the queues and analyzer still exist.
    PreviewScene scene(logger, themeManager);
    GalleryWindow window(text(LocalizedString::imagePreviewTitle), theme);
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(scene.preview);
    window.resize(760, 600);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    // Runs after the window is shown and sized, so scroll bounds and zoom limits are known; the
    // no-frame scene passes a function that does nothing.
    prepare(scene);
    return render(QStringLiteral("preview-") + name, window, QSize(760, 600));
}

/// The configuration window as the router presents it: the list beside a property's detail.
struct ConfigurationScene
{
    ConfigurationScene(Logger &logger, ThemeManager &themeManager)
        : splitView(new DefaultSplitViewController(SplitViewStyle::doubleColumn, &themeManager))
    {
        // The factory is called when a row is chosen. It builds that property's detail, records it
        // in shownDetail, and returns it wrapped in a navigation screen for the split view.
        auto list = adoptWidget(new CameraConfigurationViewController(
            std::make_shared<AnyCamera>(camera), themeManager,
            [this, &logger, &themeManager](const CameraPropertyList &property,
                                           std::shared_ptr<Camera> shown,
                                           const std::string &name) -> Screen {
                // The detail gets its own factory, which builds the list screen offered for
                // choosing an associated property.
                auto detail = adoptWidget(new CameraConfigurationDetailViewController(
                    themeManager, property, associator, std::move(shown), name,
                    [&logger, &themeManager](
                        SelectionListContents<AssociatedProperty> contents,
                        std::function<void(const AssociatedProperty &)> onSelect) -> Screen {
                        return adoptWidget(new ListSelectionViewController<AssociatedProperty>(
                            logger, themeManager, std::move(contents), std::move(onSelect)));
                    }));
                // renderConfiguration needs this pointer to find the association button; it stays
                // null until a row has been chosen.
                shownDetail = detail.get();
                return navigationScreen(detail, &themeManager);
            }));
        listScreen = list.get();
        splitView->setPreferredDisplayMode(SplitViewDisplayMode::twoBesideSecondary);
        // The property list goes in the primary column; the secondary one holds a blank screen
        // until a row's detail replaces it.
        splitView->setViewController(navigationScreen(list, &themeManager),
                                     SplitViewColumn::primary);
        splitView->setViewController(
            navigationScreen(adoptWidget(new BlankViewController(themeManager)), &themeManager),
            SplitViewColumn::secondary);
    }

    std::shared_ptr<test::ConfiguredCamera> camera = std::make_shared<test::ConfiguredCamera>();
    std::shared_ptr<AgnosticCameraPropertyAssociator> associator =
        std::make_shared<AgnosticCameraPropertyAssociator>(
            std::make_shared<InMemoryUserDefaults>());
    DefaultSplitViewController *splitView;
    // Null until the constructor body has built the list.
    CameraConfigurationViewController *listScreen = nullptr;
    CameraConfigurationDetailViewController *shownDetail = nullptr;
};

bool renderConfiguration(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                         const Theme &theme, const QString &name, int code, bool rolesOpen)
{
    // As in renderPreview, the scene outlives the window, whose destruction deletes the split
    // view.
    ConfigurationScene scene(logger, themeManager);
    GalleryWindow window(text(LocalizedString::cameraConfigurationTitle), theme);
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(scene.splitView);
    const QSize size(860, 560);
    window.resize(size);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    // Chosen with the arrow keys and Return, so the row stays highlighted.
    const auto &rows = scene.listScreen->listView()->items();
    // Moves the highlight once for each row up to and including the row with the given code, so
    // that row is the third move when it is third; if no row matches, the highlight is moved once
    // for every row.
    for (const PropertyName &row : rows) {
        scene.listScreen->listView()->moveSelectionDown();
        if (row.propertyCode == code)
            break;
    }
    // Choosing the highlighted row calls the detail factory, which is what sets shownDetail.
    scene.listScreen->listView()->selectHighlightedOption();
    QApplication::processEvents();
    // Without the role list, or when no detail was shown, the picture is taken as things stand.
    if (!rolesOpen || !scene.shownDetail)
        return render(QStringLiteral("configuration-") + name, window, size);

    // A popup is a window of its own, which a picture of the window leaves out: the list is
    // drawn where the popup opens, above the button.
    CameraConfigurationDetailViewController &detail = *scene.shownDetail;
    // A second resize and event pass give the detail's layout the chance to settle before the
    // button's position is read.
    window.resize(size);
    QApplication::processEvents();
    // The role list has no selection handler, so choosing in it does nothing; it lists the roles
    // for the detail's current association.
    auto roles = adoptWidget(new ListSelectionViewController<AssociatedProperty>(
        logger, themeManager, roleListContents(detail.currentAssociation()), {}));
    // As a child of the window it is part of the window's picture, which a separate popup window
    // would not be.
    roles->setParent(&window);
    const QPushButton &button = *detail.associationButton();
    // Room for six 44-pixel rows plus 12 pixels: 260 by 276.
    const QSize listSize(260, 6 * 44 + 12);
    // The button's top-right corner in window coordinates.
    const QPoint buttonTopRight = button.mapTo(&window, QPoint(button.width(), 0));
    // The list's right edge lines up with the button's right edge and its bottom sits 6 pixels
    // above the button: with that corner at (800, 480) the list's top-left is (540, 198).
    roles->setGeometry(QRect(QPoint(buttonTopRight.x() - listSize.width(),
                                    buttonTopRight.y() - 6 - listSize.height()),
                             listSize));
    // The outline uses the button's text colour.
    outlineRoleList(*roles, button.palette().color(QPalette::ButtonText));
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 160));
    // The widget takes ownership of the effect.
    roles->setGraphicsEffect(shadow);
    roles->show();
    // Raised so that it is drawn over the detail's widgets.
    roles->raise();
    const bool rendered = render(QStringLiteral("configuration-") + name, window, size);
    return rendered;
}

} // namespace

bool previewScenes(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                   const Theme &theme)
{
    bool ok = true;
    // Nothing is shown, so the preview is rendered in its state before any frame.
    ok &= renderPreview(render, logger, themeManager, theme, QStringLiteral("no-frame"),
                        [](PreviewScene &) {});
    // The resources directory comes from the build as a string literal and is joined here to the
    // file name.
    const std::vector<std::byte> frame = fileBytes(ORBISCRIBE_RESOURCES "/betelguese_bahtinov.jpg");
    ok &= renderPreview(render, logger, themeManager, theme, QStringLiteral("frame"),
                        [&frame](PreviewScene &scene) {
                            // Settling lets the frame's work and its answers on the main queue
                            // finish before the picture is taken.
                            scene.preview->show(frame);
                            scene.settle();
                        });
    // As at the telescope: zoomed in on the focus star, then the helper's verdict.
    ok &= renderPreview(render, logger, themeManager, theme, QStringLiteral("focus-helper"),
                        [&frame](PreviewScene &scene) {
                            scene.preview->show(frame);
                            scene.settle();
                            ZoomingScrollView &scrollView =
                                *scene.preview->view()->imageView()->scrollView();
                            // Zooms fully in before computing the offset, since the offset depends
                            // on the final zoom scale.
                            scrollView.setZoomScale(scrollView.maximumZoomScale());
                            const QSizeF bounds = scrollView.boundsSize();
                            const Size extent = scene.preview->currentImage().extent();
                            const double zoom = scrollView.zoomScale();
                            // Puts the image's centre in the middle of the view: with width 1000,
                            // zoom 4 and a 700-wide view, x is 1000 / 2 * 4 - 350 = 1650.
                            scrollView.setContentOffset(
                                QPointF(extent.width / 2 * zoom - bounds.width() / 2,
                                        extent.height / 2 * zoom - bounds.height() / 2));
                            // Queues the focus analysis; the settle after it runs the analysis and
                            // delivers the verdict.
                            scene.preview->analyzeFocus();
                            scene.settle();
                        });
    ok &= renderPreview(render, logger, themeManager, theme, QStringLiteral("undecodable"),
                        [&frame](PreviewScene &scene) {
                            scene.preview->show(frame);
                            scene.settle();
                            // A good frame is shown first, then the first half of the same bytes,
                            // so the picture shows what happens when data that does not decode
                            // follows a shown frame.
                            std::vector<std::byte> cut = frame;
                            cut.resize(cut.size() / 2);
                            scene.preview->show(cut);
                            scene.settle();
                        });
    // Each configuration scene chooses a different property code; only the second opens the role
    // list.
    ok &= renderConfiguration(render, logger, themeManager, theme, QStringLiteral("property"),
                              0xD102, /*rolesOpen=*/false);
    ok &= renderConfiguration(render, logger, themeManager, theme, QStringLiteral("roles"),
                              0xD101, /*rolesOpen=*/true);
    return ok;
}

} // namespace orbiscribe
