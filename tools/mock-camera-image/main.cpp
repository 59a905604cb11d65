// Renders the picture the simulated camera answers every exposure with: a star field with one
// bright star seen through a Bahtinov mask, slightly out of focus, written as a JPEG.
//
//   orbiscribe-mock-camera-image resources/betelguese_bahtinov.jpg
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <numbers>

namespace {

constexpr int width = 1200;
constexpr int height = 800;

// A small deterministic generator, so the picture is the same on every machine.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : state_(seed)
    {}
    double uniform()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
    }
    double gaussian()
    {
        const double u = std::max(uniform(), 1e-12);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * uniform());
    }

private:
    std::uint64_t state_;
};

void addStar(cv::Mat &sky, cv::Point2d centre, double flux, double sigma, cv::Vec3f colour)
{
    const int reach = static_cast<int>(std::ceil(sigma * 5));
    for (int y = std::max(0, int(centre.y) - reach); y <= std::min(height - 1, int(centre.y) + reach); ++y) {
        for (int x = std::max(0, int(centre.x) - reach); x <= std::min(width - 1, int(centre.x) + reach); ++x) {
            const double dx = x - centre.x, dy = y - centre.y;
            const double value = flux * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            sky.at<cv::Vec3f>(y, x) += colour * static_cast<float>(value);
        }
    }
}

// One diffraction spike through the centre at an angle, fading along its length.
void addSpike(cv::Mat &sky, cv::Point2d centre, double angle, double offset, double length,
              double brightness)
{
    const cv::Point2d along(std::cos(angle), std::sin(angle));
    const cv::Point2d across(-along.y, along.x);
    for (double t = -length; t <= length; t += 0.5) {
        const cv::Point2d p = centre + along * t + across * offset;
        const double fade = brightness * std::exp(-std::abs(t) / (length * 0.35));
        addStar(sky, p, fade, 1.2, cv::Vec3f(0.85f, 0.9f, 1.0f));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.jpg\n", argv[0]);
        return 2;
    }
    Random random(0x0b5c1be);
    cv::Mat sky(height, width, CV_32FC3, cv::Scalar(0.035, 0.03, 0.03)); // BGR sky glow

    for (int i = 0; i < 900; ++i) {
        const cv::Point2d at(random.uniform() * width, random.uniform() * height);
        const double magnitude = random.uniform();
        const double flux = 0.04 + 0.9 * std::pow(magnitude, 6);
        const float warm = static_cast<float>(random.uniform() * 0.3);
        addStar(sky, at, flux, 0.9 + 1.2 * magnitude, cv::Vec3f(1.0f - warm, 0.95f, 0.8f + warm));
    }

    // The focus star, reddish, with the mask's three spikes: two at ±20° around the middle one,
    // as a mask of the usual 20° grating angle throws them, and the middle one a little off
    // centre, as a camera slightly out of focus shows it.
    const cv::Point2d star(width * 0.5, height * 0.5);
    constexpr double tilt = 0.35;
    addSpike(sky, star, tilt + 20.0 * std::numbers::pi / 180, 0, 330, 0.22);
    addSpike(sky, star, tilt - 20.0 * std::numbers::pi / 180, 0, 330, 0.22);
    addSpike(sky, star, tilt, 3.5, 360, 0.3);
    addStar(sky, star, 6.0, 7.0, cv::Vec3f(0.55f, 0.75f, 1.0f));
    addStar(sky, star, 1.2, 22.0, cv::Vec3f(0.45f, 0.6f, 1.0f));

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float noise = static_cast<float>(random.gaussian() * 0.008);
            sky.at<cv::Vec3f>(y, x) += cv::Vec3f(noise, noise, noise);
        }
    }

    cv::Mat image;
    cv::min(sky, 1.0, sky);
    cv::max(sky, 0.0, sky);
    sky.convertTo(image, CV_8UC3, 255.0);
    if (!cv::imwrite(argv[1], image, {cv::IMWRITE_JPEG_QUALITY, 90})) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
