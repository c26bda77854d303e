// How exactly the program traces parts nobody tuned it for: a generated
// corpus (tests/support/ShapeCorpus.h: star polygons, thin bars, notched
// plates, smooth blobs, 3 to 200 units across), each shape calibrated for
// and traced in lockstep under its own random camera truth from its own
// random side, kept as the window keeps it and measured against its truth.
//
// Prints the distribution of worst, mean, signed offset and area over the
// corpus, the share within each bar, and every shape that misses a bar with
// its seed, so that it can be run again alone with --shape SEED. The bars:
// worst <= 1 px, mean <= 0.3 px, area within 0.3 % (for parts under 10
// units, where 0.3 % is less than a pixel can settle: the area's change as
// an offset all round within 0.05 px of the mean offset); and every kept
// outline within its bound of the trace. --picture FILE draws the worst
// shape's trace (red) and kept outline (blue) over its truth (green).
//
// With --strict it exits with 1 when a shape missed a bar or a kept outline
// left its bound of the trace (a trace that closed from afar does).
//
// usage: accuracy_corpus [--shapes N] [--first SEED] [--shape SEED] [--jobs J] [--picture FILE]
//                        [--strict] [--log]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <wx/init.h>
#include <wx/log.h>

#include "bench/HeadlessRun.h"
#include "tests/support/ShapeCorpus.h"

namespace {

using namespace accuracy;

constexpr double WORST_BAR_PX = 1.0, MEAN_BAR_PX = 0.3, AREA_BAR_PERCENT = 0.3, SMALL_OFFSET_BAR_PX = 0.05;
constexpr double SMALL_PART = 10; // units across

struct ShapeRun
{
    corpus::Shape shape;
    Result result;
    double areaOffsetPx = 0; // the area's change as an offset all round
    bool worstOk = false, meanOk = false, areaOk = false;
    bool Ok() const { return result.ok && result.boundHolds && worstOk && meanOk && areaOk; }
};

Scene SceneOf(const corpus::Shape& shape)
{
    const cv::Rect2d box = corpus::Bounds(shape.outline);
    const double minX = box.x, maxX = box.x + box.width, minY = box.y, maxY = box.y + box.height;
    // Small parts are drawn three times as finely as the camera sees them;
    // large ones at the scale of the other scenes, to bound the picture.
    const double ppu = shape.across < 30 ? 3 * shape.truth.pixelsPerUnit : SCENE_PPU;
    const double halfWidth = std::max(std::fabs(minX), std::fabs(maxX)) + 60;
    return Drawn(shape.kind, shape.outline, halfWidth, maxY + 60, minY, shape.start, ppu);
}

double Area(const Polygon& p)
{
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const cv::Point2d& a = p[i];
        const cv::Point2d& b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

void Judge(ShapeRun& run)
{
    const Result& r = run.result;
    if (!r.ok)
        return;
    run.worstOk = r.maxError <= WORST_BAR_PX;
    run.meanOk = r.meanError <= MEAN_BAR_PX;
    const double area = Area(run.shape.outline);
    run.areaOffsetPx = r.areaError / 100 * area / corpus::Perimeter(run.shape.outline) * run.shape.truth.pixelsPerUnit;
    run.areaOk = run.shape.across < SMALL_PART ? std::fabs(run.areaOffsetPx - r.signedMean) <= SMALL_OFFSET_BAR_PX
                                               : std::fabs(r.areaError) <= AREA_BAR_PERCENT;
}

std::string Describe(const ShapeRun& run)
{
    const corpus::Shape& s = run.shape;
    char text[320];
    if (!run.result.ok) {
        std::snprintf(text, sizeof text, "seed %-6u %-13s %6.1f u  truth %+5.1f° %4.1f px/u %3.0f ms %4.1f fps sd %.1f  from %-5s  %s",
                      s.seed, s.kind.c_str(), s.across, s.truth.angleDegrees, s.truth.pixelsPerUnit,
                      s.truth.latencyMs, s.truth.fps, s.truth.noise, s.side.c_str(), run.result.failure.c_str());
        return text;
    }
    const Result& r = run.result;
    std::snprintf(text, sizeof text,
                  "seed %-6u %-13s %6.1f u  truth %+5.1f° %4.1f px/u %3.0f ms %4.1f fps sd %.1f  from %-5s  "
                  "worst %5.2f%s mean %4.2f%s offset %+5.2f area %+6.2f %%%s%s",
                  s.seed, s.kind.c_str(), s.across, s.truth.angleDegrees, s.truth.pixelsPerUnit, s.truth.latencyMs,
                  s.truth.fps, s.truth.noise, s.side.c_str(), r.maxError, run.worstOk ? " " : "!", r.meanError,
                  run.meanOk ? " " : "!", r.signedMean, r.areaError, run.areaOk ? " " : "!",
                  r.boundHolds ? "" : "  BOUND BROKEN");
    if (!r.boundHolds)
        return std::string(text) + ": " + r.boundWhy;
    return text;
}

// Median / 95th percentile / 99th percentile / worst of |values|.
std::string Spread(std::vector<double> values, const char* format)
{
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    auto pick = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
    const std::string f = std::string(format) + " / " + format + " / " + format + " / " + format;
    char text[128];
    std::snprintf(text, sizeof text, f.c_str(), pick(0.5), pick(0.95), pick(0.99), values.back());
    return text;
}

void Picture(const ShapeRun& run, const std::string& file)
{
    const Polygon& truth = run.shape.outline;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const Polygon* p : {&truth, &run.result.traced, &run.result.kept})
        for (const cv::Point2d& q : *p) {
            minX = std::min(minX, q.x);
            maxX = std::max(maxX, q.x);
            minY = std::min(minY, q.y);
            maxY = std::max(maxY, q.y);
        }
    const double scale = 1000 / std::max(maxX - minX, maxY - minY);
    cv::Mat canvas(static_cast<int>((maxY - minY) * scale) + 40, static_cast<int>((maxX - minX) * scale) + 40,
                   CV_8UC3, cv::Scalar(255, 255, 255));
    auto draw = [&](const Polygon& p, cv::Scalar colour, int thickness) {
        std::vector<cv::Point> points;
        for (const cv::Point2d& q : p)
            points.emplace_back(static_cast<int>((q.x - minX) * scale) + 20,
                                static_cast<int>((maxY - q.y) * scale) + 20);
        if (!points.empty())
            cv::polylines(canvas, points, true, colour, thickness, cv::LINE_AA);
    };
    draw(truth, cv::Scalar(0, 170, 0), 3);
    draw(run.result.traced, cv::Scalar(0, 0, 230), 1);
    draw(run.result.kept, cv::Scalar(230, 0, 0), 1);
    cv::putText(canvas, Describe(run).substr(0, 110), cv::Point(10, canvas.rows - 8), cv::FONT_HERSHEY_PLAIN, 1.0,
                cv::Scalar(0, 0, 0));
    cv::imwrite(file, canvas);
}

} // namespace

int main(int argc, char** argv)
{
    int shapes = 500;
    unsigned first = 1;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::string picture;
    bool strict = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--log")) {
            printLog = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--strict")) {
            strict = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (!std::strcmp(argv[i], "--shapes"))
            shapes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--first"))
            first = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (!std::strcmp(argv[i], "--shape")) {
            first = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
            shapes = 1;
        } else if (!std::strcmp(argv[i], "--jobs"))
            jobs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--picture"))
            picture = argv[i + 1];
        ++i;
    }
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxLog::EnableLogging(false);

    std::vector<ShapeRun> runs(shapes);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (int k; (k = next.fetch_add(1)) < shapes;) {
                ShapeRun& run = runs[k];
                run.shape = corpus::Generate(first + k);
                const Scene scene = SceneOf(run.shape);
                const corpus::CameraTruth& t = run.shape.truth;
                // A long outline takes longer to go round.
                const double limit = 300 + corpus::Perimeter(run.shape.outline) / 2;
                run.result = accuracy::Run(scene, Truth{t.angleDegrees, t.pixelsPerUnit, t.latencyMs, t.fps, t.noise},
                                           run.shape.seed, -1, false, limit);
                Judge(run);
            }
        });
    for (auto& w : workers)
        w.join();

    std::vector<double> worst, mean, offset, area;
    int closed = 0, worstOk = 0, meanOk = 0, areaOk = 0, boundOk = 0, allOk = 0;
    const ShapeRun* worstRun = nullptr;
    for (const ShapeRun& run : runs) {
        if (!run.result.ok)
            continue;
        ++closed;
        worst.push_back(run.result.maxError);
        mean.push_back(run.result.meanError);
        offset.push_back(run.result.signedMean);
        area.push_back(run.result.areaError);
        worstOk += run.worstOk;
        meanOk += run.meanOk;
        areaOk += run.areaOk;
        boundOk += run.result.boundHolds;
        allOk += run.Ok();
        if (worstRun == nullptr || run.result.maxError > worstRun->result.maxError)
            worstRun = &run;
    }
    auto share = [shapes](int n) { return 100.0 * n / shapes; };
    std::printf("Corpus of %d shapes, seeds %u to %u (camera px; area in %%; median / 95th / 99th percentile / worst)\n\n",
                shapes, first, first + shapes - 1);
    std::printf("  closed and kept  %5.1f %% (%d)\n", share(closed), closed);
    std::printf("  worst  %-40s within %.1f px: %5.1f %%\n", Spread(worst, "%.2f").c_str(), WORST_BAR_PX, share(worstOk));
    std::printf("  mean   %-40s within %.1f px: %5.1f %%\n", Spread(mean, "%.2f").c_str(), MEAN_BAR_PX, share(meanOk));
    std::printf("  offset %-40s\n", Spread(offset, "%+.2f").c_str());
    std::printf("  area   %-40s within %.1f %% (small parts: %.2f px): %5.1f %%\n", Spread(area, "%+.2f").c_str(),
                AREA_BAR_PERCENT, SMALL_OFFSET_BAR_PX, share(areaOk));
    std::printf("  kept outline within its bound of the trace: %5.1f %% (%d)\n", share(boundOk), boundOk);
    std::printf("  within every bar: %5.1f %%\n\n", share(allOk));

    std::vector<const ShapeRun*> byWorst;
    for (const ShapeRun& run : runs)
        byWorst.push_back(&run);
    std::sort(byWorst.begin(), byWorst.end(), [](const ShapeRun* a, const ShapeRun* b) {
        if (a->result.ok != b->result.ok)
            return !a->result.ok;
        return a->result.maxError > b->result.maxError;
    });
    std::printf("The ten worst:\n");
    for (size_t i = 0; i < std::min<size_t>(10, byWorst.size()); ++i)
        std::printf("  %s\n", Describe(*byWorst[i]).c_str());
    std::printf("\nEvery shape that misses a bar:\n");
    int missed = 0, broken = 0;
    for (const ShapeRun& run : runs) {
        broken += run.result.ok && !run.result.boundHolds;
        if (!run.Ok()) {
            ++missed;
            std::printf("  %s\n", Describe(run).c_str());
        }
    }
    if (missed == 0)
        std::printf("  none\n");
    if (!picture.empty() && worstRun != nullptr)
        Picture(*worstRun, picture);
    std::fflush(stdout);
    return strict && (missed > 0 || broken > 0) ? 1 : 0;
}
