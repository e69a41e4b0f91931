/*
 * Rounds slider positions and gathers wheel turns.
 */
#include "kanavigation.h"

#include <cmath>

int kaDisplayFrame(double sliderValue)
{
    return static_cast<int>(std::floor(sliderValue + 0.5));
}

int KaWheelSteps::add(int angleDelta)
{
    mRemainder += angleDelta;
    const int steps = mRemainder / 120; // toward zero
    // Keeps the signed rest: 100, then 50, gives 0 steps, then 1, leaving 30.
    mRemainder -= steps * 120;
    return steps;
}
