// orbiscribe-focus FILE [--rect X,Y,W,H]: the focus helper's analysis of one image file. Prints
// the verdict the shooting screen would show and the distance of the outer spikes' crossing
// from the middle spike. Exit status 0 when a Bahtinov pattern was measured, 1 when the file
// cannot be read or shows no pattern, 2 for a usage error.
#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "platform/imaging/Image.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

using namespace orbiscribe;

namespace {

// The focus helper's own tolerance: a crossing nearer than a pixel to the middle spike.
constexpr double acceptableFocus = 1.0;

int usage()
{
    std::fprintf(stderr, "usage: orbiscribe-focus FILE [--rect X,Y,W,H]\n"
                         "  X, Y: the region's top-left corner in image pixels; W, H: its size\n"
                         "  (default: the whole image)\n");
    return 2;
}

std::optional<Rect> parsedRect(const std::string &text)
{
    double x = 0, y = 0, w = 0, h = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &x, &y, &w, &h, &end) != 4)
        return std::nullopt;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
        w <= 0 || h <= 0)
        return std::nullopt;
    return Rect{{x, y}, {w, h}};
}

const char *reason(TransformError error)
{
    switch (error) {
    case TransformError::unableToProcessImage:
        return "the region cannot be processed (does it lie inside the image?)";
    case TransformError::insufficientData:
        return "no lines in the region: no Bahtinov pattern";
    }
    return "analysis failed";
}

} // namespace

int main(int argc, char **argv)
{
    std::string file;
    std::optional<Rect> region;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rect" && i + 1 < argc) {
            region = parsedRect(argv[++i]);
            if (!region) {
                std::fprintf(stderr, "orbiscribe-focus: --rect wants X,Y,W,H with W, H > 0\n");
                return usage();
            }
        } else if (argument == "-h" || argument == "--help") {
            usage();
            return 0;
        } else if (file.empty() && argument.rfind("--", 0) != 0) {
            file = argument;
        } else {
            return usage();
        }
    }
    if (file.empty())
        return usage();

    const auto image = Image::fromFile(file);
    if (!image) {
        std::fprintf(stderr, "orbiscribe-focus: %s: %s\n", file.c_str(),
                     imageErrorMessage(image.error()));
        return 1;
    }
    const Rect whole{{0, 0}, image->extent()};
    const Rect area = region.value_or(whole);
    if (!area.intersects(whole)) {
        std::fprintf(stderr, "orbiscribe-focus: the region lies outside the %.0f x %.0f image\n",
                     whole.width(), whole.height());
        return 1;
    }

    HoughTransformer transformer;
    const auto lines = focusLines(transformer, *image, area);
    if (!lines) {
        // The header read well but the pixels may not (a truncated file): that is the file's
        // fault, said as the rest of the program says it, not the region's.
        if (lines.error() == TransformError::unableToProcessImage) {
            if (const auto pixels = image->greyPixels(); !pixels) {
                std::fprintf(stderr, "orbiscribe-focus: %s: %s\n", file.c_str(),
                             imageErrorMessage(pixels.error()));
                return 1;
            }
        }
        std::fprintf(stderr, "orbiscribe-focus: %s\n", reason(lines.error()));
        return 1;
    }
    const auto spikes = bahtinovSpikes(*lines, *image, area);
    if (!spikes) {
        std::fprintf(stderr,
                     "orbiscribe-focus: %zu line(s) found, but no Bahtinov pattern (three "
                     "spikes, the outer two 15 to 25 degrees from the middle one)\n",
                     lines->size());
        return 1;
    }
    std::printf("%s\n", focusMessage(spikes->distance, acceptableFocus).c_str());
    std::printf("distance: %.3f px (in focus below %.1f px)\n", spikes->distance, acceptableFocus);
    return 0;
}
