#include <gtest/gtest.h>

#include "app/PictureFit.h"

TEST(PictureFit, FitsAndCentres)
{
    struct Case
    {
        int cw, ch, iw, ih;
        int x, y, w, h;
    } cases[] = {
        // a picture twice as wide as high in a square panel: full width, equal bands
        {400, 400, 640, 320, 0, 100, 400, 200},
        // a tall picture in a wide panel: full height, centred horizontally
        {800, 400, 300, 600, 300, 0, 200, 400},
        // same aspect: fills the panel
        {640, 480, 320, 240, 0, 0, 640, 480},
        // odd sizes truncate toward zero
        {301, 199, 640, 480, 18, 0, 265, 199},
    };
    for (const Case& c : cases) {
        PictureFit fit = FitPicture(c.cw, c.ch, c.iw, c.ih);
        ASSERT_TRUE(fit.valid);
        EXPECT_EQ(fit.x, c.x);
        EXPECT_EQ(fit.y, c.y);
        EXPECT_EQ(fit.width, c.w);
        EXPECT_EQ(fit.height, c.h);
    }
}

TEST(PictureFit, NothingToDrawWithAnEmptySize)
{
    EXPECT_FALSE(FitPicture(0, 100, 640, 480).valid);
    EXPECT_FALSE(FitPicture(100, 100, 0, 480).valid);
    EXPECT_FALSE(FitPicture(100, -1, 640, 480).valid);
}
