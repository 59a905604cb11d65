// The one out-of-line piece of the container: stopping on a missing registration.
#include "platform/di/Container.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <string>

namespace orbiscribe {

void Container::missingRegistration(const char *service, std::string_view name)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(service, nullptr, nullptr, &status);
    const std::string readable = status == 0 && demangled ? demangled : service;
    std::free(demangled);
    std::fprintf(stderr, "fatal: no registration of %s%s%.*s with these argument types\n",
                 readable.c_str(), name.empty() ? "" : " named ", static_cast<int>(name.size()),
                 name.data());
    std::abort();
}

} // namespace orbiscribe
