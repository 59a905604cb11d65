// The settings and support screens and the tip jar's services. There is no store on a Linux
// desktop: the payment backend sells nothing, so the settings never offer the tip jar.
#include "app/CompositionRoot.h"
#include "foundation/LogRecorder.h"
#include "foundation/Settings.h"
#include "foundation/ThemeManager.h"
#include "navigation/Router.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/AppleTimer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/storage/JsonFileUserDefaults.h"
#include "platform/storage/Paths.h"
#include "platform/store/PaymentBackend.h"
#include "support/CloudTipStore.h"
#include "support/StoreKitObserver.h"
#include "support/StoreKitTipJarManager.h"
#include "support/ui/AboutAppViewController.h"
#include "support/ui/DocumentationViewController.h"
#include "support/ui/LogView.h"
#include "support/ui/LogViewModel.h"
#include "support/ui/SettingsViewController.h"
#include "support/ui/ThemeViewController.h"
#include "support/ui/TipJarViewController.h"

#ifndef ORBISCRIBE_APP_VERSION
// These are fallbacks when the build passes no version or build number, and the About screen shows
// whatever these strings hold.
#define ORBISCRIBE_APP_VERSION "0"
#endif
#ifndef ORBISCRIBE_BUILD_NUMBER
#define ORBISCRIBE_BUILD_NUMBER "0"
#endif

namespace orbiscribe {

void registerSupportScreens(Container &container)
{
    // Container-scoped: the settings screen and StoreKitObserver both resolve the backend from
    // here.
    container.registerService<PaymentBackend>(
        [](Resolver &) { return std::make_shared<NoPaymentBackend>(); }, ObjectScope::container);
    // The tip record: a key-value file of its own, written atomically.
    container.registerService<TipStore>(
        [](Resolver &r) {
            auto logger = r.require<Logger>();
            // Tips go to tips.json, a file apart from defaults.json. As with the defaults, errors
            // go to the Logger, whose handle the closure keeps.
            auto keyStore = std::make_shared<JsonFileUserDefaults>(
                configDirectory() / "tips.json",
                [logger](const std::string &message) { logger->error(message); });
            auto store = std::make_shared<CloudTipStore>(*keyStore);
            // This is a hand-written form of keepingAlive. Members are destroyed in reverse order,
            // so store goes first and keyStore, which it refers to, goes after it.
            struct Holder
            {
                std::shared_ptr<JsonFileUserDefaults> keyStore;
                std::shared_ptr<CloudTipStore> store;
            };
            auto holder = std::make_shared<Holder>(Holder{keyStore, store});
            // The aliasing constructor makes the handle point at the CloudTipStore as a TipStore
            // while sharing ownership of the whole holder.
            return std::shared_ptr<TipStore>(holder, holder->store.get());
        },
        ObjectScope::container);
    container.registerService<StoreKitObserver>(
        [](Resolver &r) {
            auto backend = r.require<PaymentBackend>();
            auto tipStore = r.require<TipStore>();
            auto mainQueue = r.requireNamed<DispatchQueue>(kMainQueue);
            // observer is declared last so it is destroyed first, before the backend, tip store
            // and queue it refers to. The holder is made with a null observer and filled in
            // afterwards, once its collaborators are already in place.
            struct Holder
            {
                std::shared_ptr<PaymentBackend> backend;
                std::shared_ptr<TipStore> tipStore;
                std::shared_ptr<DispatchQueue> mainQueue;
                std::unique_ptr<StoreKitObserver> observer;
            };
            auto holder = std::make_shared<Holder>(Holder{backend, tipStore, mainQueue, nullptr});
            holder->observer = std::make_unique<StoreKitObserver>(*backend, *tipStore, *mainQueue);
            // The observer is added to the backend inside the factory, so it is connected the
            // first time anything requires StoreKitObserver, such as the tip jar manager.
            backend->addTransactionObserver(*holder->observer);
            return std::shared_ptr<StoreKitObserver>(holder, holder->observer.get());
        },
        ObjectScope::container);
    container.registerService<TipJarManager>([](Resolver &r) {
        auto observer = r.require<StoreKitObserver>();
        auto tipStore = r.require<TipStore>();
        // Same pattern as above: the manager is destroyed before the observer and the tip store it
        // was built from.
        struct Holder
        {
            std::shared_ptr<StoreKitObserver> observer;
            std::shared_ptr<TipStore> tipStore;
            std::unique_ptr<StoreKitTipJarManager> manager;
        };
        auto holder = std::make_shared<Holder>(Holder{observer, tipStore, nullptr});
        holder->manager = std::make_unique<StoreKitTipJarManager>(*observer, *tipStore);
        return std::shared_ptr<TipJarManager>(holder, holder->manager.get());
    });

    container.registerService<TipJarViewController>([](Resolver &r) {
        auto manager = r.require<TipJarManager>();
        auto *screen = new TipJarViewController(*r.require<ThemeManager>(), *manager,
                                                *r.require<TimerFactory>());
        // The manager lives as long as the screen that uses it.
        keepWithWidget(*screen, {manager});
        return adoptWidget(screen);
    });
    container.registerService<SettingsViewController>([](Resolver &r) {
        // The router keeps this screen, so it outlives it: borrowed, not held.
        return adoptWidget(new SettingsViewController(*r.require<Router>(), *r.require<Settings>(),
                                                      *r.require<ThemeManager>(),
                                                      *r.require<PaymentBackend>()));
    });
    container.registerService<ThemeViewController>([](Resolver &r) {
        return adoptWidget(new ThemeViewController(*r.require<ThemeManager>()));
    });
    container.registerService<AboutAppViewController>([](Resolver &r) {
        // The version and build strings come from the macros above.
        return adoptWidget(new AboutAppViewController(
            *r.require<ThemeManager>(), QStringLiteral(ORBISCRIBE_APP_VERSION),
            QStringLiteral(ORBISCRIBE_BUILD_NUMBER), *r.require<DateOracle>()));
    });
    // Takes a Documentation value at resolution time and hands a copy of it to the screen.
    container.registerService<DocumentationViewController, Documentation>(
        [](Resolver &r, Documentation documentation) {
            return adoptWidget(
                new DocumentationViewController(documentation, *r.require<ThemeManager>()));
        });
    // The recorder and the main queue live in the container, which outlives every screen.
    container.registerService<LogView>([](Resolver &r) {
        // The view model starts at LogLevel::debug and is owned by the view through the unique_ptr
        // moved into it.
        auto viewModel =
            std::make_unique<LogViewModel>(*r.require<LogRecorder>(), "", LogLevel::debug,
                                           *r.requireNamed<DispatchQueue>(kMainQueue));
        return adoptWidget(new LogView(std::move(viewModel), *r.require<ThemeManager>()));
    });
}

} // namespace orbiscribe
