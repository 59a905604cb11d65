// Navigation requests published by the sidebar and the no-camera screen.
#pragma once

#include "navigation/Documentation.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace orbiscribe {

class AnyCamera;

/// One navigation request. Equality compares what the request shows, not the wrappers: two
/// showCamera requests are equal when their cameras' identifiers are equal texts or, for
/// cameras without identifier, when they wrap the same camera object (two different cameras
/// that both lack an identifier stay apart).
struct RouterAction
{
    enum class Case { showCamera, showCameraLoading, showImageBrowser, showSettings, showDocumentation };

    static RouterAction showCamera(std::shared_ptr<AnyCamera> camera);
    static RouterAction showCameraLoading() { return of(Case::showCameraLoading); }
    static RouterAction showImageBrowser() { return of(Case::showImageBrowser); }
    static RouterAction showSettings() { return of(Case::showSettings); }
    static RouterAction showDocumentation(Documentation page);

    Case kind = Case::showCameraLoading;
    /// Present for showCamera only.
    std::shared_ptr<AnyCamera> camera;
    /// Meaningful for showDocumentation only.
    Documentation documentation = Documentation::useExternalCamera;

    static std::string_view caseName(Case kind);
    /// Agrees with ==: the case name, then the camera's identifier (or its object) or the page.
    std::size_t hash() const;

    friend bool operator==(const RouterAction &a, const RouterAction &b);

private:
    static RouterAction of(Case kind)
    {
        RouterAction action;
        action.kind = kind;
        return action;
    }
};

} // namespace orbiscribe

template <> struct std::hash<orbiscribe::RouterAction>
{
    std::size_t operator()(const orbiscribe::RouterAction &action) const { return action.hash(); }
};
