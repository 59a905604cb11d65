// Listing one folder of the Documents folder: its subfolders and image files.
#include "library/FileReader.h"

namespace orbiscribe {

FileReader::~FileReader() = default;

} // namespace orbiscribe
