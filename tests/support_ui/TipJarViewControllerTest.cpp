/*
 * Tests the tip jar screen over a fake tip jar manager and a fake clock. The fixture parents the
 * screen to a 480 by 480 window and can offer three tips out of price order. Tests check
 * cheapest-first listing and price buttons, a total label over several currencies, and purchases
 * by number. They check that a purchase disables every button until its result is sent through the
 * manager. They also check that results bring confetti or an alert, that a later alert replaces
 * the earlier one, and that confetti leaves after the clock advances.
 */
#include "support/ui/TipJarViewController.h"

#include "fixtures/common/FakeTipJar.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/AlertView.h"
#include "foundation/ui/ConfettiView.h"
#include "foundation_ui/ScreenTesting.h"
#include "platform/dispatch/FakeClock.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::FakeTipJarManager;
using test::FixedTip;

struct TipJarFixture
{
    TipJarFixture()
    {
        window.resize(480, 480);
        // The window owns the screen through the parent. The clock, theme manager and manager are
        // declared before the window, so they still exist while the window deletes the screen.
        screen = new TipJarViewController(themeManager, manager, clock.timerFactory(), &window);
        screen->resize(480, 480);
    }

    // Offered as Large, Small, Medium, so a cheapest-first list must reorder them to Small,
    // Medium, Large.
    void offerThree()
    {
        manager.offer({std::make_shared<FixedTip>("Large", "4.99"),
                       std::make_shared<FixedTip>("Small", "0.99"),
                       std::make_shared<FixedTip>("Medium", "1.99")});
    }

    // One entry per item view, in displayed order.
    std::vector<bool> buttonsEnabled()
    {
        std::vector<bool> enabled;
        for (TipJarItemView *item : screen->tipJarView()->tipJarItemViews())
            enabled.push_back(item->purchaseButton()->isEnabled());
        return enabled;
    }

    FakeClock clock;
    ThemeManager themeManager{nullptr};
    FakeTipJarManager manager;
    QWidget window;
    TipJarViewController *screen = nullptr;
};

TEST(TipJarViewController, ListsTheTipsCheapestFirstWithTheirPrices)
{
    TipJarFixture f;
    // Before any offer the list and the key commands are both empty.
    EXPECT_TRUE(f.screen->tipJarView()->tipJarItemViews().empty());
    EXPECT_TRUE(f.screen->keyCommands().empty());
    f.offerThree();
    const auto &items = f.screen->tipJarView()->tipJarItemViews();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->titleLabel()->text(), QStringLiteral("Small"));
    EXPECT_EQ(items[0]->purchaseButton()->text(), QStringLiteral("$0.99"));
    EXPECT_EQ(items[2]->titleLabel()->text(), QStringLiteral("Large"));
    EXPECT_EQ(f.screen->keyCommands().size(), 3u);
}

TEST(TipJarViewController, TheTotalListsEveryCurrencyAndHidesWithoutTips)
{
    // A record with no tips hides the total label.
    TipJarFixture empty;
    EXPECT_TRUE(empty.screen->tipJarView()->totalTipsLabel()->isHidden());

    FakeClock clock;
    ThemeManager themeManager(nullptr);
    FakeTipJarManager manager;
    // The record is set before the screen is built, with one tip in each of two locales. The total
    // must show both: "$2.98" and the German "1,50" with "€".
    manager.record = {Tip{*Decimal::parse("2.98"), Locale{"en_US"}},
                      Tip{*Decimal::parse("1.5"), Locale{"de_DE"}}};
    TipJarViewController screen(themeManager, manager, clock.timerFactory());
    QLabel *total = screen.tipJarView()->totalTipsLabel();
    EXPECT_FALSE(total->isHidden());
    EXPECT_TRUE(total->text().contains(QStringLiteral("$2.98")));
    EXPECT_TRUE(total->text().contains(QStringLiteral("1,50")));
    EXPECT_TRUE(total->text().contains(QStringLiteral("€")));
}

TEST(TipJarViewController, KeyCommandsBuyByPositionAndIgnoreOtherNumbers)
{
    TipJarFixture f;
    f.offerThree();
    // Positions count from 1 in the cheapest-first list: 2 buys Medium, while 0 and 4 are outside
    // 1 to 3 and buy nothing. Ctrl+Shift+1 then buys Small.
    f.screen->purchaseCommand(2);
    f.screen->purchaseCommand(0);
    f.screen->purchaseCommand(4);
    EXPECT_EQ(f.manager.purchases, std::vector<std::string>{"Medium"});
    test::showActive(f.window);
    // Focus is set so the key click lands on the screen inside the window.
    f.screen->setFocus();
    QTest::keyClick(f.screen, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.manager.purchases, (std::vector<std::string>{"Medium", "Small"}));
}

TEST(TipJarViewController, APurchaseHoldsTheButtonsUntilItsOutcome)
{
    // Each outcome is checked on a fresh fixture: a tip brings confetti, a purchase error brings
    // an alert, and a deferral only re-enables the buttons.
    struct Case
    {
        const char *name;
        PurchaseResult outcome;
        bool alert;
        bool confetti;
    };
    const Tip tip{*Decimal::parse("0.99"), Locale{"en_US"}};
    const Case cases[] = {
        {"success thanks with confetti", tip, false, true},
        {"failure shows the alert", std::unexpected(PurchaseError::unableToPurchase("x")), true,
         false},
        {"a deferral only gives the buttons back", std::unexpected(PurchaseError::deferred()),
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TipJarFixture f;
        f.offerThree();
        // Clicking the first, cheapest item buys "Small" and holds all three buttons disabled
        // until a result arrives.
        QTest::mouseClick(f.screen->tipJarView()->tipJarItemViews()[0]->purchaseButton(),
                          Qt::LeftButton);
        EXPECT_EQ(f.manager.purchases, std::vector<std::string>{"Small"});
        EXPECT_EQ(f.buttonsEnabled(), (std::vector<bool>{false, false, false}));
        // Only a successful outcome is added to the record, so the total can include the new tip.
        if (c.outcome)
            f.manager.record = {*c.outcome};
        f.manager.results.send(c.outcome);
        EXPECT_EQ(f.buttonsEnabled(), (std::vector<bool>{true, true, true}));
        EXPECT_EQ(f.screen->alertView() != nullptr, c.alert);
        // The confetti is searched for in the window because the screen lies inside it; the last
        // test covers a screen without a window.
        EXPECT_EQ(f.window.findChild<ConfettiView *>() != nullptr, c.confetti);
        if (c.confetti)
            EXPECT_TRUE(f.screen->tipJarView()->totalTipsLabel()->text().contains("$0.99"));
    }
}

TEST(TipJarViewController, ALaterFailureReplacesTheAlert)
{
    TipJarFixture f;
    f.offerThree();
    const PurchaseResult failure = std::unexpected(PurchaseError::unableToPurchase("x"));
    f.manager.results.send(failure);
    AlertView *first = f.screen->alertView();
    f.manager.results.send(failure);
    // Deferred deletions are flushed before counting, so an alert waiting for deletion is not
    // counted. Exactly one alert must remain, and it must be a new object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(f.screen->alertView(), first);
    EXPECT_EQ(f.screen->findChildren<AlertView *>().size(), 1);
    // Selecting the alert's action dismisses it; after the flush no alert is left.
    f.screen->alertView()->didSelectAction();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.screen->alertView(), nullptr);
    EXPECT_TRUE(f.screen->findChildren<AlertView *>().empty());
}

// With no window, the confetti covers the screen's own rect and holds a label with the tip's
// price. Advancing the fake clock by 7 and flushing deletions removes it.
TEST(TipJarViewController, ThanksOverTheScreenWhenItIsNotInAWindow)
{
    FakeClock clock;
    ThemeManager themeManager(nullptr);
    FakeTipJarManager manager;
    TipJarViewController screen(themeManager, manager, clock.timerFactory());
    screen.resize(400, 300);
    manager.results.send(Tip{*Decimal::parse("1.99"), Locale{"en_US"}});
    auto *confetti = screen.findChild<ConfettiView *>();
    ASSERT_TRUE(confetti);
    EXPECT_EQ(confetti->geometry(), screen.rect());
    auto *thanks = confetti->findChild<QLabel *>();
    ASSERT_TRUE(thanks);
    EXPECT_TRUE(thanks->text().contains(QStringLiteral("$1.99")));
    clock.advance(7);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen.findChild<ConfettiView *>());
}

} // namespace
} // namespace orbiscribe
