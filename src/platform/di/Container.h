// A small dependency-injection container: services by type, name and argument types.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace orbiscribe {

/// How long a registration's instance is shared.
enum class ObjectScope {
    /// A new instance per top-level resolution; within that resolution, every later request for
    /// the same registration gets the instance already built, while it lives.
    graph,
    /// Built on the first resolution and kept for the container's life.
    container,
};

class Container;

/// What a factory receives: resolutions against the same container, inside the same graph.
class Resolver
{
public:
    explicit Resolver(Container &container)
        : container_(container)
    {}

    /// The unnamed registration of Service whose argument types are Args; null when none.
    template <class Service, class... Args> std::shared_ptr<Service> resolve(Args... arguments);
    template <class Service, class... Args>
    std::shared_ptr<Service> resolveNamed(std::string_view name, Args... arguments);

    /// As resolve, but a missing registration is a programming error: the process stops with a
    /// message that names the service.
    template <class Service, class... Args> std::shared_ptr<Service> require(Args... arguments);
    template <class Service, class... Args>
    std::shared_ptr<Service> requireNamed(std::string_view name, Args... arguments);

    Container &container() { return container_; }

private:
    Container &container_;
};

/// Registration replaces an earlier one of the same key (service type, name, argument types).
/// Not thread-safe: register and resolve on one thread (the main thread), or guard it.
class Container
{
public:
    Container() = default;
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    /// factory: (Resolver&, Args...) -> std::shared_ptr<Service>.
    template <class Service, class... Args, class Factory>
    void registerService(Factory factory, ObjectScope scope = ObjectScope::graph)
    {
        registerNamed<Service, Args...>({}, std::move(factory), scope);
    }

    template <class Service, class... Args, class Factory>
    void registerNamed(std::string_view name, Factory factory,
                       ObjectScope scope = ObjectScope::graph)
    {
        using Function = std::function<std::shared_ptr<Service>(Resolver &, Args...)>;
        Registration registration;
        registration.scope = scope;
        registration.factory = Function(std::move(factory));
        registrations_[keyOf<Service, Args...>(name)] = std::move(registration);
    }

    template <class Service, class... Args> std::shared_ptr<Service> resolve(Args... arguments)
    {
        return resolveNamed<Service, Args...>({}, std::move(arguments)...);
    }

    template <class Service, class... Args>
    std::shared_ptr<Service> resolveNamed(std::string_view name, Args... arguments);

    /// True when a registration of that key exists.
    template <class Service, class... Args> bool contains(std::string_view name = {}) const
    {
        return registrations_.contains(keyOf<Service, Args...>(name));
    }

    /// Stops the process: a factory needed a registration that is missing.
    [[noreturn]] static void missingRegistration(const char *service, std::string_view name);

private:
    struct Key
    {
        std::type_index service;
        std::string name;
        std::type_index arguments;

        friend bool operator<(const Key &a, const Key &b)
        {
            return std::tie(a.service, a.name, a.arguments) <
                   std::tie(b.service, b.name, b.arguments);
        }
    };

    struct Registration
    {
        ObjectScope scope = ObjectScope::graph;
        std::any factory;
        std::shared_ptr<void> instance; // container scope, once built
    };

    template <class Service, class... Args> static Key keyOf(std::string_view name)
    {
        return Key{typeid(Service), std::string(name), typeid(std::tuple<std::decay_t<Args>...>)};
    }

    /// Counts nested resolutions, and forgets the graph when the outermost one ends.
    class GraphScope
    {
    public:
        explicit GraphScope(Container &container)
            : container_(container)
        {
            ++container_.depth_;
        }
        ~GraphScope()
        {
            if (--container_.depth_ == 0)
                container_.graph_.clear();
        }
        GraphScope(const GraphScope &) = delete;
        GraphScope &operator=(const GraphScope &) = delete;

    private:
        Container &container_;
    };

    std::map<Key, Registration> registrations_;
    std::map<Key, std::weak_ptr<void>> graph_;
    int depth_ = 0;
};

template <class Service, class... Args>
std::shared_ptr<Service> Container::resolveNamed(std::string_view name, Args... arguments)
{
    using Function = std::function<std::shared_ptr<Service>(Resolver &, Args...)>;
    const Key key = keyOf<Service, Args...>(name);
    auto found = registrations_.find(key);
    if (found == registrations_.end())
        return nullptr;
    if (found->second.scope == ObjectScope::container && found->second.instance)
        return std::static_pointer_cast<Service>(found->second.instance);

    GraphScope graph(*this);
    if (found->second.scope == ObjectScope::graph) {
        if (auto shared = graph_.find(key); shared != graph_.end())
            if (auto alive = shared->second.lock())
                return std::static_pointer_cast<Service>(alive);
    }
    // A copy: the factory may register anew and so replace this very registration.
    const Function factory = std::any_cast<const Function &>(found->second.factory);
    const ObjectScope scope = found->second.scope;
    Resolver resolver(*this);
    std::shared_ptr<Service> instance = factory(resolver, std::move(arguments)...);
    if (!instance)
        return nullptr;
    if (scope == ObjectScope::container) {
        // Looked up again: the factory may have resolved (and so built) it meanwhile.
        auto again = registrations_.find(key);
        if (again != registrations_.end() && again->second.scope == ObjectScope::container) {
            if (again->second.instance)
                return std::static_pointer_cast<Service>(again->second.instance);
            again->second.instance = instance;
        }
        return instance;
    }
    graph_[key] = instance;
    return instance;
}

template <class Service, class... Args>
std::shared_ptr<Service> Resolver::resolve(Args... arguments)
{
    return container_.resolve<Service, Args...>(std::move(arguments)...);
}

template <class Service, class... Args>
std::shared_ptr<Service> Resolver::resolveNamed(std::string_view name, Args... arguments)
{
    return container_.resolveNamed<Service, Args...>(name, std::move(arguments)...);
}

template <class Service, class... Args>
std::shared_ptr<Service> Resolver::require(Args... arguments)
{
    return requireNamed<Service, Args...>({}, std::move(arguments)...);
}

template <class Service, class... Args>
std::shared_ptr<Service> Resolver::requireNamed(std::string_view name, Args... arguments)
{
    if (auto instance = container_.resolveNamed<Service, Args...>(name, std::move(arguments)...))
        return instance;
    Container::missingRegistration(typeid(Service).name(), name);
}

} // namespace orbiscribe
