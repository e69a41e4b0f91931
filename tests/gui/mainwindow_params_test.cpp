// The detection parameters as settings keys and parameter files, and the
// fill of the Parameters dock from a recorded frame's process parameters.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstring>
#include <memory>
#include <string>

#include "kaparamwidgets.h"
#include "ny/alarm.h"
#include "ny/file.h"
#include "ny/frame.h"
#include "qsettingsext.h"
#include "rrd_info.h"
#include "scene/scene.h"
#include "ui_kamainwindow.h"

namespace {

// One form on a plain main window, with what the real window adds that the
// parameter code relies on: the velocity-source items and the rain width
// maximum that follows the rain channel begin.
struct Form
{
    // Built in a fixed order: the items and the connection need the widgets that setupUi creates,
    // so nothing in ui may be touched before that call.
    Form()
    {
        ui.setupUi(&window);
        // The two entries make indexes 0 and 1 valid. The settings cases select index 1, and the
        // cases with index 7 or -1 rely on there being no such entry.
        ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Raw"), 0);
        ui.liveVelocitySourceComboBox->addItem(QStringLiteral("Normalized"), 1);
        // Lowering the maximum makes the spin box cut a larger width at once: begin 100 gives a
        // maximum of 924, begin 1000 one of 24. Moving the begin back raises the maximum again but
        // does not bring back the width that was cut. The lambda holds this, so the form must stay
        // where it was built.
        QObject::connect(ui.alarmRain0ChBeginSpinBox, QOverload<int>::of(&QSpinBox::valueChanged),
                         [this](int b) { ui.alarmRain0ChWidthSpinBox->setMaximum(1024 - b); });
    }
    // Owns the widgets. The members of ui are plain pointers into this window's child tree and are
    // valid just as long as the window lives.
    QMainWindow window;
    Ui::KaMainWindow ui;
};

// The value of every input widget of the Parameters dock, by object name.
QMap<QString, QVariant> snapshot(const Ui::KaMainWindow& ui)
{
    // A QMap iterates sorted by name. restoreDefaults depends on that order, and two snapshots
    // compare equal whatever order the widgets were found in.
    QMap<QString, QVariant> m;
    for (QWidget* w : ui.dockWidgetContentsParams->findChildren<QWidget*>()) {
        // The toolkit's own parts (the line edit inside a spin box) are
        // nameless or named qt_...
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Labels, plain containers and other widgets without a value fall through to the last
        // branch and are left out, so a comparison of snapshots sees input values only. A combo
        // box is recorded by index, not by its text.
        QVariant v;
        if (auto* s = qobject_cast<QSpinBox*>(w))
            v = s->value();
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
            v = d->value();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            v = e->text();
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            v = c->isChecked();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            v = g->isChecked();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            v = c->currentIndex();
        else if (auto* s = qobject_cast<QAbstractSlider*>(w))
            v = s->value();
        else
            continue;
        m.insert(w->objectName(), v);
    }
    return m;
}

// Names whose values differ between two snapshots.
QStringList changed(const QMap<QString, QVariant>& a, const QMap<QString, QVariant>& b)
{
    // Walks the names of a, so a name found only in b is not reported, while one missing from b
    // counts as changed because value() then returns an invalid QVariant. Snapshots of the same
    // form have the same names, and the result comes out sorted.
    QStringList names;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (b.value(it.key()) != it.value())
            names << it.key();
    return names;
}

// The type of the result follows the widget: int, double, QString or bool, which is why the tables
// hold values of those same types. A null pointer fails each cast and gives an invalid QVariant,
// so a misspelt widget name shows as a failed comparison instead of a crash.
QVariant valueOf(QWidget* w)
{
    if (auto* s = qobject_cast<QSpinBox*>(w))
        return s->value();
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        return d->value();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QCheckBox*>(w))
        return c->isChecked();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->isChecked();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex();
    if (auto* s = qobject_cast<QAbstractSlider*>(w))
        return s->value();
    return QVariant();
}

// Goes through the ordinary setters, so range limits apply and change signals fire. That is how
// linked sliders and the rain width maximum follow. A null or unsupported widget is skipped
// silently; callers that care compare with valueOf afterwards.
void setValueOf(QWidget* w, const QVariant& v)
{
    if (auto* s = qobject_cast<QSpinBox*>(w))
        s->setValue(v.toInt());
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        d->setValue(v.toDouble());
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(v.toString());
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        c->setChecked(v.toBool());
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setChecked(v.toBool());
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(v.toInt());
    else if (auto* s = qobject_cast<QAbstractSlider*>(w))
        s->setValue(v.toInt());
}

// Every parameter key with its widget and a value other than the form's,
// plus the widgets that follow it (linked sliders, the rain width whose
// maximum the begin lowers).
struct KeyCase
{
    // Written as group/name with one slash. iniText splits it there into the section and the key
    // of an ini file.
    const char* key;
    const char* widget;
    // The type matters as well as the value: iniText chooses quoting and number format by it, and
    // the comparisons with valueOf expect the type the widget returns.
    QVariant value;
    const char* follows; // space-separated object names, or ""
};

// Builds 76 cases: 16 engine and live ones, 14 for each of the three avalanche instances, 9 for
// rain and 9 for the water level. A new parameter needs a row here and a higher count in the tests
// that name 76.
QVector<KeyCase> keyCases()
{
    QVector<KeyCase> k = {
        {"params/bgLength", "alarmBackgroundLengthSpinBox", 25, ""},
        {"params/bgDelay", "alarmBackgroundDelaySpinBox", 33, ""},
        {"params/avgTime", "alarmAvgTimeSpinBox", 4, ""},
        {"params/avgSpectrum", "alarmAvgSpectrumSpinBox", 3, ""},
        {"params/toWardSearch", "alarmToWardFspinBox", 12, ""},
        {"params/liveEnable", "gbParamsLive", false, ""},
        {"params/liveChBegin", "liveChBeginSpinBox", 150, "liveChBeginSlider"},
        {"params/liveChLast", "liveChLastSpinBox", 200, "liveChLastSlider"},
        {"params/liveVelocityChBegin", "liveVelocityChBeginSpinBox", 35, "liveVelocityChBeginSlider"},
        {"params/liveVelocityLowLimit", "liveVelocityLowLimitSpinBox", 62.5, ""},
        {"params/liveVelocitySource", "liveVelocitySourceComboBox", 1, ""},
        {"params/liveEnableChannel0", "liveChannel0CheckBox", false, ""},
        {"params/liveEnableActivity", "liveActivityCheckBox", false, ""},
        {"params/liveEnableMainVelocity", "liveMainVelocityCheckBox", false, ""},
        {"params/liveEnableMaxVelocity", "liveMaxVelocityCheckBox", false, ""},
        {"params/liveEnableMedianVelocity", "liveMedianVelocityCheckBox", false, ""},
    };
    // The numeric values shift with the instance, for example lengthMin 11, 12 and 13, or
    // sumSumMin -120, -130 and -140. A reader or writer that mixes up two instances therefore ends
    // with a wrong number.
    for (int i = 0; i < 3; ++i) {
        static const char* groups[] = {"av00", "av01", "av02"};
        static QList<QByteArray> store; // the texts outlive the table
        // KeyCase keeps bare pointers, so each built text needs an owner. The list may move its
        // QByteArray handles when it grows, but the characters live in their own heap blocks and
        // the pointers handed out earlier stay valid. Since the list is static and is not cleared,
        // tables from earlier calls stay usable too.
        auto s = [&](const QString& text) {
            store.append(text.toLatin1());
            return store.last().constData();
        };
        const QString g = QString::fromLatin1(groups[i]);
        const QString n = QStringLiteral("alarmAv0%1").arg(i);
        // Joins both names from the instance: for i = 1, add("threshold",
        // "ThresholdOnDoubleSpinBox", ...) gives the key av01/threshold and the widget
        // alarmAv01ThresholdOnDoubleSpinBox.
        auto add = [&](const char* key, const char* field, const QVariant& v) {
            k.append({s(g + QLatin1Char('/') + QLatin1String(key)), s(n + QLatin1String(field)), v, ""});
        };
        k.append({s(g + QStringLiteral("/enable")), s(QStringLiteral("gbParamsAv0%1").arg(i)), false, ""});
        add("lengthMin", "LengthMinSpinBox", 11 + i);
        add("perColMin", "PerColMinSpinBox", 3 + i);
        add("perRowMin", "PerRowMinSpinBox", 4 + i);
        add("borderLeft", "BorderLeftSpinBox", 30 + i);
        add("borderRight", "BorderRightSpinBox", 40 + i);
        add("rangegatesToIgnore", "RangegatesToIgnore", QStringLiteral("3, 7;12 x15"));
        add("rangegatesSpecial", "RangegatesSpecial", QStringLiteral("8 9"));
        add("RGnoAlarm", "RGnoAlarm", QStringLiteral("4,44"));
        add("sumPerRowMin", "SumPerRowMinDoubleSpinBox", 310.0 + 10 * i);
        add("sumSumMin", "SumSumMinDoubleSpinBox", -120.0 - 10 * i);
        add("threshold", "ThresholdOnDoubleSpinBox", 3.25 + i);
        add("thresholdOff", "ThresholdOffDoubleSpinBox", 1.5 + i);
        add("enablePreAlarmSameRgs", "EnablePreAlarmSameRgsCheckBox", true);
    }
    // The rain begin stands before the rain width because tests apply the rows in order. Begin 100
    // first lowers the width maximum to 924, and the width 600 then fits and stays.
    k += QVector<KeyCase>{
        {"rain0/enable", "scrollAreaWidgetContentsRain0", true, ""},
        {"rain0/chBegin", "alarmRain0ChBeginSpinBox", 100, "alarmRain0ChWidthSpinBox"},
        {"rain0/chWidth", "alarmRain0ChWidthSpinBox", 600, ""},
        {"rain0/bgFrameDelay", "alarmRain0BgFrameDelayspinBox", 500, ""},
        {"rain0/avgTime", "alarmRainAvgTimeSpinBox", 3, ""},
        {"rain0/avgSpectrum", "alarmRainAvgSpectrumSpinBox", 2, ""},
        {"rain0/rangegatesToIgnore", "alarmRain0RangegatesToIgnore", QStringLiteral("5 6"), ""},
        {"rain0/thresholdAlarmOn", "alarmRain0ThresholdAlarmOnSpinBox", 2.125, ""},
        {"rain0/thresholdAlarmOff", "alarmRain0ThresholdAlarmOffSpinBox", 0.875, ""},
        {"waterlevel0/enable", "scrollAreaWidgetContentsWaterlevel0", true, ""},
        {"waterlevel0/chBegin", "alarmWaterlevel0ChBeginSpinBox", 300, ""},
        {"waterlevel0/chWidth", "alarmWaterlevel0ChWidthSpinBox", 50, ""},
        {"waterlevel0/rangegate", "alarmWaterlevel0RangegateSpinBox", 7, ""},
        {"waterlevel0/samples", "alarmWaterlevel0SamplesSpinBox", 120, ""},
        {"waterlevel0/thresholdAlarmOn", "alarmWaterlevel0ThresholdAlarmOnSpinBox", 1500.5, ""},
        {"waterlevel0/thresholdAlarmOff", "alarmWaterlevel0ThresholdAlarmOffSpinBox", 1200.5, ""},
        {"waterlevel0/thresholdIncidentOn", "alarmWaterlevel0ThresholdIncidentOnSpinBox", 800.5, ""},
        {"waterlevel0/thresholdIncidentOff", "alarmWaterlevel0ThresholdIncidentOffSpinBox", 700.5, ""},
    };
    return k;
}

// A parameter file of one key, as a person would write it.
QByteArray iniText(const char* key, const QVariant& v)
{
    // For params/bgLength with 25 the result is a [params] line followed by bgLength=25. The texts
    // are quoted because QSettings splits an unquoted value at its commas into a list, and doubles
    // get 17 significant digits, enough to read back the identical number.
    const QList<QByteArray> parts = QByteArray(key).split('/');
    QByteArray value;
    if (v.type() == QVariant::String)
        value = '"' + v.toString().toUtf8() + '"';
    else if (v.type() == QVariant::Double)
        value = QByteArray::number(v.toDouble(), 'g', 17);
    else
        value = v.toString().toUtf8(); // "true"/"false", integers
    return '[' + parts[0] + "]\n" + parts[1] + '=' + value + '\n';
}

QWidget* widgetOf(Form& f, const char* name)
{
    // Searches the whole window, not just the Parameters dock, and returns null for an unknown
    // name.
    return f.window.findChild<QWidget*>(QString::fromLatin1(name));
}

class MainWindowParams : public ::testing::Test
{
protected:
    // Builds a name inside the temporary directory without creating the file, which the
    // missing-file check makes use of.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    int written = 0;

    // Every call writes a new file: QSettings keeps the contents of an ini
    // file it read and does not see a rewrite of the same size within its
    // time-stamp resolution.
    QString writeText(const char* name, const QByteArray& text)
    {
        // The running number goes in front of the name, so repeated calls with one.ini give
        // 1-one.ini, 2-one.ini and so on.
        const QString p =
            dir.filePath(QStringLiteral("%1-%2").arg(QString::number(++written), QString::fromLatin1(name)));
        // The destructor closes and flushes the file on return, so the text is complete on disk
        // before the caller opens the path.
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return p;
    }

    void readFile(Form& f, const QString& p) const
    {
        // A fresh settings object for each read, so no values from an earlier file are carried
        // into this one.
        QSettingsExt s(p, QSettings::IniFormat);
        kaReadSettingsParam(f.ui, s);
    }

    void writeFile(const Form& f, const QString& p) const
    {
        QSettingsExt s(p, QSettings::IniFormat);
        kaWriteSettingsParam(f.ui, s);
        // Forces the values out to the file now, so that status() reports a failed write. The
        // ASSERT below leaves just this helper; the calling test carries on, though it is marked
        // as failed.
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }

    // Table-driven cases share one form (setting one up is slow under the
    // sanitizers) and put its values back between cases.
    void keepDefaults(const Form& f) { defaults = snapshot(f.ui); }
    // Needs keepDefaults to have run on the same form first; with an empty map it would restore
    // nothing.
    void restoreDefaults(Form& f) const
    {
        // By name: the rain channel begin comes before the width it bounds.
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            setValueOf(f.window.findChild<QWidget*>(it.key()), it.value());
        // Checks that the restore worked, since a setter may clamp. If the width were put back
        // while the begin was still 1000, it would be cut to 24 and every later case would start
        // from a wrong form.
        ASSERT_EQ(changed(defaults, snapshot(f.ui)), QStringList());
    }

    // Filled by keepDefaults, and empty until then.
    QMap<QString, QVariant> defaults;

    // Removed with its contents when the fixture goes. Each test gets its own fixture and so its
    // own directory, and file names need not differ between tests.
    QTemporaryDir dir;
};

// Guards the table the other tests lean on: a row with a wrong name, an unreachable value or a
// value equal to the form's would make them fail for the wrong reason or pass without proving
// anything.
TEST_F(MainWindowParams, EveryKeyHasItsWidgetAndATestValueOtherThanTheForm)
{
    Form f;
    const QVector<KeyCase> cases = keyCases();
    EXPECT_EQ(cases.size(), 76);
    QSet<QString> keys, widgets;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        keys.insert(QString::fromLatin1(c.key));
        widgets.insert(QString::fromLatin1(c.widget));
        QWidget* w = widgetOf(f, c.widget);
        ASSERT_NE(w, nullptr);
        // A test value equal to the form's would let a reader that ignores the key pass unnoticed.
        EXPECT_NE(valueOf(w), c.value);
        setValueOf(w, c.value);
        // The setters clamp to the range and round to the box's decimals, so a value that cannot
        // be held comes back different here.
        EXPECT_EQ(valueOf(w), c.value) << "value outside the widget's range";
    }
    // The sets drop duplicates, so a size of 76 means that no key and no widget is listed twice.
    EXPECT_EQ(keys.size(), 76);
    EXPECT_EQ(widgets.size(), 76);
}

TEST_F(MainWindowParams, RoundTripThroughAFileRestoresEveryWidget)
{
    Form a;
    const QVector<KeyCase> cases = keyCases();
    for (const KeyCase& c : cases)
        setValueOf(widgetOf(a, c.widget), c.value);
    // Disabled groups keep their values and still write them.
    EXPECT_FALSE(a.ui.alarmAv01BorderLeftSpinBox->isEnabled());
    const QString p = path("round.ini");
    writeFile(a, p);

    Form b; // the form's values
    readFile(b, p);
    for (const KeyCase& c : cases)
        EXPECT_EQ(valueOf(widgetOf(b, c.widget)), c.value) << c.key;
    // Wider than the loop above: it also covers the widgets that have no key of their own, such as
    // the linked sliders.
    EXPECT_EQ(snapshot(b.ui), snapshot(a.ui));
    // 1024 - 100. The maximum is not stored in the file, so it has to come from the change signal
    // of the begin while the file is read.
    EXPECT_EQ(b.ui.alarmRain0ChWidthSpinBox->maximum(), 924);
}

// Reads the file as plain text and not through QSettings, since a reader that matches the writer
// would hide a wrong format.
TEST_F(MainWindowParams, FileHoldsTheSixGroupsAndTheSeventySixKeysAsTypedText)
{
    Form f;
    for (const KeyCase& c : keyCases())
        setValueOf(widgetOf(f, c.widget), c.value);
    const QString p = path("keys.ini");
    writeFile(f, p);

    QFile file(p);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QTextStream(&file).readAll();
    QStringList sections;
    QSet<QString> keys;
    QMap<QString, QString> raw;
    QString section;
    const QRegularExpression sectionRe(QStringLiteral("^\\[(.*)\\]$"));
    // Drops the blank lines that separate the sections.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = sectionRe.match(line);
        if (m.hasMatch()) {
            section = m.captured(1);
            sections << section;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 for a line without an equals sign and 0 for one with an empty key; both
        // would put nonsense into the key set.
        ASSERT_GT(eq, 0) << line.toStdString();
        // Puts the section back in front, so the name has the group/name form of the table and
        // equal key names in different sections stay apart.
        const QString key = section + QLatin1Char('/') + line.left(eq);
        keys.insert(key);
        raw.insert(key, line.mid(eq + 1));
    }
    // The order of the sections in the file is not part of the check.
    sections.sort();
    EXPECT_EQ(sections, QString::fromLatin1("av00 av01 av02 params rain0 waterlevel0").split(QLatin1Char(' ')));
    QSet<QString> expected;
    for (const KeyCase& c : keyCases())
        expected.insert(QString::fromLatin1(c.key));
    // Equality of sets fails on a missing key as well as on an extra one, so a key newly written
    // without a row in keyCases shows up here.
    EXPECT_EQ(keys, expected);

    // Booleans as words, integers without a fraction, doubles in full,
    // indexes as numbers, range-gate texts as typed.
    struct Raw
    {
        const char* key;
        // Exactly what stands right of the equals sign. av02/threshold is 3.25 + 2 = 5.25, and
        // -120 carries no trailing fraction. A text with commas is stored in quotes, while 5 6
        // needs none.
        const char* text;
    } rawCases[] = {
        {"av01/enable", "false"},
        {"rain0/enable", "true"},
        {"params/bgLength", "25"},
        {"params/liveVelocitySource", "1"},
        {"av02/threshold", "5.25"},
        {"rain0/thresholdAlarmOn", "2.125"},
        {"av00/sumSumMin", "-120"},
        {"waterlevel0/thresholdAlarmOn", "1500.5"},
        {"rain0/rangegatesToIgnore", "5 6"},
        {"av00/rangegatesToIgnore", "\"3, 7;12 x15\""},
    };
    for (const Raw& r : rawCases)
        EXPECT_EQ(raw.value(QString::fromLatin1(r.key)), QString::fromLatin1(r.text)) << r.key;
}

TEST_F(MainWindowParams, AFileWithOneKeyChangesOnlyThatWidget)
{
    Form f;
    keepDefaults(f);
    for (const KeyCase& c : keyCases()) {
        SCOPED_TRACE(c.key);
        // Starts each case from the form's values, otherwise a widget changed by the case before
        // would mask or fake a change.
        restoreDefaults(f);
        const QMap<QString, QVariant> before = snapshot(f.ui);
        readFile(f, writeText("one.ini", iniText(c.key, c.value)));
        // An empty follows text gives an empty list, because empty parts are skipped. For
        // rain0/chBegin the expected names are the begin and the width, since begin 100 cuts the
        // form's width to 924.
        QStringList expected = QString::fromLatin1(c.follows).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        expected << QString::fromLatin1(c.widget);
        expected.sort();
        QStringList got = changed(before, snapshot(f.ui));
        // Both lists are sorted because the expected one has its own widget appended after the
        // followers.
        got.sort();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(valueOf(widgetOf(f, c.widget)), c.value);
    }

    // The hand-written file of the one avalanche threshold.
    restoreDefaults(f);
    const QMap<QString, QVariant> before = snapshot(f.ui);
    readFile(f, writeText("threshold.ini", "[av01]\nthreshold=7.5\n"));
    EXPECT_EQ(changed(before, snapshot(f.ui)), QStringList{QStringLiteral("alarmAv01ThresholdOnDoubleSpinBox")});
    EXPECT_DOUBLE_EQ(f.ui.alarmAv01ThresholdOnDoubleSpinBox->value(), 7.5);
}

TEST_F(MainWindowParams, FileWithoutParameterKeysChangesNothing)
{
    Form f;
    const QMap<QString, QVariant> before = snapshot(f.ui);
    // bgLength stands under [other] on purpose: a key counts only together with its group, so this
    // one must not reach the background length.
    readFile(f, writeText("other.ini", "[General]\ngeometry=abc\n[other]\nbgLength=5\n"));
    EXPECT_EQ(snapshot(f.ui), before);
    // No file of that name was written. QSettings treats it as an empty one, and a form read from
    // it must stay as it is.
    readFile(f, path("missing.ini"));
    EXPECT_EQ(snapshot(f.ui), before);
}

// Covers both directions: a width that needs the raised maximum of the new begin, and a width that
// the new begin cuts down.
TEST_F(MainWindowParams, RainBeginIsReadBeforeTheWidthItBounds)
{
    struct Case
    {
        // The begin in the widget before the file is read, and so the width maximum the read
        // starts with: 0 gives 1024, 1000 gives 24.
        int startBegin;
        const char* text;
        // The expected state after the read. With begin 100 a width of 1000 is cut to 1024 - 100 =
        // 924; with begin 1000 and no width in the file, the form's own width drops to 24.
        int begin, width, widthMax;
    } cases[] = {
        {0, "[rain0]\nchBegin=100\nchWidth=924\n", 100, 924, 924},
        // A width read before the lowered begin would be cut to the old
        // maximum 24.
        {1000, "[rain0]\nchBegin=100\nchWidth=924\n", 100, 924, 924},
        {1000, "[rain0]\nchWidth=924\nchBegin=100\n", 100, 924, 924}, // the order in the file does not matter
        {0, "[rain0]\nchWidth=1000\nchBegin=100\n", 100, 924, 924},
        {0, "[rain0]\nchBegin=1000\n", 1000, 24, 24},
    };
    Form f;
    keepDefaults(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        restoreDefaults(f);
        // Must come after the restore, which would put the begin back. For 1000 it also cuts the
        // width to 24, so a final width of 924 can only have come from the file.
        f.ui.alarmRain0ChBeginSpinBox->setValue(c.startBegin);
        readFile(f, writeText("rain.ini", c.text));
        EXPECT_EQ(f.ui.alarmRain0ChBeginSpinBox->value(), c.begin);
        EXPECT_EQ(f.ui.alarmRain0ChWidthSpinBox->value(), c.width);
        EXPECT_EQ(f.ui.alarmRain0ChWidthSpinBox->maximum(), c.widthMax);
    }
}

TEST_F(MainWindowParams, UnusableValuesReadAsZeroAndAreClampedOrKept)
{
    // An invalid QVariant, which valueOf does not return for a supported widget, so it can serve
    // as the mark for no fixed expectation.
    const QVariant kKeep; // the widget's current value stays
    struct Case
    {
        const char* text;
        const char* widget;
        // What the widget shows after the read, with its own limits applied: 500 becomes the upper
        // limit 99, -20000 becomes -9999, and 1.23456 is rounded to 1.235 by a box with three
        // decimals.
        QVariant expected;
    } cases[] = {
        {"[params]\nbgLength=\n", "alarmBackgroundLengthSpinBox", 1}, // empty: 0, clamped to 1
        {"[params]\nbgDelay=abc\n", "alarmBackgroundDelaySpinBox", 0},
        {"[av00]\nlengthMin=x\n", "alarmAv00LengthMinSpinBox", 1},
        {"[av00]\nthreshold=n/a\n", "alarmAv00ThresholdOnDoubleSpinBox", 0.0},
        {"[av00]\nperRowMin=500\n", "alarmAv00PerRowMinSpinBox", 99}, // above the range
        {"[av02]\nsumSumMin=-20000\n", "alarmAv02SumSumMinDoubleSpinBox", -9999.0},
        {"[waterlevel0]\nchWidth=\n", "alarmWaterlevel0ChWidthSpinBox", 1},
        {"[rain0]\nthresholdAlarmOn=1.23456\n", "alarmRain0ThresholdAlarmOnSpinBox", 1.235},
        // A value that is no finite number keeps the form's value instead of
        // becoming the widget's maximum.
        {"[av00]\nthreshold=nan\n", "alarmAv00ThresholdOnDoubleSpinBox", kKeep},
        {"[av01]\nthresholdOff=NaN\n", "alarmAv01ThresholdOffDoubleSpinBox", kKeep},
        {"[rain0]\nthresholdAlarmOn=inf\n", "alarmRain0ThresholdAlarmOnSpinBox", kKeep},
        {"[waterlevel0]\nthresholdAlarmOff=-inf\n", "alarmWaterlevel0ThresholdAlarmOffSpinBox", kKeep},
        {"[params]\nliveVelocityLowLimit=nan\n", "liveVelocityLowLimitSpinBox", kKeep},
        // A combo index the box does not have keeps the current entry.
        {"[params]\nliveVelocitySource=7\n", "liveVelocitySourceComboBox", 0},
        {"[params]\nliveVelocitySource=-1\n", "liveVelocitySourceComboBox", 0},
        // An unquoted list in a hand-written file keeps its numbers.
        {"[av00]\nrangegatesToIgnore=3, 7,12\n", "alarmAv00RangegatesToIgnore", QStringLiteral("3, 7, 12")},
        {"[av00]\nenable=false\n", "gbParamsAv00", false},
        {"[rain0]\nenable=true\n", "scrollAreaWidgetContentsRain0", true},
    };
    Form f;
    keepDefaults(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        restoreDefaults(f);
        QVariant expected = c.expected;
        if (!expected.isValid()) {
            // The current value, set apart from the form's, must stay.
            auto* box = qobject_cast<QDoubleSpinBox*>(widgetOf(f, c.widget));
            ASSERT_NE(box, nullptr);
            // One third of the way up the range is away from both ends, so a fall back to the
            // minimum or a jump to the maximum would be seen.
            box->setValue(box->minimum() + (box->maximum() - box->minimum()) / 3);
            ASSERT_NE(box->value(), box->maximum());
            // Read back instead of reusing the computed third, because the box rounds to its
            // decimals when the value is set.
            expected = box->value();
        }
        readFile(f, writeText("bad.ini", c.text));
        EXPECT_EQ(valueOf(widgetOf(f, c.widget)), expected);
    }
}

// ---- the fill from a frame's process parameters ----------------------------

// The header of the first frame of a scene recording, read back from the
// file like any recording.
class ProcessParams : public MainWindowParams
{
protected:
    // Writes a small scene, opens it and keeps the header of its first frame. Each step is an
    // ASSERT, since a fatal failure in SetUp keeps the test body from running on an unfilled
    // header.
    void SetUp() override
    {
        SceneConfig config;
        config.gates = 16;
        config.frames = 2;
        // Rain and water level are switched on because a disabled detector leaves its widgets
        // alone, and the fill could not be checked.
        config.rain.enabled = true;
        config.waterLevel.enabled = true;
        // Gate 5, channel begin 140 and width 260 come back as the expected water level values in
        // the fill test.
        config.waterLevel.gate = 5;
        config.waterLevel.channelBegin = 140;
        config.waterLevel.channelWidth = 260;
        const QString p = path("scene.rrd0");
        std::string error;
        ASSERT_TRUE(sceneWrite(config, p.toStdString(), false, &error)) << error;
        NyFile file;
        file.open(p, 'r', 0);
        ASSERT_TRUE(file.isOpen()) << file.strerror().toStdString();
        NyFrame frame;
        ASSERT_TRUE(file.read(frame)) << file.strerror().toStdString();
        ASSERT_NE(frame.info(), nullptr);
        // The frame is local to SetUp, so the header is copied by value. Tests can then edit their
        // own copy without touching the file or another test.
        std::memcpy(&info, static_cast<const NyFrame&>(frame).info(), sizeof(info));
        // Precondition of the tests below: without a recognised parameter block the fill would
        // change nothing.
        ASSERT_TRUE(nyHasProcessParameters(&info));
    }

    rrd_info info;
};

TEST_F(ProcessParams, SceneBlockFillsTheEngineAvalancheRainAndWaterLevelWidgets)
{
    Form f;
    // Moves some widgets away from the form's state first. The live group and the velocity begin
    // must be overwritten by the fill, while the channel 0 and maximum velocity boxes must stay
    // unticked.
    f.ui.gbParamsLive->setChecked(false);
    f.ui.liveChannel0CheckBox->setChecked(false);
    f.ui.liveMaxVelocityCheckBox->setChecked(false);
    f.ui.liveVelocityChBeginSpinBox->setValue(50);
    // A widget outside the Parameters dock, set to a value that the fill must leave alone.
    f.ui.extractColumnSpinBox->setValue(33);
    kaReadSettingsParam(f.ui, &info);

    // The scene writes the engine's defaults for the engine-wide and the
    // avalanche records, rain with thresholds 1.1 and 1.0, and its water band.
    struct Expect
    {
        const char* widget;
        // The state after the fill. The last live channel is counted from the upper end, so a band
        // that ends at 924 shows as 1024 - 924 = 100. Avalanche thresholds keep their fraction at
        // 2.4, while the rain threshold 1.1 is rounded to 1.
        QVariant value;
    } expects[] = {
        {"alarmBackgroundLengthSpinBox", 10},
        {"alarmBackgroundDelaySpinBox", 40},
        {"alarmAvgTimeSpinBox", 1},
        {"alarmAvgSpectrumSpinBox", 0},
        {"alarmToWardFspinBox", 10},
        {"gbParamsLive", true},
        {"liveChBeginSpinBox", 100},
        {"liveChLastSpinBox", 100}, // the band ends at 924
        {"liveChLastSlider", 100},
        {"liveVelocityChBeginSpinBox", 20}, // not in the block: the engine's value
        {"liveVelocityLowLimitSpinBox", 50.0},
        {"liveVelocitySourceComboBox", 0},
        // untouched live outputs
        {"liveChannel0CheckBox", false},
        {"liveActivityCheckBox", true},
        {"liveMaxVelocityCheckBox", false},
        {"gbParamsAv00", true},
        {"alarmAv00LengthMinSpinBox", 8},
        {"alarmAv00PerColMinSpinBox", 2},
        {"alarmAv00PerRowMinSpinBox", 2},
        {"alarmAv00BorderLeftSpinBox", 20},
        {"alarmAv00BorderRightSpinBox", 20},
        {"alarmAv00RangegatesToIgnore", QString()},
        {"alarmAv00SumPerRowMinDoubleSpinBox", 280.0},
        {"alarmAv00SumSumMinDoubleSpinBox", 900.0},
        {"alarmAv00ThresholdOnDoubleSpinBox", 2.4},
        {"alarmAv00ThresholdOffDoubleSpinBox", 2.4},
        {"alarmAv00EnablePreAlarmSameRgsCheckBox", true},
        {"alarmAv02EnablePreAlarmSameRgsCheckBox", true},
        {"alarmAv01BorderRightSpinBox", 20},
        {"scrollAreaWidgetContentsRain0", true},
        {"alarmRain0ChBeginSpinBox", 0},
        {"alarmRain0ChWidthSpinBox", 1024},
        {"alarmRain0BgFrameDelayspinBox", 1000},
        {"alarmRainAvgTimeSpinBox", 1},
        {"alarmRainAvgSpectrumSpinBox", 0},
        {"alarmRain0ThresholdAlarmOnSpinBox", 1.0}, // 1.1 rounded
        {"alarmRain0ThresholdAlarmOffSpinBox", 1.0},
        {"scrollAreaWidgetContentsWaterlevel0", true},
        {"alarmWaterlevel0ChBeginSpinBox", 140},
        {"alarmWaterlevel0ChWidthSpinBox", 260},
        {"alarmWaterlevel0RangegateSpinBox", 5},
        {"alarmWaterlevel0SamplesSpinBox", 80},
        {"alarmWaterlevel0ThresholdAlarmOnSpinBox", 0.0},
    };
    for (const Expect& e : expects)
        EXPECT_EQ(valueOf(widgetOf(f, e.widget)), e.value) << e.widget;
    // Nothing outside the dock.
    EXPECT_EQ(f.ui.extractColumnSpinBox->value(), 33);
}

TEST_F(ProcessParams, EditedBlockRoundsRainAndWaterThresholdsAndListsRangeGates)
{
    // A reference into the fixture's header, so the edits below are what the fill reads through
    // &info.
    rrd_process_params_v1& pp = info.pp;
    // Shows as 1024 - 900 = 124 in the widget.
    pp.live_chlast = 900;
    pp.live_veloctiy_source = 1;
    pp.live_velocitylowlimit = 12.5f;
    pp.avp[0].threshold = 2.45f;
    pp.avp[0].threshold_off = 1.25f;
    pp.avp[0].sum_summin = 1234;
    std::memset(pp.avp[0].rgs_ignore, 0, sizeof(pp.avp[0].rgs_ignore));
    nyWriteRangegateFields(pp.avp[0].rgs_ignore, {3, 17, 40});
    // Gate 0 is included because it must appear in the text as a number and not be taken for an
    // empty entry.
    nyWriteRangegateFields(pp.avp[0].rgs_special, {0, 127});
    // Set for instance 2 alone. The text of instance 0 must stay empty, which tells the two
    // records apart.
    nyWriteRangegateFields(pp.avp[2].rgs_noalarm, {64});
    pp.avp[0].enable_prealarm_same_rgs = 0;
    pp.avp[1].enabled = 0;
    // The pair sits on both sides of the half: 1.5 goes up to 2 and 1.49 down to 1.
    pp.rain_threshold = 1.5f;
    pp.rain_threshold_off = 1.49f;
    // Begin 1000 with width 50 would reach channel 1050; the width must end as 1024 - 1000 = 24.
    pp.rain_chbegin = 1000;
    pp.rain_chwidth = 50;
    // 2.5 and 0.5 tell halves-upwards from rounding halves to the even number: they must give 3
    // and 1, where the other rule gives 2 and 0. 3.49 goes down to 3 and 1234.4 to 1234.
    pp.wl_threshhold = 2.5f;
    pp.wl_threshhold_off = 3.49f;
    pp.wl_incidentthreshhold = 0.5f;
    pp.wl_incidentthreshhold_off = 1234.4f;

    Form f;
    // Instance 1 is off in the block: its group and fields stay as they are.
    f.ui.gbParamsAv01->setChecked(false);
    // Values unlike those in the block, so an unwanted fill of instance 1 cannot pass as
    // unchanged.
    f.ui.alarmAv01BorderLeftSpinBox->setValue(111);
    f.ui.alarmAv01RangegatesToIgnore->setText(QStringLiteral("9"));
    // Taken after the edits above, so that they do not count as changes made by the fill.
    const QMap<QString, QVariant> before = snapshot(f.ui);
    kaReadSettingsParam(f.ui, &info);
    for (const QString& name : changed(before, snapshot(f.ui)))
        EXPECT_FALSE(name.contains(QLatin1String("Av01"))) << name.toStdString();
    EXPECT_FALSE(f.ui.gbParamsAv01->isChecked());
    EXPECT_EQ(f.ui.alarmAv01BorderLeftSpinBox->value(), 111);
    EXPECT_EQ(f.ui.alarmAv01RangegatesToIgnore->text(), QStringLiteral("9"));

    EXPECT_EQ(f.ui.liveChLastSpinBox->value(), 124);
    EXPECT_EQ(f.ui.liveVelocitySourceComboBox->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(f.ui.liveVelocityLowLimitSpinBox->value(), 12.5);
    // 2.45f widens to a double slightly off 2.45, so this comparison holds because the value is
    // rounded to a few decimals on its way into the box. It must not be rounded to a whole number
    // like the rain and water thresholds.
    EXPECT_DOUBLE_EQ(f.ui.alarmAv00ThresholdOnDoubleSpinBox->value(), 2.45); // not rounded
    EXPECT_DOUBLE_EQ(f.ui.alarmAv00ThresholdOffDoubleSpinBox->value(), 1.25);
    EXPECT_DOUBLE_EQ(f.ui.alarmAv00SumSumMinDoubleSpinBox->value(), 1234.0);
    EXPECT_EQ(f.ui.alarmAv00RangegatesToIgnore->text(), QStringLiteral("3 17 40"));
    EXPECT_EQ(f.ui.alarmAv00RangegatesSpecial->text(), QStringLiteral("0 127"));
    EXPECT_EQ(f.ui.alarmAv00RGnoAlarm->text(), QString());
    EXPECT_EQ(f.ui.alarmAv02RGnoAlarm->text(), QStringLiteral("64"));
    EXPECT_FALSE(f.ui.alarmAv00EnablePreAlarmSameRgsCheckBox->isChecked());
    EXPECT_DOUBLE_EQ(f.ui.alarmRain0ThresholdAlarmOnSpinBox->value(), 2.0);  // 1.5: halves upwards
    EXPECT_DOUBLE_EQ(f.ui.alarmRain0ThresholdAlarmOffSpinBox->value(), 1.0); // 1.49
    // The rounding concerns the value; the box still displays its three decimals.
    EXPECT_EQ(f.ui.alarmRain0ThresholdAlarmOnSpinBox->text(), QStringLiteral("2.000"));
    EXPECT_EQ(f.ui.alarmRain0ChBeginSpinBox->value(), 1000);
    EXPECT_EQ(f.ui.alarmRain0ChWidthSpinBox->value(), 24); // the engine bounds the band to the channels
    EXPECT_DOUBLE_EQ(f.ui.alarmWaterlevel0ThresholdAlarmOnSpinBox->value(), 3.0);
    EXPECT_DOUBLE_EQ(f.ui.alarmWaterlevel0ThresholdAlarmOffSpinBox->value(), 3.0);
    EXPECT_DOUBLE_EQ(f.ui.alarmWaterlevel0ThresholdIncidentOnSpinBox->value(), 1.0);
    EXPECT_DOUBLE_EQ(f.ui.alarmWaterlevel0ThresholdIncidentOffSpinBox->value(), 1234.0);
}

TEST_F(ProcessParams, NothingChangesWithoutHeaderBlockOrEnabledDetector)
{
    // A copy in which the avalanche, rain and water level detectors are off, while the block
    // itself stays valid.
    rrd_info none = info;
    rrd_process_params_v1& pp = none.pp;
    pp.bg_len = 77; // an engine-wide field that must not reach the widget
    pp.toward_search = 55;
    for (auto& a : pp.avp)
        a.enabled = 0;
    pp.rain_enabled = 0;
    pp.wl_enabled = 0;

    // The opposite case: its detectors are still enabled, so the zero version alone has to stop
    // the fill.
    rrd_info noBlock = info;
    noBlock.pp_version = 0;

    Form f;
    // The scene's block would tick this group, so leaving it unticked makes a fill visible.
    f.ui.gbParamsLive->setChecked(false);
    const QMap<QString, QVariant> before = snapshot(f.ui);
    kaReadSettingsParam(f.ui, &none);
    EXPECT_EQ(snapshot(f.ui), before);
    kaReadSettingsParam(f.ui, &noBlock);
    EXPECT_EQ(snapshot(f.ui), before);
    // A null header means no parameters and must be noticed before it is dereferenced.
    kaReadSettingsParam(f.ui, static_cast<const rrd_info*>(nullptr));
    EXPECT_EQ(snapshot(f.ui), before);
}

TEST_F(ProcessParams, FilledWidgetsWriteTheBlockBackThroughAParameterFile)
{
    // From the frame into the widgets, out to a file and into a fresh form:
    // a parameter file keeps what the radar used.
    info.pp.avp[2].threshold = 3.75f;
    nyWriteRangegateFields(info.pp.rain_rgs_ignore, {2, 5});
    Form a;
    kaReadSettingsParam(a.ui, &info);
    const QString p = path("pp.ini");
    writeFile(a, p);
    Form b;
    readFile(b, p);
    // Holds only if each dock widget the fill moved away from the form's value is also written and
    // read back, or follows one that is.
    EXPECT_EQ(snapshot(b.ui), snapshot(a.ui));
    // The two snapshots would also match if neither form had been filled, so two values known from
    // the block are checked by themselves.
    EXPECT_DOUBLE_EQ(b.ui.alarmAv02ThresholdOnDoubleSpinBox->value(), 3.75);
    EXPECT_EQ(b.ui.alarmRain0RangegatesToIgnore->text(), QStringLiteral("2 5"));
}

} // namespace
