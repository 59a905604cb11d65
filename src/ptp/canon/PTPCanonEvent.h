// PTPCanonEvent: a event record that names Canon event codes.
#pragma once

#include "ptp/PTPEvent.h"

#include <cstdint>
#include <string>

namespace orbiscribe {

/// Names event codes with the Canon table first, then the standard one.
class PTPCanonEvent : public PTPEvent
{
public:
    using PTPEvent::PTPEvent;

    static std::string eventCodeName(std::uint16_t code);
    std::string eventCodeName() const override;
};

} // namespace orbiscribe
