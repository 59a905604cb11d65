// A home of its own for the program under test: its settings and its Documents folder.
#pragma once

#include "fixtures/common/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>

namespace orbiscribe::test {

/// Points the program's settings and Documents folder into a new temporary folder for as long
/// as it lives. Make it before the container.
struct ProgramHome
{
    ProgramHome()
    {
        ::setenv("ORBISCRIBE_CONFIG", config().c_str(), 1);
        ::setenv("ORBISCRIBE_DOCUMENTS", documents().c_str(), 1);
    }

    std::filesystem::path config() const { return folder / "config"; }
    std::filesystem::path documents() const { return folder / "Documents"; }

    TemporaryFolder folder;
};

} // namespace orbiscribe::test
