// The machine table seen from above, for the virtual camera: a picture with a
// scale in pixels per machine unit and the picture point that lies at machine
// X = 0, Y = 0. Picture x to the right is +X, rows downwards are -Y.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct VirtualScene
{
    cv::Mat image;            // blue-green-red
    double pixelsPerUnit = 10;
    cv::Point2d origin;       // picture coordinates of machine (0, 0)
    cv::Scalar background;    // what lies outside the picture

    // Machine X, Y of the picture's top-left pixel centre and back.
    cv::Point2d ToPicture(double x, double y) const;

    // A bright table with one dark part (about 65 x 40 units: straight edges,
    // convex and concave corners, a round end) around the origin and a dark
    // round calibration mark of diameter 4 units well below it.
    static VirtualScene BuiltIn();
    // The machine position of the built-in scene's mark, and a start point on
    // the background a unit left of the part's edge, where a user brings the
    // camera before pressing Run.
    static cv::Point2d BuiltInMark();
    static cv::Point2d BuiltInStart();

    // The built-in part's outline in machine units, counter-clockwise.
    static std::vector<cv::Point2d> BuiltInPartOutline();

    // Draws dark polygons and discs (machine units) on a bright table
    // covering left..right and bottom..top, anti-aliased by area averaging;
    // holes are table again, cut out of the parts.
    struct Disc
    {
        cv::Point2d centre;
        double diameter;
    };
    static VirtualScene Draw(const std::vector<std::vector<cv::Point2d>>& parts, const std::vector<Disc>& marks,
                             double left, double right, double bottom, double top, double pixelsPerUnit,
                             const std::vector<std::vector<cv::Point2d>>& holes = {});

    // Light as a user may have it: a soft shadow the parts cast on the
    // table towards one side (offset and softness in machine units, depth
    // the share of light it takes), and a bright rim along their edges, a
    // bevel catching the light (width in machine units, grey 0-255). Parts
    // are what is darker than halfway between table and part.
    void AddShadow(cv::Point2d offset, double softness, double depth);
    void AddRim(double width, unsigned char grey);

    // A picture file centred on machine (0, 0); false with a reason when the
    // file cannot be read or the scale is not positive.
    static bool Load(const std::string& path, double pixelsPerUnit, VirtualScene& scene,
                     std::string& error);
};

// Colours of the built-in scene, for tests that draw scenes of their own.
constexpr unsigned char SCENE_TABLE_GREY = 215;
constexpr unsigned char SCENE_PART_GREY = 45;
