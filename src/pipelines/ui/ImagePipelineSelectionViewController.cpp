// The editing column's first screen: stack or timelapse, the timelapse's choices, then images.
#include "pipelines/ui/ImagePipelineSelectionViewController.h"

#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/FocusReturn.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TextStyles.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "foundation/ui/TitleButton.h"
#include "navigation/Router.h"
#include "pipelines/ui/UnsavedResults.h"
#include "platform/imaging/ImageIO.h"
#include "platform/storage/Paths.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbiscribe {

namespace {

using Pipeline = TimelapseImagePipeline;

// Adds one item per case, in the array's order, with the case's label as text and its value cast
// to int as item data. pick and pickedValue find and read choices through that int, so the data
// must stay the plain cast of the enum.
template <class Value, std::size_t N>
void fillPicker(QComboBox &picker, const std::array<Value, N> &cases)
{
    for (const Value value : cases)
        picker.addItem(ImagePipelineSelectionView::label(value), int(value));
    picker.setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// Casts the current item's int data back to the enum, reversing the cast fillPicker stored, so the
// picker must already hold the chosen case.
template <class Value> Value pickedValue(const QComboBox &picker)
{
    return Value(picker.currentData().toInt());
}

// Selects the item whose data equals the value's int. The value should be one of the cases
// fillPicker added, or findData finds no item.
template <class Value> void pick(QComboBox &picker, Value value)
{
    picker.setCurrentIndex(picker.findData(int(value)));
}

// The label button shows the title and the combo box carries the spoken name. Both texts come from
// the caller because they may differ in case, as the resolution row's do.
TitleAccessoryUIView<QComboBox> *pickerRow(const QString &title, const QString &pickerLabel,
                                           QWidget *parent)
{
    auto *row = new TitleAccessoryUIView<QComboBox>(parent);
    row->labelButton()->setText(title);
    row->accessory()->setAccessibleName(pickerLabel);
    return row;
}

// Checkable, so the button group can hold one side down. Strong focus lets both Tab and clicks
// reach each side.
QPushButton *segment(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

QString ImagePipelineSelectionView::label(Pipeline::FrameRateDefaults rate)
{
    // Each case returns its own text, so the function falls past the switch only for a value
    // outside the named cases.
    switch (rate) {
    case Pipeline::FrameRateDefaults::fifteen:
        return QStringLiteral("15 frames per second");
    case Pipeline::FrameRateDefaults::thirty:
        return QStringLiteral("30 frames per second");
    case Pipeline::FrameRateDefaults::sixty:
        return QStringLiteral("60 frames per second");
    case Pipeline::FrameRateDefaults::oneTwenty:
        return QStringLiteral("120 frames per second");
    }
    // Reached only by a value outside the named cases, which gets an empty label.
    return {};
}

QString ImagePipelineSelectionView::label(Pipeline::TimelapseResolution resolution)
{
    switch (resolution) {
    case Pipeline::TimelapseResolution::uhd:
        // Built with fromUtf8 because the text holds non-ASCII escapes, unlike the plain-ASCII HD
        // label.
        return QString::fromUtf8("4k: 3840\u2009\u00d7\u20092160");
    case Pipeline::TimelapseResolution::hd:
        return QStringLiteral("HD: 1920 x 1080");
    }
    return {};
}

QString ImagePipelineSelectionView::label(Pipeline::ResizeMode mode)
{
    switch (mode) {
    case Pipeline::ResizeMode::scaleAspectFit:
        return QStringLiteral("Fit inside frame");
    case Pipeline::ResizeMode::scaleAspectFill:
        return QStringLiteral("Fill up frame");
    case Pipeline::ResizeMode::center:
        return QStringLiteral("Center in frame");
    }
    return {};
}

ImagePipelineSelectionView::ImagePipelineSelectionView(
    ThemeManager &themeManager, PipelineType pipelineType, Pipeline::FrameRateDefaults frameRate,
    Pipeline::TimelapseResolution resolution, Pipeline::ResizeMode resizeMode, QWidget *parent)
    : QWidget(parent)
    , pipelineType_(pipelineType)
    , stackingButton_(segment(QStringLiteral("Stacking"), this))
    , timelapseButton_(segment(QStringLiteral("Timelapse"), this))
    , pipelineGroup_(new QButtonGroup(this))
    , timelapseRows_(new QWidget(this))
    , frameRateRow_(pickerRow(QStringLiteral("Video Frames per Second"),
                              QStringLiteral("Video Frames per Second"), timelapseRows_))
    , resolutionRow_(pickerRow(QStringLiteral("Video Resolution"),
                               QStringLiteral("Video resolution"), timelapseRows_))
    , resizeModeRow_(
          pickerRow(QStringLiteral("Resize Mode"), QStringLiteral("Resize Mode"), timelapseRows_))
    , chooseImagesButton_(new QPushButton(QStringLiteral("Choose Images..."), this))
{
    // Lets the Window colour that apply sets paint this widget's background.
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Select pipeline to use"));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    // Equal stretch gives each side half the row, and zero spacing lets the two bordered buttons
    // meet like one control.
    segments->addWidget(stackingButton_, 1);
    segments->addWidget(timelapseButton_, 1);
    pipelineGroup_->setExclusive(true);
    // Button ids are the PipelineType values, so the id from idClicked converts straight back at
    // the connection below, and setPipelineType finds its button by the same number.
    pipelineGroup_->addButton(stackingButton_, int(PipelineType::stack));
    pipelineGroup_->addButton(timelapseButton_, int(PipelineType::timelapse));
    stack->addLayout(segments);

    auto *rows = new QVBoxLayout(timelapseRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // The three rows are children of timelapseRows_, so hiding that one widget hides them all
    // together.
    for (auto *row : {frameRateRow_, resolutionRow_, resizeModeRow_})
        rows->addWidget(row);
    stack->addWidget(timelapseRows_);
    resizeModeRow_->setHelpText(LocalizedString::pipelineSelectionResizeModeHelp);
    // The pickers are filled before the setters run, since pick looks choices up among the items
    // already added.
    fillPicker(*frameRateRow_->accessory(), Pipeline::allFrameRates);
    fillPicker(*resolutionRow_->accessory(), Pipeline::allResolutions);
    fillPicker(*resizeModeRow_->accessory(), Pipeline::allResizeModes);
    setFrameRate(frameRate);
    setResolution(resolution);
    setResizeMode(resizeMode);

    stack->addWidget(chooseImagesButton_, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    connect(pipelineGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { setPipelineType(PipelineType(id)); });
    connect(chooseImagesButton_, &QPushButton::clicked, this,
            &ImagePipelineSelectionView::chooseImages);
    // Runs after both buttons joined the group, because setPipelineType looks its button up there.
    // It checks the starting side and shows or hides the rows to match.
    setPipelineType(pipelineType_);

    // Subscribed last: apply restyles every row and both segment buttons, and all of them exist by
    // this point.
    themeManager.subscribe(*this);
}

void ImagePipelineSelectionView::setPipelineType(PipelineType type)
{
    pipelineType_ = type;
    // The button is non-null only for the two ids added in the constructor.
    pipelineGroup_->button(int(type))->setChecked(true);
    // In stacking mode the rows are only hidden, so their choices survive a switch back to
    // timelapse.
    timelapseRows_->setVisible(type == PipelineType::timelapse);
}

Pipeline::FrameRateDefaults ImagePipelineSelectionView::frameRate() const
{
    return pickedValue<Pipeline::FrameRateDefaults>(*frameRatePicker());
}

void ImagePipelineSelectionView::setFrameRate(Pipeline::FrameRateDefaults rate)
{
    pick(*frameRatePicker(), rate);
}

Pipeline::TimelapseResolution ImagePipelineSelectionView::resolution() const
{
    return pickedValue<Pipeline::TimelapseResolution>(*resolutionPicker());
}

void ImagePipelineSelectionView::setResolution(Pipeline::TimelapseResolution resolution)
{
    pick(*resolutionPicker(), resolution);
}

Pipeline::ResizeMode ImagePipelineSelectionView::resizeMode() const
{
    return pickedValue<Pipeline::ResizeMode>(*resizeModePicker());
}

void ImagePipelineSelectionView::setResizeMode(Pipeline::ResizeMode mode)
{
    pick(*resizeModePicker(), mode);
}

QComboBox *ImagePipelineSelectionView::frameRatePicker() const
{
    return frameRateRow_->accessory();
}

QComboBox *ImagePipelineSelectionView::resolutionPicker() const
{
    return resolutionRow_->accessory();
}

QComboBox *ImagePipelineSelectionView::resizeModePicker() const
{
    return resizeModeRow_->accessory();
}

Pipeline::Configuration ImagePipelineSelectionView::configuration() const
{
    // Turns the three picked enums into a configuration: framesPerSecond and pixelSize convert the
    // rate and resolution, and the resize mode passes through unchanged.
    return Pipeline::Configuration{Pipeline::framesPerSecond(frameRate()),
                                   Pipeline::pixelSize(resolution()), resizeMode()};
}

void ImagePipelineSelectionView::chooseImages()
{
    // With no handler the press does nothing. The controller sets onAction only after this view is
    // built.
    if (!onAction)
        return;
    // The timelapse action carries the choices as they stand at the moment of the press; the stack
    // action carries nothing.
    if (pipelineType_ == PipelineType::timelapse)
        onAction({ImagePipelineSelectionAction::CreateTimelapse{configuration()}});
    else
        onAction({ImagePipelineSelectionAction::StackImages{}});
}

void ImagePipelineSelectionView::apply(const Theme &theme)
{
    // Copies the current palette and changes only the two window roles, so every other role is
    // kept.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(theme.background));
    palette.setColor(QPalette::WindowText, toQColor(theme.label));
    setPalette(palette);
    for (auto *row : {frameRateRow_, resolutionRow_, resizeModeRow_})
        row->apply(theme);
    QPalette buttonPalette = chooseImagesButton_->palette();
    buttonPalette.setColor(QPalette::ButtonText, toQColor(theme.button));
    chooseImagesButton_->setPalette(buttonPalette);
    // A segmented control: the chosen side filled with the selection colour, the other flat;
    // both titles in the label colour, which reads on either.
    const QColor background = toQColor(theme.background);
    // arg fills %1 with the cell colour lightened by lighter(160), %2 with the label colour passed
    // through composited with the background, and %3 with the selection colour. %2 appears twice
    // and both places get the same colour.
    const QString segments =
        QStringLiteral("QPushButton { border: 1px solid %1; padding: 5px; color: %2;"
                       " background: transparent; }"
                       "QPushButton:checked { background: %3; color: %2; }")
            .arg(toQColor(theme.cellColor).lighter(160).name(),
                 composited(toQColor(theme.label), background).name(),
                 legibleSelection(theme).name());
    for (QPushButton *button : {stackingButton_, timelapseButton_})
        button->setStyleSheet(segments);
}

// A null picker falls back to the desktop file dialog. The view starts on timelapse with thirty
// frames per second, HD and fill.
ImagePipelineSelectionViewController::ImagePipelineSelectionViewController(
    std::weak_ptr<Router> router, ThemeManager &themeManager, ImagePicker pickImages,
    QWidget *parent)
    : QWidget(parent)
    , router_(std::move(router))
    , pickImages_(pickImages ? std::move(pickImages) : ImagePicker(&pickImagesWithDialog))
    , view_(new ImagePipelineSelectionView(
          themeManager, ImagePipelineSelectionView::PipelineType::timelapse,
          Pipeline::FrameRateDefaults::thirty, Pipeline::TimelapseResolution::hd,
          Pipeline::ResizeMode::scaleAspectFill, this))
{
    setWindowTitle(QStringLiteral("Select pipeline to use"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Every press of Choose Images in the view goes to handle from here on.
    view_->onAction = [this](const ImagePipelineSelectionAction &action) { handle(action); };
}

// Returns the open or last replace question, or null before one is asked.
QMessageBox *ImagePipelineSelectionViewController::replaceQuestion() const
{
    return question_;
}

void ImagePipelineSelectionViewController::handle(const ImagePipelineSelectionAction &action)
{
    // One picker (or question) at a time: a press while one is open is dropped.
    if (picking_ || (question_ && question_->isVisible()))
        return;
    // Gathers the unsaved results of the whole top-level window, not only of this column.
    const std::vector<UnsavedResult> unsaved =
        window() ? unsavedResults(*window()) : std::vector<UnsavedResult>{};
    // With nothing unsaved, the picker opens at once with no question.
    if (unsaved.empty()) {
        pickAndShow(action);
        return;
    }
    // The new stack or timelapse takes the unsaved one's place: nothing finished goes unasked.
    auto *box = new QMessageBox(
        QMessageBox::Warning, tr("Discard the Unsaved %1?").arg(unsavedResultsNoun(unsaved)),
        unsavedResultsText(tr("A new stack or timelapse takes the place of the last one, and "
                              "throws away:"),
                           unsaved, tr("Cancel keeps it, to be saved first.")),
        QMessageBox::NoButton, this);
    // The object names give the box and its buttons fixed names, separate from their translated
    // titles.
    box->setObjectName(QStringLiteral("replaceUnsavedResult"));
    // The box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *discard =
        box->addButton(tr("Discard and Choose Images..."), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discardAndChooseImages"));
    QPushButton *keep = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepResult"));
    // Cancel is both the default and the Escape button, so Return or Escape keeps the result and
    // only an explicit press discards it.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // The action is captured by value because the box outlives this call. Cancel has no
    // connection: it only closes the box.
    connect(discard, &QPushButton::clicked, this, [this, action] {
        // Once the question has gone: the file dialog runs its own event loop.
        QTimer::singleShot(0, this, [this, action] { pickAndShow(action); });
    });
    question_ = box;
    giveFocusBackOnClose(*box, *view_->chooseImagesButton());
    // open() shows the box window-modal and returns at once, so handle ends while the question is
    // still up. The visibility check at the top then drops further presses.
    box->open();
}

void ImagePipelineSelectionViewController::pickAndShow(const ImagePipelineSelectionAction &action)
{
    // The picker's dialog runs its own event loop, where another action could arrive. picking_
    // drops it instead of opening a second dialog.
    if (picking_)
        return;
    picking_ = true;
    // Blocks until the picker returns; cancelling gives an empty list.
    const std::vector<std::filesystem::path> urls = pickImages_(*this);
    picking_ = false;
    // The desktop's dialog has closed: the keyboard goes back to "Choose Images...", and the
    // stack or timelapse shown next takes it where it comes forward in its place.
    giveFocusBack(*view_->chooseImagesButton());
    // The router is held weakly; if it is gone or nothing was chosen, the choice is dropped.
    const auto router = router_.lock();
    if (urls.empty() || !router)
        return;
    // The variant decides where the images go: a timelapse takes its stored configuration, and any
    // other action opens the stacking processor.
    if (const auto *timelapse =
            std::get_if<ImagePipelineSelectionAction::CreateTimelapse>(&action.value))
        router->showTimelapseProcessor(urls, timelapse->configuration);
    else
        router->showImageProcessor(urls);
}

QString ImagePipelineSelectionViewController::imageNameFilter()
{
    QStringList patterns;
    // Each extension adds a lowercase and an uppercase pattern. An extension png gives "*.png
    // *.PNG", and the whole filter reads "Images (*.png *.PNG …)".
    for (const std::string_view extension : imageFileExtensions()) {
        const QString lower = QString::fromLatin1(extension.data(), qsizetype(extension.size()));
        patterns << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

std::vector<std::filesystem::path>
ImagePipelineSelectionViewController::pickImagesWithDialog(QWidget &parent)
{
    // Opens in the documents directory, limited to the image patterns; a cancelled dialog returns
    // an empty list.
    const QStringList files = QFileDialog::getOpenFileNames(
        &parent, QStringLiteral("Choose Images..."),
        QString::fromStdString(documentsDirectory().string()), imageNameFilter());
    std::vector<std::filesystem::path> urls;
    // Each chosen file name is converted to a path through toStdString.
    for (const QString &file : files)
        urls.emplace_back(file.toStdString());
    return urls;
}

} // namespace orbiscribe
