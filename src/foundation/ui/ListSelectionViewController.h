// The list selection screen over values of one type.
#pragma once

#include "foundation/ui/ListSelectionScreen.h"
#include "foundation/ui/SelectionListContents.h"

namespace orbiscribe {

/// Hands the chosen value to `onSelect`; the presenter dismisses the screen.
template <class T> class ListSelectionViewController final : public ListSelectionScreen
{
public:
    // The base gets labels built from `contents` before it is moved into contents_; the callback
    // captures this and reads contents_ and onSelect_ only when a row is chosen, after both are
    // initialised.
    ListSelectionViewController(Logger &logger, ThemeManager &themeManager,
                                SelectionListContents<T> contents,
                                std::function<void(const T &)> onSelect, QWidget *parent = nullptr)
        : ListSelectionScreen(logger, themeManager, labelsOf(contents), contents.currentIndex(),
                              [this](std::size_t index) {
                                  // The base passes only rows of its table, and labelsOf makes one
                                  // label per value in order, so index is a valid position in
                                  // values.
                                  if (onSelect_)
                                      onSelect_(contents_.values[index].value);
                              })
        , contents_(std::move(contents))
        , onSelect_(std::move(onSelect))
    {
        // The base constructor takes no parent, so one is attached here after construction.
        if (parent)
            setParent(parent);
    }

    const SelectionListContents<T> &contents() const { return contents_; }

private:
    static std::vector<QString> labelsOf(const SelectionListContents<T> &contents)
    {
        std::vector<QString> labels;
        labels.reserve(contents.values.size());
        for (const auto &value : contents.values)
            labels.push_back(QString::fromStdString(value.label));
        return labels;
    }

    SelectionListContents<T> contents_;
    std::function<void(const T &)> onSelect_;
};

} // namespace orbiscribe
