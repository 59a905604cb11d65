// The maker family of a camera, which picks its property names and default role codes.
#pragma once

namespace orbiscribe {

enum class CameraMake {
    canon,
    nikon,
    sony,
    generic,
};

} // namespace orbiscribe
