// How the frame slider and the mouse wheel move through the frames: the
// frame a slider position stands for, and the wheel's step count.
#ifndef KANAVIGATION_H
#define KANAVIGATION_H

#include <QtGlobal>

// The frame a slider position shows: halves round upward (2.5 -> 3,
// -2.5 -> -2).
int kaDisplayFrame(double sliderValue);

// Turns wheel angle deltas into frame steps, one per 120 units; smaller
// deltas from fine-grained wheels and touchpads add up across events.
class KaWheelSteps
{
public:
    int add(int angleDelta);
    void reset() { mRemainder = 0; }
    int remainder() const { return mRemainder; }

private:
    int mRemainder = 0;
};

#endif // KANAVIGATION_H
