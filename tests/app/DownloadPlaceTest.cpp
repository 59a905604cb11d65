// A series' frames through the program's own assembly over the simulated USB bus: each camera
// that downloads into a folder of the temporary folder notes there, as a download begins, the
// collection and the number the series gave its frame, so that a start after a kill saves a
// whole download as that frame.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "platform/storage/DownloadFolder.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "shooting/CameraBehavior.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

/// "folder collection number" of each download noted in the download folders in `temporary`.
std::vector<std::string> placesNoted(const fs::path &temporary)
{
    std::vector<std::string> places;
    for (const auto &entry : fs::directory_iterator(temporary)) {
        if (!isDownloadFolderName(entry.path().filename().string()))
            continue;
        const int folder = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const auto ledger = readDownloadLedger(folder);
        ::close(folder);
        if (!ledger) {
            places.push_back("unreadable ledger");
            continue;
        }
        for (const auto &download : ledger->downloads)
            places.push_back(download.place ? download.place->folder.string() + " " +
                                                  download.place->collectionName + " " +
                                                  std::to_string(download.place->number)
                                            : "no place");
    }
    return places;
}

TEST(DownloadPlace, EachDownloadNotesTheCollectionAndNumberTheSeriesGaveItsFrame)
{
    for (const bool nikon : {false, true}) {
        SCOPED_TRACE(nikon ? "Nikon" : "generic");
        // Before the program, whose cameras take their temporary folder as they are made.
        const test::TemporaryFolder tmp;
        const test::TemporaryFolderAt temporary(tmp.path());
        test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
        const auto bench = program.home.documents() / "Bench";
        fs::create_directories(bench);
        for (const char *earlier : {"bench_000001.JPG", "bench_000002.NEF"})
            std::ofstream(bench / earlier) << "an earlier night's frame";
        auto camera = std::make_shared<test::SimulatedCamera>();
        if (nikon) {
            test::NikonPersonality::install(*camera);
            program.plugIn(camera, PTPNikonCamera::usbVendorID, "D850");
        } else {
            program.plugIn(camera);
        }
        ASSERT_EQ(program.cameras.size(), 1u);
        auto session = program.seriesSession(2, 0);
        session->behavior().setCollectionDirectoryUrl(bench);
        session->behavior().setCollectionName("bench");
        test::ObservedSeries series(*session);
        ASSERT_TRUE(session->begin());
        ASSERT_TRUE(program.passUntil([&] { return series.finished; }, 60));
        ASSERT_EQ(series.frames.size(), 2u);
        EXPECT_TRUE(series.frames[0].has_value() && series.frames[1].has_value());

        EXPECT_EQ(placesNoted(tmp.path()), (std::vector<std::string>{bench.string() + " bench 3",
                                                                     bench.string() + " bench 4"}));
    }
}

} // namespace
} // namespace orbiscribe
