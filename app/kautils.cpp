/*
 * Turns frame headers, detection results and matrices into what the display shows. kaFmtInfo and
 * kaResultInfo build lists of text lines, using the helpers of the unnamed namespace for times,
 * temperatures and numbers; a part that the data marks as absent, off or invalid adds no line. The
 * kaConvert overloads lay a matrix out as rows of RRD_NR_SAMPLES values in one vector, which is
 * the layout kaShiftColumns works on. Nothing is kept between calls except constant strings.
 */
#include "kautils.h"

#include <QBitArray>
#include <QDateTime>
#include <QLatin1Char>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <utility>

#include <ny/alarm.h>

#include "kapacket.h"
#include "rrd_info.h"

namespace {

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// Microseconds since the epoch, shown as the UTC date-time of their whole
// milliseconds (the division truncates toward zero).
QString utcText(qint64 usec)
{
    return QDateTime::fromMSecsSinceEpoch(usec / 1000, Qt::UTC).toString(kDateTimeFormat);
}

// A time line of the header: the time, then the UTC offset with its sign.
// The offset's magnitude is taken in 64 bits, so that the most negative
// 32-bit offset is shown as it is instead of overflowing.
QString timeLine(const QString& fmt, qint64 usec, int32_t gmtoff)
{
    const QString sign = gmtoff >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    // The three texts go in with a single arg() call, which replaces all places in one pass. An
    // offset of -3600 gives "-" and "3600", so the sign is not printed twice.
    return fmt.arg(utcText(usec), sign, QString::number(qAbs(qint64(gmtoff))));
}

// A 32-byte text field of the header: it ends at its first NUL byte, or at
// the end of the field when it holds none.
QString fieldText(const char (&field)[32])
{
    return QString::fromLatin1(field, int(qstrnlen(field, sizeof field)));
}

const QString& degreeCelsius()
{
    // Built on the first call; the language makes the initialisation of a local static
    // thread-safe, so callers on several threads need no lock.
    static const QString sign = QString::fromUtf8("\xe2\x84\x83");
    return sign;
}

// "label:\t%1 %2" with the temperature right-aligned in five places; a
// field of 0 holds no temperature and gives no line.
void appendTemperature(QStringList& lines, const QString& fmt, uint32_t hundredthKelvin)
{
    // Example: 29815 becomes 298.15 - 273.15 = 25.0 and is padded to " 25.0".
    if (hundredthKelvin != 0)
        lines << fmt.arg(QStringLiteral("%1").arg(tempCelsius(hundredthKelvin), 5, 'f', 1), degreeCelsius());
}

// A number in the general form (format g, six significant digits), as the
// toolkit writes a double by default.
QString generalText(double x)
{
    // Example: 1234567 becomes "1.23457e+06", so large sums lose their last digits.
    return QString::number(x, 'g', 6);
}

QString pllText(uint32_t flags, int bit)
{
    // Bits count from 0, so the first PLL of the printed line is bit 0.
    return (flags & (1u << bit)) ? QStringLiteral("ok") : QStringLiteral("failed");
}

// One character for four event channels: how many of their bits are set.
// Channels the bit array does not hold count as clear.
QString eventMapLine(int rangegate, const QBitArray& bits)
{
    // The index is the number of set bits, 0 to 4: a blank for none, "#" for three, "*" for all
    // four. A change of the group size needs a symbol for every possible count.
    static const char kSymbols[] = " .-#*";
    QString line = QStringLiteral("%1|").arg(rangegate, 2);
    if (bits.isEmpty())
        return line;
    const int n = bits.size();
    // 512 channels in groups of four add 128 characters.
    line.reserve(line.size() + 128);
    for (int c = 0; c < 512; c += 4) {
        int count = 0;
        // The second bound keeps testBit() inside a shorter array: with 510 bits the last group
        // counts only channels 508 and 509.
        for (int b = c; b < c + 4 && b < n; ++b)
            count += bits.testBit(b) ? 1 : 0;
        line += QLatin1Char(kSymbols[count]);
    }
    return line;
}

void appendAvalanche(QStringList& lines, int k, const NyAlarmResultDetailsAvalanche0& d)
{
    lines << QStringLiteral("Avalanche %1:").arg(k);
    lines << QStringLiteral("RGs\tEvents\tSum");
    // The gate count is taken from the sums; an events list of another
    // length is read only where it has an entry.
    for (int g = d.mActivitySums.size() - 1; g >= 0; --g) {
        const float sum = d.mActivitySums[g];
        const bool hasEntry = g < d.mEvents.size();
        const int events = hasEntry ? d.mEvents[g].evPos.size() : 0;
        QString fmt;
        // The zero test comes first, so a symmetric gate whose sum is 0 gets the brackets and no
        // "s". Gate 2 with three events and sum 0 reads "[RG 2:", 3, 0].
        if (sum == 0.0f)
            fmt = QStringLiteral("[RG %1:\t%2\t%3]");
        else if (hasEntry && d.mEvents[g].symmetric)
            fmt = QStringLiteral("s[RG %1:\t%2\t%3]");
        else
            fmt = QStringLiteral("RG %1:\t%2\t%3");
        lines << fmt.arg(QString::number(g), QString::number(events), QStringLiteral("%1").arg(double(sum), 5, 'f', 0));
    }
    // The newline inside the text makes this one list entry two lines high, so the number of
    // entries is not the number of lines shown.
    lines << QStringLiteral("SumSum:\t%1\n").arg(generalText(d.mActivitySumSum));

    const NyAlarmAlarmStatistic& s = d.mStat;
    if (!s.isValid)
        return;
    lines << QStringLiteral("Last alarm statistic (UTC):");
    lines << QStringLiteral("A. on:\t%1 (%2 fr)")
                 .arg(utcText(s.alarmOnTime.first), QString::number(s.alarmOnTime.second));
    lines << QStringLiteral("A. off:\t%1 (%2 fr)")
                 .arg(utcText(s.alarmOffTime.first), QString::number(s.alarmOffTime.second));
    lines << QStringLiteral("A. off overr.:\t%1 (%2 fr)")
                 .arg(utcText(s.alarmOffOverrunTime.first), QString::number(s.alarmOffOverrunTime.second));
    lines << QStringLiteral("Channel sub. left/right: %1/%2")
                 .arg(QString::number(s.channelLimits.first), QString::number(s.channelLimits.second));
    // The pair is the other way round than in the alarm times above: the value comes first and the
    // time second.
    lines << QStringLiteral("Highest sum: %1 (%2)")
                 .arg(generalText(s.highestAlarmSum.first), utcText(s.highestAlarmSum.second));
    lines << QStringLiteral("Overall sumsum: %1\n").arg(generalText(s.alarmSumsum));
    lines << QStringLiteral("RG|Channels");
    lines << QStringLiteral("--|--------");
    for (int r = s.eventsPerRG.size() - 1; r >= 0; --r)
        lines << eventMapLine(r, s.eventsPerRG[r]);
    lines << QString();
}

void appendRain(QStringList& lines, const NyAlarmResultRain0& q)
{
    lines << QStringLiteral("Rain:");
    lines << QStringLiteral("Sum frame:\t%1").arg(generalText(q.actSumSum));
    lines << QStringLiteral("Sum BGFr.:\t%1").arg(generalText(q.actBGSumSum));
    lines << QStringLiteral("RG sum/bg:\t%1\n").arg(double(q.mActivitySum), 5, 'f', 4);
    for (int g = q.mActivitySumPerRG.size() - 1; g >= 0; --g)
        lines << QStringLiteral("Sum RG%1:\t%2").arg(QString::number(g), generalText(q.mActivitySumPerRG[g]));
}

} // namespace

double tempCelsius(uint32_t tKelvin)
{
    // Dividing by a floating-point 100.0 keeps the hundredths, which an integer division would
    // drop. 27315 gives 0 degrees; a raw 0 would give -273.15, which is why appendTemperature
    // leaves it out.
    return tKelvin / 100.0 - 273.15;
}

QStringList kaFmtInfo(const NyFrame& fr)
{
    QStringList lines;
    const rrd_info* info = fr.info();
    if (!info)
        return lines;

    lines << QStringLiteral("Format:\tRRD0");
    lines << timeLine(QStringLiteral("m. time:\t%1 UTC (gmt:%2%3 s)"), fr.timestamp(), info->tm_gmtoff);
    // A zero seconds field means that there is no processing time to show. The seconds are widened
    // before the multiplication, since present-day values times 1000000 do not fit into 32 bits.
    if (info->process_tv_sec != 0)
        lines << timeLine(QStringLiteral("p. time:\t%1 UTC (gmt:%2%3 s)"),
                          qint64(info->process_tv_sec) * 1000000 + info->process_tv_usec, info->process_tm_gmtoff);

    // This flag decides whether the Rx Start and Rx End lines and the block of module
    // temperatures, power, voltages and versions appear. The other lines do not depend on it.
    const bool variant = (info->data_flags & RRD_INFO_FLAG_QD4417B) != 0;
    lines << QStringLiteral("Profile:\t%1").arg(fieldText(info->profile));
    lines << QStringLiteral("Name:\t%1").arg(fieldText(info->name));
    // Goes through QChar so that the antenna is shown as a character and not as its numeric code.
    lines << QStringLiteral("Antenna:\t%1").arg(QChar(QLatin1Char(info->antenna)));
    lines << QStringLiteral("Mode:\t%1").arg(info->param_mode);
    lines << QStringLiteral("RG Width:\t%1 m").arg(info->param_rangegate_width);
    lines << QStringLiteral("Divider:\t%1").arg(info->divider);
    // Printed as stored in the header. The "Range*" line further down is computed from gate width
    // and gate count, so both can appear and differ.
    lines << QStringLiteral("Range:\t%1 m").arg(info->param_range);
    lines << QStringLiteral("Rangegat.*:\t%1").arg(info->range_gates);
    lines << QStringLiteral("Blindrange:\t%1 m").arg(info->param_blindrange);
    lines << QStringLiteral("Blindgates*:\t%1").arg(info->blind_gates);
    lines << QStringLiteral("Prf:\t%1").arg(info->param_prf);
    lines << QStringLiteral("Prfgates*:\t%1").arg(info->prf);
    lines << QStringLiteral("Amplitude:\t%1").arg(info->param_amplitude);
    lines << QStringLiteral("Compr,Len.:\t%1").arg(info->param_compression_length);
    lines << QStringLiteral("Tx Delay:\t%1").arg(info->param_tx_delay);
    lines << QStringLiteral("Pulse Delay:\t%1").arg(info->param_pulse_delay);
    lines << QStringLiteral("Polarity:\t%1").arg(info->polarity);
    lines << QStringLiteral("Gliding M.:\t%1").arg(info->gliding_mean);
    lines << QStringLiteral("Frequency:\t%1 1/s").arg(info->frequency);
    lines << QStringLiteral("Integrate:\t%1").arg(info->integrate);
    lines << QStringLiteral("Combine:\t%1").arg(info->combine);
    lines << QStringLiteral("Loops:\t%1").arg(info->param_loops);
    lines << QStringLiteral("Avg. Spec.:\t%1").arg(info->param_average_spectrum);
    lines << QStringLiteral("Rx Tx Start:\t%1").arg(info->param_rx_tx_start);
    lines << QStringLiteral("Rx Tx End:\t%1").arg(info->param_rx_tx_end);
    if (variant) {
        lines << QStringLiteral("Rx Start:\t%1").arg(info->param_rx_start);
        lines << QStringLiteral("Rx End:\t%1").arg(info->param_rx_end);
    }
    lines << QStringLiteral("Cor Start:\t%1").arg(info->param_cor_start);
    lines << QStringLiteral("Cor End:\t%1").arg(info->param_cor_end);
    lines << QStringLiteral("Pa Start:\t%1").arg(info->param_pa_start);
    lines << QStringLiteral("Pa End:\t%1").arg(info->param_pa_end);

    appendTemperature(lines, QStringLiteral("Temp. PC:\t%1 %2"), info->process_temperatur0);
    appendTemperature(lines, QStringLiteral("Temp. in:\t%1 %2"), info->process_temperatur1);
    appendTemperature(lines, QStringLiteral("Temp. out:\t%1 %2"), info->process_temperatur2);

    if (variant) {
        appendTemperature(lines, QStringLiteral("Temp. Mod.1:\t%1 %2"), info->radar_temperatur0);
        appendTemperature(lines, QStringLiteral("Temp. Mod.2:\t%1 %2"), info->radar_temperatur1);
        appendTemperature(lines, QStringLiteral("Temp. Mod.3:\t%1 %2"), info->radar_temperatur2);
        lines << QStringLiteral("Power: %1").arg(info->radar_pwm);
        // The stored supply values are thousandths of a volt: 3300 is shown as 3.3 V.
        lines << QStringLiteral("Vcc 1: %1 V").arg(generalText(info->radar_vcc0 / 1000.0));
        lines << QStringLiteral("Vcc 2: %1 V").arg(generalText(info->radar_vcc1 / 1000.0));
        lines << QStringLiteral("Vcc 3: %1 V").arg(generalText(info->radar_vcc2 / 1000.0));
        lines << QStringLiteral("Version Firmware: %1").arg(info->radar_firmware_version);
        lines << QStringLiteral("Version Hardware: %1").arg(info->radar_hardware_version);
    }

    // A width of 0 leaves out all three computed lines. With 52 mm and 100 gates the width is
    // 0.052 m and the range 5.2 m.
    if (info->rangegate_width_mm != 0) {
        const double w = info->rangegate_width_mm / 1000.0;
        lines << QStringLiteral("Rangegate Width*: %1 m").arg(generalText(w));
        lines << QStringLiteral("Range*: %1 m").arg(generalText(w * info->range_gates));
        lines << QStringLiteral("Blind Range*: %1 m").arg(generalText(w * info->blind_gates));
    }

    // Without the valid flag the lock bits say nothing, and clear bits would be shown as "failed".
    if (info->data_flags & RRD_INFO_FLAG_PLL_VALID)
        lines << QStringLiteral("PLLs 1/2/3: %1/%2/%3")
                     .arg(pllText(info->pll_flags, 0), pllText(info->pll_flags, 1), pllText(info->pll_flags, 2));
    return lines;
}

QStringList kaResultInfo(const KaPacket& packet)
{
    QStringList lines;
    // One local copy serves the null test and all reads below, so they concern the same result.
    const KaAlarmResultSharedPtr result = packet.result();
    if (!result)
        return lines;
    // At most three instances are shown. The printed number is the index in the result, so it can
    // skip: with only 0 and 2 on, the headings are "Avalanche 0" and "Avalanche 2".
    const int nAvalanche = int(std::min<size_t>(3, result->mAvalanche0.size()));
    for (int k = 0; k < nAvalanche; ++k) {
        const NyAlarmResultAvalanche0& av = result->mAvalanche0[k];
        if (av.mAlarmStatus != NY_ALARM_NULL)
            appendAvalanche(lines, k, av.mDetails);
    }
    // The test for empty has to come first, because the second operand reads element 0.
    if (!result->mRain0.empty() && result->mRain0[0].mAlarmStatus != NY_ALARM_NULL)
        appendRain(lines, result->mRain0[0]);
    return lines;
}

void kaConvert(const NyMatrixFloat& m, QVector<double>& v)
{
    v.resize(int(m.rows()) * RRD_NR_SAMPLES);
    // The map writes straight into the vector's memory, so the resize has to come before it. An
    // assignment cannot resize a map: the matrix has to have exactly RRD_NR_SAMPLES columns.
    Eigen::Map<NyMatrixDouble>(v.data(), m.rows(), RRD_NR_SAMPLES) = m.cast<double>();
}

void kaConvert(const NyMatrixDouble& m, QVector<double>& v)
{
    v.resize(int(m.rows()) * RRD_NR_SAMPLES);
    // The non-const data() detaches the vector first, so other QVector copies that shared its
    // contents keep their values.
    Eigen::Map<NyMatrixDouble>(v.data(), m.rows(), RRD_NR_SAMPLES) = m;
}

void kaConvert(const NyFrame& fr, QVector<double>& v)
{
    NyMatrixDouble m;
    // The frame's values pass through a temporary matrix, which the overload for doubles then
    // copies; the column rule of that overload applies here too.
    nyConvert(fr, m);
    kaConvert(m, v);
}

void kaShiftColumns(QVector<double>& v, int /*width*/, int height, int offset)
{
    // The two blocks together take 2 * offset values. With lines of 1024, an offset of 512 just
    // fits, while 513 would reach two values into the next line.
    if (offset <= 0 || 2 * offset > RRD_NR_SAMPLES)
        return;
    // The integer division drops an incomplete last line: 2500 values hold two lines of 1024. A
    // negative height gives no pass of the loop.
    const int lines = std::min(height, v.size() / RRD_NR_SAMPLES);
    double* data = v.data();
    for (int l = 0; l < lines; ++l) {
        double* line = data + l * RRD_NR_SAMPLES;
        // The blocks touch but do not overlap, as swap_ranges requires. With offset 2, a b c d e
        // becomes c d a b e, and a second call with the same offset restores the line.
        std::swap_ranges(line, line + offset, line + offset);
    }
}
