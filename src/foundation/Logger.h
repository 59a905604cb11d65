// The one logging interface of the program; LogRecorder is its implementation.
#pragma once

#include <string>

namespace orbiscribe {

/// Logs one message at a severity. Callable from any thread.
class Logger
{
public:
    virtual ~Logger() = default;

    virtual void error(const std::string &message) = 0;
    virtual void warning(const std::string &message) = 0;
    virtual void debug(const std::string &message) = 0;
};

} // namespace orbiscribe
