/*
 * Tests the About and Documentation screens. The About title and footer are built from the
 * version, the build and the year of an injected clock, and a page path that cannot be read leaves
 * the content empty. Link opening hands only web and mail links to an injected opener. The
 * documentation text view follows theme changes made after it was built.
 */
#include "foundation/LocalizedString.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/QtColor.h"
#include "support/ui/AboutAppViewController.h"
#include "support/ui/DocumentationViewController.h"

#include <QLabel>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <chrono>

namespace orbiscribe {
namespace {

// A fixed clock, so the footer's year never depends on the day the test runs; noon keeps the day
// away from its edges whatever the local time zone.
std::chrono::system_clock::time_point midsummer2031()
{
    using namespace std::chrono;
    return sys_days{year{2031} / June / 21} + hours{12};
}

TEST(AboutAppViewController, TitleAndFooterCarryVersionBuildAndYear)
{
    ThemeManager themeManager(nullptr);
    // The clock is passed as a function, so the screen asks it for the year rather than reading
    // the system time.
    AboutAppViewController screen(themeManager, "1.4", "87", midsummer2031);
    EXPECT_EQ(screen.windowTitle().toStdString(), formatted(LocalizedString::aboutTitle, {"1.4"}));
    EXPECT_EQ(screen.footerLabel()->text().toStdString(),
              formatted(LocalizedString::aboutFooter, {"1.4", "87", "2031"}));
    // Checks the year literally as well, so a localized footer format that left out the year
    // placeholder would fail here too.
    EXPECT_TRUE(screen.footerLabel()->text().contains(QStringLiteral("2031")));
    EXPECT_FALSE(screen.contentLabel()->text().isEmpty());
}

TEST(AboutAppViewController, AMissingPageLeavesTitleAndFooterOverAnEmptyPage)
{
    ThemeManager themeManager(nullptr);
    // A do-nothing opener and an unreadable page path; building the screen must still succeed and
    // leave only the content label empty.
    AboutAppViewController screen(
        themeManager, "1.4", "87", midsummer2031, [](const QUrl &) {},
        QStringLiteral("/nonexistent"));
    EXPECT_TRUE(screen.contentLabel()->text().isEmpty());
    EXPECT_FALSE(screen.footerLabel()->text().isEmpty());
    EXPECT_FALSE(screen.windowTitle().isEmpty());
}

// openLink must return whether it opened the link and call the opener exactly once when it does,
// never when it refuses.
TEST(DocumentationViewController, OpensOnlyWebAndMailLinks)
{
    ThemeManager themeManager(nullptr);
    std::vector<QUrl> opened;
    DocumentationViewController screen(Documentation::useExternalCamera, themeManager,
                                       [&](const QUrl &url) { opened.push_back(url); });
    struct Case
    {
        const char *url;
        bool opens;
    };
    // Web and mail links open; local files, script links, other schemes and a bare path do not.
    const Case cases[] = {
        {"https://example.org/guide", true}, {"http://example.org", true},
        {"mailto:help@example.org", true},   {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},      {"ssh://host", false},
        {"/usr/bin/xterm", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared per case, so the size check counts only this case's call.
        opened.clear();
        EXPECT_EQ(screen.openLink(QUrl(QString::fromLatin1(c.url))), c.opens);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

TEST(DocumentationViewController, ShowsTheCameraPageWithItsTitleInTheThemesColours)
{
    ThemeManager themeManager(nullptr);
    DocumentationViewController screen(Documentation::useExternalCamera, themeManager);
    EXPECT_EQ(screen.windowTitle().toStdString(),
              localized(LocalizedString::documentationTitleUseExternalCamera));
    const QString page = screen.textView()->toPlainText();
    // Both strings come from the camera page's text, which shows that the right page was loaded
    // and not just its title.
    EXPECT_TRUE(page.contains(QStringLiteral("70-orbiscribe-still-image.rules")));
    EXPECT_TRUE(page.contains(QStringLiteral("uaccess")));

    Theme theme = themeManager.theme();
    theme.background = Color{0.05, 0, 0, 1};
    theme.label = Color{0.8, 0.1, 0.1, 1};
    // The theme changes after the screen exists, so matching palette colours show that the screen
    // follows later theme changes, not only the one it started with.
    themeManager.setTheme(theme);
    EXPECT_EQ(screen.textView()->palette().color(QPalette::Base), toQColor(theme.background));
    EXPECT_EQ(screen.textView()->palette().color(QPalette::Text), toQColor(theme.label));
}

} // namespace
} // namespace orbiscribe
