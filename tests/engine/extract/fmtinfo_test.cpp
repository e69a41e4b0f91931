// The lines of the frame header panel.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <limits>
#include <ostream>

#include "kautils.h"
#include "qtprint.h"
#include "rrd_info.h"

namespace {

// The three bytes are the UTF-8 form of U+2103, one character that holds both the degree sign and
// the C.
const QString kDegC = QString::fromUtf8("\xe2\x84\x83");

// Taking the array by reference keeps its size, so sizeof gives 32 and not the size of a pointer.
// A text of 32 or more bytes is cut there and leaves no NUL in the field.
void setText(char (&field)[32], const char* text)
{
    // Clearing first removes the tail of a longer text set earlier and supplies the NUL after a
    // shorter one.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

// Every field that is always shown, no optional part.
void fillPlain(rrd_info& h)
{
    // One day after the epoch, so the expected time is 1970-01-02 00:00:00.
    h.tv_sec = 86400;
    // The panel cuts microseconds to milliseconds: 5999 must give .005, where rounding would give
    // .006.
    h.tv_usec = 5999;
    // The offset is only printed behind the time. The time itself stays UTC and does not move by
    // an hour.
    h.tm_gmtoff = -3600;
    h.range_gates = 64;
    setText(h.profile, "Lawine Nord");
    setText(h.name, "Station 2");
    h.antenna = 'A';
    h.param_mode = 3;
    h.param_rangegate_width = 15;
    h.divider = 4;
    h.param_range = 960;
    h.param_blindrange = 75;
    h.blind_gates = 5;
    h.param_prf = 2000;
    h.prf = 48;
    // Above the signed 32-bit maximum of 2147483647, so the line is right only if the value is
    // formatted as unsigned. The frequency below tests the same.
    h.param_amplitude = 4000000000u;
    h.param_compression_length = 13;
    h.param_tx_delay = 7;
    h.param_pulse_delay = -12;
    h.polarity = 1;
    h.gliding_mean = 2;
    h.frequency = 3500000000u;
    h.integrate = 3;
    h.combine = 1;
    h.param_loops = 8;
    h.param_average_spectrum = 2;
    h.param_rx_tx_start = -5;
    h.param_rx_tx_end = 300;
    h.param_rx_start = -3; // shown only for the hardware variant
    h.param_rx_end = 250;
    h.param_cor_start = 10;
    h.param_cor_end = -20;
    h.param_pa_start = 1;
    h.param_pa_end = 2;
    h.radar_pwm = 77; // the variant's fields are ignored without its bit
    h.radar_vcc0 = 12050;
}

// With every optional part: processing time, the hardware variant, all six
// temperatures, the exact gate width and valid PLL flags. The profile and
// the name fill their 32 bytes without a NUL.
void fillFull(rrd_info& h)
{
    fillPlain(h);
    h.tv_sec = 1700000000;
    h.tv_usec = 123456;
    h.tm_gmtoff = 3600;
    std::memcpy(h.profile, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
    // 26 letters, 4 digits, the Latin-1 byte and the exclamation mark make exactly 32. The
    // exclamation mark also ends the hex escape, which a further hex digit would extend.
    std::memcpy(h.name, "abcdefghijklmnopqrstuvwxyz6789\xe9!", 32);
    h.antenna = 'B';
    h.data_flags = RRD_INFO_FLAG_QD4417B | RRD_INFO_FLAG_PLL_VALID;
    // 2000000000 s in microseconds does not fit 32 bits.
    h.process_tv_sec = 2000000000;
    h.process_tv_usec = 999999;
    // The most negative offset has no positive counterpart in 32 bits, so printing a sign and then
    // a negated value would overflow.
    h.process_tm_gmtoff = std::numeric_limits<int32_t>::min();
    // Temperatures are in hundredths of a kelvin: 29315 is 293.15 K, shown as 20.0 degrees.
    h.process_temperatur0 = 29315;
    h.process_temperatur1 = 27315;
    h.process_temperatur2 = 25315;
    h.radar_temperatur0 = 30315;
    h.radar_temperatur1 = 31815;
    h.radar_temperatur2 = 26815;
    h.radar_pwm = 77;
    h.radar_vcc0 = 12050;
    h.radar_vcc1 = -5000;
    h.radar_vcc2 = 3300;
    h.radar_firmware_version = 257;
    h.radar_hardware_version = 4294967295u;
    // Adds three lines: 1500 mm is 1.5 m, times 64 gates is 96 m, and times 5 blind gates is 7.5
    // m.
    h.rangegate_width_mm = 1500;
    // Binary 101: the outer two bits are set and the middle one is clear, which gives
    // ok/failed/ok.
    h.pll_flags = 5;
}

// The order counts, as the tests compare by position. fullLines() also edits this list by index,
// so a line added near the top shifts those indices.
const QStringList kPlainLines = {
    "Format:\tRRD0",
    "m. time:\t1970-01-02 00:00:00.005 UTC (gmt:-3600 s)",
    "Profile:\tLawine Nord",
    "Name:\tStation 2",
    "Antenna:\tA",
    "Mode:\t3",
    "RG Width:\t15 m",
    "Divider:\t4",
    "Range:\t960 m",
    "Rangegat.*:\t64",
    "Blindrange:\t75 m",
    "Blindgates*:\t5",
    "Prf:\t2000",
    "Prfgates*:\t48",
    "Amplitude:\t4000000000",
    "Compr,Len.:\t13",
    "Tx Delay:\t7",
    "Pulse Delay:\t-12",
    "Polarity:\t1",
    "Gliding M.:\t2",
    "Frequency:\t3500000000 1/s",
    "Integrate:\t3",
    "Combine:\t1",
    "Loops:\t8",
    "Avg. Spec.:\t2",
    "Rx Tx Start:\t-5",
    "Rx Tx End:\t300",
    "Cor Start:\t10",
    "Cor End:\t-20",
    "Pa Start:\t1",
    "Pa End:\t2",
};

// The plain lines with the full header's times, texts and antenna, the
// variant's two receiver lines, and every optional line at the end.
QStringList fullLines()
{
    QStringList lines = kPlainLines;
    lines[1] = "m. time:\t2023-11-14 22:13:20.123 UTC (gmt:+3600 s)";
    // From here on the profile, name and antenna sit one index higher than in the plain list, so
    // this insert must come before the three replacements below.
    lines.insert(2, "p. time:\t2033-05-18 03:33:20.999 UTC (gmt:-2147483648 s)");
    lines[3] = "Profile:\tABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    lines[4] = QString::fromLatin1("Name:\tabcdefghijklmnopqrstuvwxyz6789\xe9!");
    lines[5] = "Antenna:\tB";
    // Searched by its text, so the receiver lines land right after it however many lines come
    // before.
    const int rxTxEnd = lines.indexOf("Rx Tx End:\t300");
    lines.insert(rxTxEnd + 1, "Rx Start:\t-3");
    lines.insert(rxTxEnd + 2, "Rx End:\t250");
    // Numbers are padded to five characters, hence the blanks before 20.0 and 0.0 but none before
    // -20.0. The plus binds tighter than the stream operator, so each unit joins its line before
    // the line is appended.
    lines << "Temp. PC:\t 20.0 " + kDegC << "Temp. in:\t  0.0 " + kDegC << "Temp. out:\t-20.0 " + kDegC
          << "Temp. Mod.1:\t 30.0 " + kDegC << "Temp. Mod.2:\t 45.0 " + kDegC << "Temp. Mod.3:\t -5.0 " + kDegC
          << "Power: 77"
          << "Vcc 1: 12.05 V"
          << "Vcc 2: -5 V"
          << "Vcc 3: 3.3 V"
          << "Version Firmware: 257"
          << "Version Hardware: 4294967295"
          << "Rangegate Width*: 1.5 m"
          << "Range*: 96 m"
          << "Blind Range*: 7.5 m"
          << "PLLs 1/2/3: ok/failed/ok";
    return lines;
}

struct HeaderCase
{
    const char* name;
    std::function<void(rrd_info&)> fill;
    std::function<QStringList()> expected;
    int count; // every optional part gives 50 lines, none of them 31
};

// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class FmtInfoHeader : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(FmtInfoHeader, ExactLines)
{
    NyFrame fr(64);
    GetParam().fill(*fr.info());
    const QStringList lines = kaFmtInfo(fr);
    const QStringList expected = GetParam().expected();
    // A fatal check, because the loop below indexes both lists and would read past the end of the
    // shorter one.
    ASSERT_EQ(lines.size(), expected.size()) << lines.join('\n').toStdString();
    // Checked against a literal as well, so a line added to both the output and the expected list
    // still has to be counted by hand.
    EXPECT_EQ(lines.size(), GetParam().count);
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(Headers, FmtInfoHeader,
                         ::testing::Values(HeaderCase{"plain", fillPlain, [] { return kPlainLines; }, 31},
                                           HeaderCase{"full", fillFull, fullLines, 50}),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// One field changed on the plain header: the line it gives.
struct LineCase
{
    const char* name;
    // Runs after fillPlain(), so it sets only the fields under test and may rely on the plain
    // values for the rest.
    std::function<void(rrd_info&)> set;
    QString line;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class FmtInfoLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(FmtInfoLine, Contains)
{
    NyFrame fr(64);
    fillPlain(*fr.info());
    GetParam().set(*fr.info());
    const QStringList lines = kaFmtInfo(fr);
    // The whole line must match, label and unit included; a mere substring is not enough.
    EXPECT_TRUE(lines.contains(GetParam().line)) << lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FmtInfoLine,
    ::testing::Values(
        LineCase{"gmtPositive", [](rrd_info& h) { h.tm_gmtoff = 3600; },
                 "m. time:\t1970-01-02 00:00:00.005 UTC (gmt:+3600 s)"},
        LineCase{"gmtZero", [](rrd_info& h) { h.tm_gmtoff = 0; }, "m. time:\t1970-01-02 00:00:00.005 UTC (gmt:+0 s)"},
        LineCase{"gmtMostNegative", [](rrd_info& h) { h.tm_gmtoff = std::numeric_limits<int32_t>::min(); },
                 "m. time:\t1970-01-02 00:00:00.005 UTC (gmt:-2147483648 s)"},
        LineCase{"processTimeLatest",
                 [](rrd_info& h) {
                     // 2147483647 s is the last second a signed 32-bit time can hold, 2038-01-19
                     // 03:14:07.
                     h.process_tv_sec = std::numeric_limits<int32_t>::max();
                     h.process_tv_usec = 999999;
                     h.process_tm_gmtoff = 7200;
                 },
                 "p. time:\t2038-01-19 03:14:07.999 UTC (gmt:+7200 s)"},
        LineCase{"processTimeBeforeEpoch",
                 [](rrd_info& h) {
                     // A negative time still counts as set. Only zero, as in the plain header,
                     // leaves the line out.
                     h.process_tv_sec = -86400;
                     h.process_tv_usec = 0;
                 },
                 "p. time:\t1969-12-31 00:00:00.000 UTC (gmt:+0 s)"},
        LineCase{"profileFullFollowedByName",
                 [](rrd_info& h) { std::memcpy(h.profile, "0123456789012345678901234567890X", 32); },
                 "Profile:\t0123456789012345678901234567890X"},
        LineCase{"profileLatin1",
                 [](rrd_info& h) {
                     // The literal is split because d is a hex digit and would otherwise become
                     // part of the escape.
                     setText(h.profile,
                             "S\xfc"
                             "d");
                 },
                 QString::fromUtf8("Profile:\tS\xc3\xbc"
                                   "d")},
        LineCase{"nameEndsAtFirstNul", [](rrd_info& h) { std::memcpy(h.name, "ab\0cd", 5); }, "Name:\tab"},
        LineCase{"temperatureTwenty", [](rrd_info& h) { h.process_temperatur0 = 29315; }, "Temp. PC:\t 20.0 " + kDegC},
        LineCase{"temperatureZero", [](rrd_info& h) { h.process_temperatur2 = 27315; }, "Temp. out:\t  0.0 " + kDegC},
        LineCase{"rangegateWidth", [](rrd_info& h) { h.rangegate_width_mm = 1500; }, "Range*: 96 m"},
        LineCase{"pllAllFailed",
                 [](rrd_info& h) {
                     // The flag alone decides whether the line appears, so state bits of zero
                     // still give a line with three failures.
                     h.data_flags = RRD_INFO_FLAG_PLL_VALID;
                     h.pll_flags = 0;
                 },
                 "PLLs 1/2/3: failed/failed/failed"},
        LineCase{"variantVoltage", [](rrd_info& h) { h.data_flags = RRD_INFO_FLAG_QD4417B; }, "Vcc 1: 12.05 V"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Fills optional fields first without their flags, then turns on the variant bit alone, to show
// that a value and its flag are both needed.
TEST(FmtInfo, OptionalPartsFollowTheirFlags)
{
    NyFrame fr(64);
    fillPlain(*fr.info());
    fr.info()->radar_temperatur0 = 30315; // a module temperature needs the variant bit
    fr.info()->pll_flags = 7;             // PLL states need their flag
    EXPECT_EQ(kaFmtInfo(fr), kPlainLines);

    fr.info()->data_flags = RRD_INFO_FLAG_QD4417B;
    const QStringList lines = kaFmtInfo(fr);
    // 31 plain lines, 2 receiver lines, 1 module temperature, and 6 lines for power, three
    // voltages and two versions.
    EXPECT_EQ(lines.size(), 31 + 2 + 1 + 6);
    EXPECT_TRUE(lines.contains("Temp. Mod.1:\t 30.0 " + kDegC));
    // This temperature was never set, so the variant bit alone does not bring up its line.
    EXPECT_TRUE(lines.filter("Temp. Mod.2").isEmpty());
    EXPECT_TRUE(lines.filter("PLLs").isEmpty());
}

TEST(FmtInfo, NoLinesWithoutAnRrd0Header)
{
    EXPECT_TRUE(kaFmtInfo(NyFrame()).isEmpty());
    for (rrd_fileformat_t format : {RRD_FF_RAW, RRD_FF_RRD}) {
        NyFrame fr;
        fr.getFrameData()->create(rrd_frame_create(format, 2));
        // Makes sure the empty list below comes from the format and not from a frame without data.
        ASSERT_FALSE(fr.empty());
        EXPECT_TRUE(kaFmtInfo(fr).isEmpty()) << format;
    }
}

} // namespace
