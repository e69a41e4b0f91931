// Helpers of the export tests: reading a written spreadsheet back (its
// cells and their number formats) and small frames and packets.
#ifndef EXPORTTEST_H
#define EXPORTTEST_H

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <ostream>

#include <archive.h>
#include <archive_entry.h>

#include <rrd.h>
#include <rrd_info.h>

#include "kapacket.h"

// Readable test messages for the toolkit's strings and times.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l)
        *os << '"' << s.toStdString() << "\", ";
    *os << '}';
}
inline void PrintTo(const QDateTime& t, std::ostream* os)
{
    *os << t.toString(Qt::ISODateWithMs).toStdString();
}
QT_END_NAMESPACE

namespace exporttest {

// One entry of a zip file; empty when it is missing or the file is no zip.
inline QByteArray zipEntry(const QString& zipPath, const QString& entryName)
{
    QByteArray out;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(zipPath).constData(), 16384) == ARCHIVE_OK) {
        struct archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            if (QString::fromUtf8(archive_entry_pathname(e)) != entryName) {
                archive_read_data_skip(a);
                continue;
            }
            char buf[16384];
            la_ssize_t n;
            while ((n = archive_read_data(a, buf, sizeof(buf))) > 0)
                out.append(buf, int(n));
            break;
        }
    }
    archive_read_free(a);
    return out;
}

struct Cell
{
    QString type;  // "n" (number, also dates), "s" (shared string), "inlineStr", "str"
    QString value; // the text of the value as it stands in the XML
    int style = 0; // index into the cell formats
};

// Row and column from a reference such as "AB12" (0-based).
inline QPair<int, int> cellPos(const QString& ref)
{
    int col = 0;
    int i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    return qMakePair(ref.mid(i).toInt() - 1, col - 1);
}

struct Sheet
{
    QMap<QPair<int, int>, Cell> cells;
    QStringList sharedStrings;
    QVector<int> xfNumFmt;           // number format id per cell format
    QHash<int, QString> numFmtCodes; // custom number formats

    bool has(int row, int col) const { return cells.contains(qMakePair(row, col)); }
    Cell cell(int row, int col) const { return cells.value(qMakePair(row, col)); }
    double number(int row, int col) const { return cell(row, col).value.toDouble(); }
    QString text(int row, int col) const
    {
        const Cell c = cell(row, col);
        if (c.type == QLatin1String("s"))
            return sharedStrings.value(c.value.toInt());
        return c.value;
    }
    // The format code of a cell ("General" when it has none of its own).
    QString formatCode(int row, int col) const
    {
        const int xf = cell(row, col).style;
        const int id = xf < xfNumFmt.size() ? xfNumFmt[xf] : 0;
        return numFmtCodes.value(id, id == 0 ? QStringLiteral("General") : QString::number(id));
    }
    int rowCount() const
    {
        int n = 0;
        for (auto it = cells.keyBegin(); it != cells.keyEnd(); ++it)
            n = std::max(n, it->first + 1);
        return n;
    }
};

inline Sheet readSheet(const QString& path, QByteArray* rawSheet = nullptr)
{
    Sheet sheet;
    const QByteArray xml = zipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    if (rawSheet)
        *rawSheet = xml;
    QXmlStreamReader r(xml);
    Cell cur;
    QPair<int, int> pos;
    bool inCell = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("c")) {
            cur = Cell();
            pos = cellPos(r.attributes().value(QLatin1String("r")).toString());
            cur.type = r.attributes().hasAttribute(QLatin1String("t"))
                           ? r.attributes().value(QLatin1String("t")).toString()
                           : QStringLiteral("n");
            cur.style = r.attributes().value(QLatin1String("s")).toInt();
            inCell = true;
        } else if (inCell && r.isStartElement() && (r.name() == QLatin1String("v") || r.name() == QLatin1String("t"))) {
            cur.value = r.readElementText();
        } else if (r.isEndElement() && r.name() == QLatin1String("c")) {
            sheet.cells.insert(pos, cur);
            inCell = false;
        }
    }

    QXmlStreamReader ss(zipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!ss.atEnd()) {
        ss.readNext();
        if (ss.isStartElement() && ss.name() == QLatin1String("t"))
            sheet.sharedStrings.append(ss.readElementText());
    }

    QXmlStreamReader st(zipEntry(path, QStringLiteral("xl/styles.xml")));
    bool inXfs = false;
    while (!st.atEnd()) {
        st.readNext();
        if (st.isStartElement() && st.name() == QLatin1String("numFmt")) {
            sheet.numFmtCodes.insert(st.attributes().value(QLatin1String("numFmtId")).toInt(),
                                     st.attributes().value(QLatin1String("formatCode")).toString());
        } else if (st.isStartElement() && st.name() == QLatin1String("cellXfs")) {
            inXfs = true;
        } else if (st.isEndElement() && st.name() == QLatin1String("cellXfs")) {
            inXfs = false;
        } else if (inXfs && st.isStartElement() && st.name() == QLatin1String("xf")) {
            sheet.xfNumFmt.append(st.attributes().value(QLatin1String("numFmtId")).toInt());
        }
    }
    return sheet;
}

// The serial day number of a spreadsheet date for a UTC time in ms.
inline double excelSerial(qint64 ms)
{
    return 25569.0 + double(ms) / 86400000.0;
}

// An RRD0 frame of `gates` range gates, value (gate, channel) = base + gate
// * 1024 + channel, time stamp sec/usec.
inline NyFrame makeFrame(int gates, uint32_t base, int32_t sec, int32_t usec)
{
    NyFrame fr(gates);
    rrd_info* info = fr.info();
    info->tv_sec = sec;
    info->tv_usec = usec;
    info->range_gates = uint16_t(gates);
    info->antenna = 'A';
    for (int g = 0; g < gates; ++g) {
        rrd_datablock* block = rrd_frame_datablock(fr.get_rrdall(), g);
        block->rangegate = uint32_t(g);
        for (int c = 0; c < RRD_NR_SAMPLES; ++c)
            block->values[c] = base + uint32_t(g * 1024 + c);
    }
    return fr;
}

} // namespace exporttest

#endif
