// Synthetic radar scenes: RRD0 frames of noisy clutter spectra, with an
// optional approaching avalanche, rain, a water-level band and sudden signal
// drops. Every frame is a pure function of the configuration and its index,
// so a scene is the same for the same seed, frame by frame.
#ifndef TOLVANE_SCENE_H
#define TOLVANE_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

#include "ny/frame.h"
#include "rrd.h"

// Asymmetric energy on the approaching side of the spectrum in `width`
// adjacent range gates. In frame startFrame the near end of the group is
// nearGate; every framesPerGate frames it moves one gate toward the radar,
// down to minGate. The energy lasts `duration` frames.
struct SceneAvalanche
{
    bool enabled = false;
    int startFrame = 30;
    int duration = 40;
    int nearGate = 50;
    int width = 6;
    int framesPerGate = 3;
    int minGate = 1;
    int channelBegin = 60; // band on channels below 512 (one side only)
    int channelEnd = 260;
    double strength = 5.0; // added as a multiple of the clutter in the band
};

// Broadband energy in every gate and channel from startFrame on, `duration`
// frames long, added as a multiple of the noise floor.
struct SceneRain
{
    bool enabled = false;
    int startFrame = 30;
    int duration = 40;
    double level = 3.0;
};

// Extra energy in one gate over a channel band and its mirror image, from
// startFrame to the end of the scene.
struct SceneWaterLevel
{
    bool enabled = false;
    int gate = 2;
    int startFrame = 30;
    int channelBegin = 100;
    int channelWidth = 200;
    double level = 500.0;
};

struct SceneConfig
{
    int gates = 64;
    int frames = 200;
    uint64_t seed = 1;
    // Levels as a radar shows them under the program's default display
    // threshold of 400: the floor well below it, the clutter around zero
    // velocity far above it, events some times the floor.
    double noise = 0.1;        // relative spread of every channel value
    double floor = 100.0;      // noise floor of the spectrum
    double clutter = 20000.0;  // height of the zero-velocity clutter peak
    double clutterWidth = 6.0; // half width of that peak in channels
    int64_t startTimeUsec = int64_t(1700000000) * 1000000;
    int64_t framePeriodUsec = 250000;
    uint16_t prf = 2000;
    uint16_t integrate = 3;
    char antenna = 'A';
    bool processParameters = true; // write the engine's default parameter block
    SceneAvalanche avalanche;
    SceneRain rain;
    SceneWaterLevel waterLevel;
    std::vector<int> drops; // frames in which the whole signal drops
    double dropFactor = 0.02;
};

// Empty when the configuration is usable, else the reason.
std::string sceneCheck(const SceneConfig& config);

class SceneGenerator
{
public:
    // The configuration must pass sceneCheck.
    explicit SceneGenerator(const SceneConfig& config);

    const SceneConfig& config() const { return mConfig; }

    // Fills an RRD0 frame of config().gates range gates with frame k.
    void fill(int k, RRD_FRAME* fr) const;
    // Frame k as a new RRD0 frame (released with rrd_frame_delete), or null
    // when it cannot be allocated.
    RRD_FRAME* makeFrame(int k) const;
    // Frame k as a frame value.
    NyFrame frame(int k) const;

    // Near end of the avalanche in frame k, or -1 when frame k has none.
    int avalancheNearGate(int k) const;
    bool isDrop(int k) const;
    int64_t timestampUsec(int k) const;

private:
    double clutterShape(int gate, int channel) const;

    SceneConfig mConfig;
    std::vector<double> mGateScale;
    std::vector<uint8_t> mPpBlock; // the process-parameter block, copied into each header
};

// Writes all frames of the scene to path ("-" for standard output), gzip
// compressed at level 1 or plain. The file appears complete or not at all:
// it is written under a temporary name and renamed at the end. Returns false
// with the reason in *error.
bool sceneWrite(const SceneConfig& config, const std::string& path, bool gzip, std::string* error);

#endif // TOLVANE_SCENE_H
