// tolvarenzo-doceval: scores the rectangle detector on the evaluation set and prints the mean
// Jaccard index and the share of pictures at 0.9 or better, per document kind and condition.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DocumentSet.h"
#include "Scoring.h"

namespace {

using namespace tolvarenzo::evaluation;

void usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: tolvarenzo-doceval [--seeds N] [--first-seed S] [--photos DIR] [--write DIR]\n"
        "                         [--verbose]\n"
        "                         [--detector mask|line|contour]\n"
        "                         [--draw DIR] [--only TEXT]\n"
        "  Generates N pictures of every document kind under every condition over the\n"
        "  photographs in DIR (the OpenCV sample data), adds the hand-measured real\n"
        "  photographs and the pictures without a document, and scores the detector.\n"
        "  --first-seed S starts the generated pictures at another seed (1 by default),\n"
        "  for figures on pictures nobody tuned on;\n"
        "  --write DIR also saves the pictures and a truth file for tolvarenzo-inspect;\n"
        "  --draw DIR saves each picture scoring under 0.9 with the true outline (green)\n"
        "  and the found one (red); --only keeps the pictures whose name has TEXT.\n");
}

void printTally(const char* label, const Tally& t) {
    std::printf("%-14s %4d pictures  mean %.4f  >=0.9 %5.1f%%\n", label, t.pictures, t.mean(),
                100 * t.goodShare());
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 3;
    long long firstSeed = 1;
    std::string photos = defaultPhotoDir();
    std::string writeDir;
    bool verbose = false;
    std::string drawDir;
    std::string only;
    std::shared_ptr<tolvarenzo::platform::vision::RectangleDetector> detector;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc) {
            seeds = std::atoi(argv[++i]);
        } else if (arg == "--first-seed" && i + 1 < argc) {
            firstSeed = std::atoll(argv[++i]);
        } else if (arg == "--photos" && i + 1 < argc) {
            photos = argv[++i];
        } else if (arg == "--write" && i + 1 < argc) {
            writeDir = argv[++i];
        } else if (arg == "--detector" && i + 1 < argc) {
            const std::string which = argv[++i];
            if (which == "contour") {
                detector =
                    std::make_shared<tolvarenzo::platform::vision::ContourRectangleDetector>();
            } else if (which == "line") {
                detector = std::make_shared<tolvarenzo::platform::vision::LineRectangleDetector>();
            } else if (which == "mask") {
                detector = std::make_shared<tolvarenzo::platform::vision::MaskRectangleDetector>();
            } else {
                usage(stderr);
                return 2;
            }
        } else if (arg == "--draw" && i + 1 < argc) {
            drawDir = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            usage(arg == "-h" || arg == "--help" ? stdout : stderr);
            return arg == "-h" || arg == "--help" ? 0 : 2;
        }
    }
    if (seeds < 1 || firstSeed < 1) {
        usage(stderr);
        return 2;
    }
    cv::setNumThreads(1);
    const Backgrounds backgrounds(photos);
    if (backgrounds.empty()) {
        std::fprintf(stderr, "tolvarenzo-doceval: no photographs in %s\n", photos.c_str());
        return 1;
    }
    std::vector<Picture> pictures;
    for (const auto& scene : generatedCases(seeds, static_cast<std::uint64_t>(firstSeed)))
        pictures.push_back(render(scene, backgrounds));
    for (auto& p : loadTruthPictures(realTruthFile(), photos)) pictures.push_back(std::move(p));

    if (!only.empty()) {
        std::erase_if(pictures,
                      [&](const Picture& p) { return p.name.find(only) == std::string::npos; });
    }
    if (!drawDir.empty()) {
        std::filesystem::create_directories(drawDir);
        for (const auto& p : pictures) {
            const auto found = scannerOutline(p.bgr, detector);
            if (score(found, p.truth) >= 0.9)
                continue;
            cv::Mat canvas = p.bgr.clone();
            const auto outline = [&](const Quad& q, cv::Scalar colour) {
                for (int i = 0; i < 4; ++i)
                    cv::line(canvas, q[static_cast<std::size_t>(i)],
                             q[static_cast<std::size_t>((i + 1) % 4)], colour, 2);
            };
            if (p.truth)
                outline(*p.truth, cv::Scalar(0, 200, 0));
            if (found)
                outline(*found, cv::Scalar(0, 0, 255));
            const std::string file =
                std::filesystem::path(p.name).filename().replace_extension(".jpg").string();
            cv::imwrite(drawDir + "/" + file, canvas);
        }
    }
    if (!writeDir.empty()) {
        std::filesystem::create_directories(writeDir);
        std::FILE* truth = std::fopen((writeDir + "/truth.txt").c_str(), "w");
        for (const auto& p : pictures) {
            const std::string file =
                std::filesystem::path(p.name).filename().replace_extension(".png").string();
            cv::imwrite(writeDir + "/" + file, p.bgr);
            if (!truth)
                continue;
            std::fprintf(truth, "%s", file.c_str());
            if (p.truth) {
                for (const auto& c : *p.truth) std::fprintf(truth, " %.1f %.1f", c.x, c.y);
            } else {
                std::fprintf(truth, " -");
            }
            std::fprintf(truth, "\n");
        }
        if (truth)
            std::fclose(truth);
    }

    const Report report = evaluate(pictures, detector);
    if (verbose) {
        for (const auto& [pictureName, s] : report.scores)
            std::printf("%.4f %s\n", s, pictureName.c_str());
    }
    printTally("all documents", report.documents);
    std::printf("by kind:\n");
    for (const auto& [k, t] : report.byKind) printTally(k.c_str(), t);
    std::printf("by condition:\n");
    for (const auto& [c, t] : report.byCondition) printTally(c.c_str(), t);
    std::printf("no document: %d of %d pictures without an outline\n", report.empty.good,
                report.empty.pictures);
    std::printf("median time per picture (one thread, includes the copy into the request):\n");
    for (auto [size, times] : report.milliseconds) {
        std::sort(times.begin(), times.end());
        std::printf("%-14s %4zu pictures  %.2f ms  (slowest %.2f ms)\n", size.c_str(), times.size(),
                    times[times.size() / 2], times.back());
    }
    return 0;
}
