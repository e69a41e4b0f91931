// The scene and the detector set that the detection benchmarks share, so
// that their figures can be compared.
#ifndef TOLVANE_BENCH_SCENE_H
#define TOLVANE_BENCH_SCENE_H

#include "ny/alarm.h"
#include "scene/scene.h"

// Something for every detector: an approaching avalanche, rain, a
// water-level band and two drops, placed in proportion to the length.
inline SceneConfig benchSceneConfig(int gates, int frames)
{
    SceneConfig config;
    config.gates = gates;
    config.frames = frames;
    config.avalanche.enabled = true;
    config.avalanche.startFrame = frames / 5;
    config.avalanche.duration = frames * 3 / 10;
    config.avalanche.nearGate = gates - 10;
    config.rain.enabled = true;
    config.rain.startFrame = frames * 3 / 5;
    config.waterLevel.enabled = true;
    config.drops = {frames * 3 / 20, frames * 17 / 20};
    return config;
}

// Three avalanche instances (near half, far half, all gates), rain, water
// level and all five live outputs on.
inline void benchConfigureAlarm(NyAlarm& alarm, int gates)
{
    alarm.setParams(NyAlarmParams());
    NyAlarmParamsAvalanche0 near;
    near.mRangegateEnd = gates / 2;
    NyAlarmParamsAvalanche0 far;
    far.mRangegateBegin = gates / 2;
    alarm.setParams(near, 0);
    alarm.setParams(far, 1);
    alarm.setParams(NyAlarmParamsAvalanche0(), 2);
    for (int i = 0; i < 3; ++i)
        alarm.enableAlarmAvalanche0(true, i);
    alarm.setParams(NyAlarmParamsRain0(1.1f, 1.0f, 0, 1024, 1, 0, 1000), 0);
    alarm.enableAlarmRain0(true, 0);
    NyAlarmParamsWaterLevel0 wl(80);
    wl.mRangegate = 2;
    wl.mChBegin = 100;
    wl.mChWidth = 200;
    // The scene adds 500 per channel of the band on both sides.
    wl.mThresholdAlarmOn = 1e5f;
    wl.mThresholdAlarmOff = 1e5f;
    alarm.setParams(wl, 0);
    alarm.enableAlarmWaterLevel0(true, 0);
    alarm.enableLiveChannel0(true);
    alarm.enableLiveActivity(true);
    alarm.enableLiveMainVelocity(true);
    alarm.enableLiveMaxVelocity(true);
    alarm.enableLiveMedianVelocity(true);
}

#endif // TOLVANE_BENCH_SCENE_H
