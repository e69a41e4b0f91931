// The main window as a whole: what construction builds, the window settings
// and the first start, the command line, destruction while tasks run.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTranslator>

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_slider.h>

#include <poll.h>

#include <memory>

#include "../common/blocking_sources.h"
#include "guitest.h"
#include "kacurvecaptions.h"
#include "kadialogconfigure.h"
#include "kainfotoolbutton.h"
#include "kamainwindow.h"
#include "kamnemonic.h"
#include "kaplotactivities.h"
#include "karecentmenu.h"
#include "katimezoneaction.h"
#include "qsettingsext.h"
#include "scene/scene.h"
#include "windowtest.h"

namespace {

using windowtest::child;
using windowtest::makeWindow;
using windowtest::Window;

// A menu's or tool bar's entries as object names, "-" for a separator.
QStringList entries(const QList<QAction*>& actions)
{
    // The order of the tests matters: a separator is an action too, and a submenu is named by the
    // menu it opens, not by the action that opens it. So the list for menuExtra starts with
    // "menuLast_Parameters", the name of a QMenu.
    QStringList out;
    for (QAction* a : actions) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << a->menu()->objectName();
        else
            out << a->objectName();
    }
    return out;
}

// The search starts at the menu bar and goes by object name. findChild gives null when nothing
// matches, so the tests that keep the pointer in a variable assert it before use.
QMenu* displayMenu(KaMainWindow* w)
{
    return w->menuBar()->findChild<QMenu*>(QStringLiteral("menuDisplay"));
}

// Writes keys into this test's settings file before a window reads it.
void presetSettings(const QVariantMap& values)
{
    // The settings object ends with this function, so the caller holds none of its own open while
    // the window under test is built.
    QSettingsExt s;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(it.key(), it.value());
}

// QSettings can be neither copied nor moved. Returning the temporary directly works through
// C++17's guaranteed elision; a named local returned from here would not compile.
QSettings iniFile()
{
    return QSettings(guitest::settingsFile(), QSettings::IniFormat);
}

// ---------------------------------------------------------------------------
// Construction

TEST(MainWindow, MenusAndToolBar)
{
    Window w = makeWindow();
    QStringList titles;
    // The titles are compared with their '&' still in them, so a changed mnemonic fails the test
    // as much as a changed word.
    for (QAction* a : w->menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "Display", "Extras", "Help"}));

    EXPECT_EQ(entries(child<QMenu>(w.get(), "menuFile")->actions()),
              (QStringList{"openFileAction", "openFilesAction", "-", "openStreamAction", "reopenAction", "-",
                           "actionSave_frames", "-", "exportRowAction", "actionOpen_CMD_Port", "-", "quitAction"}));
    EXPECT_EQ(entries(child<QMenu>(w.get(), "menu_Edit")->actions()),
              (QStringList{"playAction", "prevFrameAction", "nextFrameAction", "nextBatchAction", "prevFrame20Action",
                           "nextFrame20Action", "snapShotAction", "-", "actionRecordStart"}));
    // menuExtra and menuExtras are two different menus: the first holds the parameter entries and
    // the options, the second the About entry behind a separator.
    EXPECT_EQ(entries(child<QMenu>(w.get(), "menuExtra")->actions()),
              (QStringList{"menuLast_Parameters", "actionLoad_Parameters", "actionSave_Parameters",
                           "actionExport_Parameters_to_Clipboard", "-", "actionOptions"}));
    EXPECT_EQ(entries(child<QMenu>(w.get(), "menuExtras")->actions()), (QStringList{"-", "actionAbout_Tolvane"}));
    EXPECT_EQ(entries(child<QToolBar>(w.get(), "mainToolBar")->actions()),
              (QStringList{"prevFrameAction", "nextFrameAction", "firstFrameAction", "playAction", "nextBatchAction",
                           "-", "snapShotAction", "-", "openFilesAction", "actionSave_frames", "exportRowAction", "-",
                           "actionRecordStart", "-"}));

    // The states construction leaves: follow mode on, play off, no source.
    EXPECT_TRUE(child<QAction>(w.get(), "firstFrameAction")->isChecked());
    EXPECT_FALSE(child<QAction>(w.get(), "playAction")->isChecked());
    EXPECT_FALSE(child<QAction>(w.get(), "nextBatchAction")->isEnabled());
    // Recording needs a stream as the source: StreamAddressOnTheCommandLine finds this action
    // enabled, while FilesOnTheCommandLineDoNotPlay finds it still disabled.
    EXPECT_FALSE(child<QAction>(w.get(), "actionRecordStart")->isEnabled());
}

TEST(MainWindow, DisplayMenuTogglesDocksAndLegend)
{
    Window w = makeWindow();
    w->show();
    QMenu* menu = displayMenu(w.get());
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    // The positions carry meaning here: 0 is the legend, 1 to 6 are the docks and 7 is the time
    // zone entry. RoundTrip relies on the same order when it takes the first and the last action,
    // so a new entry at either end affects both tests.
    ASSERT_EQ(actions.size(), 8);
    QStringList texts;
    for (int i = 0; i < 7; ++i)
        texts << actions[i]->text();
    EXPECT_EQ(texts, (QStringList{"Show Legend", "Show Details", "Show Live", "Show Sum of Rangegates", "Show Log",
                                  "Show Alarm Parameters", "Show Computed Parameters"}));
    // The last entry is known by its type and not by its text, which is why the loop over the
    // texts stops before it.
    auto* tz = qobject_cast<KaTimezoneAction*>(actions[7]);
    ASSERT_NE(tz, nullptr);
    EXPECT_EQ(tz->mSpinBox->minimum(), -12);
    EXPECT_EQ(tz->mSpinBox->maximum(), 12);
    EXPECT_EQ(tz->mSpinBox->suffix(), QStringLiteral(" h"));
    EXPECT_EQ(tz->mSpinBox->value(), 0);
    EXPECT_EQ(tz->statusTip(), QStringLiteral("Display times with offset (h)"));

    // The names stand in the order of the menu entries, shifted by one because the legend comes
    // first: docks[0], dockDetails, belongs to actions[1], "Show Details", and docks[5],
    // dockComputed, to actions[6].
    const char* docks[] = {"dockDetails",   "dockWidgetLive", "dockWidgetRgSum",
                           "dockWidgetLog", "dockParams",     "dockComputed"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(docks[i]);
        auto* dock = child<QDockWidget>(w.get(), docks[i]);
        ASSERT_TRUE(actions[i + 1]->isCheckable());
        ASSERT_TRUE(actions[i + 1]->isChecked());
        // The first trigger hides the dock and the second brings it back, so each round leaves the
        // window as it found it. isHidden() asks about an explicit hide and does not depend on
        // which tab of a group is in front.
        actions[i + 1]->trigger();
        EXPECT_TRUE(dock->isHidden());
        actions[i + 1]->trigger();
        EXPECT_FALSE(dock->isHidden());
    }

    auto* plot = child<KaPlotActivities>(w.get(), "plotActivity");
    ASSERT_TRUE(actions[0]->isCheckable());
    EXPECT_TRUE(actions[0]->isChecked());
    // Switching the legend off takes it out of the plot instead of just hiding it, so legend()
    // becomes null. The pointer is fetched anew after each trigger because an earlier one need not
    // outlive the toggle.
    EXPECT_NE(plot->legend(), nullptr);
    actions[0]->trigger();
    EXPECT_EQ(plot->legend(), nullptr);
    actions[0]->trigger();
    EXPECT_NE(plot->legend(), nullptr);
}

TEST(MainWindow, DocksInTheRightAreaInFormOrder)
{
    Window w = makeWindow();
    w->show();
    // The test reads dock positions further down, and these are settled only once the window is on
    // the screen and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const char* all[] = {"dockDetails",   "dockParams",      "dockWidgetLive",
                         "dockWidgetLog", "dockWidgetRgSum", "dockComputed"};
    for (const char* name : all)
        EXPECT_EQ(w->dockWidgetArea(child<QDockWidget>(w.get(), name)), Qt::RightDockWidgetArea) << name;
    // From top to bottom: the tab group (where Details stands), Parameters,
    // Computed.
    const int yGroup = child<QDockWidget>(w.get(), "dockDetails")->geometry().top();
    const int yParams = child<QDockWidget>(w.get(), "dockParams")->geometry().top();
    const int yComputed = child<QDockWidget>(w.get(), "dockComputed")->geometry().top();
    // The top edges must differ strictly. Docks sharing one tab group would stand at the same
    // height and fail here.
    EXPECT_LT(yGroup, yParams);
    EXPECT_LT(yParams, yComputed);
}

TEST(MainWindow, StatusBarWidgets)
{
    Window w = makeWindow();
    // findChildren() follows the object tree, which says nothing about the place on the screen,
    // hence the sort before the tool tips are compared.
    QList<KaInfoToolButton*> lights = w->statusBar()->findChildren<KaInfoToolButton*>();
    ASSERT_EQ(lights.size(), 3);
    // In layout order, left to right.
    std::sort(lights.begin(), lights.end(), [](QWidget* a, QWidget* b) {
        // Each index comes from the layout of the widget's own parent, so the comparison has a
        // meaning only as long as the three lights share one parent.
        return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
    });
    QStringList tips;
    for (KaInfoToolButton* b : lights) {
        tips << b->toolTip();
        // Size, minimum and maximum are all checked: with the three equal, no layout can stretch
        // or squeeze a light.
        EXPECT_EQ(b->size(), QSize(11, 11));
        EXPECT_EQ(b->minimumSize(), QSize(11, 11));
        EXPECT_EQ(b->maximumSize(), QSize(11, 11));
        EXPECT_TRUE(b->isCheckable());
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(tips, (QStringList{"Alarm", "Store", "Load"}));

    // A click neither checks nor unchecks a light.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Both starting states are tried, since a click that forced the light one way would go
    // unnoticed if the light already stood there.
    for (bool state : {false, true}) {
        lights[0]->setChecked(state);
        QTest::mouseClick(lights[0], Qt::LeftButton);
        QTest::mouseDClick(lights[0], Qt::LeftButton);
        EXPECT_EQ(lights[0]->isChecked(), state);
    }

    QList<QProgressBar*> bars = w->statusBar()->findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 2);
    int hidden = 0;
    for (QProgressBar* b : bars) {
        EXPECT_EQ(b->width(), 150);
        EXPECT_EQ(b->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // The saving bar is recognised by being hidden. Together with the count below, this
        // demands exactly one hidden bar and that it carries the saving format; the other one is
        // in view from the start.
        if (b->isHidden()) {
            ++hidden;
            EXPECT_EQ(b->format(), QStringLiteral("Saving: %p%"));
        }
    }
    EXPECT_EQ(hidden, 1);
    const QList<QLabel*> labels = w->statusBar()->findChildren<QLabel*>();
    // The width is measured with each label's own font, so the check holds whatever font the
    // platform supplies. One label with room for the sample text is enough, as the status bar has
    // others that need not be so wide.
    const bool wideLabel = std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->minimumWidth() >= l->fontMetrics().horizontalAdvance(QStringLiteral("x:9999 y:9999 z:99999.99"));
    });
    EXPECT_TRUE(wideLabel);
}

TEST(MainWindow, ControlsSetUpByTheWindow)
{
    Window w = makeWindow();
    // Texts and data are listed apart because the data is not the row number everywhere: row 2 of
    // showWhatComboBox, "Avalanche Normalized", carries 6 and row 3 carries 5. Inserting or moving
    // a row must keep each text with its own number.
    struct Combo
    {
        const char* name;
        QStringList texts;
        QList<int> data;
    } combos[] = {
        {"showWhatComboBox",
         {"Original", "Original Filtered", "Avalanche Normalized", "Avalanche Background", "Live Half Sym"},
         {0, 1, 6, 5, 7}},
        {"showHowComboBox", {"Frame", "Rangegates", "Velocities"}, {0, 1, 2}},
        {"peakShiftComboBox", {"No Shift", "To Right", "To Middle"}, {0, 200, 512}},
        {"liveShowWhatComboBox", {"#-Sum", "Channel0", "Mode", "Max Velocity", "Median Velocity"}, {6, 5, 7, 8, 9}},
        {"liveVelocitySourceComboBox", {"Raw", "Normalized"}, {0, 1}},
    };
    for (const Combo& c : combos) {
        SCOPED_TRACE(c.name);
        auto* box = child<QComboBox>(w.get(), c.name);
        ASSERT_EQ(box->count(), c.texts.size());
        for (int i = 0; i < box->count(); ++i) {
            EXPECT_EQ(box->itemText(i), c.texts[i]);
            EXPECT_EQ(box->itemData(i).toInt(), c.data[i]);
        }
        EXPECT_EQ(box->currentIndex(), 0);
    }

    struct Slider
    {
        const char* name;
        double lo, hi, value;
    } sliders[] = {
        {"progressSlider", 0, 1000, 0},
        {"plotThresholdSlider", 1, 999999, 400},
        {"plotThresholdSliderPALeft", 1, 999999, 1000},
        {"plotThresholdSliderPARight", 1, 999999, 2000},
    };
    for (const Slider& s : sliders) {
        SCOPED_TRACE(s.name);
        auto* slider = child<QwtSlider>(w.get(), s.name);
        EXPECT_DOUBLE_EQ(slider->scaleDiv().lowerBound(), s.lo);
        EXPECT_DOUBLE_EQ(slider->scaleDiv().upperBound(), s.hi);
        // The tolerance grows with the value: 0.000001 for a slider at 0 and about 0.0004 for one
        // at 400. It leaves room for rounding where a slider converts between its scale and its
        // value.
        EXPECT_NEAR(slider->value(), s.value, 1e-6 * (1 + s.value));
    }
    EXPECT_EQ(child<QwtSlider>(w.get(), "progressSlider")->orientation(), Qt::Horizontal);

    auto* log = child<QTableWidget>(w.get(), "tableLog");
    ASSERT_EQ(log->columnCount(), 3);
    EXPECT_EQ(log->horizontalHeaderItem(0)->text(), QStringLiteral("No"));
    EXPECT_EQ(log->horizontalHeaderItem(1)->text(), QStringLiteral("Event"));
    EXPECT_EQ(log->horizontalHeaderItem(2)->text(), QStringLiteral("Details"));
    EXPECT_EQ(log->columnWidth(2), 500);

    // The rain channel band never reaches beyond channel 1024.
    child<QSpinBox>(w.get(), "alarmRain0ChBeginSpinBox")->setValue(1000);
    // The upper limit of the width follows the beginning of the band: 1024 - 1000 leaves 24
    // channels.
    EXPECT_EQ(child<QSpinBox>(w.get(), "alarmRain0ChWidthSpinBox")->maximum(), 24);
}

TEST(MainWindow, ActivityCurves)
{
    Window w = makeWindow();
    auto* plot = child<KaPlotActivities>(w.get(), "plotActivity");
    // Qwt keeps plot items sorted by their z value, and items of equal z in the order they were
    // attached. The rows of the table below therefore also fix which curve is drawn over which.
    const QwtPlotItemList items = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
    struct Curve
    {
        const char* title;
        QColor colour;
        int yAxis;
    } expected[] = {
        {"Avalanche 0 (a.u.)", QColor(0, 0, 0), QwtPlot::yLeft},
        {"Avalanche 1 (a.u.)", QColor(66, 66, 66), QwtPlot::yLeft},
        {"Avalanche 2 (a.u.)", QColor(132, 132, 132), QwtPlot::yLeft},
        {"Rain (a.u.)", QColor(0, 200, 200), QwtPlot::yRight},
        {"Waterlevel (a.u.)", QColor(Qt::darkBlue), QwtPlot::yRight},
        {"Channel0 (a.u.)", QColor(Qt::darkGreen), QwtPlot::yRight},
        {"#-Sum (a.u.)", QColor(Qt::green), QwtPlot::yRight},
        {"Mode (m/s)", QColor(100, 0, 0), QwtPlot::yRight},
        {"Max Velocity (m/s)", QColor(150, 0, 0), QwtPlot::yRight},
        {"Median Velocity (m/s)", QColor(200, 0, 0), QwtPlot::yRight},
    };
    // This has to be an ASSERT: the loop below indexes the list up to 9.
    ASSERT_EQ(items.size(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(expected[i].title);
        // The list was requested for curves alone, which is what lets this cast go without a
        // check.
        auto* c = static_cast<QwtPlotCurve*>(items[i]);
        EXPECT_EQ(c->title().text(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(c->pen().color(), expected[i].colour);
        EXPECT_EQ(c->pen().style(), Qt::SolidLine);
        EXPECT_EQ(c->yAxis(), expected[i].yAxis);
        EXPECT_EQ(c->xAxis(), int(QwtPlot::xBottom));
        EXPECT_TRUE(c->testItemAttribute(QwtPlotItem::AutoScale));
    }
    EXPECT_TRUE(plot->axisEnabled(QwtPlot::yLeft));
    EXPECT_TRUE(plot->axisEnabled(QwtPlot::yRight));
    EXPECT_FALSE(plot->axisEnabled(QwtPlot::xBottom));
    // An id of 10 has no curve behind it, and the two functions answer differently: the title
    // throws, while the unit falls back to "(a.u.)".
    EXPECT_THROW(activityPlotTitle(KaActivityPlotId(10)), std::invalid_argument);
    EXPECT_EQ(activityPlotUnit(KaActivityPlotId(10)), QStringLiteral("(a.u.)"));
}

TEST(MainWindow, ToolTipsSharedBetweenLabelAndBuddy)
{
    Window w = makeWindow();
    // The dialogs have labels of the same names: look in the central area.
    QWidget* central = w->centralWidget();
    // "Show What" has a tool tip and its combo box none: the box gets it.
    EXPECT_EQ(child<QWidget>(central, "showWhatComboBox")->toolTip(), child<QLabel>(central, "label")->toolTip());
    // Two empty tool tips would also be equal, so the comparison above proves something only
    // together with this line.
    EXPECT_FALSE(child<QWidget>(central, "showWhatComboBox")->toolTip().isEmpty());
    // The "Show How" box has one and its label none: the label gets it.
    EXPECT_EQ(child<QLabel>(central, "label_5")->toolTip(), child<QWidget>(central, "showHowComboBox")->toolTip());
    EXPECT_FALSE(child<QLabel>(central, "label_5")->toolTip().isEmpty());
}

TEST(MainWindow, LiveRowsFollowTheirCheckBoxes)
{
    Window w = makeWindow();
    auto* ch0 = child<QCheckBox>(w.get(), "liveChannel0CheckBox");
    auto* sum = child<QCheckBox>(w.get(), "liveActivityCheckBox");
    auto* rows = child<QWidget>(w.get(), "liveChSliderWidget");
    // Both boxes are cleared first, as the test must not depend on how the form starts. The rows
    // are to be usable as soon as one of the two boxes is checked.
    ch0->setChecked(false);
    sum->setChecked(false);
    // isEnabledTo() looks at the widget and its parents up to the window, without the window
    // itself. It also notices rows that are disabled through a container around them.
    EXPECT_FALSE(rows->isEnabledTo(w.get()));
    sum->setChecked(true);
    EXPECT_TRUE(rows->isEnabledTo(w.get()));

    auto* velRows = child<QWidget>(w.get(), "liveVelocityChSliderWidget");
    auto* source = child<QWidget>(w.get(), "liveVelocitySourceComboBox");
    const char* velocity[] = {"liveMainVelocityCheckBox", "liveMaxVelocityCheckBox", "liveMedianVelocityCheckBox"};
    for (const char* n : velocity)
        child<QCheckBox>(w.get(), n)->setChecked(false);
    EXPECT_FALSE(velRows->isEnabledTo(w.get()));
    EXPECT_FALSE(source->isEnabledTo(w.get()));
    // Each box is switched on alone and off again at the end of its round, so every round starts
    // with all three clear and shows that this one box is sufficient.
    for (const char* n : velocity) {
        SCOPED_TRACE(n);
        child<QCheckBox>(w.get(), n)->setChecked(true);
        EXPECT_TRUE(velRows->isEnabledTo(w.get()));
        EXPECT_TRUE(source->isEnabledTo(w.get()));
        child<QCheckBox>(w.get(), n)->setChecked(false);
    }
}

TEST(MainWindow, LanguageChangeKeepsValuesAndOwnTexts)
{
    Window w = makeWindow();
    // The three values differ from what a new window shows (index 0, 100 and play off). A
    // retranslation that refilled the combo box or set the form up again would give itself away.
    child<QComboBox>(w.get(), "peakShiftComboBox")->setCurrentIndex(2);
    child<QSpinBox>(w.get(), "rgSumChBeginSpinBox")->setValue(33);
    child<QAction>(w.get(), "playAction")->setChecked(true);
    QMenu* menu = displayMenu(w.get());
    ASSERT_NE(menu, nullptr);
    QStringList before;
    for (QAction* a : menu->actions())
        before << a->text();

    // A "translation" that marks every text of the window's form.
    class Marking : public QTranslator
    {
    public:
        // No catalogue is loaded, so the base class would report an empty translator, and Qt sends
        // no LanguageChange event when an empty one is installed.
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            // A null string means "no translation", and Qt then shows the source text. Texts of
            // other contexts, such as those of the dialogs, thus stay unmarked.
            if (qstrcmp(context, "KaMainWindow") != 0 || !source || !*source)
                return QString();
            return QStringLiteral("[%1]").arg(QString::fromUtf8(source));
        }
    } marking;
    QCoreApplication::installTranslator(&marking);
    // The application passes the language change on to its top-level windows as posted events.
    // Without this call they would still be in the queue when the texts are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    // Dock title bars underline no mnemonic: the title goes without its '&'.
    EXPECT_EQ(child<QDockWidget>(w.get(), "dockDetails")->windowTitle(), QStringLiteral("[Details]"));
    EXPECT_EQ(child<QDockWidget>(w.get(), "dockWidgetLog")->windowTitle(), QStringLiteral("[Log]"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("[Tolvane]"));

    EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->currentIndex(), 2);
    EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->count(), 3);
    EXPECT_EQ(child<QSpinBox>(w.get(), "rgSumChBeginSpinBox")->value(), 33);
    EXPECT_TRUE(child<QAction>(w.get(), "playAction")->isChecked());
    // The window's own texts follow the language too: the Display menu
    // keeps its entries' texts (not the docks' titles), in the new language.
    QStringList after, marked;
    for (QAction* a : menu->actions())
        after << a->text();
    // The translator returns nothing for an empty source, so an entry without text has to stay
    // empty and gets no brackets.
    for (const QString& t : before)
        marked << (t.isEmpty() ? t : QStringLiteral("[%1]").arg(t));
    EXPECT_EQ(after, marked);
    EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->itemText(2), QStringLiteral("[To Middle]"));
    // Removing the translator raises a second language change, which again has to be delivered by
    // hand. The window must find its way back to the plain texts, so it cannot build new texts out
    // of the ones on display.
    QCoreApplication::removeTranslator(&marking);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tolvane"));
    EXPECT_EQ(child<QDockWidget>(w.get(), "dockDetails")->windowTitle(), QStringLiteral("Details"));
    after.clear();
    for (QAction* a : menu->actions())
        after << a->text();
    EXPECT_EQ(after, before);
    EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->itemText(2), QStringLiteral("To Middle"));
}

TEST(MainWindow, DockTitlesShowNoMnemonicAndTheTogglesKeepTheirTexts)
{
    Window w = makeWindow();
    const struct
    {
        const char* dock;
        const char* title;
        const char* toggle;
    } docks[] = {
        {"dockDetails", "Details", "Show Details"},
        {"dockParams", "Parameters", "Show Alarm Parameters"},
        {"dockWidgetLive", "Live", "Show Live"},
        {"dockWidgetLog", "Log", "Show Log"},
        {"dockWidgetRgSum", "RG Sum", "Show Sum of Rangegates"},
        {"dockComputed", "Computed", "Show Computed Parameters"},
    };
    for (const auto& d : docks) {
        SCOPED_TRACE(d.dock);
        auto* dock = child<QDockWidget>(w.get(), d.dock);
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->windowTitle(), QString::fromLatin1(d.title));
        // Qt copies a dock's title into its toggle action whenever the title changes. The window's
        // own wording survives only if it is set again after the title, so the order of these two
        // steps matters wherever titles are set.
        EXPECT_EQ(dock->toggleViewAction()->text(), QString::fromLatin1(d.toggle));
        // The toggle still shows and hides its dock from the Display menu.
        EXPECT_TRUE(displayMenu(w.get())->actions().contains(dock->toggleViewAction()));
    }
}

TEST(MainWindow, TextWithoutMnemonic)
{
    // A single '&' is dropped and a double one becomes a literal '&'. In "&&&Both" the first two
    // give one '&' and the third marks the B, which leaves "&Both"; a lone '&' at the end
    // disappears.
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        {"&Details", "Details"},
        {"Lo&g", "Log"},
        {"RG && Sum", "RG & Sum"},
        {"&&&Both", "&Both"},
        {"Trailing&", "Trailing"},
        {"Plain", "Plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kaWithoutMnemonic(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

// ---------------------------------------------------------------------------
// Settings

TEST(MainWindowSettings, FirstStartTabsFourDocksDetailsInFront)
{
    Window w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* details = child<QDockWidget>(w.get(), "dockDetails");
    // tabifiedDockWidgets() leaves out the dock it is asked about, so a group of four yields three
    // names. They are sorted because their order is not what is tested here.
    QList<QDockWidget*> group = w->tabifiedDockWidgets(details);
    QStringList names;
    for (QDockWidget* d : group)
        names << d->objectName();
    names.sort();
    EXPECT_EQ(names, (QStringList{"dockWidgetLive", "dockWidgetLog", "dockWidgetRgSum"}));
    EXPECT_TRUE(w->tabifiedDockWidgets(child<QDockWidget>(w.get(), "dockParams")).isEmpty());
    EXPECT_TRUE(w->tabifiedDockWidgets(child<QDockWidget>(w.get(), "dockComputed")).isEmpty());

    QTabBar* bar = nullptr;
    // Qt makes the tab bars of docks direct children of the main window. Searching only there
    // keeps out those inside the dialogs and the central area, and the count of four picks the
    // wanted group.
    for (QTabBar* b : w->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->count() == 4)
            bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->currentIndex(), 0);
    EXPECT_EQ(bar->tabText(0), details->windowTitle());
    EXPECT_EQ(bar->tabText(0), QStringLiteral("Details"));
    // A dock behind another tab does not count as hidden, so isHidden() could not tell the tabs
    // apart. The visible region is empty for whatever is not really in view, as for the log's
    // contents on the next line.
    EXPECT_FALSE(details->visibleRegion().isEmpty());
    EXPECT_TRUE(child<QWidget>(w.get(), "dockWidgetContentsLog")->visibleRegion().isEmpty());
}

TEST(MainWindowSettings, FirstStartLeavesTheDialogsTabsAlone)
{
    // The options dialog on its own shows its form's pages.
    QList<int> standalone;
    {
        KaDialogConfigure d(nullptr);
        for (QTabBar* b : d.findChildren<QTabBar*>())
            standalone << b->currentIndex();
    }
    // Without this check the comparison at the end would also pass with two empty lists, that is,
    // with a dialog that has no tab bars at all.
    ASSERT_FALSE(standalone.isEmpty());
    Window w = makeWindow();
    // The dialog is a child of the window, so a search for tab bars through the whole window would
    // reach its pages too. Bringing Details to the front must leave these where they are.
    auto* dialog = w->findChild<KaDialogConfigure*>();
    ASSERT_NE(dialog, nullptr);
    QList<int> inWindow;
    for (QTabBar* b : dialog->findChildren<QTabBar*>())
        inWindow << b->currentIndex();
    EXPECT_EQ(inWindow, standalone);
}

TEST(MainWindowSettings, RoundTrip)
{
    // Splitter state and size are kept outside the block because the first window has to be gone
    // before the second one reads the file.
    QByteArray splitter;
    QSize size;
    {
        Window w = makeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        child<QComboBox>(w.get(), "peakShiftComboBox")->setCurrentIndex(2);
        child<QComboBox>(w.get(), "liveShowWhatComboBox")->setCurrentIndex(3);
        child<QSpinBox>(w.get(), "rgSumChBeginSpinBox")->setValue(7);
        child<QSpinBox>(w.get(), "rgSumChLastSpinBox")->setValue(9);
        qobject_cast<KaTimezoneAction*>(displayMenu(w.get())->actions().last())->mSpinBox->setValue(-5);
        displayMenu(w.get())->actions().first()->trigger(); // legend off
        child<QDockWidget>(w.get(), "dockComputed")->hide();
        auto* sp = child<QSplitter>(w.get(), "infoSplitter");
        sp->setSizes({300, 700});
        // The state is read back after setSizes(), since the splitter scales the requested sizes
        // to the room it has. What it really took is what must come back.
        splitter = sp->saveState();
        // The size is at least 1300 x 1400 and never below the window's minimum. The odd 17 x 23
        // on top make it unlikely to equal a default, and the size is read back in case the window
        // settled on another one.
        w->resize(w->minimumSizeHint().expandedTo(QSize(1300, 1400)) + QSize(17, 23));
        size = w->size();
        // One --batch sets the batch size for files and for streams alike, as the two keys read
        // below show. Values from the command line are kept in the settings like any others.
        w->applyCommandLine({"--batch", "7", "--n", "300"});
        // close() is the step that writes the settings, so all changes have to come before it.
        w->close();
    }
    {
        QSettings ini = iniFile();
        EXPECT_EQ(ini.value("framesBatchSizeFiles").toInt(), 7);
        EXPECT_EQ(ini.value("framesBatchSizeStream").toInt(), 7);
        EXPECT_EQ(ini.value("framesMaxSize").toInt(), 300);
    }
    Window w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->currentIndex(), 2);
    EXPECT_EQ(child<QComboBox>(w.get(), "liveShowWhatComboBox")->currentIndex(), 3);
    EXPECT_EQ(child<QSpinBox>(w.get(), "rgSumChBeginSpinBox")->value(), 7);
    EXPECT_EQ(child<QSpinBox>(w.get(), "rgSumChLastSpinBox")->value(), 9);
    EXPECT_EQ(qobject_cast<KaTimezoneAction*>(displayMenu(w.get())->actions().last())->mSpinBox->value(), -5);
    // The menu entry and the plot are checked separately: restoring the check mark alone would
    // leave a legend on the plot that the menu calls off.
    EXPECT_FALSE(displayMenu(w.get())->actions().first()->isChecked());
    EXPECT_EQ(child<KaPlotActivities>(w.get(), "plotActivity")->legend(), nullptr);
    EXPECT_TRUE(child<QDockWidget>(w.get(), "dockComputed")->isHidden());
    EXPECT_EQ(child<QSplitter>(w.get(), "infoSplitter")->saveState(), splitter);
    EXPECT_EQ(w->size(), size);
    // The restored state is not re-tabified.
    EXPECT_EQ(w->tabifiedDockWidgets(child<QDockWidget>(w.get(), "dockDetails")).size(), 3);

    // The sizes survive a second close unchanged.
    w->close();
    // The second window got no command line, so the 7 and the 300 can only have come through the
    // file and back into it.
    QSettings ini = iniFile();
    EXPECT_EQ(ini.value("framesBatchSizeFiles").toInt(), 7);
    EXPECT_EQ(ini.value("framesMaxSize").toInt(), 300);
}

TEST(MainWindowSettings, IniKeysAndGroups)
{
    {
        Window w = makeWindow();
        w->close();
    }
    QFile f(guitest::settingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw text is searched because QSettings does not list the section for ungrouped keys: it
    // writes them under "[General]" but reads them back without a group.
    const QString text = QString::fromUtf8(f.readAll());
    for (const char* group :
         {"[General]", "[rgsum]", "[params]", "[av00]", "[av01]", "[av02]", "[rain0]", "[waterlevel0]"})
        EXPECT_TRUE(text.contains(QLatin1String(group))) << group;

    QSettings ini = iniFile();
    // childKeys() returns just the keys outside any group, so the comparison covers the general
    // section alone. Both lists are sorted, as the order in the file does not matter.
    QStringList general;
    for (const QString& k : ini.childKeys())
        general << k;
    general.sort();
    QStringList expected{
        "geometry",           "windowState",    "infoSplitterState",     "fileDialog",           "configureDialog",
        "showActivityLegend", "writeXLSHeader", "framesBatchSizeStream", "framesBatchSizeFiles", "framesMaxSize",
        "peakShift",          "utcOffset",      "recentPList",           "liveShowWhatComboBox"};
    expected.sort();
    EXPECT_EQ(general, expected);
    ini.beginGroup("rgsum");
    EXPECT_EQ(ini.childKeys(), (QStringList{"chBegin", "chLast"}));
    // The group has to be left again: the keys below are full paths, and "rgsum/chBegin" would
    // otherwise be looked up inside rgsum.
    ini.endGroup();
    EXPECT_EQ(ini.value("framesBatchSizeStream").toInt(), 1);
    EXPECT_EQ(ini.value("framesBatchSizeFiles").toInt(), 500);
    EXPECT_EQ(ini.value("framesMaxSize").toInt(), 1000);
    EXPECT_TRUE(ini.value("showActivityLegend").toBool());
    EXPECT_TRUE(ini.value("writeXLSHeader").toBool());
    EXPECT_EQ(ini.value("peakShift").toInt(), 0);
    EXPECT_EQ(ini.value("rgsum/chBegin").toInt(), 100);
    EXPECT_EQ(ini.value("rgsum/chLast").toInt(), 100);
    // 16 window keys and the detection parameters.
    EXPECT_EQ(ini.allKeys().size(), 16 + 76);
}

// Without a state the six docks would stand one above the other, taller
// than most screens: they are arranged as at first start.
TEST(MainWindowSettings, GeometryWithoutWindowStateArrangesTheDocksAsAtFirstStart)
{
    // A size the window can take with its docks tabbed (it never goes below
    // its minimum).
    QSize saved;
    {
        Window w = makeWindow();
        w->resize(w->minimumSizeHint().expandedTo(QSize(1100, 900)) + QSize(11, 13));
        saved = w->size();
        w->close();
    }
    {
        QSettingsExt s;
        // The first window left a complete file. Taking out this one key leaves the geometry in
        // place, so the next start is not a first start although it lacks an arrangement of the
        // docks.
        s.remove("windowState");
    }
    Window w = makeWindow();
    EXPECT_EQ(w->size(), saved);
    EXPECT_EQ(w->tabifiedDockWidgets(child<QDockWidget>(w.get(), "dockDetails")).size(), 3);
}

TEST(MainWindowSettings, AbsentKeysLeaveTheFormValues)
{
    // Only the geometry is preset. It comes from a temporary window that is gone at the end of
    // this statement, before w is built.
    presetSettings({{"geometry", Window(makeWindow())->saveGeometry()}});
    Window w = makeWindow();
    EXPECT_EQ(qobject_cast<KaTimezoneAction*>(displayMenu(w.get())->actions().last())->mSpinBox->value(), 0);
    EXPECT_EQ(child<QSpinBox>(w.get(), "rgSumChBeginSpinBox")->value(), 100);
    EXPECT_EQ(child<QSpinBox>(w.get(), "rgSumChLastSpinBox")->value(), 100);
    EXPECT_EQ(child<QComboBox>(w.get(), "liveShowWhatComboBox")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->currentText(), QStringLiteral("No Shift"));
    EXPECT_TRUE(displayMenu(w.get())->actions().first()->isChecked());
    // With no recent files stored, the menu still has its fixed part, the delete entry and the
    // separator; RecentParameterFiles finds the files behind these two.
    EXPECT_EQ(entries(child<QMenu>(w.get(), "menuLast_Parameters")->actions()),
              (QStringList{"actionDelete_Parameters_entries", "-"}));
}

TEST(MainWindowSettings, RefusedBlobsAndBadNumbersChangeNothing)
{
    QByteArray splitterDefault;
    QSize sizeDefault;
    {
        Window w = makeWindow();
        splitterDefault = child<QSplitter>(w.get(), "infoSplitter")->saveState();
        sizeDefault = w->size();
    }
    // The windowState bytes are given with their length because they begin with a zero, where a
    // plain C string would end: two bytes and the seven letters of "garbage" make 9.
    presetSettings({{"geometry", QByteArray("not a geometry")},
                    {"windowState", QByteArray("\x00\x01garbage", 9)},
                    {"infoSplitterState", QByteArray("junk")},
                    {"fileDialog", QByteArray("junk")},
                    {"configureDialog", QByteArray("junk")},
                    {"framesMaxSize", "many"},
                    {"framesBatchSizeFiles", "0"},
                    {"framesBatchSizeStream", "100000"},
                    {"peakShift", 9},
                    {"liveShowWhatComboBox", -3}});
    {
        Window w = makeWindow();
        EXPECT_EQ(w->size(), sizeDefault);
        EXPECT_EQ(child<QSplitter>(w.get(), "infoSplitter")->saveState(), splitterDefault);
        // Index 9 lies beyond the three rows of the box and -3 below the first row of the other;
        // both boxes stay at their default of 0.
        EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->currentIndex(), 0);
        EXPECT_EQ(child<QComboBox>(w.get(), "liveShowWhatComboBox")->currentIndex(), 0);
        w->close();
    }
    QSettings ini = iniFile();
    // Text that is no number and numbers out of range are treated differently: "many" gives the
    // default of 1000, while 0 is raised to the lower limit of 1 and 100000 cut to the upper limit
    // of 5000.
    EXPECT_EQ(ini.value("framesMaxSize").toInt(), 1000);
    EXPECT_EQ(ini.value("framesBatchSizeFiles").toInt(), 1);
    EXPECT_EQ(ini.value("framesBatchSizeStream").toInt(), 5000);
}

TEST(MainWindowSettings, HugeFrameCountIsClamped)
{
    presetSettings({{"framesMaxSize", 100000000}});
    {
        Window w = makeWindow();
        // The excessive number comes in by both ways, first from the file and then from the
        // command line. Either has to end at the limit of 20000 before it is written back.
        w->applyCommandLine({"--n", "100000000"});
        w->close();
    }
    EXPECT_EQ(iniFile().value("framesMaxSize").toInt(), 20000);
}

TEST(MainWindowSettings, RecentParameterFiles)
{
    const QString p100 = QStringLiteral("/") + QString(99, QLatin1Char('a'));
    const QString p101 =
        QStringLiteral("/") + QString(47, QLatin1Char('b')) + QStringLiteral("MIDDLE") + QString(47, QLatin1Char('c'));
    // These lengths are the point of the test: 1 + 99 characters just fit, while 1 + 47 + 6 + 47
    // are one too many. The shortened entry would prove nothing if the paths were built
    // differently.
    ASSERT_EQ(p100.size(), 100);
    ASSERT_EQ(p101.size(), 101);
    {
        QSettingsExt s;
        // The entries are given out of order on purpose: QMap sorts by key, and the menu shows
        // them from the lowest key, 1000, to the highest. Each action carries its key as data.
        s.setValueM("recentPList", QMap<qint64, QString>{{2000, p101}, {1000, p100}, {3000, "/short.ini"}});
    }
    Window w = makeWindow();
    const QList<QAction*> actions = child<QMenu>(w.get(), "menuLast_Parameters")->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->objectName(), QStringLiteral("actionDelete_Parameters_entries"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), p100);
    EXPECT_EQ(actions[2]->data().toLongLong(), 1000);
    // The cut is made in the middle so that both ends stay readable: 48 characters, three dots and
    // 49 characters are 100 again. Here the slash and all b's remain, then "LE" and all c's.
    EXPECT_EQ(actions[3]->text(), p101.left(48) + "..." + p101.right(49));
    EXPECT_EQ(actions[3]->text().size(), 100);
    EXPECT_EQ(actions[3]->data().toLongLong(), 2000);
    EXPECT_EQ(actions[4]->text(), QStringLiteral("/short.ini"));
    EXPECT_EQ(kaRecentEntryText(QString()), QString());
}

// ---------------------------------------------------------------------------
// Command line, tasks and destruction

// Listener that says when a connection is waiting in its queue.
class SilentRadar : public blocking::AcceptingListener
{
public:
    bool hasPendingConnection() const
    {
        // A listening socket becomes readable when a connection waits to be accepted. The timeout
        // of 0 makes this a mere look that can be repeated in waitUntil(), and a failed poll
        // counts as no connection.
        pollfd p{mFd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
};

QString writeScene(const QTemporaryDir& dir, int frames)
{
    SceneConfig c;
    c.gates = 16;
    c.frames = frames;
    c.avalanche.enabled = true;
    c.avalanche.nearGate = 12;
    c.avalanche.startFrame = 5;
    const QString path = dir.filePath(QStringLiteral("scene.rrd0.gz"));
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a failed write is recorded
    // and the path is returned all the same. The file name is fixed, which allows one scene per
    // directory.
    EXPECT_TRUE(sceneWrite(c, path.toStdString(), true, &error)) << error;
    return path;
}

TEST(MainWindowTasks, StreamAddressOnTheCommandLine)
{
    // The radar is declared before the window and so destroyed after it: the window's tasks end
    // while the other side still exists. The other tests with a listener keep the same order.
    SilentRadar radar;
    ASSERT_TRUE(radar.ok());
    Window w = makeWindow();
    w->applyCommandLine({QStringLiteral("127.0.0.1:%1").arg(radar.port())});
    EXPECT_TRUE(child<QAction>(w.get(), "playAction")->isChecked());
    EXPECT_TRUE(child<QAction>(w.get(), "actionRecordStart")->isEnabled());
    // The loader connects on its own thread, so the connection can arrive some time after
    // applyCommandLine() has returned.
    EXPECT_TRUE(guitest::waitUntil([&] { return radar.hasPendingConnection(); }));
}

TEST(MainWindowTasks, FilesOnTheCommandLineDoNotPlay)
{
    QTemporaryDir dir;
    const QString scene = writeScene(dir, 20);
    Window w = makeWindow();
    // Two files make a list, and the same file may stand in it twice. Unlike a stream, files leave
    // play off and offer no recording.
    w->applyCommandLine({scene, scene});
    EXPECT_FALSE(child<QAction>(w.get(), "playAction")->isChecked());
    EXPECT_FALSE(child<QAction>(w.get(), "actionRecordStart")->isEnabled());
}

TEST(MainWindowTasks, ClosingWithASilentRadarReturns)
{
    SilentRadar radar;
    ASSERT_TRUE(radar.ok());
    Window w = makeWindow();
    w->applyCommandLine({QStringLiteral("127.0.0.1:%1").arg(radar.port())});
    ASSERT_TRUE(guitest::waitUntil([&] { return radar.hasPendingConnection(); }));
    // A waiting connection shows only that the connect went through. The short pause gives the
    // loader time to move on into its read, the state this test wants to interrupt.
    QTest::qWait(50);
    // The clock runs over both close() and the destruction, because the wait for the loader may
    // fall into either.
    QElapsedTimer t;
    t.start();
    w->close();
    w.reset();
    // An abort wakes the loader's read at once; the bound only says that
    // the destructor does not wait for the radar.
    EXPECT_LT(t.elapsed(), 8000);
}

TEST(MainWindowTasks, ClosingWhileTheConnectHangsReturns)
{
    // Here the loader is to be stopped one step earlier than in the test above, while its connect
    // is still pending and there is no link to read from.
    blocking::FullListener radar;
    ASSERT_TRUE(radar.ok());
    Window w = makeWindow();
    w->applyCommandLine({QStringLiteral("127.0.0.1:%1").arg(radar.port())});
    // Time for the loader to reach its connect; a loader that is not there
    // yet ends all the sooner.
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    w->close();
    w.reset();
    EXPECT_LT(t.elapsed(), 8000);
}

TEST(MainWindowTasks, DestroyedWhileAFileLoads)
{
    QTemporaryDir dir;
    const QString scene = writeScene(dir, 400);
    // The three waits let the window go at different stages: right after the start, early in the
    // load and well into it. Only 50 of the 400 frames are kept and play is off, so the source is
    // not simply read to its end meanwhile.
    for (int wait : {0, 20, 200}) {
        SCOPED_TRACE(wait);
        Window w = makeWindow();
        w->applyCommandLine({"--n", "50", scene});
        QTest::qWait(wait);
        // The window is destroyed without a close() before it, so the destructor alone has to end
        // the tasks. The next round then opens the same file with a new window.
        w.reset();
    }
}

} // namespace
