#include "video/PicCapture.h"

#include <wx/intl.h>

#include "util/LogQueue.h"

bool PicCapture::OpenDevice()
{
    return open(0, cv::CAP_V4L2);
}

bool PicCapture::OpenCamera()
{
    OpenDevice();
    if (!isOpened())
        return false;

    set(cv::CAP_PROP_FRAME_WIDTH, 640);
    set(cv::CAP_PROP_FRAME_HEIGHT, 480);
    set(cv::CAP_PROP_FPS, 30);
    set(cv::CAP_PROP_AUTO_EXPOSURE, 0);

    if (set(cv::CAP_PROP_EXPOSURE, -1) && get(cv::CAP_PROP_EXPOSURE) == -1 &&
        set(cv::CAP_PROP_EXPOSURE, -5) && get(cv::CAP_PROP_EXPOSURE) == -5) {
        QueueLogText(_("Camera supports hardware exposure control"));
    }
    return true;
}
