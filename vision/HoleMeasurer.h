// The image job that measures holes from still pictures instead of tracing
// them. Alone, it measures the hole under the picture's centre: the
// background region there, enclosed by the part, is brought to the centre,
// and once the machine is at rest its edge is located to a fraction of a
// pixel in the grey picture (as a trace's edge points are) in a few frames,
// averaged, and recorded in machine coordinates as a closed, clockwise
// outline. With no motion there is no delay to get wrong.
//
// Given a survey (a kept part), it finds every hole of the part instead: it
// stops over the part's inside in a raster of overlapping pictures, notes
// each background region inside the part, then measures every hole that
// fits in a picture, one run each, and for one larger than the picture
// stops the camera inside it near its edge and hands over to edge following
// (JOB_TRACE_HOLE). Each hole once: what lies inside one already measured or
// traced is passed over.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vision/ImageProcessor.h"

class HoleMeasurer : public ImageProcessor
{
public:
    // Frames averaged at rest.
    static constexpr int FRAMES = 6;
    // Frames that must show the machine where it stays before they count.
    static constexpr int STILL_FRAMES = 3;
    // The hole must keep this far from the picture's borders.
    static constexpr int MARGIN_PX = 4;
    // A hole whose middle lies further than this from the picture's centre
    // is brought to the centre first, at most CENTRING_MOVES times.
    static constexpr double CENTRED_PX = 8;
    static constexpr int CENTRING_MOVES = 3;
    // A trace of a large hole starts this far inside its edge, as a user
    // brings the camera there (and within the edge follower's reach).
    static constexpr double TRACE_START_UNITS = 1.5;

    void Start(const cv::Mat& frame, PointData* outline, Machine* machine, CameraCalibration* calibration) override;
    void SetMachinePosition(const Coord2D& position, bool running) override;
    int Process(const cv::Mat& mask, int feedRate, bool running, int servoGain) override;
    void DrawOverlay(cv::Mat& display) override;
    void DrawLines(cv::Mat& display) override;

    // The hole under the centre of `mask`: its edge's pixels in picture
    // coordinates, in order round it, and its middle. `why` says what is
    // wrong when there is none to measure.
    struct Region
    {
        std::vector<cv::Point> edge;
        Coord2D middle; // picture coordinates
    };
    bool FindHole(const cv::Mat& mask, Region& region, std::string& why) const;

    // Hands a survey over, from another thread, for the next run: the
    // part's outline and the holes it has already (machine coordinates),
    // and the smallest hole to look for, across in machine units.
    void SetSurvey(const std::vector<Coord2D>& part, const std::vector<std::vector<Coord2D>>& knownHoles,
                   double smallest);
    void CancelSurvey() { cancelSurvey.store(true); }
    // Whether a survey is handed over or under way.
    bool Surveying() const { return surveyPending.load() || surveying.load(); }
    // How far the survey has got: steps done of those known so far (the
    // stops, then the holes found), and the holes found.
    int SurveyDone() const { return surveyDone.load(); }
    int SurveyTotal() const { return surveyTotal.load(); }
    int HolesFound() const { return holesFound.load(); }

private:
    enum class Rest { Waiting, Ready, TimedOut };
    // Sends the machine to `at` and waits for it to stand there.
    bool GoTo(const Coord2D& at);
    Rest AtRest();
    // The steps of measuring the hole under the camera: JOB_CONTINUE until
    // they end, then JOB_OUTLINE_CLOSED, or JOB_HOLE_NOT_MEASURED with the
    // reason in `why`.
    int MeasureHere(const cv::Mat& mask, std::string& why);
    int FinishMeasurement(std::string& why);
    int Fail(const std::string& why);
    void Restart();

    int ProcessSurvey(const cv::Mat& mask);
    void TakeSurvey();
    void Scan(const cv::Mat& mask);
    bool InsideDone(const Coord2D& p) const;
    void EndSurvey();

    enum class Step { Find, Measuring };
    Step step = Step::Find;
    int moves = 0;
    // A move on its way: where it ends, and the frames it has taken.
    bool awaiting = false;
    Coord2D moveEnd;
    int awaitedFrames = 0;
    int stillFrames = 0;
    Coord2D lastPosition;
    bool hasLastPosition = false;
    // The edge measured, and the sums of the edge points each frame located.
    std::vector<cv::Point> edge;
    std::vector<Coord2D> sums;
    std::vector<int> counts;
    int framesMeasured = 0;

    // The survey handed over. Guarded: the window writes it while the video
    // thread may be looking whether there is one.
    std::mutex surveyLock;
    std::vector<Coord2D> pendingPart;
    std::vector<std::vector<Coord2D>> pendingHoles;
    double pendingSmallest = 1;
    std::atomic<bool> surveyPending{false};
    std::atomic<bool> cancelSurvey{false};
    std::atomic<bool> surveying{false};
    std::atomic<int> surveyDone{0};
    std::atomic<int> surveyTotal{0};
    std::atomic<int> holesFound{0};

    // The survey under way, the video thread's own.
    struct Item
    {
        bool trace = false; // larger than the picture: traced, not measured
        Coord2D at;         // its middle, or where its trace starts
        double across = 0;  // as seen, machine units
    };
    enum class SurveyStep { Scan, Holes };
    SurveyStep surveyStep = SurveyStep::Scan;
    std::vector<Coord2D> part;
    double smallest = 1;
    std::vector<Coord2D> stops;
    size_t nextStop = 0;
    std::vector<Item> items;
    size_t nextItem = 0;
    bool goingThere = false;
    bool resumeAfterTrace = false;
    std::vector<std::vector<Coord2D>> done; // holes measured or traced
    int measured = 0;
    int traced = 0;
};
