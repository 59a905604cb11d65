// The camera configuration: the property list in code order, the detail beside it, and the
// roles the user ties to a property.
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"

#include "camera/AnyCamera.h"
#include "camera/CameraPropertyAssociator.h"
#include "camera/PropertyDisplayNames.h"
#include "fixtures/common/ConfiguredCamera.h"
#include "fixtures/common/TestLogger.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "foundation/ui/NamedSwitch.h"
#include "foundation/ui/Switch.h"
#include "foundation_ui/ScreenTesting.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "platform/storage/InMemoryUserDefaults.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::ConfiguredCamera;

using RoleList = ListSelectionViewController<AssociatedProperty>;

// Builds the configuration under test as the app shows it: a two-column split view whose primary
// column holds the property list in a navigation screen, and whose secondary column receives the
// detail screen for whichever row is shown. Every screen draws with the one theme manager. Every
// detail gets the one associator, so a role stored by one detail is what a later detail for the
// same code reads back.
struct ConfigurationFixture : testing::Test
{
    test::TestLogger logger;
    // Built with no parent object. Every screen below holds onto it, which is why TearDown
    // destroys the screens while it still exists.
    ThemeManager themeManager{nullptr};
    std::shared_ptr<ConfiguredCamera> camera = std::make_shared<ConfiguredCamera>();
    // Backed by in-memory user defaults, so stored roles last only for this fixture and never leak
    // into another test.
    std::shared_ptr<AgnosticCameraPropertyAssociator> associator =
        std::make_shared<AgnosticCameraPropertyAssociator>(
            std::make_shared<InMemoryUserDefaults>());
    // A handle, as the router's factory makes it: one test presents it in a window of its own.
    std::shared_ptr<DefaultSplitViewController> configuration =
        adoptWidget(new DefaultSplitViewController(SplitViewStyle::doubleColumn, &themeManager));
    // A reference into the object `configuration` owns. It stays valid only until TearDown resets
    // that pointer.
    DefaultSplitViewController &splitView = *configuration;
    // Set in SetUp. Its detail factory captures `this`, so every detail it opens is built by
    // `detail()` below with this fixture's theme and associator.
    std::shared_ptr<CameraConfigurationViewController> list;

    void SetUp() override
    {
        // The factory forwards the row's property list, the camera to show and the display name
        // unchanged to `detail()`.
        list = adoptWidget(new CameraConfigurationViewController(
            std::make_shared<AnyCamera>(camera), themeManager,
            [this](const CameraPropertyList &property, std::shared_ptr<Camera> shown,
                   const std::string &name) -> Screen { return detail(property, shown, name); }));
        // Only the primary column is filled here. The secondary column stays empty until
        // `showDetail` puts a detail screen into it.
        splitView.setViewController(navigationScreen(list, &themeManager),
                                    SplitViewColumn::primary);
        splitView.resize(900, 600);
    }

    // The screens draw with the theme manager: they go before it does, and not merely once the
    // next test runs the event loop (a window shown here was painted there, reading the freed
    // manager).
    void TearDown() override
    {
        // The order matters: the list goes first, then the split view that holds it. The flush
        // follows, so any deferred deletion of these widgets happens before the theme manager,
        // declared earlier, is destroyed.
        list.reset();
        configuration.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The detail's own factory builds the role list with the fixture's logger and theme. The
    // detail passes in the contents and the callback to run on a choice. The role-list test
    // reaches that list through `presentedList()`.
    std::shared_ptr<CameraConfigurationDetailViewController>
    detail(const CameraPropertyList &property, std::shared_ptr<Camera> shown,
           const std::string &name)
    {
        return adoptWidget(new CameraConfigurationDetailViewController(
            themeManager, property, associator, std::move(shown), name,
            [this](SelectionListContents<AssociatedProperty> contents,
                   std::function<void(const AssociatedProperty &)> onSelect) -> Screen {
                return adoptWidget(
                    new RoleList(logger, themeManager, std::move(contents), std::move(onSelect)));
            }));
    }

    /// The detail screen the list put into the secondary column for the row of `code`.
    CameraConfigurationDetailViewController *open(int code)
    {
        // Calls `showDetail` for every row whose code matches. If no row matches, the secondary
        // column keeps what it had, so the result can be an earlier detail. The cast yields null
        // when that column holds no detail screen.
        for (const PropertyName &row : list->listView()->items()) {
            if (row.propertyCode == code)
                list->showDetail(row);
        }
        return dynamic_cast<CameraConfigurationDetailViewController *>(
            splitView.viewController(SplitViewColumn::secondary).get());
    }

    // The association button's text is the role shown for the property, so comparing it with a
    // localized role name checks which role the detail displays.
    static std::string button(const CameraConfigurationDetailViewController &detail)
    {
        return detail.associationButton()->text().toStdString();
    }
};

// Every row is named from the Canon name table for its own code, whatever name the camera reports.
TEST_F(ConfigurationFixture, ListsEveryPropertyInCodeOrderByItsMakesName)
{
    const std::vector<PropertyName> rows = list->listView()->items();
    std::vector<int> codes;
    for (const PropertyName &row : rows) {
        codes.push_back(row.propertyCode);
        EXPECT_EQ(row.name, canonPropertyName(std::uint16_t(row.propertyCode)));
    }
    // The codes must come out ascending: 0x5001 is below every 0xD1xx code, so the battery leads.
    EXPECT_EQ(codes, (std::vector<int>{0x5001, 0xD101, 0xD102, 0xD103, 0xD105, 0xD120}));
    EXPECT_EQ(list->windowTitle().toStdString(),
              localized(LocalizedString::cameraConfigurationTitle));
}

TEST_F(ConfigurationFixture, ChoosingARowShowsItsDetailBesideTheList)
{
    // 0x5001 is the battery property. The detail shows its value as a percentage, together with a
    // read-only switch.
    CameraConfigurationDetailViewController *battery = open(0x5001);
    ASSERT_NE(battery, nullptr);
    EXPECT_EQ(battery->windowTitle().toStdString(), canonPropertyName(0x5001));
    EXPECT_EQ(battery->view()->currentValue()->text(), QStringLiteral("75%"));
    // The switch shows the property is read-only and is disabled, so the user cannot turn it off.
    EXPECT_TRUE(battery->view()->readOnly()->switch_()->isOn());
    EXPECT_FALSE(battery->view()->readOnly()->switch_()->isEnabled());
    EXPECT_EQ(battery->view()->readOnly()->accessibilityValue().toStdString(),
              localized(LocalizedString::namedSwitchAccessibilityValueOn));
    EXPECT_EQ(battery->view()->labels()->rowCount(), 3);
    // The battery has no default role, so its button reads "not associated".
    EXPECT_EQ(button(*battery), localized(LocalizedString::cameraPropertyNotAssociated));

    // A property gone from the camera since the list was made opens nothing.
    const Screen before = splitView.viewController(SplitViewColumn::secondary);
    // The row is erased after the list was built, so the list still offers it. Opening it must
    // leave the secondary column's screen exactly as it was, compared by pointer.
    camera->map.erase(0xD103);
    list->showDetail({"ISO", 0xD103});
    EXPECT_EQ(splitView.viewController(SplitViewColumn::secondary), before);
}

// The battery row shows the level the camera gives, as the shooting screen's bar does, whatever
// its list of the property says: the simulated camera's list has five labels for three values
// (its current label is "0" at 75 %), a Canon's counts in steps of 25 and names no level between
// them. A camera that gives no level leaves the list's label.
TEST_F(ConfigurationFixture, TheBatteryRowShowsTheLevelTheCameraGives)
{
    // For each case, `level` is what the camera reports and `shown` is the text expected. A level
    // of 0 falls back to the list's own current label, "50", with no percent sign. Any other level
    // is shown as given, even 73, which no label names.
    const struct
    {
        const char *name;
        CameraPropertyList list;
        int level;
        const char *shown;
    } cases[] = {
        {"more labels than values",
         {"1", {"1", "2", "3"}, 0x5001, {"0", "25", "50", "75", "100"}, true},
         75,
         "75%"},
        {"a level between the list's steps",
         {"73", {"0", "25", "50", "75", "100"}, 0x5001, {"0", "25", "50", "75", "100"}, true},
         73,
         "73%"},
        {"a level the list agrees with", test::propertyList(0x5001, {"25", "50", "75"}, 2, true),
         75, "75%"},
        {"no level given", test::propertyList(0x5001, {"25", "50", "75"}, 1, true), 0, "50"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the property and the level, then opens the row again, so the detail
        // is a new one that reads this case's values.
        camera->map[0x5001] = c.list;
        camera->level = c.level;
        CameraConfigurationDetailViewController *battery = open(0x5001);
        ASSERT_NE(battery, nullptr);
        EXPECT_EQ(battery->view()->currentValue()->text().toStdString(), c.shown);
        EXPECT_EQ(battery->view()->labels()->rowCount(), int(c.list.labels.size()))
            << "the list's own labels stay as the camera gives them";
    }
}

TEST_F(ConfigurationFixture, NotSetIsStoredEvenWhereTheDefaultIsAperture)
{
    CameraConfigurationDetailViewController *aperture = open(0xD101);
    ASSERT_NE(aperture, nullptr);
    EXPECT_EQ(button(*aperture), localized(LocalizedString::cameraPropertyAperture));

    // 0xD101 defaults to aperture. Storing `notAssociated` must be kept as an explicit choice: the
    // associator returns it even when asked with aperture as the default.
    aperture->assign(AssociatedProperty::notAssociated);
    EXPECT_EQ(button(*aperture), localized(LocalizedString::cameraPropertyNotAssociated));
    EXPECT_EQ(associator->associatedProperty(0xD101, *camera, AssociatedProperty::aperture),
              AssociatedProperty::notAssociated);
    // Opening the row again builds a new detail, so this checks the stored value rather than the
    // first detail's own state.
    EXPECT_EQ(button(*open(0xD101)), localized(LocalizedString::cameraPropertyNotAssociated))
        << "a detail opened later reads the stored role";
}

TEST_F(ConfigurationFixture, AssigningARoleMovesItFromTheCodeThatHadIt)
{
    // The shutter-speed role is given first to 0xD103, then to 0xD105. Only one code holds a role,
    // so the associator reports 0xD105.
    open(0xD103)->assign(AssociatedProperty::shutterSpeed);
    open(0xD105)->assign(AssociatedProperty::shutterSpeed);
    EXPECT_EQ(associator->code(AssociatedProperty::shutterSpeed, *camera), 0xD105);
    // Losing the role returns 0xD103 to its default, ISO speed, rather than leaving it
    // unassociated.
    EXPECT_EQ(button(*open(0xD103)), localized(LocalizedString::cameraPropertyIsoSpeed))
        << "the first code is back at its default role";
}

TEST_F(ConfigurationFixture, TheRoleListOffersTheSixRolesAndAssignsTheChoice)
{
    // The window is shown and active so that the key click below reaches the focused detail.
    test::showActive(splitView);
    CameraConfigurationDetailViewController *shutter = open(0xD102);
    ASSERT_NE(shutter, nullptr);
    shutter->setFocus();
    QTest::keyClick(shutter, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    auto *roles = dynamic_cast<RoleList *>(shutter->presentedList());
    ASSERT_NE(roles, nullptr) << "Ctrl+Shift+A opens the list as the button does";
    EXPECT_TRUE(roles->isWindow());
    const auto &contents = roles->contents();
    EXPECT_EQ(contents.currentLabel, localized(LocalizedString::cameraPropertyShutterSpeed));
    // The list must hold every role, in the order of `allAssociatedProperties`, each labelled by
    // `roleText`.
    ASSERT_EQ(contents.values.size(), allAssociatedProperties.size());
    for (std::size_t i = 0; i < contents.values.size(); ++i) {
        EXPECT_EQ(contents.values[i].value, allAssociatedProperties[i]);
        EXPECT_EQ(contents.values[i].label, roleText(allAssociatedProperties[i]));
    }
    // The popup opens above the button (or beside it), never below.
    const QPoint buttonTop = shutter->associationButton()->mapToGlobal(QPoint(0, 0));
    // The popup's bottom edge may not pass the button's bottom edge.
    EXPECT_LE(roles->geometry().bottom(), buttonTop.y() + shutter->associationButton()->height());

    roles->moveSelectionUp(); // from the shutter speed, the last role, to the ISO speed
    roles->selectHighlightedOption();
    EXPECT_EQ(shutter->presentedList(), nullptr) << "a choice closes the list";
    EXPECT_EQ(button(*shutter), localized(LocalizedString::cameraPropertyIsoSpeed));
    // The choice is stored: ISO speed now maps to 0xD102.
    EXPECT_EQ(associator->code(AssociatedProperty::isoSpeed, *camera), 0xD102);
}

TEST_F(ConfigurationFixture, ACameraWithoutIdentifierShowsTheChoiceButStoresNothing)
{
    // With no identifier the associator has nothing to store under. The detail still updates its
    // button.
    camera->id.reset();
    CameraConfigurationDetailViewController *aperture = open(0xD101);
    ASSERT_NE(aperture, nullptr);
    EXPECT_EQ(button(*aperture), localized(LocalizedString::cameraPropertyAperture));
    aperture->assign(AssociatedProperty::isoSpeed);
    EXPECT_EQ(button(*aperture), localized(LocalizedString::cameraPropertyIsoSpeed));
    // An identifier is given only after the assignment, so a lookup finding no code shows that
    // nothing was stored for this camera.
    camera->id = "canon-1";
    EXPECT_FALSE(associator->code(AssociatedProperty::isoSpeed, *camera));
}

TEST_F(ConfigurationFixture, EscapeOnTheListEndsThePresentedConfiguration)
{
    // A separate triple-column window presents the fixture's split view, as a router would, so
    // that Escape has a presentation to end.
    DefaultSplitViewController window(SplitViewStyle::tripleColumn, &themeManager);
    window.resize(1000, 700);
    test::showActive(window);
    // The fixture's split view stands in for the one the router presents.
    window.present(configuration, /*animated=*/true);
    QWidget *dialog = window.presentedScreen();
    ASSERT_NE(dialog, nullptr);
    QApplication::processEvents();
    // The list offers exactly one key command, and it is Escape. Pressing it in the list view must
    // hide the presented dialog.
    ASSERT_EQ(list->keyCommands().size(), 1u);
    EXPECT_EQ(list->keyCommands().front().input, Qt::Key_Escape);
    list->listView()->setFocus();
    QTest::keyClick(list->listView(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ConfigurationFixture, AnEmptyCameraShowsAnEmptyListThatStillCloses)
{
    camera->map.clear();
    // Built with an empty detail factory; no row exists, so it is never called. The Escape command
    // is offered even with no rows.
    CameraConfigurationViewController empty(std::make_shared<AnyCamera>(camera), themeManager, {});
    EXPECT_EQ(empty.listView()->rowCount(), 0);
    EXPECT_EQ(empty.keyCommands().size(), 1u);
    empty.close(); // not presented: nothing happens
}

} // namespace
} // namespace orbiscribe
