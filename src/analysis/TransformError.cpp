// Case names of TransformError.
#include "analysis/TransformError.h"

namespace orbiscribe {

const char *transformErrorName(TransformError error)
{
    switch (error) {
    case TransformError::unableToProcessImage:
        return "unableToProcessImage";
    case TransformError::insufficientData:
        return "insufficientData";
    }
    // Reached only for a value outside the two named cases; each named case returns inside the
    // switch.
    return "unknown";
}

} // namespace orbiscribe
