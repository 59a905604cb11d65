// PTPNikonRequest: a request record that names Nikon operation codes.
#pragma once

#include "ptp/PTPRequest.h"

#include <cstdint>
#include <string>

namespace orbiscribe {

/// Names operation codes with the Nikon table first, then the standard one.
class PTPNikonRequest : public PTPRequest
{
public:
    using PTPRequest::PTPRequest;

    static std::string operationCodeName(std::uint16_t code);
    std::string operationCodeName() const override;
};

} // namespace orbiscribe
