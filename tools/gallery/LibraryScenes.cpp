// Gallery scenes of the exposure library: the image viewer and the zooming image view.
#include "LibraryScenes.h"

#include "GalleryWindow.h"
#include "fixtures/starfield/StarField.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "library/ImageLoader.h"
#include "library/ui/ImageView.h"
#include "library/ui/ImageViewController.h"
#include "library/ui/QtImage.h"
#include "library/ui/ZoomingScrollView.h"

#include <QApplication>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

namespace orbiscribe {

namespace {

/// Holds the request until the scene answers it.
class SceneImageLoader final : public ImageLoader
{
public:
    // Ignores the path and keeps the completion, so the scene decides afterwards whether the
    // viewer gets an image, an error or no answer at all; a second request would replace the
    // first.
    void loadImage(std::filesystem::path, Completion completion) override
    {
        pending = std::move(completion);
    }
    // Empty until the viewer asks for its image; viewerScene checks it before answering.
    Completion pending;
};

/// A night exposure: a generated star field, 8-bit R,G,B,A.
DisplayImage starField(int width, int height)
{
    test::StarFieldOptions options;
    options.width = width;
    options.height = height;
    // One star per 2500 pixels: the 1500 by 1000 exposure below gets 600 stars.
    options.starCount = width * height / 2500;
    options.fwhm = 3.5;
    const auto frame = test::StarField(options).render();
    cv::Mat rgb8;
    // Multiplies by 255 while converting to 8-bit, so frame values from 0 to 1 fill the byte
    // range; OpenCV saturates anything outside it.
    frame.pixels.convertTo(rgb8, CV_8U, 255.0);
    DisplayImage image;
    // Adds the alpha channel that makes the pixels R,G,B,A.
    cv::cvtColor(rgb8, image.pixels, cv::COLOR_RGB2RGBA);
    image.size = {double(width), double(height)};
    return image;
}

bool viewerScene(const RenderScene &render, ThemeManager &themeManager, const Theme &theme,
                 const QString &name, const std::function<void(ImageLoader::Completion &)> &answer)
{
    // Shared so the scene can still reach the held completion after handing the loader to the
    // controller.
    auto loader = std::make_shared<SceneImageLoader>();
    GalleryWindow window(QStringLiteral("img_000042.NEF"), theme);
    // The open-URL callback answers true for every URL.
    auto *screen = new ImageViewController("/home/astro/Documents/Orbiscribe/m31/img_000042.NEF",
                                           loader, themeManager, [](const QUrl &) { return true; });
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(screen);
    window.resize(760, 540);
    // The window is shown, so it gets laid out and painted, but it never appears on the screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // Events and layout run first so that the controller has made its load request before answer
    // looks for it.
    QApplication::processEvents();
    layoutIfNeeded(window);
    // With no answer function, as in the loading scene, the completion is never called and the
    // viewer is rendered still waiting.
    if (answer && loader->pending)
        answer(loader->pending);
    return render(name, window, QSize(760, 540));
}

} // namespace

bool libraryScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme)
{
    bool ok = true;
    // One exposure serves every viewer scene and the zoomed view below.
    const DisplayImage exposure = starField(1500, 1000);
    ok &= viewerScene(render, themeManager, theme, QStringLiteral("20-image-viewer"),
                      [&](auto &completion) { completion(exposure); });
    ok &= viewerScene(render, themeManager, theme, QStringLiteral("21-image-viewer-loading"), {});
    ok &= viewerScene(render, themeManager, theme, QStringLiteral("22-image-viewer-error"),
                      [](auto &completion) {
                          completion(std::unexpected(ImageServiceError::unableToLoadImage));
                      });

    // The image view alone, zoomed in where one exposure pixel is several screen pixels.
    GalleryWindow window(QStringLiteral("Image view, zoomed in"), theme);
    auto *view = new ImageView;
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(view);
    window.resize(560, 420);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    layoutIfNeeded(window);
    const QImage picture = toQImage(exposure);
    view->imageView()->setImage(picture);
    view->updateZoomScale(picture);
    // The largest zoom scale is the one where an exposure pixel covers several screen pixels.
    view->scrollView()->setZoomScale(view->scrollView()->maximumZoomScale());
    // The offset is in zoomed content coordinates, so the visible part lies away from the image's
    // top-left corner.
    view->scrollView()->setContentOffset(QPointF(1800, 1200));
    ok &= render(QStringLiteral("23-image-view-zoomed"), window, QSize(560, 420));
    return ok;
}

} // namespace orbiscribe
