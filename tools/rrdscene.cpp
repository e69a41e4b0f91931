// rrdscene: writes a synthetic RRD0 recording of a chosen scene.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace {

// Limits and defaults stand here as plain text and do not follow the code. A change to a range in
// main or to a default of SceneConfig has to be repeated here.
const char* const kUsage =
    "Usage: rrdscene [options] -o FILE\n"
    "\n"
    "Writes a synthetic RRD0 recording: per range gate a noisy, roughly symmetric\n"
    "clutter spectrum, plus the events chosen below. Frames lie one frame period\n"
    "apart and carry a full header with a process-parameter block. The same\n"
    "options and seed always give the same file.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE         file to write ('-' for standard output)\n"
    "  -g, --gates N             range gates per frame, 1 to 128 (default 64)\n"
    "  -n, --frames N            number of frames (default 200)\n"
    "  -s, --seed N              seed of the noise (default 1)\n"
    "      --period-ms N         frame period in milliseconds (default 250)\n"
    "      --noise X             relative noise spread, 0 to 0.25 (default 0.1)\n"
    "      --avalanche START:GATE[:WIDTH[:STEP[:DURATION]]]\n"
    "                            approaching avalanche from frame START whose near\n"
    "                            end is GATE, WIDTH gates wide (6), moving one gate\n"
    "                            toward the radar every STEP frames (3), lasting\n"
    "                            DURATION frames (40)\n"
    "      --rain START[:DURATION[:LEVEL]]\n"
    "                            broadband rain from frame START, DURATION frames\n"
    "                            (40), LEVEL times the noise floor (3)\n"
    "      --water-level GATE[:START[:LEVEL]]\n"
    "                            water-level band in GATE from frame START (30)\n"
    "                            with LEVEL added per channel (500)\n"
    "      --drop FRAME[,FRAME...]\n"
    "                            frames in which the whole signal drops (repeatable)\n"
    "      --gzip                compress with gzip (default when FILE ends in .gz)\n"
    "      --plain               write uncompressed\n"
    "  -h, --help                show this text\n";

// Carries the message from the parsing helpers to the single handler in main, which prints it and
// returns 2.
struct UsageError
{
    std::string text;
};

[[noreturn]] void usageError(const std::string& text)
{
    throw UsageError{text};
}

// Both bounds are included. Only decimal digits count: "12x" and "0x10" leave end on the x and are
// refused, as is a value too large for long long, through errno.
long long parseNumber(const std::string& option, const std::string& text, long long lo, long long hi)
{
    // strtoll would turn empty text into 0 with end on the terminator, which looks like a valid
    // number, so this case is caught first.
    if (text.empty())
        usageError(option + ": a number is missing");
    // strtoll sets errno on failure but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        usageError(option + ": expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                   ", got '" + text + "'");
    return v;
}

// Checks the form only, not the range. strtod also accepts "nan" and "inf", so limits on the value
// are left to sceneCheck.
double parseReal(const std::string& option, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0')
        usageError(option + ": expected a number, got '" + text + "'");
    return v;
}

// Keeps empty parts and returns at least one part, even for empty text. "10::3" gives "10", "" and
// "3", so a part left blank ends in parseNumber's error and does not select the default.
std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// The size test has to come first, because the unsigned subtraction would wrap round for a string
// shorter than the suffix.
bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Numbers are parsed as long long and then cast to int; this upper limit keeps those casts from
// changing the value.
const long long kIntMax = std::numeric_limits<int>::max();

} // namespace

int main(int argc, char** argv)
{
    SceneConfig config;
    std::string output;
    int compression = -1; // -1: by the file name

    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Moves i on by reference, so the loop skips the value it returns. Call it once per
            // option that takes a value. The text is not examined, so "-o -" works.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    usageError(arg + ": a value is missing");
                return argv[++i];
            };
            if (arg == "-h" || arg == "--help") {
                std::fputs(kUsage, stdout);
                return 0;
            } else if (arg == "-o" || arg == "--output") {
                output = value();
            } else if (arg == "-g" || arg == "--gates") {
                config.gates = int(parseNumber(arg, value(), 1, RRD_MAX_RANGEGATES));
            } else if (arg == "-n" || arg == "--frames") {
                config.frames = int(parseNumber(arg, value(), 0, kIntMax));
            } else if (arg == "-s" || arg == "--seed") {
                config.seed = uint64_t(parseNumber(arg, value(), 0, std::numeric_limits<long long>::max()));
            } else if (arg == "--period-ms") {
                // Milliseconds become microseconds: 250 is stored as 250000. The upper limit is
                // one day.
                config.framePeriodUsec = parseNumber(arg, value(), 1, 86400000) * 1000;
            } else if (arg == "--noise") {
                config.noise = parseReal(arg, value());
            } else if (arg == "--avalanche") {
                const std::vector<std::string> p = split(value(), ':');
                // Only START and GATE are required. "30:20:4" sets the width to 4 and leaves the
                // step and duration as SceneConfig has them.
                if (p.size() < 2 || p.size() > 5)
                    usageError(arg + ": expected START:GATE[:WIDTH[:STEP[:DURATION]]]");
                SceneAvalanche& a = config.avalanche;
                a.enabled = true;
                a.startFrame = int(parseNumber(arg + " START", p[0], 0, kIntMax));
                // The bound is the format's maximum and not config.gates, because -g may still
                // follow on the command line. sceneCheck compares the two once all options are
                // read.
                a.nearGate = int(parseNumber(arg + " GATE", p[1], 0, RRD_MAX_RANGEGATES - 1));
                if (p.size() > 2)
                    a.width = int(parseNumber(arg + " WIDTH", p[2], 1, RRD_MAX_RANGEGATES));
                if (p.size() > 3)
                    a.framesPerGate = int(parseNumber(arg + " STEP", p[3], 1, kIntMax));
                if (p.size() > 4)
                    a.duration = int(parseNumber(arg + " DURATION", p[4], 0, kIntMax));
                // sceneCheck wants minGate at or below nearGate, so with 0 every GATE passes that
                // test and the avalanche can run down to the first gate.
                a.minGate = 0;
            } else if (arg == "--rain") {
                const std::vector<std::string> p = split(value(), ':');
                if (p.empty() || p.size() > 3)
                    usageError(arg + ": expected START[:DURATION[:LEVEL]]");
                config.rain.enabled = true;
                config.rain.startFrame = int(parseNumber(arg + " START", p[0], 0, kIntMax));
                if (p.size() > 1)
                    config.rain.duration = int(parseNumber(arg + " DURATION", p[1], 0, kIntMax));
                if (p.size() > 2)
                    config.rain.level = parseReal(arg + " LEVEL", p[2]);
            } else if (arg == "--water-level") {
                const std::vector<std::string> p = split(value(), ':');
                if (p.empty() || p.size() > 3)
                    usageError(arg + ": expected GATE[:START[:LEVEL]]");
                config.waterLevel.enabled = true;
                config.waterLevel.gate = int(parseNumber(arg + " GATE", p[0], 0, RRD_MAX_RANGEGATES - 1));
                if (p.size() > 1)
                    config.waterLevel.startFrame = int(parseNumber(arg + " START", p[1], 0, kIntMax));
                if (p.size() > 2)
                    config.waterLevel.level = parseReal(arg + " LEVEL", p[2]);
            } else if (arg == "--drop") {
                // Repeated options add to the list. Order and duplicates make no difference, since
                // a frame is only looked up in it.
                for (const std::string& f : split(value(), ','))
                    config.drops.push_back(int(parseNumber(arg, f, 0, kIntMax)));
            } else if (arg == "--gzip") {
                compression = 1;
            } else if (arg == "--plain") {
                compression = 0;
            } else {
                usageError("unknown option '" + arg + "'");
            }
        }
        // Tested after the loop so that -o may stand anywhere among the options.
        if (output.empty())
            usageError("no output file: use -o FILE");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rrdscene: %s\nTry 'rrdscene --help'.\n", e.text.c_str());
        return 2;
    }
    // sceneWrite runs the same check, but doing it here gives a bad setting the exit code 2, while
    // a failed write gives 1.
    const std::string problem = sceneCheck(config);
    if (!problem.empty()) {
        std::fprintf(stderr, "rrdscene: %s\n", problem.c_str());
        return 2;
    }
    // The last of --gzip and --plain wins. With neither, "-" has no .gz ending, so standard output
    // gets plain data.
    const bool gzip = compression < 0 ? endsWith(output, ".gz") : compression == 1;
    std::string error;
    if (!sceneWrite(config, output, gzip, &error)) {
        std::fprintf(stderr, "rrdscene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
