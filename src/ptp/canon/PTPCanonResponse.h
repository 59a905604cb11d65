// PTPCanonResponse: a response record that names Canon response codes.
#pragma once

#include "ptp/PTPResponse.h"

#include <cstdint>
#include <string>

namespace orbiscribe {

/// Names response codes with the Canon table first, then the standard one.
class PTPCanonResponse : public PTPResponse
{
public:
    using PTPResponse::PTPResponse;

    static std::string responseCodeName(std::uint16_t code);
    std::string responseCodeName() const override;
};

} // namespace orbiscribe
