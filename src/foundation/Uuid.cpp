// A random 128-bit identifier.
#include "foundation/Uuid.h"

#include <unistd.h>

#include <random>

namespace orbiscribe {

Uuid Uuid::random()
{
    // Seeded again in a forked process, which would otherwise make the very identifiers its
    // parent makes.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    thread_local pid_t seededIn = ::getpid();
    if (seededIn != ::getpid()) {
        generator.seed(std::random_device{}());
        seededIn = ::getpid();
    }
    Uuid uuid;
    for (std::size_t i = 0; i < uuid.bytes.size(); i += 8) {
        std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j)
            uuid.bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40); // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return uuid;
}

std::string Uuid::string() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace orbiscribe
