// Synthetic radar scenes.
#include "scene.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "ny/alarm.h"

namespace {

constexpr int kChannels = RRD_NR_SAMPLES;

// splitmix64: a small, well-mixed generator whose output depends only on
// its state, so that every (seed, frame, gate) triple has its own stream.
struct Random
{
    explicit Random(uint64_t s) : state(s) {}

    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

    // Roughly normal with mean 0 and spread 1 (sum of four uniforms), bounded
    // by +-3.46; plain arithmetic, so the same on every machine.
    double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772; }

    uint64_t state;
};

// The two numbers get different multipliers, so swapping a and b gives another result. One
// generator step then spreads the bits, which makes neighbouring frames and gates start from
// unlike states.
uint64_t mix(uint64_t seed, uint64_t a, uint64_t b)
{
    Random r(seed ^ (a * 0xd1b54a32d192ed03ull) ^ (b * 0x8cb92ba72f3d8dd7ull));
    return r.next();
}

// Rounds to the nearest whole number, 2.5 to 3, and clamps to the 32-bit range. The negated test
// also sends NaN to 0, and the clamp keeps the cast within range, which would otherwise be
// undefined.
uint32_t toValue(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return uint32_t(v + 0.5);
}

bool isBetween(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

} // namespace

// Returns the first problem found, or an empty string. Limits on real numbers are written as !(x
// >= 0.0) so that NaN, for which every such comparison is false, is refused too.
std::string sceneCheck(const SceneConfig& c)
{
    if (!isBetween(c.gates, 1, RRD_MAX_RANGEGATES))
        return "the number of range gates must lie between 1 and 128";
    if (c.frames < 0)
        return "the number of frames must not be negative";
    if (c.framePeriodUsec <= 0)
        return "the frame period must be positive";
    // Random::normal() stays within 3.46, so the noise factor in fill() stays above 1 - 0.25 *
    // 3.46 = 0.135 and cannot turn a value negative.
    if (!(c.noise >= 0.0 && c.noise < 0.25))
        return "the noise spread must lie between 0 and 0.25";
    if (!(c.floor >= 0.0) || !(c.clutter >= 0.0) || !(c.clutterWidth > 0.0))
        return "floor and clutter must not be negative and the clutter width must be positive";
    if (c.antenna != 'A' && c.antenna != 'B')
        return "the antenna must be 'A' or 'B'";
    const SceneAvalanche& a = c.avalanche;
    if (a.enabled) {
        if (a.width < 1 || a.framesPerGate < 1 || a.duration < 0 || a.startFrame < 0)
            return "avalanche: width and frames per gate must be at least 1, start and duration not negative";
        if (!isBetween(a.nearGate, 0, c.gates - 1) || !isBetween(a.minGate, 0, a.nearGate))
            return "avalanche: the near gate must lie within the frame and the last gate at or below it";
        if (!isBetween(a.channelBegin, 0, kChannels / 2) || !isBetween(a.channelEnd, a.channelBegin, kChannels / 2))
            return "avalanche: the channel band must lie within 0 to 512";
        if (!(a.strength >= 0.0))
            return "avalanche: the strength must not be negative";
    }
    if (c.rain.enabled && (c.rain.startFrame < 0 || c.rain.duration < 0 || !(c.rain.level >= 0.0)))
        return "rain: start, duration and level must not be negative";
    const SceneWaterLevel& w = c.waterLevel;
    if (w.enabled) {
        if (!isBetween(w.gate, 0, c.gates - 1))
            return "water level: the gate must lie within the frame";
        // The width is limited by what is left up to the middle: a band beginning at 500 may be 12
        // wide. The band and its mirror image therefore never overlap.
        if (!isBetween(w.channelBegin, 0, kChannels / 2) ||
            !isBetween(w.channelWidth, 0, kChannels / 2 - w.channelBegin))
            return "water level: the channel band must lie within 0 to 512";
        if (w.startFrame < 0 || !(w.level >= 0.0))
            return "water level: start and level must not be negative";
    }
    if (!(c.dropFactor >= 0.0 && c.dropFactor <= 1.0))
        return "the drop factor must lie between 0 and 1";
    return std::string();
}

// Everything that is drawn or computed once is stored here, and the const methods only read it. A
// frame thus depends on the config and its number alone, not on which frames were made before.
SceneGenerator::SceneGenerator(const SceneConfig& config) : mConfig(config)
{
    // A fixed, mildly varying clutter height per gate, falling with range.
    mGateScale.resize(size_t(std::max(config.gates, 0)));
    for (int g = 0; g < config.gates; ++g) {
        Random r(mix(config.seed, 0xc1u, uint64_t(g)));
        // Gate 0 gets a factor from 0.7 to 1.3. At gate 32 the divisor is 2, so the factor lies
        // between 0.35 and 0.65.
        mGateScale[size_t(g)] = (0.7 + 0.6 * r.uniform()) / (1.0 + g / 32.0);
    }

    if (config.processParameters) {
        // The engine serves only to write its settings in the header's own layout; no frame is
        // passed to it, and it is gone after this block.
        NyAlarm engine;
        for (int i = 0; i < 3; ++i)
            engine.enableAlarmAvalanche0(true, i);
        if (config.rain.enabled) {
            engine.setParams(NyAlarmParamsRain0(1.1f, 1.0f, 0, 1024, 1, 0, 1000), 0);
            engine.enableAlarmRain0(true, 0);
        }
        if (config.waterLevel.enabled) {
            NyAlarmParamsWaterLevel0 wl(80);
            // Gate and band are taken from the scene, so the parameters in the header describe the
            // same band that fill() draws.
            wl.mRangegate = config.waterLevel.gate;
            wl.mChBegin = config.waterLevel.channelBegin;
            wl.mChWidth = config.waterLevel.channelWidth;
            engine.setParams(wl, 0);
            engine.enableAlarmWaterLevel0(true, 0);
        }
        rrd_info info;
        std::memset(&info, 0, sizeof(info));
        engine.writeProcessParameters(&info);
        // Only the pp member is kept, and fill() copies it into each frame. An empty vector means
        // that the recording carries no parameters.
        mPpBlock.resize(sizeof(info.pp));
        std::memcpy(mPpBlock.data(), &info.pp, sizeof(info.pp));
    }
}

int64_t SceneGenerator::timestampUsec(int k) const
{
    // The cast makes the product 64-bit; in int, a long recording would overflow.
    return mConfig.startTimeUsec + int64_t(k) * mConfig.framePeriodUsec;
}

// Returns -1 when no avalanche is present, and the end frame no longer belongs to it. With start
// 30, near gate 20 and 3 frames per gate, frame 35 gives 5 / 3 = 1 gate moved, so 19. At minGate
// it stays put until the duration ends.
int SceneGenerator::avalancheNearGate(int k) const
{
    const SceneAvalanche& a = mConfig.avalanche;
    if (!a.enabled || k < a.startFrame || k >= a.startFrame + a.duration)
        return -1;
    const int moved = (k - a.startFrame) / a.framesPerGate;
    return std::max(a.nearGate - moved, a.minGate);
}

bool SceneGenerator::isDrop(int k) const
{
    return std::find(mConfig.drops.begin(), mConfig.drops.end(), k) != mConfig.drops.end();
}

// Clutter around zero velocity: channel 0 and channel 1023 are its two
// sides, so the shape is symmetric under c -> 1023 - c.
double SceneGenerator::clutterShape(int gate, int channel) const
{
    // Distance from the nearer edge: channels 0 and 1023 give 0, 511 and 512 both give 511. Where
    // d equals clutterWidth, the clutter has fallen to half its height.
    const int d = channel < kChannels / 2 ? channel : kChannels - 1 - channel;
    const double x = d / mConfig.clutterWidth;
    return mConfig.floor + mConfig.clutter * mGateScale[size_t(gate)] / (1.0 + x * x);
}

// Expects a frame created for at least as many gates as the config has.
void SceneGenerator::fill(int k, RRD_FRAME* fr) const
{
    const SceneConfig& c = mConfig;
    rrd_info* info = fr->info;
    // sceneWrite fills one frame again and again, so the header must start from zero each time. It
    // also leaves pp_version at 0 when there is no parameter block.
    std::memset(info, 0, sizeof(*info));
    const int64_t t = timestampUsec(k);
    info->tv_sec = int32_t(t / 1000000);
    info->tv_usec = int32_t(t % 1000000);
    info->range_gates = uint16_t(c.gates);
    std::snprintf(info->profile, sizeof(info->profile), "%s", "synthetic");
    std::snprintf(info->name, sizeof(info->name), "%s", "rrdscene");
    info->antenna = c.antenna;
    info->param_mode = 1;
    info->param_prf = c.prf;
    info->param_range = uint16_t(std::min(c.gates * 25, 65535));
    // The gate width appears here, in the factor 25 of param_range and as 25000 in
    // rangegate_width_mm; the three have to change together.
    info->param_rangegate_width = 25;
    info->integrate = c.integrate;
    info->process_tv_sec = info->tv_sec;
    info->process_tv_usec = info->tv_usec;
    info->rangegate_width_mm = 25000;
    if (!mPpBlock.empty()) {
        info->pp_version = 1;
        std::memcpy(&info->pp, mPpBlock.data(), sizeof(info->pp));
    }

    const int near = avalancheNearGate(k);
    const SceneAvalanche& av = c.avalanche;
    const bool rain = c.rain.enabled && k >= c.rain.startFrame && k < c.rain.startFrame + c.rain.duration;
    const SceneWaterLevel& wl = c.waterLevel;
    const bool water = wl.enabled && k >= wl.startFrame;
    const double drop = isDrop(k) ? c.dropFactor : 1.0;

    for (int g = 0; g < c.gates; ++g) {
        rrd_datablock* block = rrd_frame_datablock(fr, g);
        block->rangegate = uint32_t(g);
        // Each gate of each frame starts its own stream, so any frame can be made alone and still
        // comes out the same.
        Random r(mix(c.seed, uint64_t(k) + 1, uint64_t(g)));
        const bool inAvalanche = near >= 0 && g >= near && g < near + av.width;
        for (int ch = 0; ch < kChannels; ++ch) {
            double v = clutterShape(g, ch);
            // Applied before rain and water level are added, so it raises only floor and clutter.
            // A strength of 2 triples them. The mirrored channels stay as they are, which makes
            // the spectrum lopsided.
            if (inAvalanche && ch >= av.channelBegin && ch < av.channelEnd)
                v *= 1.0 + av.strength;
            if (rain)
                v += c.rain.level * c.floor;
            if (water) {
                // The band is drawn on both sides of zero velocity: channel 1020 mirrors to 3 and
                // is raised if 3 lies in the band.
                const int mirrored = kChannels - 1 - ch;
                const int lo = wl.channelBegin;
                const int hi = wl.channelBegin + wl.channelWidth;
                if ((ch >= lo && ch < hi) || (mirrored >= lo && mirrored < hi))
                    v += wl.level;
            }
            // One number is drawn per channel whatever events are active, so switching an event on
            // leaves the noise factors of the same seed unchanged.
            v *= 1.0 + c.noise * r.normal();
            block->values[ch] = toValue(v * drop);
        }
    }
}

// Returns null if the frame cannot be created; otherwise the caller owns it.
RRD_FRAME* SceneGenerator::makeFrame(int k) const
{
    RRD_FRAME* fr = rrd_frame_create(RRD_FF_RRD0, mConfig.gates);
    if (fr)
        fill(k, fr);
    return fr;
}

NyFrame SceneGenerator::frame(int k) const
{
    NyFrame f;
    RRD_FRAME* fr = makeFrame(k);
    if (fr)
        f.getFrameData()->create(fr); // a fresh value, shared with nobody
    return f;
}

namespace {

// The sink of sceneWrite: a gzip stream or a plain stdio stream.
class Sink
{
public:
    ~Sink() { close(); }

    bool open(const std::string& path, bool gzip, bool toStdout)
    {
        mGzip = gzip;
        if (gzip) {
            // gzclose also closes the descriptor it was given, so the stream gets a duplicate and
            // stdout itself stays open.
            mGz = toStdout ? gzdopen(dup(fileno(stdout)), "wb1") : gzopen(path.c_str(), "wb1");
            return mGz != nullptr;
        }
        mToStdout = toStdout;
        mFile = toStdout ? stdout : std::fopen(path.c_str(), "wb");
        return mFile != nullptr;
    }

    bool write(const void* data, size_t n)
    {
        if (mGzip)
            return gzwrite(mGz, data, unsigned(n)) == int(n);
        return std::fwrite(data, 1, n, mFile) == n;
    }

    // Buffered data may reach the disk only here, so the result matters as much as that of
    // write(). The pointers are cleared, so the destructor's later call does nothing.
    bool close()
    {
        bool ok = true;
        if (mGz) {
            ok = gzclose(mGz) == Z_OK;
            mGz = nullptr;
        }
        if (mFile) {
            ok = std::fflush(mFile) == 0 && ok;
            if (!mToStdout)
                ok = std::fclose(mFile) == 0 && ok;
            mFile = nullptr;
        }
        return ok;
    }

private:
    bool mGzip = false;
    bool mToStdout = false;
    gzFile mGz = nullptr;
    std::FILE* mFile = nullptr;
};

} // namespace

bool sceneWrite(const SceneConfig& config, const std::string& path, bool gzip, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const std::string problem = sceneCheck(config);
    if (!problem.empty())
        return fail(problem);
    if (path.empty())
        return fail("no output file named");

    const bool toStdout = path == "-";
    // The data goes to a .part file that is renamed at the end, so a failed run leaves an existing
    // file at path as it was.
    const std::string temp = toStdout ? path : path + ".part";
    Sink sink;
    if (!sink.open(temp, gzip, toStdout))
        return fail("cannot open '" + path + "' for writing: " + std::strerror(errno));

    SceneGenerator generator(config);
    RRD_FRAME* fr = rrd_frame_create(RRD_FF_RRD0, config.gates);
    if (!fr) {
        sink.close();
        if (!toStdout)
            std::remove(temp.c_str());
        return fail("out of memory for a frame of " + std::to_string(config.gates) + " range gates");
    }
    bool ok = true;
    for (int k = 0; k < config.frames && ok; ++k) {
        generator.fill(k, fr);
        ok = sink.write(fr->buffer, size_t(fr->buffer_size));
    }
    rrd_frame_delete(fr);
    // Taken before close(), whose own calls may overwrite errno.
    const int savedErrno = errno;
    const bool closed = sink.close();
    if (!ok || !closed) {
        if (!toStdout)
            std::remove(temp.c_str());
        return fail("cannot write '" + path + "': " + std::strerror(savedErrno ? savedErrno : EIO));
    }
    // The file must be closed by now, so that the final name never shows a recording with data
    // still in the buffer.
    if (!toStdout && std::rename(temp.c_str(), path.c_str()) != 0) {
        // The text is copied before remove(), which may change errno.
        const std::string why = std::strerror(errno);
        std::remove(temp.c_str());
        return fail("cannot rename '" + temp + "' to '" + path + "': " + why);
    }
    return true;
}
