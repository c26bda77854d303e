// Where a picture goes when it is fitted into a panel, keeping its aspect.
#pragma once

struct PictureFit
{
    bool valid = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// cw x ch is the panel's client size, iw x ih the picture's size. The picture
// fills the width when that leaves it inside the panel, otherwise the height;
// it is centred in the other direction.
PictureFit FitPicture(int cw, int ch, int iw, int ih);
