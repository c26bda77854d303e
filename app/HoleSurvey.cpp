/*
 * Drives a survey as a small state machine over the run control: hole measuring is the usual mode,
 * edge following the exception while one hole is traced. After Begin, each job result has to be
 * passed to OnJobDone, which starts the next run or ends the survey. The run control and the
 * measurer are borrowed and stay set after the end, so the counts can still be asked for; both
 * must outlive that use.
 */
#include "app/HoleSurvey.h"

#include <algorithm>

#include "geometry/OutlineShape.h"
#include "geometry/PartContours.h"
#include "video/RunControl.h"
#include "vision/HoleMeasurer.h"

namespace {

// Arcs as chords this fine (machine units): far finer than a hole.
constexpr double POLYGON_STEP = 0.05;

} // namespace

std::vector<Coord2D> HoleSurvey::PartPolygon(const PointData& part)
{
    return Polygonised(ShapeOf(part), POLYGON_STEP);
}

std::vector<std::vector<Coord2D>> HoleSurvey::HolePolygons(const PointData& part)
{
    std::vector<std::vector<Coord2D>> holes;
    for (int h = 0; h < part.holes.GetCount(); ++h)
        holes.push_back(Polygonised(ShapeOf(*part.holes.Get(h)), POLYGON_STEP));
    return holes;
}

bool HoleSurvey::Begin(RunControl& runControl, HoleMeasurer& measurer, const PointData& part, double smallest)
{
    // Checked before anything is stored, so a refused part leaves the members as they were.
    const OutlineShape outline = ShapeOf(part);
    if (!outline.closed || IsHole(outline) || outline.vertices.size() < 2)
        return false;
    run = &runControl;
    job = &measurer;
    run->SelectMode(RunControl::MODE_HOLE_MEASURE);
    job->SetSurvey(PartPolygon(part), HolePolygons(part), smallest);
    active = true;
    tracing = false;
    // Started last, once the mode is picked and the measurer has its part.
    run->Start();
    return true;
}

bool HoleSurvey::OnJobDone(int result)
{
    // Without a survey the result belongs to some other job and is left alone.
    if (!active)
        return false;
    switch (result) {
    case JOB_TRACE_HOLE:
        tracing = true;
        run->SelectMode(RunControl::MODE_EDGE_FOLLOWING);
        run->Start();
        return true;
    case JOB_OUTLINE_CLOSED:
    case JOB_EDGE_LOST:
    case JOB_HOLE_NOT_MEASURED:
        // A hole kept or given up: on to the next.
        tracing = false;
        run->SelectMode(RunControl::MODE_HOLE_MEASURE);
        run->Start();
        return true;
    default: // done, or the link went
        Cancel();
        return false;
    }
}

void HoleSurvey::Cancel()
{
    if (job != nullptr)
        job->CancelSurvey();
    if (run != nullptr) {
        run->Stop();
        run->SelectMode(RunControl::MODE_HOLE_MEASURE);
    }
    active = false;
    tracing = false;
}

int HoleSurvey::Progress() const
{
    if (job == nullptr || job->SurveyTotal() == 0)
        return 0;
    // Multiplied before dividing, as whole numbers would lose the fraction: 3 of 8 holes give 3000
    // / 8 = 375, while 3 / 8 would be 0.
    return std::clamp(job->SurveyDone() * 1000 / job->SurveyTotal(), 0, 1000);
}

int HoleSurvey::HolesFound() const
{
    return job != nullptr ? job->HolesFound() : 0;
}
