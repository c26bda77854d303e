/*
 * Tries the picture at the panel's full width and falls back to the full height when it would
 * stick out.
 */
#include "app/PictureFit.h"

PictureFit FitPicture(int cw, int ch, int iw, int ih)
{
    PictureFit fit;
    if (cw <= 0 || ch <= 0 || iw <= 0 || ih <= 0)
        return fit;
    const int fittedWidth = iw * ch / ih;  // width when fitted to the height
    const int fittedHeight = ih * cw / iw; // height when fitted to the width
    const int x0 = (cw - fittedWidth) / 2;
    const int y0 = (ch - fittedHeight) / 2;
    fit.valid = true;
    // A 200 x 100 picture in a 400 x 300 panel: fittedHeight 200, y0 50, so the width is filled.
    if (y0 >= 0) {
        fit.x = 0;
        fit.y = y0;
        fit.width = cw;
        fit.height = fittedHeight;
    } else {
        fit.x = x0;
        fit.y = 0;
        fit.width = fittedWidth;
        fit.height = ch;
    }
    return fit;
}
