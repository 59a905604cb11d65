// The failure of the analysis steps: star alignment, drift detection and line finding.
#pragma once

namespace orbiscribe {

/// Why an analysis step produced no result. The order of the cases is fixed.
enum class TransformError {
    /// The image could not be turned into analysable data (no pixels, a library failure).
    unableToProcessImage,
    /// The image was read, but too little was found in it (no stars, no line group).
    insufficientData,
};

/// The case name as it appears in log lines ("unableToProcessImage", "insufficientData").
const char *transformErrorName(TransformError error);

} // namespace orbiscribe
