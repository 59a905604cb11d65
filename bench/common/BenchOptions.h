// The benchmark programs' command lines: "--name value" pairs and bare "--flag"s.
#pragma once

#include <map>
#include <string>

namespace orbiscribe::bench {

/// The options from argv[first] on; a flag without a value reads as "1". Words that are not
/// options are skipped.
inline std::map<std::string, std::string> options(int argc, char **argv, int first)
{
    std::map<std::string, std::string> result;
    for (int i = first; i < argc; ++i) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0)
            continue;
        if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
            result[name] = argv[++i];
        else
            result[name] = "1";
    }
    return result;
}

} // namespace orbiscribe::bench
