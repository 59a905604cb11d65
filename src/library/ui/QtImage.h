// Decoded pictures of the library as Qt images.
#pragma once

#include "library/DisplayImage.h"

#include <QImage>

namespace orbiscribe {

/// The picture's pixels without a copy (the image keeps them alive); null for the folder
/// symbol and for an empty picture.
QImage toQImage(const DisplayImage &image);

} // namespace orbiscribe
