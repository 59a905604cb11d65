// Reads back what a video file holds: its stream's facts and its decoded pictures.
#pragma once

#include <opencv2/core/mat.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orbiscribe::test {

struct VideoFileInfo
{
    std::string formatName; // the demuxer's names, "mov,mp4,m4a,3gp,3g2,mj2"
    std::string codecName;  // "h264"
    std::string profileName;
    int level = 0; // H.264 level times ten
    int width = 0;
    int height = 0;
    int frameCount = 0; // packets of the video stream
    double averageFrameRate = 0;
    double durationSeconds = 0;            // the video stream's, as the container states it
    std::vector<double> presentationTimes; // seconds, in display order
};

/// Opens the file with libavformat and reads every packet of its first video stream.
std::expected<VideoFileInfo, std::string> probeVideoFile(const std::filesystem::path &path);

/// Decodes every picture of the first video stream and gives its luma plane (CV_8UC1), in
/// display order.
std::expected<std::vector<cv::Mat>, std::string> decodeVideoLuma(const std::filesystem::path &path);

} // namespace orbiscribe::test
