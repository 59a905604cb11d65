// PTPSonyResponse: Sony answers with the standard response codes only.
#include "ptp/sony/PTPSonyResponse.h"

namespace orbiscribe {

std::string PTPSonyResponse::responseCodeName(std::uint16_t code)
{
    return PTPResponse::responseCodeName(code);
}

std::string PTPSonyResponse::responseCodeName() const
{
    return PTPSonyResponse::responseCodeName(responseCode);
}

} // namespace orbiscribe
