// A picture read every way the program reads one, for the tests of damaged files.
#pragma once

#include "platform/imaging/Image.h"
#include "platform/imaging/ImagePreview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orbiscribe::test {

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// Every way the program reads a picture, each with its answer: nothing when it decoded.
struct Answers
{
    std::optional<ImageError> image, grey, samples, thumbnail, view, cameraData;
};

template <typename T> std::optional<ImageError> errorOf(const std::expected<T, ImageError> &result)
{
    return result ? std::nullopt : std::optional(result.error());
}

inline Answers answersFor(const std::filesystem::path &path)
{
    Answers answers;
    if (const auto image = Image::fromFile(path); !image) {
        answers.image = answers.grey = answers.samples = image.error();
    } else {
        // Each from a handle of its own, so that none reads another's decode.
        answers.image = errorOf(image->pixels());
        answers.grey = errorOf(Image::fromFile(path)->greyPixels());
        answers.samples = errorOf(Image::fromFile(path)->samples());
    }
    answers.thumbnail = errorOf(decodePreviewImage(path, 32));
    answers.view = errorOf(decodeDisplayImage(path));
    const auto bytes = readBytes(path);
    answers.cameraData = errorOf(decodeDisplayImage(std::as_bytes(std::span(bytes))));
    return answers;
}

inline void expectEverywhere(const Answers &answers, std::optional<ImageError> expected)
{
    const auto said = [](std::optional<ImageError> error) {
        return error ? std::string(imageErrorMessage(*error)) : std::string("decoded");
    };
    const std::pair<const char *, std::optional<ImageError>> paths[] = {
        {"image", answers.image},         {"grey", answers.grey},
        {"samples", answers.samples},     {"thumbnail", answers.thumbnail},
        {"full-size view", answers.view}, {"camera data", answers.cameraData},
    };
    for (const auto &[name, answer] : paths)
        EXPECT_EQ(answer, expected) << name << ": " << said(answer);
}

} // namespace orbiscribe::test
