// The raw decoder processes, as the program's end needs them.
#pragma once

namespace orbiscribe {

/// Ends every raw decoder process running (its picture fails as unreadable, at once) and starts
/// none from then on: for the program's end, which must not wait out a decode.
void endRawDecoders();

} // namespace orbiscribe
