// The handle by which a screen is handed to the column, navigation stack or window that shows it.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

class QWidget;

namespace orbiscribe {

/// A screen on its way to whatever shows it. The receiver parents the widget, and from then on
/// Qt's parent owns it: the receiver deletes it when it is replaced or popped, or it goes with
/// the receiver. A kept screen (one its maker shows again, such as the router's lazily built
/// screens) is only hidden when replaced and stays its receiver's child. Until a receiver
/// parents it, the handle owns the widget, so a screen made and never shown is not left behind
/// (see `adoptWidget`). The navigation logic only passes screens on; it never looks inside.
class Screen
{
public:
    Screen() = default;
    Screen(std::nullptr_t) {}
    /// A widget handle as `adoptWidget` makes it: one that leaves the widget to its Qt parent
    /// once it has one (a handle that deletes it regardless would delete it twice).
    template <class Widget>
    Screen(std::shared_ptr<Widget> widget)
        : handle_(std::move(widget))
    {
    }

    /// A screen that its receiver owns already, as it hands it to whoever asks what it shows:
    /// this handle owns nothing.
    static Screen shownBy(QWidget *widget, bool kept)
    {
        Screen screen;
        screen.handle_ = std::shared_ptr<QWidget>(std::shared_ptr<QWidget>(), widget);
        screen.kept_ = kept;
        return screen;
    }

    /// The same screen, kept by its maker to be shown again.
    Screen kept() const
    {
        Screen screen = *this;
        screen.kept_ = true;
        return screen;
    }
    /// The same screen, no longer kept: its receiver deletes it once another takes its place.
    Screen released() const
    {
        Screen screen = *this;
        screen.kept_ = false;
        return screen;
    }
    bool isKept() const { return kept_; }

    QWidget *get() const { return handle_.get(); }
    QWidget *operator->() const { return handle_.get(); }
    QWidget &operator*() const { return *handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    friend bool operator==(const Screen &a, const Screen &b) { return a.get() == b.get(); }
    friend bool operator==(const Screen &a, std::nullptr_t) { return !a; }

private:
    std::shared_ptr<QWidget> handle_;
    bool kept_ = false;
};

} // namespace orbiscribe
