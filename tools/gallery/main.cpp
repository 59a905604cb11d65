// orbiscribe-gallery OUTPUT_FOLDER: renders each shared control in the default theme to PNG.
#include "BrowserScenes.h"
#include "GalleryWindow.h"
#include "LibraryScenes.h"
#include "ProcessingScenes.h"
#include "PreviewScenes.h"
#include "ShellScenes.h"
#include "ShootingScenes.h"
#include "SupportScenes.h"
#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/AlertView.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/ColorWell.h"
#include "foundation/ui/ConfettiView.h"
#include "foundation/ui/LayoutHelpers.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation/ui/NamedButton.h"
#include "foundation/ui/NamedColorWell.h"
#include "foundation/ui/NamedLabel.h"
#include "foundation/ui/NamedProgressView.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/NamedTextField.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/SpinnerModal.h"
#include "foundation/ui/Switch.h"
#include "foundation/ui/TextStyles.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "foundation/ui/TitleButton.h"
#include "platform/dispatch/FakeClock.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <numbers>

using namespace orbiscribe;

namespace {

// Writes each rendered window as a PNG into one folder, named after the scene.
class Gallery
{
public:
    Gallery(QString folder)
        : folder_(std::move(folder))
    {}

    // Renders `window` at `size` off screen and saves it as name.png in the folder. It returns
    // whether the file was written, which each scene folds into its `ok`.
    bool render(const QString &name, QWidget &window, QSize size)
    {
        window.resize(size);
        // WA_DontShowOnScreen lets show() create the window and run its layout with nothing
        // visible, which also works under the offscreen platform that main selects.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        // Events are processed, then layoutIfNeeded forces any pending layout, then events are
        // processed again, so whatever the layout pass posted is also handled before painting.
        QApplication::processEvents();
        layoutIfNeeded(window);
        QApplication::processEvents();
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        // Twice the window size with a device pixel ratio of 2 gives a 2x image: a 520 by 380
        // window becomes a 1040 by 760 pixel PNG.
        QPixmap pixmap(window.size() * 2);
        pixmap.setDevicePixelRatio(2);
        // Filled transparent first, so any area no widget paints stays transparent rather than
        // holding uninitialized pixels.
        pixmap.fill(Qt::transparent);
        // With DrawChildren alone and no DrawWindowBackground, Qt paints the children but not the
        // top-level window's own background.
        window.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        const bool saved = pixmap.save(path);
        // Prints one line per file, for example "wrote out/01-settings.png" or "could not write
        // …", so the console shows which scene failed.
        std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
        return saved;
    }

private:
    QString folder_;
};

// A word-wrapped label in a text style, coloured with the theme's label colour at `alpha` opacity.
// The alert scene passes 0.5 for a half-transparent message.
QLabel *makeText(const QString &content, TextStyle style, const Theme &theme, double alpha = 1)
{
    auto *label = new QLabel(content);
    label->setFont(preferredFont(style));
    label->setWordWrap(true);
    QColor color = toQColor(theme.label);
    color.setAlphaF(float(alpha));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

/// The text without the characters the font cannot draw (the gallery has no emoji font).
QString withoutMissingGlyphs(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    QString kept;
    // Walks code points rather than UTF-16 units, so a character outside the basic plane is tested
    // once and either kept or dropped whole.
    for (const char32_t character : text.toUcs4()) {
        if (metrics.inFontUcs4(character))
            kept.append(QString::fromUcs4(&character, 1));
    }
    // trimmed() removes the space a dropped leading emoji leaves behind; an emoji followed by "
    // Thanks" comes out as "Thanks".
    return kept.trimmed();
}

// Applies the theme and returns the same row, so a row can be built, themed and added in one
// expression.
template <class Row> Row *themed(Row *row, const Theme &theme)
{
    row->apply(theme);
    return row;
}

// Three sections of named rows (appearance, debug and camera) built from the shared row controls
// and rendered as 01-settings at 560 by 560.
bool settingsScene(Gallery &gallery, const Theme &theme)
{
    GalleryWindow window(text(LocalizedString::settingsTitle), theme);
    QVBoxLayout &layout = *window.contentLayout();

    auto *appearance = new GallerySection(text(LocalizedString::settingsThemeTitle), theme);
    appearance->addRow(
        themed(new NamedButton(LocalizedString::settingsThemeTitle,
                               LocalizedString::settingsThemeAccessibilityLabel,
                               LocalizedString::settingsThemeKeyCommand, QIcon(), [] {}),
               theme));
    layout.addWidget(appearance);

    auto *debug = new GallerySection(text(LocalizedString::settingsDebugHeaderTitle), theme);
    debug->addRow(themed(
        new NamedSwitch(LocalizedString::settingsDebugImageAlignmentTitle,
                        LocalizedString::settingsDebugImageAlignmentAccessibilityLabel, true, {}),
        theme));
    debug->addRow(themed(new NamedSwitch(LocalizedString::settingsDebugDrawStarsTitle,
                                         LocalizedString::settingsDebugDrawStarsAccessibilityLabel,
                                         false, {}),
                         theme));
    // Built in the on state and then its switch disabled, so the picture shows a switch that is on
    // but cannot be changed.
    auto *readOnly = themed(
        new NamedSwitch(LocalizedString::settingsDebugDrawMatchedStarsTitle,
                        LocalizedString::settingsDebugDrawMatchedStarsAccessibilityLabel, true, {}),
        theme);
    readOnly->switch_()->setEnabled(false);
    debug->addRow(readOnly);
    debug->addRow(
        themed(new NamedButton(LocalizedString::settingsDebugShowLogsTitle,
                               LocalizedString::settingsDebugShowLogsAccessibilityLabel,
                               LocalizedString::settingsDebugShowLogsKeyCommand, QIcon(), [] {}),
               theme));
    layout.addWidget(debug);

    auto *camera = new GallerySection(text(LocalizedString::cameraConfigurationTitle), theme);
    auto *time = themed(new NamedLabel, theme);
    time->label()->setText(text(LocalizedString::cameraControlTimeOfDayTitle));
    time->contentLabel()->setText(QStringLiteral("Astronomical twilight · 21:48"));
    camera->addRow(time);
    auto *battery = themed(new NamedProgressView, theme);
    battery->label()->setText(text(LocalizedString::cameraControlCameraBatteryTitle));
    // 72% of the bar filled, in the theme's battery colour.
    battery->progressView()->setProgress(0.72f);
    battery->progressView()->setProgressTintColor(toQColor(theme.batteryLevel));
    camera->addRow(battery);
    auto *bulb = themed(new NamedTextField, theme);
    bulb->label()->setText(text(LocalizedString::cameraControlBulbDurationTitle));
    bulb->textField()->setText(QStringLiteral("30"));
    bulb->textField()->setAlignment(Qt::AlignRight);
    camera->addRow(bulb);
    layout.addWidget(camera);
    // The stretch pushes the sections to the top instead of spreading them over the window's
    // height.
    layout.addStretch(1);
    return gallery.render(QStringLiteral("01-settings"), window, QSize(560, 560));
}

// One colour well per theme role, each showing the current theme's colour for that role, in a
// section without a title.
bool themeEditorScene(Gallery &gallery, const Theme &theme)
{
    GalleryWindow window(text(LocalizedString::themeTitle), theme);
    auto *roles = new GallerySection(QString(), theme);
    struct Role
    {
        LocalizedString title;
        LocalizedString accessibilityLabel;
        Color color;
    };
    // Nine roles, each pairing its title and accessibility label with the theme colour it shows; a
    // role missing from this list is not rendered.
    const Role list[] = {
        {LocalizedString::themeLabelTitle, LocalizedString::themeLabelAccessibilityLabel,
         theme.label},
        {LocalizedString::themeButtonTitle, LocalizedString::themeButtonAccessibilityLabel,
         theme.button},
        {LocalizedString::themeSelectedTitle, LocalizedString::themeSelectedAccessibilityLabel,
         theme.selected},
        {LocalizedString::themeCellTitle, LocalizedString::themeCellAccessibilityLabel,
         theme.cellColor},
        {LocalizedString::themeSeparatorTitle, LocalizedString::themeSeparatorAccessibilityLabel,
         theme.separator},
        {LocalizedString::themeBackgroundTitle, LocalizedString::themeBackgroundAccessibilityLabel,
         theme.background},
        {LocalizedString::themeBatteryTitle, LocalizedString::themeBatteryAccessibilityLabel,
         theme.batteryLevel},
        {LocalizedString::themeProgressTitle, LocalizedString::themeProgressAccessibilityLabel,
         theme.progressColor},
        {LocalizedString::themeProgressTrackTitle,
         LocalizedString::themeProgressTrackAccessibilityLabel, theme.progressTrackColor},
    };
    for (const Role &role : list)
        roles->addRow(themed(
            new NamedColorWell(role.title, role.accessibilityLabel, toQColor(role.color), {}),
            theme));
    window.contentLayout()->addWidget(roles);
    window.contentLayout()->addStretch(1);
    return gallery.render(QStringLiteral("02-theme-editor"), window, QSize(460, 570));
}

// Builds a title row around an Accessory. `configure` goes to the constructor, so the accessory is
// set up as it is made; the title text, optional help text and theme are set afterwards.
template <class Accessory>
TitleAccessoryUIView<Accessory> *titleRow(LocalizedString title,
                                          std::optional<LocalizedString> help, const Theme &theme,
                                          std::function<void(Accessory &)> configure = {})
{
    auto *row = new TitleAccessoryUIView<Accessory>(configure);
    row->labelButton()->setText(text(title));
    row->setHelpText(help);
    row->apply(theme);
    return row;
}

// Makes a push button read as a value: flat, borderless, unpadded, right-aligned body text, with a
// pointing-hand cursor to show it can be clicked.
QPushButton *valueButton(QPushButton &button, const QString &value)
{
    button.setText(value);
    button.setFlat(true);
    // A value that reads like text: on the title's first line and flush with the other controls.
    button.setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; text-align: right; }"));
    button.setFont(preferredFont(TextStyle::body));
    button.setCursor(Qt::PointingHandCursor);
    return &button;
}

// The shooting screen's rows built directly from TitleAccessoryUIView: the status rows, then the
// exposure value buttons, two number fields and the collection picker, rendered at 520 by 676.
bool shootingRowsScene(Gallery &gallery, const Theme &theme)
{
    GalleryWindow window(QStringLiteral("Nikon camera · ") + text(LocalizedString::appName), theme);
    auto *status = new GallerySection(QString(), theme);
    status->addRow(titleRow<QLabel>(
        LocalizedString::cameraControlTimeOfDayTitle, LocalizedString::cameraControlTimeOfDayHelp,
        theme, [&theme](QLabel &label) {
            label.setText(QStringLiteral("Night · 23:12"));
            label.setFont(preferredFont(TextStyle::body));
            QPalette palette = label.palette();
            palette.setColor(QPalette::WindowText, toQColor(theme.label));
            label.setPalette(palette);
        }));
    status->addRow(titleRow<ProgressView>(
        LocalizedString::cameraControlCameraBatteryTitle,
        LocalizedString::cameraControlCameraBatteryHelp, theme, [&theme](ProgressView &bar) {
            bar.setProgress(0.64f);
            bar.setFixedSize(120, 22);
            bar.setProgressTintColor(toQColor(theme.batteryLevel));
            bar.setTrackTintColor(toQColor(theme.progressTrackColor));
        }));
    auto *mirror = titleRow<Switch>(LocalizedString::cameraControlMirrorLockupTitle,
                                    LocalizedString::cameraControlMirrorLockupHelp, theme,
                                    [](Switch &control) { control.setOn(true, false); });
    // The row's title is clicked once before rendering, so the picture shows the row as that click
    // leaves it.
    mirror->labelButton()->click();
    status->addRow(mirror);
    window.contentLayout()->addWidget(status);

    auto *exposure = new GallerySection(QString(), theme);
    // Title and displayed value for each of the four value buttons.
    const std::pair<LocalizedString, QString> buttons[] = {
        {LocalizedString::cameraControlCameraExposureModeTitle, QStringLiteral("Bulb")},
        {LocalizedString::cameraControlIsoSpeedTitle, QStringLiteral("800")},
        {LocalizedString::cameraControlApertureTitle, QStringLiteral("f/2.8")},
        {LocalizedString::cameraControlShutterSpeedTitle, QStringLiteral("Bulb")},
    };
    for (const auto &[title, value] : buttons) {
        exposure->addRow(
            titleRow<QPushButton>(title, LocalizedString::cameraControlIsoSpeedHelp, theme,
                                  [&value](QPushButton &button) { valueButton(button, value); }));
    }
    exposure->addRow(titleRow<QLineEdit>(LocalizedString::cameraControlBulbDurationTitle,
                                         LocalizedString::cameraControlBulbDurationHelp, theme,
                                         [](QLineEdit &field) {
                                             // Both number fields share the same text alignment
                                             // and a 90-pixel width, so their values line up.
                                             field.setText(QStringLiteral("120"));
                                             field.setAlignment(Qt::AlignRight);
                                             field.setFixedWidth(90);
                                         }));
    exposure->addRow(titleRow<QLineEdit>(LocalizedString::cameraControlExposuresInSetTitle,
                                         LocalizedString::cameraControlExposuresInSetHelp, theme,
                                         [](QLineEdit &field) {
                                             field.setText(QStringLiteral("40"));
                                             field.setAlignment(Qt::AlignRight);
                                             field.setFixedWidth(90);
                                         }));
    exposure->addRow(titleRow<CollectionDirectoryPicker>(
        LocalizedString::cameraControlSetNameTitle, LocalizedString::cameraControlSetNameHelp,
        theme, [](CollectionDirectoryPicker &picker) {
            picker.documentNameField()->setText(QStringLiteral("Orion Nebula"));
            picker.setMinimumWidth(190);
        }));
    window.contentLayout()->addWidget(exposure);
    window.contentLayout()->addStretch(1);
    return gallery.render(QStringLiteral("03-shooting-rows"), window, QSize(520, 676));
}

// The ISO list screen with nine values from 100 to 25600 and "800" given as the current value;
// moveSelectionDown runs once before the render.
bool listScene(Gallery &gallery, Logger &logger, ThemeManager &themeManager, const Theme &theme)
{
    GalleryWindow window(text(LocalizedString::cameraControlIsoSpeedTitle), theme);
    SelectionListContents<int> contents{"800", {}};
    // Each ISO value is paired with its text, for example 3200 with "3200".
    for (const int iso : {100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600})
        contents.values.push_back({iso, std::to_string(iso)});
    auto *screen = new ListSelectionViewController<int>(logger, themeManager, contents, {});
    screen->moveSelectionDown();
    // A 10-pixel margin only at the bottom, below the list.
    window.contentLayout()->setContentsMargins(0, 0, 0, 10);
    window.contentLayout()->addWidget(screen);
    return gallery.render(QStringLiteral("04-list-selection"), window, QSize(320, 440));
}

// An alert over a blank screen. The message text sits along the bottom edge, and the AlertView,
// parented to the blank screen, is centred on it.
bool alertScene(Gallery &gallery, ThemeManager &themeManager, const Theme &theme)
{
    GalleryWindow window(text(LocalizedString::tipJarTitle), theme);
    auto *blank = new BlankViewController(themeManager);
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(blank);
    auto *message =
        makeText(text(LocalizedString::tipJarPleaseTipMessage), TextStyle::body, theme, 0.5);
    message->setParent(blank);
    // fillSuperview with Edge::bottom pins the message to the blank screen's bottom edge with the
    // given insets.
    fillSuperview(*message, Edge::bottom, EdgeInsets{24, 32, 0, 32});
    auto *alert = new AlertView(
        LocalizedString::tipJarAlertTitle, LocalizedString::tipJarAlertMessageUnableToPurchase,
        LocalizedString::genericDismiss, themeManager, [] {}, blank);
    centerInSuperview(*alert);
    // Ties the alert's width to the blank screen's width so that the alert follows the window's.
    matchDimension(*alert, Dimension::horizontal, *blank, Dimension::horizontal, -96, 1, 999);
    return gallery.render(QStringLiteral("05-alert"), window, QSize(520, 360));
}

// A small screen of two rows with a SpinnerModal over it; the modal is a child of that screen and
// fills it.
bool spinnerScene(Gallery &gallery, ThemeManager &themeManager, const Theme &theme)
{
    GalleryWindow window(text(LocalizedString::cameraControlCameraDetectedTitle), theme);
    auto *screen = new QWidget;
    auto *rows = new QVBoxLayout(screen);
    rows->setContentsMargins(24, 20, 24, 24);
    auto *section = new GallerySection(QString(), theme);
    section->addRow(themed(
        new NamedSwitch(LocalizedString::cameraControlMirrorLockupTitle,
                        LocalizedString::cameraControlMirrorLockupAccessibilityLabel, false, {}),
        theme));
    auto *iso = themed(new NamedLabel, theme);
    iso->label()->setText(text(LocalizedString::cameraControlIsoSpeedTitle));
    iso->contentLabel()->setText(QStringLiteral("1600"));
    section->addRow(iso);
    rows->addWidget(section);
    rows->addStretch(1);
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(screen);

    auto *spinner = new SpinnerModal(themeManager, screen);
    fillSuperview(*spinner);
    // The detected-camera title, detail and accessibility label, with one dismiss button whose
    // action does nothing.
    spinner->configure(text(LocalizedString::cameraControlCameraDetectedTitle),
                       text(LocalizedString::cameraControlCameraDetectedDetail),
                       text(LocalizedString::cameraControlCameraDetectedAccessibilityLabel),
                       SpinnerModal::ButtonDescription{text(LocalizedString::genericDismiss),
                                                       text(LocalizedString::genericDismiss),
                                                       [] {}});
    return gallery.render(QStringLiteral("06-spinner"), window, QSize(520, 380));
}

// The collection picker on its own with a name already typed, in a section titled with the set
// name.
bool pickerScene(Gallery &gallery, const Theme &theme)
{
    GalleryWindow window(text(LocalizedString::documentPickerChooseDirectoryTitle), theme);
    auto *section = new GallerySection(text(LocalizedString::cameraControlSetNameTitle), theme);
    auto *picker = new CollectionDirectoryPicker;
    picker->documentNameField()->setText(QStringLiteral("Andromeda 2024-10-03"));
    section->addRow(picker);
    window.contentLayout()->addWidget(section);
    window.contentLayout()->addStretch(1);
    return gallery.render(QStringLiteral("07-collection-picker"), window, QSize(420, 200));
}

// The tip jar's thank-you text with confetti caught mid-flight. A FakeClock drives the
// ConfettiView, so the picture is taken at a set moment.
bool confettiScene(Gallery &gallery, ThemeManager &themeManager, const Theme &theme)
{
    GalleryWindow window(text(LocalizedString::tipJarTitle), theme);
    auto *blank = new BlankViewController(themeManager);
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(blank);
    auto *thanks =
        makeText(withoutMissingGlyphs(QString::fromStdString(formatted(
                                          LocalizedString::tipJarPurchased, {std::string("€3")})),
                                      preferredFont(TextStyle::title)),
                 TextStyle::title, theme);
    thanks->setAlignment(Qt::AlignCenter);
    thanks->setParent(blank);
    centerInSuperview(*thanks);

    FakeClock clock;
    // The window is sized and laid out before the confetti is made, so the blank screen already
    // has its final size when the ConfettiView is placed on it.
    window.resize(520, 380);
    layoutIfNeeded(window);
    // Created after the thanks label as a sibling under the same parent, so Qt draws it on top of
    // the text.
    auto *confetti = new ConfettiView(clock.timerFactory(), blank, /*seed=*/2024);
    // The confetti covers the full 520-pixel width and 380 − 48 = 332 pixels of height.
    confetti->setGeometry(0, 0, 520, 380 - 48);
    std::vector<ConfettiView::Content> contents;
    const QColor colours[] = {QColor(0xd8, 0x3a, 0x2e), QColor(0xe8, 0x8a, 0x2c),
                              QColor(0xf0, 0xc4, 0x4c), QColor(0x5f, 0xa8, 0x6b),
                              QColor(0x4f, 0x8c, 0xd8), QColor(0x9b, 0x6b, 0xc8)};
    // Three shapes in each of six colours gives 18 contents.
    for (const auto &shape : {ConfettiView::Shape::circle(), ConfettiView::Shape::triangle(),
                              ConfettiView::Shape::square()})
        for (const QColor &colour : colours)
            contents.push_back(ConfettiView::ShapeContent{shape, colour});
    // After the emit, the clock moves 0.55 s, so timers from clock.timerFactory() that fall due by
    // then have run before the render.
    confetti->emit_(contents, 3.0);
    clock.advance(0.55);
    return gallery.render(QStringLiteral("08-confetti"), window, QSize(520, 380));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses the platform when QApplication is constructed, so offscreen has to be set before
    // that; a QT_QPA_PLATFORM already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Arguments are checked after QApplication has taken out the Qt options it recognizes from
    // argc and argv. Exit code 2 means wrong usage and 1 means a failed run.
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbiscribe-gallery OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder already exists, in which case existing files with the
    // same names are replaced as scenes are saved.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create the folder %s\n", argv[1]);
        return 1;
    }

    // One fixed application font at 10.5 points, so text sizes in the PNGs don't depend on the
    // machine's default font.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    QApplication::setFont(font);
    ThemeManager themeManager(nullptr);
    // The scenes receive both the manager and `theme`, a copy of the manager's current theme.
    const Theme theme = themeManager.theme();
    // The program's own style and palette, as its window sets them: what users see.
    applyApplicationTheme(theme);

    // A Logger that drops every message, for the screens that require one.
    struct NullLogger final : Logger
    {
        void error(const std::string &) override {}
        void warning(const std::string &) override {}
        void debug(const std::string &) override {}
    } logger;

    Gallery gallery(folder);
    bool ok = true;
    // These first eight scenes call gallery directly; the scene files called below take the
    // RenderScene function instead.
    ok &= settingsScene(gallery, theme);
    ok &= themeEditorScene(gallery, theme);
    ok &= shootingRowsScene(gallery, theme);
    ok &= listScene(gallery, logger, themeManager, theme);
    ok &= alertScene(gallery, themeManager, theme);
    ok &= spinnerScene(gallery, themeManager, theme);
    ok &= pickerScene(gallery, theme);
    ok &= confettiScene(gallery, themeManager, theme);
    // Wraps gallery.render as a RenderScene, so the other scene files never need the Gallery type.
    const RenderScene render = [&gallery](const QString &name, QWidget &window, QSize size) {
        return gallery.render(name, window, size);
    };
    ok &= libraryScenes(render, themeManager, theme);
    ok &= mainWindowScenes(render, themeManager, theme);
    ok &= noCameraScenes(render, themeManager, theme);
    ok &= shootingScenes(render, logger, themeManager, theme);
    ok &= processingScenes(render, themeManager, theme);
    ok &= previewScenes(render, logger, themeManager, theme);
    ok &= browserScenes(render, logger, themeManager, theme);
    ok &= supportScenes(render, themeManager, theme);
    // Exit code 0 only when every PNG was written.
    return ok ? 0 : 1;
}
