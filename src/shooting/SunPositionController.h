// The interface the shooting screen uses to show the sun's phase in its "Time of Day" row.
#pragma once

#include <memory>

namespace orbiscribe {

class LabelDisplay;
class RowDisplay;

class SunPositionController
{
public:
    virtual ~SunPositionController() = default;

    /// Keeps both weakly, hides the row until a phase is known, and refreshes.
    virtual void start(std::weak_ptr<RowDisplay> container, std::weak_ptr<LabelDisplay> label) = 0;
    /// Ends the minute refresh; the label keeps its text.
    virtual void stop() = 0;
};

} // namespace orbiscribe
