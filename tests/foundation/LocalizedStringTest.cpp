/*
 * Checks that the LocalizedString enumeration and its generated row table agree, that exactly the
 * listed format rows carry placeholders, and that the English defaults format as expected. It then
 * loads JSON translation files and checks the lookups that follow. The enumeration's case names
 * are read from its header text; they must match the table row for row and follow from each row's
 * key. Loaded translations are process-wide state, so each TranslationFile clears them when it is
 * destroyed, leaving the next test with the defaults.
 */
#include "foundation/LocalizedString.h"

#include "foundation/detail/LocalizedStringTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using detail::localizedStringRows;

// Drops every dot and upper-cases the character after it, keeping all other characters as they
// are. For example "saveLocation.createFolderALert.placeholder" gives
// "saveLocationCreateFolderALertPlaceholder". A run of dots upper-cases only the first character
// after the run, and a trailing dot simply disappears.
std::string caseNameFromKey(std::string_view key)
{
    std::string name;
    bool upper = false;
    for (char c : key) {
        if (c == '.') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

/// The enumeration's cases in the order its header declares them: the enumeration itself, not
/// its count, which is generated beside it.
std::vector<std::string> declaredCases()
{
    // If the header cannot be opened, getline fails at once and an empty list comes back, which
    // the first test's ASSERT reports.
    std::ifstream header(LOCALIZED_STRING_HEADER);
    std::vector<std::string> cases;
    bool inside = false;
    for (std::string line; std::getline(header, line);) {
        if (!inside) {
            // Every line before the exact opening text is skipped.
            inside = line.starts_with("enum class LocalizedString {");
            continue;
        }
        // The first line starting with a brace closes the enumeration, so the generated count that
        // follows it is never read as a case.
        if (line.starts_with("}"))
            break;
        const auto first = line.find_first_not_of(' ');
        // Only spaces count as indentation; lines that are empty or all spaces, and comment lines,
        // add no case.
        if (first == std::string::npos || line.compare(first, 2, "//") == 0)
            continue;
        // The name runs from the first non-space up to the first comma, space or '='. For example
        // "    appName = 2," gives "appName". With none of these present, npos minus first takes
        // the rest of the line.
        cases.push_back(line.substr(first, line.find_first_of(", =", first) - first));
    }
    return cases;
}

TEST(LocalizedString, TableHasOneRowPerCaseSortedByCaseName)
{
    const auto cases = declaredCases();
    ASSERT_FALSE(cases.empty()) << "no enumeration read from " LOCALIZED_STRING_HEADER;
    std::vector<std::string> rows;
    for (const auto &row : localizedStringRows)
        rows.emplace_back(row.name);
    // Matching in order, not as sets, matters because rows are found by the case's integer value.
    EXPECT_EQ(rows, cases) << "each case has its row at its own place, and no row lacks a case";
    // Strict less-than also rules out two rows with the same name.
    for (std::size_t i = 1; i < localizedStringRows.size(); ++i) {
        SCOPED_TRACE(localizedStringRows[i].name);
        EXPECT_LT(localizedStringRows[i - 1].name, localizedStringRows[i].name)
            << "sorted by character code, so 'ALert' comes before 'Alert'";
    }
}

TEST(LocalizedString, EveryCaseNameFollowsFromItsKey)
{
    std::set<std::string_view> keys;
    for (const auto &row : localizedStringRows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(caseNameFromKey(row.key), row.name);
        EXPECT_FALSE(row.defaultValue.empty());
        // insert reports false for a key already seen, which is how a duplicate shows.
        EXPECT_TRUE(keys.insert(row.key).second) << "keys are unique";
    }
}

// The enumeration and the table are generated together; these cases pin them to each other.
TEST(LocalizedString, CasesReachTheirOwnRows)
{
    struct Case
    {
        LocalizedString string;
        std::string_view key;
    };
    const Case cases[] = {
        {LocalizedString::aboutFooter, "about.footer"},
        {LocalizedString::aboutTitle, "about.title"},
        {LocalizedString::appName, "app.name"},
        {LocalizedString::cameraConfigurationCurrentProperty, "cameraConfigurationCurrentProperty"},
        {LocalizedString::cameraControlCameraExposureModeAccessiblityLabel,
         "cameraControl.cameraExposureMode.accessiblity.label"},
        {LocalizedString::saveLocationCreateFolderALertPlaceholder,
         "saveLocation.createFolderALert.placeholder"},
        {LocalizedString::saveLocationCreateFolderAlert, "saveLocation.createFolderAlert"},
        {LocalizedString::tipJarPurchased, "tipJar.purchased"},
        {LocalizedString::visionDriftDetectorProgressTransformCalculation,
         "visionDriftDetector.progress.transformCalculation"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(key(c.string), c.key);
        // This indexes the table by the enumeration value itself, so it only passes while the
        // table's order is the declaration order.
        EXPECT_EQ(localizedStringRows[static_cast<std::size_t>(c.string)].key, c.key);
    }
    // The last declared case must sit one below the count, so no case lies beyond the table.
    EXPECT_EQ(static_cast<int>(LocalizedString::visionDriftDetectorProgressTransformCalculation),
              localizedStringCount - 1);
}

TEST(LocalizedString, ExactlyTheFormatRowsHavePlaceholders)
{
    // By key, so that a row added elsewhere in the table leaves this list as it is.
    const std::set<std::string_view> formatRows = {
        "about.footer",
        "about.title",
        "alertView.accessibility.hint",
        "alertView.accessibility.label",
        "app.cutOffDownloads.lost",
        "app.cutOffDownloads.onCard",
        "app.cutOffDownloads.unknown",
        "app.heldFrames.foundSaved",
        "app.heldFrames.givenUp",
        "app.heldFrames.givenUp.frames",
        "app.heldFrames.givenUp.more",
        "app.heldFrames.givenUp.one",
        "app.heldFrames.lost",
        "app.heldFrames.lost.one",
        "app.heldFrames.lost.unnamed",
        "app.heldFrames.remaining",
        "app.heldFrames.remaining.one",
        "app.heldFrames.saved.many",
        "app.heldFrames.saved.one",
        "app.heldFrames.saving",
        "cameraControl.bulbDuration.accessibility.value",
        "cameraControl.errors.cannotHoldFrame",
        "cameraControl.errors.collectionNameTooLong",
        "cameraControl.errors.collectionNoNumberLeft",
        "cameraControl.errors.repeatedCameraFailure",
        "cameraControl.errors.repeatedTemporaryFolderRefusal",
        "cameraControl.errors.temporaryFolderRefused",
        "cameraControl.errors.unableToSave",
        "cameraControl.errors.unableToSave.keptOnCard",
        "cameraControl.exposureProgress.definite.title",
        "cameraControl.exposureProgress.indefinite.title",
        "cameraControl.exposuresInSet.control.accessibility.value",
        "cameraControl.exposuresInSet.value",
        "cameraControl.shutterSpeed.accessibility.value.plural",
        "cameraControl.timelapse.control.accessibility.value",
        "cameraControl.timelapse.value",
        "cameraControl.unsavedFrames.held.many",
        "cameraControl.unsavedFrames.held.one",
        "cameraControl.unsavedFrames.lost.many",
        "cameraControl.unsavedFrames.many",
        "cameraControl.unsavedFrames.memoryCause",
        "cameraControl.unsavedFrames.one",
        "cameraControl.unsavedFrames.part.inFolder",
        "cameraControl.unsavedFrames.part.inMemory",
        "cameraControl.unsavedFrames.part.onCard",
        "cameraControl.unsavedFrames.split",
        "driftDetector.progress.alignmentCorrection",
        "driftDetector.progress.detectedStars",
        "driftDetector.progress.detectedTriangles",
        "driftDetector.progress.refinedStarMatching",
        "driftDetector.progress.roughStarMatching",
        "focusAnalyzer.inFocus",
        "focusAnalyzer.outOfFocus",
        "imageAnalyzer.error.tooFewChosen",
        "imageBrowser.delete.confirm.file",
        "imageBrowser.delete.confirm.folder",
        "imageBrowser.errors.createFolderFailed",
        "imageBrowser.errors.deleteFailed",
        "imageBrowser.errors.dropFailed",
        "imageBrowser.errors.unableToReadFolder",
        "imagePreview.focusHelper.earlierFrame",
        "imageProcessor.adjusterSlider.accessibility.label",
        "imageProcessor.frameCount",
        "imageProcessor.keyCommand.decrease",
        "imageProcessor.keyCommand.decreaseSlightly",
        "imageProcessor.keyCommand.increase",
        "imageProcessor.keyCommand.increaseSlightly",
        "imageProcessor.progressInformer.saved",
        "imageProcessor.progressInformer.unableToWrite",
        "imageProcessor.title.finished",
        "imageProcessor.title.finished.plural",
        "imageProcessor.title.initial",
        "imageProcessor.title.initial.plural",
        "imageView.spinner.title",
        "processerPipeline.imageStacker.progress",
        "processerPipeline.imageStacker.progress.saving",
        "processing.estimate.remaining",
        "saveLocation.imageName.example.directory",
        "saveLocation.imageName.example.rootLevel",
        "saveLocation.prefixTemplate.example.directory",
        "saveLocation.prefixTemplate.example.rootLevel",
        "saveLocation.prefixTemplate.folderUnread",
        "sidebar.camera.connecting",
        "sidebar.camera.notReady",
        "timelapseProcessor.export.failed",
        "timelapseProcessor.export.saved",
        "timelapseProcessor.frameCount",
        "timelapseProcessor.unableToWrite",
        "tipJar.amountTipped.message",
        "tipJar.purchaseKeyCommand",
        "tipJar.purchased",
        "visionDriftDetector.progress.alignmentCalculation",
        "visionDriftDetector.progress.transformCalculation",
    };
    // The set silently merges repeated literals, so pinning its size catches a key listed twice or
    // dropped.
    ASSERT_EQ(formatRows.size(), 93u);
    for (const auto &row : localizedStringRows) {
        SCOPED_TRACE(row.key);
        // Any '%' in a default marks it as a format row, including a lone or escaped one.
        EXPECT_EQ(row.defaultValue.find('%') != std::string_view::npos,
                  formatRows.contains(row.key));
    }
}

TEST(LocalizedString, FormatsTheEnglishDefaults)
{
    EXPECT_EQ(localized(LocalizedString::appName), "Orbiscribe");
    EXPECT_EQ(formatted(LocalizedString::alertViewAccessibilityLabel, "Title", "Message"),
              "Title\nMessage");
    EXPECT_EQ(formatted(LocalizedString::aboutFooter, "1.4", "87", "2031"),
              "Version 1.4 (87)\n© 2020-2031 Orbiscribe contributors");
    EXPECT_EQ(formatted(LocalizedString::aboutTitle, {"1.4"}), "Orbiscribe 1.4");
    EXPECT_EQ(
        formatted(LocalizedString::saveLocationImageNameExampleDirectory, "M31", "IMG_1", "nef"),
        "Image will be saved in 'M31' as 'IMG_1.nef'.");
    EXPECT_EQ(formatted(LocalizedString::cameraControlExposureProgressDefiniteTitle, {3, 10}),
              "3 out of 10 exposures complete");
    EXPECT_EQ(
        formatted(LocalizedString::cameraControlShutterSpeedAccessibilityValuePlural, {"1/5"}),
        "1/5 seconds");
    EXPECT_EQ(localized(LocalizedString::cameraControlShutterSpeedAccessibilityValueSingular),
              "1 second");
    EXPECT_EQ(formatted(LocalizedString::cameraControlExposuresInSetValue, {12}), "12 exposure")
        << "singular default for every count without a plural table";
    // localized returns the default untouched, placeholder included; only formatted fills it in.
    EXPECT_EQ(localized(LocalizedString::tipJarPurchased), "Thank you for your %@ tip! 🥰");
    // With no translations loaded, lookup gives the table default.
    EXPECT_EQ(localized(LocalizedString::testTitle), defaultValue(LocalizedString::testTitle));
}

struct TranslationFile
{
    // The process id in the name keeps test processes running side by side from writing the same
    // file.
    TranslationFile(const std::string &name, const std::string &text)
        : path(std::filesystem::temp_directory_path() /
               ("orbiscribe-" + name + "-" + std::to_string(::getpid()) + ".json"))
    {
        std::ofstream(path) << text;
    }
    ~TranslationFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        // Translations stay loaded after the file is gone, so they are reset here; without this, a
        // later test would see this test's strings.
        setTranslations({});
    }
    std::filesystem::path path;
};

TEST(LocalizedString, UsesTranslationsAndFallsBackToTheDefaultNeverTheKey)
{
    TranslationFile file("fallback", R"({"app.name": "Orbiskribent", "about.title": 7})");
    ASSERT_TRUE(loadTranslations(file.path).has_value());
    EXPECT_EQ(localized(LocalizedString::appName), "Orbiskribent");
    // The JSON value 7 is not a string, so the row keeps its default rather than failing the whole
    // load.
    EXPECT_EQ(localized(LocalizedString::aboutTitle), "Orbiscribe %@") << "non-string skipped";
    // A key missing from the file falls back to the English default, not to the key.
    EXPECT_EQ(localized(LocalizedString::cameraConfigurationTitle), "Camera Configuration");
}

// A translation with more placeholders than its caller passes must not read past the
// arguments (the C library would read whatever lies on the stack).
TEST(LocalizedString, ATranslationNeverMakesTheFormatterReadMissingArguments)
{
    TranslationFile file(
        "greedy",
        R"({"alertView.accessibility.label": "%2$@ | %1$@ | %3$@ | %9$d | %s %d %f | %n%@"})");
    ASSERT_TRUE(loadTranslations(file.path).has_value());
    // Traced with the two arguments "T" and "M": %2$@ gives M and %1$@ gives T. %3$@ and %9$d name
    // arguments that do not exist and give nothing. The unnumbered %s and %d take T and M in turn,
    // and %f finds none left. %n is kept as text, and the final %@ has no argument and gives
    // nothing.
    EXPECT_EQ(formatted(LocalizedString::alertViewAccessibilityLabel, "T", "M"),
              "M | T |  |  | T M  | %n");
}

TEST(LocalizedString, BrokenTranslationFilesKeepTheTableInUse)
{
    TranslationFile good("good", R"({"app.name": "Orbiskribent"})");
    ASSERT_TRUE(loadTranslations(good.path).has_value());
    TranslationFile bad("bad", "[1, 2");
    // Neither the malformed JSON nor the missing file replaces the table loaded from the good
    // file, so the translated name survives both.
    EXPECT_EQ(loadTranslations(bad.path).error(), TranslationTableError::notJsonObject);
    EXPECT_EQ(loadTranslations("/nonexistent/strings.json").error(),
              TranslationTableError::unreadable);
    EXPECT_EQ(localized(LocalizedString::appName), "Orbiskribent");
}

} // namespace
} // namespace orbiscribe
