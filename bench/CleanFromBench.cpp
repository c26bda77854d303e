// The clean-up of a traced-like outline of 20 000 points: a circle of radius
// 400 pixels sampled on its boundary pixels, with near-duplicate points where
// frames meet. Reports the time per point.
#include <cmath>

#include <benchmark/benchmark.h>
#include <wx/init.h>
#include <wx/log.h>

#include "geometry/PointData.h"

namespace {

void FillTracedCircle(PointData& outline)
{
    // One lap round a circle of radius 400 pixels in 20 000 trace points,
    // each on a boundary pixel (rounded), running a little past the start as
    // a trace does before it closes, with a near-duplicate where frames meet.
    const double radius = 400;
    int frame = 0;
    for (int i = 0; i < 20000; ++i) {
        const double a = 2 * M_PI * i / 19800.0;
        const double x = std::round(radius * std::cos(a)), y = std::round(radius * std::sin(a));
        outline.Append(Coord2D(x / 8, y / 8)); // machine units at 8 pixels per unit
        if (++frame == 12) {
            frame = 0;
            outline.Append(Coord2D(x / 8 + 0.01, y / 8 - 0.01));
        }
    }
    outline.closed = true;
}

void CleanFrom(benchmark::State& state)
{
    PointData traced;
    FillTracedCircle(traced);
    for (auto _ : state) {
        PointData cleaned;
        benchmark::DoNotOptimize(cleaned.CleanFrom(traced, PointData::KEEP_TOLERANCE_PX / 8));
    }
    state.counters["points"] = traced.GetCount();
    state.counters["time per point"] = benchmark::Counter(
        static_cast<double>(traced.GetCount()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(CleanFrom)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    wxLog::EnableLogging(false); // the clean-up's log line is not part of the measurement
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
