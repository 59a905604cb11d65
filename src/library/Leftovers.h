// What an interrupted run of the program leaves in the Documents folder, and its removal.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace orbiscribe {

/// Removes the program's own leftovers below `documents`: the hidden ".<name>.<tag>.partial"
/// files of saves a crash interrupted, and every stack or video still waiting in the
/// ".temporary" folder. Items changed less than `spare` ago stay, as another copy of the program
/// may be writing them. Never follows a link, never touches anything else. Answers how many
/// items were removed.
std::size_t sweepLeftovers(const std::filesystem::path &documents,
                           std::chrono::seconds spare = std::chrono::minutes(10));

} // namespace orbiscribe
