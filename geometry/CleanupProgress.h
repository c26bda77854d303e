// How a long outline clean-up reports its progress and learns that the user
// cancelled it; a window shows a dialog, a test or a batch run needs none.
#pragma once

class CleanupProgress
{
public:
    virtual ~CleanupProgress() = default;
    // Position 0 .. 21; false when the user has cancelled.
    virtual bool Update(int position) = 0;
    virtual void Close() {}
};
