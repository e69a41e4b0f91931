// The main window's designer form, set up on a plain main window: actions,
// menus, tool bar, docks, the controls of the central area and every widget
// of the Parameters dock with its range, step and default.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolBox>

#include <memory>

#include <qwt_slider.h>

#include "guitest.h"
#include "ui_kamainwindow.h"

namespace {

// Checks the widgets that Ui::KaMainWindow builds, on a bare QMainWindow with no window class of
// the program behind it. Each test gets a window of its own through the fixture, so a test may
// change values without touching the next. Most expectations sit in tables: a test walks the rows,
// finds the widget by object name through child() and compares its properties. For actions and
// docks the order of the rows is itself part of the expectation. Tests that compare dock or alarm
// area positions, or click a slider, show the window first and wait until it is visible.
QString html(const char* text)
{
    return QStringLiteral("<html><head/><body><p>") + QString::fromUtf8(text) + QStringLiteral("</p></body></html>");
}

// A tool tip that is a non-empty string although it displays no words. html("") does not produce
// it, since it lacks the line break, so the label table selects this constant with its own mark,
// "-".
const QString kEmptyHtml = QStringLiteral("<html><head/><body><p><br/></p></body></html>");

// The fixture owns the window, the window owns the widgets through Qt's parent-child tree, and ui
// merely holds raw pointers into that tree. Those pointers are valid from setupUi() until the
// window is destroyed.
class MainWindowForm : public ::testing::Test
{
protected:
    // Runs before each test on a new fixture object, so the form is in its initial state whenever
    // a test body starts. The window is not shown here; a test that needs laid-out geometry has to
    // call show() itself.
    void SetUp() override
    {
        window = std::make_unique<QMainWindow>();
        ui.setupUi(window.get());
    }

    template <class T>
    T* child(const char* name) const
    {
        // The search is recursive and matches both type and object name. It gives null when no
        // such child exists or when the name belongs to a widget of another type, so callers can
        // use it as a type check and should test the result before dereferencing it.
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QMainWindow> window;
    Ui::KaMainWindow ui;
};

// The object names of a widget's actions; a separator is "|".
QStringList entries(const QWidget* w)
{
    // The names follow the order of QWidget::actions(), which is the order in which a menu or tool
    // bar displays its entries. A list comparison therefore checks order and completeness
    // together.
    QStringList names;
    // The separator test comes first. An entry that opens a submenu is listed under the submenu's
    // object name, since the name that matters belongs to the menu and not to the action that
    // opens it. For menuExtra the first entry thus reads "menuLast_Parameters".
    for (QAction* a : w->actions())
        names << (a->isSeparator() ? QStringLiteral("|") : a->menu() ? a->menu()->objectName() : a->objectName());
    return names;
}

// Turns a space-separated row of a table into the kind of list that entries() returns. Skipping
// empty parts matters for "": it has to become an empty list, as for the Display menu, and not a
// list with one empty name.
QStringList split(const char* s)
{
    return QString::fromLatin1(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// QIcon has no comparison of its contents, so icons are compared as pixels of a fixed size. The
// mode is always Normal, which keeps the picture of a disabled action such as nextBatchAction
// comparable with the plain file. The state picks the Off or On picture.
QImage rendered(const QIcon& icon, QIcon::State state)
{
    return icon.pixmap(QSize(16, 16), QIcon::Normal, state).toImage();
}

// Loads the icon file from the application's resources and draws it the same way and at the same
// size as the icon under test, so that equal sources give equal images. Callers first make sure
// that the file exists or that the image is not null; otherwise two null images would compare
// equal.
QImage renderedFile(const char* file)
{
    return rendered(QIcon(QStringLiteral(":/ka/icons/") + QLatin1String(file)), QIcon::Off);
}

TEST_F(MainWindowForm, WindowProperties)
{
    EXPECT_EQ(window->objectName(), QStringLiteral("KaMainWindow"));
    // Read before the window is ever shown, so this is the size stored in the form and not one
    // that a window manager has adjusted to the screen.
    EXPECT_EQ(window->size(), QSize(1486, 1690));
    EXPECT_EQ(window->font().pointSize(), 10);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tolvane"));
    EXPECT_FALSE(window->autoFillBackground());
    EXPECT_TRUE(window->styleSheet().isEmpty());
    // Compared as a whole set of flags: an additional option, such as nested docks, fails just as
    // a missing one does.
    EXPECT_EQ(window->dockOptions(), QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    // Without this check a missing resource would give a null image on one side of the next
    // comparison, and a window without an icon would then match it.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/ka/icons/media-record.svg")));
    EXPECT_EQ(rendered(window->windowIcon(), QIcon::Off), renderedFile("media-record.svg"));
    EXPECT_EQ(window->centralWidget(), ui.topWidget);
}

// One expected action of the main window. The strings are plain C strings so that the table can
// tell null, meaning absent or defaulted, from an empty string.
struct ActionCase
{
    // Object name, used both for the lookup and for the check of the creation order.
    const char* name;
    const char* text;
    const char* toolTip; // null: the text (the toolkit's default tool tip)
    // Portable key text. An empty string makes an empty QKeySequence, which equals the shortcut of
    // an action that has none.
    const char* shortcut;
    const char* iconOff; // null: no icon
    const char* iconOn;  // null: same as off
    bool checkable;
    bool enabled;
};

// The rows stand in creation order and the test compares them with the window's children in that
// order, so a new action in the form needs its row at the matching place. Texts are compared
// character by character, including the ampersands that mark mnemonics and the space at the end of
// a tool tip.
const ActionCase kActions[] = {
    {"openFilesAction", "Open &Files", "Open Multiple Files", "Ctrl+F", "rodentia-icons_folder-blue.svg", nullptr,
     false, true},
    {"quitAction", "&Quit", nullptr, "Ctrl+Q", nullptr, nullptr, false, true},
    {"nextFrameAction", "&Next Frame", "Step to next frame", "Right", "go-next.svg", nullptr, false, true},
    {"prevFrameAction", "P&revious Frame", "Step to previous frame", "Left", "go-previous.svg", nullptr, false, true},
    {"openStreamAction", "Open Data &Stream", nullptr, "", nullptr, nullptr, false, true},
    {"reopenAction", "&Reopen", "Reopen the current files or stream", "Ctrl+R", nullptr, nullptr, false, true},
    {"playAction", "&Play/Pause", "Play continuosly or pause if cache is full", "Space", "go-pause.svg", "go-play.svg",
     true, true},
    {"prevFrame20Action", "-&20 Frame", "Step backwards 20 frames", "Ctrl+Left", nullptr, nullptr, false, true},
    {"nextFrame20Action", "+20 &Frame", "Step forward by 20 frames", "Ctrl+Right", nullptr, nullptr, false, true},
    {"nextBatchAction", "Next &Batch", "Continue with next batch", "Ctrl+Space", "media-seek-next.svg",
     "media-seek-forward.svg", false, false},
    {"openFileAction", "&Open File", "Open File", "Ctrl+O", nullptr, nullptr, false, true},
    {"preferencesAction", "Preferences", nullptr, "", nullptr, nullptr, false, true},
    {"firstFrameAction", "Go To First Frame", "Go to first frame and stay there ", "Home", "go-last.svg", nullptr, true,
     true},
    {"snapShotAction", "Take a &Snapshot", "Save current graph", "Ctrl+S", "camera-photo.svg", nullptr, false, true},
    {"actionSave_frames", "Save frames", "Save currently frames in memory to a file", "", "media-floppy.svg", nullptr,
     false, true},
    {"actionOpen_CMD_Port", "Open CMD Port", nullptr, "", nullptr, nullptr, false, true},
    {"actionAbout_Tolvane", "About Tolvane...", nullptr, "", nullptr, nullptr, false, true},
    {"actionOptions", "Options", nullptr, "", nullptr, nullptr, false, true},
    {"actionLoad_Parameters", "Import Parameters..", nullptr, "", nullptr, nullptr, false, true},
    {"actionSave_Parameters", "Export Parameters..", nullptr, "", nullptr, nullptr, false, true},
    {"actionDelete_Parameters_entries", "Delete All Entries..", nullptr, "", nullptr, nullptr, false, true},
    {"actionExport_Parameters_to_Clipboard", "Export Params to Clipboard", nullptr, "", nullptr, nullptr, false, true},
    {"actionRecordStart", "Start Record", nullptr, "", "media-record.svg", nullptr, true, false},
    {"exportRowAction", "Export row", "Export the currently selected row to xlxs", "", "media-floppy.svg", nullptr,
     false, true},
};

// Works in two passes: first the list of names as a whole, which finds additional, missing or
// moved actions, then the properties of each row.
TEST_F(MainWindowForm, ActionsInCreationOrderWithTextsShortcutsIconsAndStates)
{
    // Restricted to direct children because docks, menus and tool bars own actions too, for
    // example the ones that toggle their visibility. Those belong to the toolkit and have no row
    // in the table.
    const QList<QAction*> own = window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList named;
    // Leaves out unnamed actions and actions that open a menu, so that what remains are the named
    // commands.
    for (QAction* a : own)
        if (!a->objectName().isEmpty() && !a->menu())
            named << a->objectName();
    QStringList expected;
    for (const ActionCase& c : kActions)
        expected << QString::fromLatin1(c.name);
    // An EXPECT and not an ASSERT, so that a wrong order still lets the loop below report which
    // single properties differ.
    EXPECT_EQ(named, expected);

    for (const ActionCase& c : kActions) {
        // Adds the action's name to each failure message inside this pass; without it a failure in
        // the loop would not tell which row it came from.
        SCOPED_TRACE(c.name);
        QAction* a = child<QAction>(c.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->parent(), window.get());
        EXPECT_EQ(a->text(), QString::fromUtf8(c.text));
        // The default tool tip is derived from the text with the mnemonic ampersand removed, so
        // "&Quit" becomes "Quit". A plain comparison with c.text would fail there, and the tool
        // tip is compared just where the row gives one.
        if (c.toolTip) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.toolTip));
        }
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut)));
        EXPECT_EQ(a->isCheckable(), c.checkable);
        EXPECT_FALSE(a->isChecked());
        EXPECT_EQ(a->isEnabled(), c.enabled);
        // Actions without an icon end here. The picture checks below would have no file name to
        // load.
        if (!c.iconOff) {
            EXPECT_TRUE(a->icon().isNull());
            continue;
        }
        ASSERT_FALSE(a->icon().isNull());
        const QImage off = renderedFile(c.iconOff);
        // Proves that the reference file could be loaded, so the comparison on the next line is
        // between two real pictures.
        ASSERT_FALSE(off.isNull());
        EXPECT_EQ(rendered(a->icon(), QIcon::Off), off);
        // An icon with a single file shows it in both states, so the Off file is expected again.
        // For playAction the two differ: go-pause.svg while unchecked and go-play.svg while
        // checked.
        const QImage on = renderedFile(c.iconOn ? c.iconOn : c.iconOff);
        EXPECT_EQ(rendered(a->icon(), QIcon::On), on);
        if (c.iconOn) {
            // Makes sure the two files really look different at this size. If they did not, an
            // icon with its On and Off files swapped would pass the comparisons above.
            EXPECT_NE(on, off);
        }
    }
    EXPECT_EQ(ui.actionLoad_Parameters->iconText(), QStringLiteral("Import Parameters.."));
    // Preferences is reached through no menu and no tool bar.
    for (QWidget* w : ui.preferencesAction->associatedWidgets())
        EXPECT_FALSE(qobject_cast<QMenu*>(w) || qobject_cast<QToolBar*>(w)) << w->objectName().toStdString();
}

TEST_F(MainWindowForm, MenusAndTheirEntries)
{
    EXPECT_EQ(window->menuBar(), ui.menuBar);
    // menuExtra and menuExtras are two separate menus whose names differ by one letter. The table
    // below gives their titles, "Extras" and "Help".
    EXPECT_EQ(entries(ui.menuBar), split("menuFile menu_Edit menuDisplay menuExtra menuExtras"));

    // The rows hold pointers from ui, so the table has to be built inside the test, after SetUp()
    // has filled the form.
    struct MenuCase
    {
        QMenu* menu;
        const char* title;
        // Object names separated by spaces in display order, "|" for a separator, empty for a menu
        // without entries. A literal continued on the next source line needs its trailing space,
        // or two names would run together.
        const char* entries;
    } cases[] = {
        {ui.menuFile, "&File",
         "openFileAction openFilesAction | openStreamAction reopenAction | actionSave_frames | exportRowAction "
         "actionOpen_CMD_Port | quitAction"},
        {ui.menu_Edit, "&Edit",
         "playAction prevFrameAction nextFrameAction nextBatchAction prevFrame20Action nextFrame20Action "
         "snapShotAction | actionRecordStart"},
        {ui.menuDisplay, "Display", ""},
        {ui.menuExtra, "Extras",
         "menuLast_Parameters actionLoad_Parameters actionSave_Parameters actionExport_Parameters_to_Clipboard | "
         "actionOptions"},
        {ui.menuExtras, "Help", "| actionAbout_Tolvane"},
        {ui.menuLast_Parameters, "Last Used Parameters", "actionDelete_Parameters_entries |"},
    };
    for (const MenuCase& c : cases) {
        // Checked before the trace line, which already dereferences the menu to get its name.
        ASSERT_NE(c.menu, nullptr);
        SCOPED_TRACE(c.menu->objectName().toStdString());
        EXPECT_EQ(c.menu->title(), QString::fromLatin1(c.title));
        // Separators count as entries, so one at the edge of a menu is checked too: the Help menu
        // begins with one and the list of last used parameters ends with one.
        EXPECT_EQ(entries(c.menu), split(c.entries));
    }
    // The Display menu is found by name among the menu bar's children.
    EXPECT_EQ(ui.menuBar->findChild<QMenu*>(QStringLiteral("menuDisplay")), ui.menuDisplay);
}

TEST_F(MainWindowForm, ToolBarEntriesPaletteAndPlace)
{
    ASSERT_NE(ui.mainToolBar, nullptr);
    // The tool bar shares its actions with the menus but has an order of its own. Changing an
    // action's properties therefore affects both places, while moving it in one leaves the other
    // alone.
    EXPECT_EQ(entries(ui.mainToolBar),
              split("prevFrameAction nextFrameAction firstFrameAction playAction nextBatchAction | snapShotAction | "
                    "openFilesAction actionSave_frames exportRowAction | actionRecordStart |"));
    EXPECT_TRUE(ui.mainToolBar->actions().last()->isSeparator());
    EXPECT_EQ(window->toolBarArea(ui.mainToolBar), Qt::TopToolBarArea);
    EXPECT_EQ(ui.mainToolBar->maximumHeight(), 27);
    // The base colour is stored per colour group. Active and inactive are white and just the
    // disabled group differs, so a check of the current group alone would miss the third value.
    const QPalette p = ui.mainToolBar->palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Base), QColor(255, 255, 255));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Base), QColor(255, 255, 255));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Base), QColor(0, 85, 0));
    EXPECT_FALSE(ui.mainToolBar->autoFillBackground());
    EXPECT_TRUE(ui.mainToolBar->styleSheet().isEmpty());

    EXPECT_EQ(window->statusBar(), ui.statusBar);
    // The point size is set on the status bar itself; the window's own font is 10 points.
    EXPECT_EQ(ui.statusBar->font().pointSize(), 9);
    // Empty but for the toolkit's own size grip.
    for (QWidget* w : ui.statusBar->findChildren<QWidget*>())
        EXPECT_TRUE(w->inherits("QSizeGrip")) << w->metaObject()->className();
}

// One expected dock: the dock itself, its contents widget and one widget found inside those
// contents.
struct DockCase
{
    const char* name;
    const char* title;
    // Minimum size as set in the form. It has to be read before the first layout, as the test
    // does.
    QSize minimum;
    // Object name of the widget that QDockWidget::widget() returns. It is the direct contents, and
    // the field below may lie deeper inside it.
    const char* contents;
    const char* content; // the main widget inside
};

// The index of a row is also the index of the dock in the window's child list, and the test
// additionally expects the docks to appear from top to bottom in this order. The loops below run
// to a fixed 6, so a new row needs that number changed too.
const DockCase kDocks[] = {
    {"dockDetails", "&Details", {102, 127}, "dockWidgetContentsDetails", "detailsListWidget"},
    {"dockParams", "&Parameters", {252, 311}, "dockWidgetContentsParams", "toolBoxParams"},
    {"dockWidgetLive", "&Live", {294, 150}, "dockWidgetContentsLive", "plotLive"},
    {"dockWidgetLog", "Lo&g", {102, 127}, "dockWidgetContentsLog", "tableLog"},
    {"dockWidgetRgSum", "&RG Sum", {294, 150}, "dockWidgetContentsRgSum", "plotRgSum"},
    {"dockComputed", "&Computed", {102, 100}, "dockWidgetContentsComputed", "computedlistWidget"},
};

TEST_F(MainWindowForm, DocksInOrderOneBelowTheOtherOnTheRight)
{
    // Qt returns the children in the order in which they were added, which is the order that
    // setupUi() creates the docks in.
    const QList<QDockWidget*> docks = window->findChildren<QDockWidget*>();
    // Guards the indexing in both loops; with fewer docks docks[i] would run past the end of the
    // list.
    ASSERT_EQ(docks.size(), 6);
    // Before the first layout, which may raise a dock's minimum to what its
    // contents need.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(docks[i]->minimumSize(), kDocks[i].minimum) << kDocks[i].name;
    // The y positions compared below exist only after the main window has laid out its docks.
    window->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return window->isVisible(); }));
    // Starts below zero so that a first dock at y = 0 still counts as lower than its predecessor.
    int lastY = -1;
    for (int i = 0; i < 6; ++i) {
        const DockCase& c = kDocks[i];
        SCOPED_TRACE(c.name);
        QDockWidget* d = docks[i];
        EXPECT_EQ(d->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(d->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(window->dockWidgetArea(d), Qt::RightDockWidgetArea);
        // Tabbed docks would share one place in the right area. An empty list means that each dock
        // has a place of its own.
        EXPECT_TRUE(window->tabifiedDockWidgets(d).isEmpty());
        ASSERT_NE(d->widget(), nullptr);
        EXPECT_EQ(d->widget()->objectName(), QString::fromLatin1(c.contents));
        // The search starts at the dock's contents and not at the window, so a widget of the right
        // name in another dock does not satisfy it.
        QWidget* content = d->widget()->findChild<QWidget*>(QString::fromLatin1(c.content));
        EXPECT_NE(content, nullptr);
        // Strictly greater, so two docks side by side at the same height fail as well.
        EXPECT_GT(d->y(), lastY);
        lastY = d->y();
    }
    // Compared as the full set: closable, movable and floatable, and no other feature such as a
    // vertical title bar.
    EXPECT_EQ(ui.dockDetails->features(),
              QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(ui.dockComputed->allowedAreas(), Qt::AllDockWidgetAreas);
    EXPECT_EQ(ui.dockWidgetLive->toolTip(), html("live data: sum of RG from normalised data minus 1"));
    EXPECT_EQ(ui.dockWidgetRgSum->toolTip(), html("Sum of RG per RG from normalized frame"));
    EXPECT_EQ(ui.dockWidgetContentsRgSum->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(ui.dockWidgetContentsRgSum->layoutDirection(), Qt::LeftToRight);
    // This tool tip is plain text, while the dock around the plot has a rich-text one. The two are
    // separate strings and are checked separately.
    EXPECT_EQ(ui.plotRgSum->toolTip(), QStringLiteral("Sum over values for each rangegate within given range"));
    EXPECT_EQ(ui.plotLive->minimumHeight(), 20);
    EXPECT_TRUE(ui.dockWidgetContentsLive->isAncestorOf(ui.liveShowWhatComboBox));
    EXPECT_EQ(ui.tableLog->horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
    // family() returns the family name that was requested, not the font the system finally chose,
    // so the check does not depend on the fonts installed on the machine.
    EXPECT_EQ(ui.computedlistWidget->font().family(), QStringLiteral("Monospace"));
    EXPECT_EQ(ui.computedlistWidget->font().pointSize(), 9);
}

// Goes from the outer containers inwards: the splitter, the grid of plots, the selection form and
// the alarm area. The first part reads structure from the layouts and needs no visible window; the
// part that compares positions on screen shows it first.
TEST_F(MainWindowForm, CentralAreaArrangement)
{
    // Containers and their order.
    EXPECT_EQ(ui.infoWidget->parentWidget(), ui.topWidget);
    EXPECT_EQ(ui.infoSplitter->orientation(), Qt::Vertical);
    EXPECT_EQ(ui.infoSplitter->frameShape(), QFrame::NoFrame);
    ASSERT_EQ(ui.infoSplitter->count(), 2);
    // The index in a splitter is the position along its orientation. As the splitter is vertical,
    // the data area lies above the alarm area.
    EXPECT_EQ(ui.infoSplitter->widget(0), ui.dataWidget);
    EXPECT_EQ(ui.infoSplitter->widget(1), ui.alarmWidget);
    EXPECT_EQ(ui.infoWidget->layout()->indexOf(ui.infoSplitter), 0);
    EXPECT_EQ(ui.infoWidget->layout()->indexOf(ui.infoLabel), 1);
    EXPECT_EQ(ui.topWidget->layout()->contentsMargins(), QMargins(3, 3, 3, 3));
    EXPECT_EQ(ui.infoWidget->layout()->contentsMargins(), QMargins(3, 3, 3, 3));
    EXPECT_EQ(ui.dataWidget->layout()->contentsMargins(), QMargins(0, 0, 1, 1));
    EXPECT_EQ(ui.viewWidget->parentWidget(), ui.dataWidget);
    EXPECT_TRUE(ui.dataWidget->isAncestorOf(ui.plotThresholdSlider));
    EXPECT_TRUE(ui.dataWidget->isAncestorOf(ui.plotThresholdDoubleSpinBox));

    auto* grid = qobject_cast<QGridLayout*>(ui.viewWidget->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->contentsMargins(), QMargins(0, 0, 3, 3));
    // Stretch factors share out the spare space: 10 to 1 for the rows here and 1 to 10 for the
    // columns below. The cell at row 0, column 1, which holds plotCenter, thus gets the largest
    // part when the window grows.
    EXPECT_EQ(grid->rowStretch(0), 10);
    EXPECT_EQ(grid->rowStretch(1), 1);
    EXPECT_EQ(grid->columnStretch(0), 1);
    EXPECT_EQ(grid->columnStretch(1), 10);
    // Gives the cell of a widget as a point with the column in x and the row in y. A widget that
    // is not in this grid gives (-1, -1), which no expected cell equals, so it fails the
    // comparison and cannot read an invalid index.
    auto cell = [&](QWidget* w) {
        int r = -1, c = -1, rs = 0, cs = 0;
        const int i = grid->indexOf(w);
        if (i >= 0)
            grid->getItemPosition(i, &r, &c, &rs, &cs);
        return QPoint(c, r);
    };
    EXPECT_EQ(cell(ui.plotLeft), QPoint(0, 0));
    EXPECT_EQ(cell(ui.plotCenter), QPoint(1, 0));
    // Column 1, row 1: below plotCenter and in the same column.
    EXPECT_EQ(cell(ui.plotBottom), QPoint(1, 1));
    int r = -1, c = -1, rs = 0, cs = 0;
    // The selection form is a layout and not a widget, so cell() cannot look it up. The loop
    // compares the nested layout of each grid item with it instead.
    for (int i = 0; i < grid->count(); ++i)
        if (grid->itemAt(i)->layout() == ui.viewParamLayout)
            grid->getItemPosition(i, &r, &c, &rs, &cs);
    // Column 0, row 1: the selection form stands below plotLeft and to the left of plotBottom.
    EXPECT_EQ(QPoint(c, r), QPoint(0, 1));

    // The view-selection form: rows 1 to 4, a spacer in row 5, row 0 empty.
    struct Row
    {
        // Row index in the form layout, counted from 0. The first one used is 1.
        int row;
        QLabel* label;
        // Null where the field is not a single widget. That is the row of labelRowColumn, whose
        // field is a nested layout that is checked separately below.
        QWidget* field;
        const char* text;
    } rows[] = {{1, ui.label, ui.showWhatComboBox, "Show What"},
                {2, ui.label_5, ui.showHowComboBox, "Show How"},
                {3, ui.labelRowColumn, nullptr, "RG/Ch"},
                {4, ui.label_6, ui.peakShiftComboBox, "Pea&k Shift"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.label->text(), QString::fromUtf8(row.text));
        // Starts at -1, the value that also stands for "not found", so no valid row can be left
        // over from an earlier round of the loop.
        int at = -1;
        QFormLayout::ItemRole role;
        ui.viewParamLayout->getWidgetPosition(row.label, &at, &role);
        EXPECT_EQ(at, row.row);
        // at and role are used again here for the field. It has to be in the same row as its label
        // and in the field column, so a field that spans the whole row would fail.
        if (row.field) {
            ui.viewParamLayout->getWidgetPosition(row.field, &at, &role);
            EXPECT_EQ(at, row.row);
            EXPECT_EQ(role, QFormLayout::FieldRole);
        }
    }
    EXPECT_EQ(ui.viewParamLayout->fieldGrowthPolicy(), QFormLayout::FieldsStayAtSizeHint);
    // Row 3 holds two spin boxes side by side in a layout of their own. The checks that follow
    // expect the row box first and the column box second, matching the label "RG/Ch".
    QLayoutItem* rgField = ui.viewParamLayout->itemAt(3, QFormLayout::FieldRole);
    ASSERT_TRUE(rgField && rgField->layout());
    EXPECT_EQ(rgField->layout()->indexOf(ui.extractRowSpinBox), 0);
    EXPECT_EQ(rgField->layout()->indexOf(ui.extractColumnSpinBox), 1);
    ASSERT_NE(ui.verticalSpacer, nullptr);
    int spacerRow = -1;
    QFormLayout::ItemRole spacerRole;
    // A spacer has no widget, so its place is found through the index of its layout item.
    ui.viewParamLayout->getItemPosition(ui.viewParamLayout->indexOf(ui.verticalSpacer), &spacerRow, &spacerRole);
    EXPECT_EQ(spacerRow, 5);
    // itemAt() returns null for a cell without an item, which is how an unused row shows itself.
    EXPECT_EQ(ui.viewParamLayout->itemAt(0, QFormLayout::LabelRole), nullptr);
    EXPECT_EQ(ui.viewParamLayout->itemAt(0, QFormLayout::FieldRole), nullptr);

    // Buddies and tool tips of the view selection.
    EXPECT_EQ(ui.label->buddy(), ui.showWhatComboBox);
    EXPECT_EQ(ui.label_5->buddy(), ui.showHowComboBox);
    // A label has a single buddy although this row has two fields; it is the second one, the
    // column box, that gets the focus through the label.
    EXPECT_EQ(ui.labelRowColumn->buddy(), ui.extractColumnSpinBox);
    EXPECT_EQ(ui.label_6->buddy(), ui.peakShiftComboBox);
    EXPECT_EQ(ui.label->toolTip(), html("Choose display setting."));
    EXPECT_EQ(ui.showHowComboBox->toolTip(),
              html("Show selected data as a frame, as sequence of a selected rangegates or as sequence of a selected "
                   "channel."));
    EXPECT_EQ(ui.labelRowColumn->toolTip(), html("Column and Row of Rangegate or Velocity view (Rangegate/Channel)"));
    EXPECT_EQ(ui.peakShiftComboBox->toolTip(), html("Shift the x-coordinates by a certain amount."));

    // Plots: the promoted classes and their sizes.
    EXPECT_TRUE(ui.plotCenter->inherits("KaPlotSpectrogram"));
    EXPECT_TRUE(ui.plotActivity->inherits("KaPlotActivities"));
    EXPECT_TRUE(ui.plotLeft->inherits("QwtPlot"));
    EXPECT_EQ(ui.plotLeft->minimumWidth(), 250);
    EXPECT_EQ(ui.plotLeft->font().pointSize(), 11);
    EXPECT_EQ(ui.plotCenter->minimumSize(), QSize(300, 100));
    EXPECT_EQ(ui.plotCenter->font().pointSize(), 8);
    EXPECT_EQ(ui.plotCenter->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(ui.plotCenter->frameShadow(), QFrame::Plain);
    EXPECT_EQ(ui.plotBottom->minimumHeight(), 100);
    EXPECT_EQ(ui.plotBottom->maximumHeight(), 200);
    // The style of the font is a setting apart from its point size, so it has its own check.
    EXPECT_TRUE(ui.plotBottom->font().italic());
    EXPECT_EQ(ui.plotActivity->minimumSize(), QSize(400, 100));
    EXPECT_EQ(ui.plotActivity->contextMenuPolicy(), Qt::CustomContextMenu);

    // The alarm area: left column, plot above the frame slider, right column.
    EXPECT_TRUE(ui.alarmWidget->isAncestorOf(ui.plotActivity));
    EXPECT_EQ(ui.ctlWidget->font().pointSize(), 9);
    QLayout* ctl = ui.ctlWidget->layout();
    // Asserted first, since itemAt() returns null past the end and the lines below dereference its
    // result.
    ASSERT_EQ(ctl->count(), 3);
    // spacerItem() is null for an item that is not a spacer, so the line checks both the kind and
    // the identity. With a spacer on each side the slider stands between the two.
    EXPECT_EQ(ctl->itemAt(0)->spacerItem(), ui.horizontalSpacer);
    EXPECT_EQ(ctl->itemAt(1)->widget(), ui.progressSlider);
    EXPECT_EQ(ctl->itemAt(2)->spacerItem(), ui.horizontalSpacer_2);
    // Both spacers must be able to grow horizontally; a fixed one would leave all spare width to
    // the other side.
    EXPECT_TRUE(ui.horizontalSpacer->expandingDirections() & Qt::Horizontal);
    EXPECT_TRUE(ui.horizontalSpacer_2->expandingDirections() & Qt::Horizontal);
    window->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return window->isVisible(); }));
    // The widgets may have different parents, so their positions are first mapped into
    // alarmWidget. Comparing x() directly would mix coordinate systems.
    EXPECT_LT(ui.plotThresholdSliderPALeft->mapTo(ui.alarmWidget, QPoint()).x(),
              ui.plotActivity->mapTo(ui.alarmWidget, QPoint()).x());
    EXPECT_LT(ui.plotActivity->mapTo(ui.alarmWidget, QPoint()).x(),
              ui.plotThresholdSliderPARight->mapTo(ui.alarmWidget, QPoint()).x());
    EXPECT_LT(ui.plotActivity->mapTo(ui.alarmWidget, QPoint()).y(), ui.ctlWidget->mapTo(ui.alarmWidget, QPoint()).y());
    // y() is relative to the parent widget. The comparison needs no mapping as long as the three
    // controls of the right column share one parent, which has to stay so if the column is
    // rearranged.
    EXPECT_LT(ui.plotThresholdSliderPARight->y(), ui.plotThresholdDoubleSpinBoxPARight->y());
    EXPECT_LT(ui.plotThresholdDoubleSpinBoxPARight->y(), ui.doubleSpinBoxPARightStart->y());

    // The info line shows plain text and can be selected.
    EXPECT_EQ(ui.infoLabel->text(), QStringLiteral("<info>"));
    // With automatic format detection a text such as "<info>" could be taken for markup and
    // displayed as nothing. Plain text shows the angle brackets as they are.
    EXPECT_EQ(ui.infoLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(ui.infoLabel->font().pointSize(), 9);
    EXPECT_EQ(ui.infoLabel->cursor().shape(), Qt::IBeamCursor);
    // Both flags are expected and no further ones, so the text can be selected with the mouse but
    // not edited.
    EXPECT_EQ(ui.infoLabel->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
}

// Spin boxes outside the Parameters dock: range, value, decimals, step.
struct SpinCase
{
    const char* name;
    // Doubles serve both kinds of spin box; for an integer box expectSpin() converts them back,
    // which loses nothing for the whole numbers given there.
    double min, max, value, step;
    int decimals; // -1: an integer spin box
};

// The rows differ in places that look alike. The left activity box has one decimal and the right
// one two, and doubleSpinBoxPARightStart steps by 0.1 where the other double boxes step by 1.
const SpinCase kCentralSpins[] = {
    {"extractRowSpinBox", 0, 99, 0, 1, -1},
    {"extractColumnSpinBox", 0, 1023, 0, 1, -1},
    {"plotThresholdDoubleSpinBox", 0, 999999, 0, 1, 1},
    {"plotThresholdDoubleSpinBoxPALeft", 0, 999999, 0, 1, 1},
    {"plotThresholdDoubleSpinBoxPARight", 0, 999999, 0, 1, 2},
    {"doubleSpinBoxPARightStart", 0, 999999, 0, 0.1, 2},
    {"rgSumChBeginSpinBox", 0, 1023, 100, 1, -1},
    {"rgSumChLastSpinBox", 0, 1023, 100, 1, -1},
};

// Compares one spin box with its expected numbers; decimals decides which class it must have. A
// failed ASSERT leaves just this function, so the calling loop goes on to its next row. The caller
// adds the widget's name to the message with SCOPED_TRACE.
void expectSpin(QWidget* w, double min, double max, double value, double step, int decimals)
{
    if (decimals < 0) {
        // QSpinBox and QDoubleSpinBox are siblings and neither is derived from the other, so the
        // cast fails for the wrong kind. A null pointer from a failed lookup also ends up in the
        // ASSERT below.
        auto* s = qobject_cast<QSpinBox*>(w);
        ASSERT_NE(s, nullptr) << "not a spin box";
        EXPECT_EQ(s->minimum(), int(min));
        EXPECT_EQ(s->maximum(), int(max));
        EXPECT_EQ(s->value(), int(value));
        EXPECT_EQ(s->singleStep(), int(step));
    } else {
        auto* s = qobject_cast<QDoubleSpinBox*>(w);
        ASSERT_NE(s, nullptr) << "not a double spin box";
        // EXPECT_DOUBLE_EQ tolerates the last bits of rounding. Values such as 2.4 or 0.01 have no
        // exact binary form, and the spin box rounds what it stores to its number of decimals.
        EXPECT_DOUBLE_EQ(s->minimum(), min);
        EXPECT_DOUBLE_EQ(s->maximum(), max);
        EXPECT_DOUBLE_EQ(s->value(), value);
        EXPECT_DOUBLE_EQ(s->singleStep(), step);
        // The number of decimals limits both the display and the stored value, so 0 here still
        // means a double spin box, one that shows whole numbers. An integer box is marked by -1
        // instead.
        EXPECT_EQ(s->decimals(), decimals);
    }
}

TEST_F(MainWindowForm, ControlsOutsideTheParametersDock)
{
    for (const SpinCase& c : kCentralSpins) {
        SCOPED_TRACE(c.name);
        // Looked up as a plain QWidget because the table mixes both kinds of spin box;
        // expectSpin() then narrows the type.
        expectSpin(child<QWidget>(c.name), c.min, c.max, c.value, c.step, c.decimals);
    }
    EXPECT_EQ(ui.plotThresholdDoubleSpinBox->font().pointSize(), 10);
    // The form leaves these selection boxes without entries. An entry added in the designer would
    // come before those that code adds later and shift their indexes.
    for (QComboBox* combo : {ui.showWhatComboBox, ui.showHowComboBox, ui.peakShiftComboBox, ui.liveShowWhatComboBox})
        EXPECT_EQ(combo->count(), 0) << combo->objectName().toStdString();

    // These four are Qwt sliders with a handle size of their own, while the two below are ordinary
    // Qt sliders with an orientation, range and value to check.
    for (QwtSlider* s :
         {ui.plotThresholdSlider, ui.plotThresholdSliderPALeft, ui.plotThresholdSliderPARight, ui.progressSlider}) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->handleSize(), QSize(16, 16)) << s->objectName().toStdString();
    }
    EXPECT_EQ(ui.plotThresholdSlider->font().pointSize(), 8);
    EXPECT_EQ(ui.progressSlider->font().pointSize(), 8);

    for (QSlider* s : {ui.rgSumChBeginSlider, ui.rgSumChLastSlider}) {
        SCOPED_TRACE(s->objectName().toStdString());
        EXPECT_EQ(s->orientation(), Qt::Horizontal);
        EXPECT_EQ(s->minimum(), 0);
        // Range and start value agree with those of the spin box of the same name in the table
        // above. The two are linked, so a narrower range on one side would cut off values coming
        // from the other.
        EXPECT_EQ(s->maximum(), 1023);
        EXPECT_EQ(s->value(), 100);
    }
    // The first slider grows from the left and the second from the right. Their values keep the
    // same meaning; only the drawing and the direction of the mouse are mirrored.
    EXPECT_FALSE(ui.rgSumChBeginSlider->invertedAppearance());
    EXPECT_TRUE(ui.rgSumChLastSlider->invertedAppearance());
    EXPECT_EQ(ui.rgSumChBeginSpinBox->toolTip(), QStringLiteral("summation start channel"));
    EXPECT_EQ(ui.rgSumChBeginSlider->toolTip(), QStringLiteral("summation start channel"));
    EXPECT_EQ(ui.rgSumChLastSpinBox->toolTip(), QStringLiteral("Summation last channel"));
    EXPECT_EQ(ui.rgSumChLastSlider->toolTip(), QStringLiteral("Summation last channel"));
}

TEST_F(MainWindowForm, InvertedRangeGateSumSliderGrowsFromTheRight)
{
    // A click on the groove pages the value towards the click: near the
    // right end the plain slider grows and the inverted one shrinks.
    window->show();
    ASSERT_TRUE(guitest::waitUntil([&] { return window->isVisible(); }));
    // Sets the slider to about the middle of 0 to 1023, clicks close to its right end and returns
    // the resulting value. Starting from 500 leaves room in both directions, so the value can move
    // either way without hitting a limit.
    auto clickRight = [](QSlider* s) {
        s->setValue(500);
        const QRect r = s->rect();
        // Two pixels inside the right edge and at half the height, so that the click lands on the
        // widget and well away from the handle in the middle.
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(r.right() - 2, r.center().y()));
        return s->value();
    };
    // Just the direction is compared. How far one click moves the handle depends on the page step
    // and the widget style.
    EXPECT_GT(clickRight(ui.rgSumChBeginSlider), 500);
    EXPECT_LT(clickRight(ui.rgSumChLastSlider), 500);
}

// Two widgets that must always show the same value. The test drives the link from either side, so
// it does not matter which of them stands first.
struct LinkCase
{
    const char* a;
    const char* b;
};

// The connections come from the form itself, as no other code runs in these tests.
// plotThresholdDoubleSpinBoxPALeft is left out on purpose of the test, which expects that pair to
// be unconnected.
const LinkCase kLinks[] = {
    {"plotThresholdDoubleSpinBox", "plotThresholdSlider"},
    {"plotThresholdDoubleSpinBoxPARight", "plotThresholdSliderPARight"},
    {"rgSumChBeginSpinBox", "rgSumChBeginSlider"},
    {"rgSumChLastSpinBox", "rgSumChLastSlider"},
    {"liveChBeginSpinBox", "liveChBeginSlider"},
    {"liveChLastSpinBox", "liveChLastSlider"},
    {"liveVelocityChBeginSpinBox", "liveVelocityChBeginSlider"},
};

// Reads a value from any of the four kinds of control in the link table. QwtSlider is not derived
// from QAbstractSlider, so it needs a branch of its own.
double valueOf(QObject* o)
{
    if (auto* s = qobject_cast<QSpinBox*>(o))
        return s->value();
    if (auto* s = qobject_cast<QDoubleSpinBox*>(o))
        return s->value();
    if (auto* s = qobject_cast<QAbstractSlider*>(o))
        return s->value();
    if (auto* s = qobject_cast<QwtSlider*>(o))
        return s->value();
    // Marks the test as failed for a type not handled above. The returned -1 is merely a filler
    // outside the ranges used here, where values start at 0 or 1.
    ADD_FAILURE() << "no value: " << o->objectName().toStdString();
    return -1;
}

// The counterpart of valueOf() and has to know the same types. An unknown type is ignored here;
// reading it back with valueOf() then reports it. Integer controls get the value truncated, which
// does not matter for the whole numbers used in the test.
void setValueOf(QObject* o, double v)
{
    if (auto* s = qobject_cast<QSpinBox*>(o))
        s->setValue(int(v));
    else if (auto* s = qobject_cast<QDoubleSpinBox*>(o))
        s->setValue(v);
    else if (auto* s = qobject_cast<QAbstractSlider*>(o))
        s->setValue(int(v));
    else if (auto* s = qobject_cast<QwtSlider*>(o))
        s->setValue(v);
}

TEST_F(MainWindowForm, LinkedPairsFollowEachOtherBothWays)
{
    // The window gives the threshold sliders their scale; here a linear one
    // of the same extent.
    for (QwtSlider* s : {ui.plotThresholdSlider, ui.plotThresholdSliderPALeft, ui.plotThresholdSliderPARight})
        s->setScale(1, 999999);
    for (const LinkCase& c : kLinks) {
        SCOPED_TRACE(c.a);
        // Looked up as QObject since the pairs mix several widget classes; the helpers find out
        // the actual type.
        QObject* a = child<QObject>(c.a);
        QObject* b = child<QObject>(c.b);
        ASSERT_TRUE(a && b);
        // 321 and 654 lie inside the ranges of all the linked controls, from 0 to 1023 as well as
        // from 1 to 999999. Two different numbers are used so that the second check cannot pass on
        // the value left by the first.
        setValueOf(a, 321);
        EXPECT_EQ(valueOf(b), 321);
        setValueOf(b, 654);
        EXPECT_EQ(valueOf(a), 654);
    }
    // The left activity pair is the window's business, not the form's.
    ui.plotThresholdDoubleSpinBoxPALeft->setValue(77);
    EXPECT_NE(ui.plotThresholdSliderPALeft->value(), 77);
    ui.plotThresholdSliderPALeft->setValue(555);
    EXPECT_NE(ui.plotThresholdDoubleSpinBoxPALeft->value(), 555);
}

// ---- the Parameters dock ----------------------------------------------------

struct ParamSpinCase
{
    const char* name;
    const char* group; // the group box or tool-box page that holds it
    double min, max, value, step;
    int decimals; // -1: an integer spin box
    // Compared with its spaces: "column " keeps the gap before the number, just as a suffix begins
    // with one.
    const char* prefix;
    const char* suffix;
    // Null means that the table test skips the tool tip because it is compared elsewhere: those of
    // the rain thresholds right after the loop, those of the live channel boxes together with
    // their sliders.
    const char* toolTip; // html text, "" for none
};

// The three avalanche blocks look alike but are not copies. In block 00 the upper threshold
// reaches 100 with a step of 0.01, in 01 and 02 it ends at 99.99 with a step of 0.1. Names do not
// give the type either: the water level thresholds end in SpinBox but are double spin boxes with
// one decimal.
const ParamSpinCase kParamSpins[] = {
    {"alarmBackgroundLengthSpinBox", "tbParamsAll", 1, 999, 10, 1, -1, "", " frame(s)",
     "Number of frames to take into account for background calculation."},
    {"alarmBackgroundDelaySpinBox", "tbParamsAll", 0, 999, 10, 1, -1, "", " frames(s)",
     "Number of seconds the background calculation is begind the frame."},
    {"alarmAvgTimeSpinBox", "tbParamsAll", 1, 10, 1, 1, -1, "", " frame(s)",
     "Calculate an pixelwise average over n frames."},
    {"alarmAvgSpectrumSpinBox", "tbParamsAll", 0, 10, 0, 1, -1, "", " column(s)",
     "Average each rangegate over 2*n+1 channels."},
    {"alarmToWardFspinBox", "tbParamsAll", 1, 999, 1, 1, -1, "", " frame(s)",
     "Search avalanche coming toward events within x frames after an event"},

    {"alarmAv00BorderLeftSpinBox", "gbParamsAv00", 0, 512, 10, 1, -1, "", " columns", ""},
    {"alarmAv00BorderRightSpinBox", "gbParamsAv00", 0, 512, 10, 1, -1, "", " columns", ""},
    {"alarmAv00ThresholdOnDoubleSpinBox", "gbParamsAv00", 0, 100, 2.4, 0.01, 2, "", "", ""},
    {"alarmAv00ThresholdOffDoubleSpinBox", "gbParamsAv00", 0, 99.99, 0, 0.01, 2, "", "", ""},
    {"alarmAv00LengthMinSpinBox", "gbParamsAv00", 1, 99, 8, 1, -1, "", "", ""},
    {"alarmAv00PerRowMinSpinBox", "gbParamsAv00", 1, 99, 2, 1, -1, "", "", "Min. activity per row"},
    {"alarmAv00PerColMinSpinBox", "gbParamsAv00", 1, 99, 2, 1, -1, "", "", "Min. activity per column"},
    {"alarmAv00SumPerRowMinDoubleSpinBox", "gbParamsAv00", 0, 9999, 280, 10, 0, "", "", ""},
    {"alarmAv00SumSumMinDoubleSpinBox", "gbParamsAv00", -9999, 9999, 900, 10, 0, "", "", ""},

    {"alarmAv01BorderLeftSpinBox", "gbParamsAv01", 0, 512, 10, 1, -1, "", " columns", ""},
    {"alarmAv01BorderRightSpinBox", "gbParamsAv01", 0, 512, 10, 1, -1, "", " columns", ""},
    {"alarmAv01ThresholdOnDoubleSpinBox", "gbParamsAv01", 0, 99.99, 2.4, 0.1, 2, "", "", ""},
    {"alarmAv01ThresholdOffDoubleSpinBox", "gbParamsAv01", 0, 99.99, 0, 0.1, 2, "", "", ""},
    {"alarmAv01LengthMinSpinBox", "gbParamsAv01", 1, 99, 8, 1, -1, "", "", ""},
    {"alarmAv01PerRowMinSpinBox", "gbParamsAv01", 1, 99, 2, 1, -1, "", "", ""},
    {"alarmAv01PerColMinSpinBox", "gbParamsAv01", 1, 99, 2, 1, -1, "", "", ""},
    {"alarmAv01SumPerRowMinDoubleSpinBox", "gbParamsAv01", 0, 9999, 280, 10, 0, "", "", ""},
    {"alarmAv01SumSumMinDoubleSpinBox", "gbParamsAv01", -9999, 9999, 900, 10, 0, "", "", ""},

    {"alarmAv02BorderLeftSpinBox", "gbParamsAv02", 0, 512, 10, 1, -1, "", " columns", ""},
    {"alarmAv02BorderRightSpinBox", "gbParamsAv02", 0, 512, 10, 1, -1, "", " columns", ""},
    {"alarmAv02ThresholdOnDoubleSpinBox", "gbParamsAv02", 0, 99.99, 2.4, 0.1, 2, "", "", ""},
    {"alarmAv02ThresholdOffDoubleSpinBox", "gbParamsAv02", 0, 99.99, 0, 0.1, 2, "", "", ""},
    {"alarmAv02LengthMinSpinBox", "gbParamsAv02", 1, 99, 8, 1, -1, "", "", ""},
    {"alarmAv02PerRowMinSpinBox", "gbParamsAv02", 1, 99, 2, 1, -1, "", "", ""},
    {"alarmAv02PerColMinSpinBox", "gbParamsAv02", 1, 99, 2, 1, -1, "", "", ""},
    {"alarmAv02SumPerRowMinDoubleSpinBox", "gbParamsAv02", 0, 9999, 280, 10, 0, "", "", ""},
    {"alarmAv02SumSumMinDoubleSpinBox", "gbParamsAv02", -9999, 9999, 900, 10, 0, "", "", ""},

    {"alarmWaterlevel0RangegateSpinBox", "scrollAreaWidgetContentsWaterlevel0", 0, 9999, 2, 1, -1, "", "", ""},
    {"alarmWaterlevel0ThresholdIncidentOnSpinBox", "scrollAreaWidgetContentsWaterlevel0", 0, 999000, 0, 100, 1, "", "",
     ""},
    {"alarmWaterlevel0ThresholdIncidentOffSpinBox", "scrollAreaWidgetContentsWaterlevel0", 0, 999000, 0, 100, 1, "", "",
     ""},
    {"alarmWaterlevel0ThresholdAlarmOnSpinBox", "scrollAreaWidgetContentsWaterlevel0", 0, 999000, 0, 100, 1, "", "",
     ""},
    {"alarmWaterlevel0ThresholdAlarmOffSpinBox", "scrollAreaWidgetContentsWaterlevel0", 0, 999000, 0, 100, 1, "", "",
     ""},
    {"alarmWaterlevel0ChBeginSpinBox", "scrollAreaWidgetContentsWaterlevel0", 0, 1024, 100, 1, -1, "column ", "", ""},
    {"alarmWaterlevel0ChWidthSpinBox", "scrollAreaWidgetContentsWaterlevel0", 1, 1024, 200, 1, -1, "", " columns", ""},
    {"alarmWaterlevel0SamplesSpinBox", "scrollAreaWidgetContentsWaterlevel0", 1, 9999, 80, 1, -1, "", "", ""},

    {"alarmRainAvgTimeSpinBox", "scrollAreaWidgetContentsRain0", 1, 10, 1, 1, -1, "", " frame(s)", ""},
    {"alarmRainAvgSpectrumSpinBox", "scrollAreaWidgetContentsRain0", 0, 10, 0, 1, -1, "", " column(s)", ""},
    {"alarmRain0ThresholdAlarmOnSpinBox", "scrollAreaWidgetContentsRain0", 0, 999999, 1.1, 0.1, 3, "", "", nullptr},
    {"alarmRain0ThresholdAlarmOffSpinBox", "scrollAreaWidgetContentsRain0", 0, 999999, 1.0, 0.1, 3, "", "", nullptr},
    {"alarmRain0ChBeginSpinBox", "scrollAreaWidgetContentsRain0", 0, 1023, 0, 1, -1, "column ", "", ""},
    {"alarmRain0ChWidthSpinBox", "scrollAreaWidgetContentsRain0", 1, 1024, 1024, 1, -1, "", " columns", ""},
    {"alarmRain0BgFrameDelayspinBox", "scrollAreaWidgetContentsRain0", 1, 9999, 1000, 1, -1, "", " frames", ""},

    {"liveChBeginSpinBox", "liveChSliderWidget", 0, 1023, 100, 1, -1, "", "", nullptr},
    {"liveChLastSpinBox", "liveChSliderWidget", 0, 1023, 100, 1, -1, "", "", nullptr},
    // The toolkit's default range 0 to 99.99, rounded to the one decimal.
    {"liveVelocityLowLimitSpinBox", "gbParamsLive", 0, 100, 50, 1, 1, "", "", ""},
    {"liveVelocityChBeginSpinBox", "liveVelocityChSliderWidget", 0, 1023, 20, 1, -1, "", "", nullptr},
};

TEST_F(MainWindowForm, ParameterSpinBoxesRangesStepsDecimalsAndDefaults)
{
    for (const ParamSpinCase& c : kParamSpins) {
        SCOPED_TRACE(c.name);
        QWidget* w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        QWidget* group = child<QWidget>(c.group);
        ASSERT_NE(group, nullptr);
        // Holds at any depth, so nested layouts and container widgets between the group and the
        // field do not matter. The second check places the group's contents in the Parameters
        // dock.
        EXPECT_TRUE(group->isAncestorOf(w));
        EXPECT_TRUE(ui.dockWidgetContentsParams->isAncestorOf(w));
        expectSpin(w, c.min, c.max, c.value, c.step, c.decimals);
        // Read through the property system, because QSpinBox and QDoubleSpinBox each define prefix
        // and suffix on their own and share no base class function for them.
        const QString prefix = w->property("prefix").toString();
        const QString suffix = w->property("suffix").toString();
        EXPECT_EQ(prefix, QString::fromLatin1(c.prefix));
        EXPECT_EQ(suffix, QString::fromLatin1(c.suffix));
        if (c.toolTip) {
            // An empty string expects no tool tip at all, which differs from html(""), a rich-text
            // tip without words.
            EXPECT_EQ(w->toolTip(), *c.toolTip ? html(c.toolTip) : QString());
        }
    }
    // Plain-text tool tips of the rain thresholds.
    EXPECT_EQ(ui.alarmRain0ThresholdAlarmOnSpinBox->toolTip(),
              QStringLiteral("Trigger alarm if total activity sum is bigger than specified. No alarm will be "
                             "triggered if set to 0."));
    EXPECT_EQ(ui.alarmRain0ThresholdAlarmOffSpinBox->toolTip(),
              QStringLiteral("Turn off alarm if total activity sum less than specified. If set to 0, the alarm "
                             "threshold on value will be used."));
}

TEST_F(MainWindowForm, ParameterLineEditsCheckBoxesAndComboBox)
{
    struct Case
    {
        // Line edits, check boxes and one combo box share the table. The loop finds out the type
        // of each by casting, so the table has no column for it.
        const char* name;
        const char* group;
        // The pre-alarm boxes start off and the live ones on. For line edits and the combo box the
        // value is ignored.
        bool checked; // check boxes only
    } cases[] = {
        {"alarmAv00RangegatesToIgnore", "gbParamsAv00", false},
        {"alarmAv00RangegatesSpecial", "gbParamsAv00", false},
        {"alarmAv00RGnoAlarm", "gbParamsAv00", false},
        {"alarmAv00EnablePreAlarmSameRgsCheckBox", "gbParamsAv00", false},
        {"alarmAv01RangegatesToIgnore", "gbParamsAv01", false},
        {"alarmAv01RangegatesSpecial", "gbParamsAv01", false},
        {"alarmAv01RGnoAlarm", "gbParamsAv01", false},
        {"alarmAv01EnablePreAlarmSameRgsCheckBox", "gbParamsAv01", false},
        {"alarmAv02RangegatesToIgnore", "gbParamsAv02", false},
        {"alarmAv02RangegatesSpecial", "gbParamsAv02", false},
        {"alarmAv02RGnoAlarm", "gbParamsAv02", false},
        {"alarmAv02EnablePreAlarmSameRgsCheckBox", "gbParamsAv02", false},
        {"alarmRain0RangegatesToIgnore", "scrollAreaWidgetContentsRain0", false},
        {"liveChannel0CheckBox", "gbParamsLive", true},
        {"liveActivityCheckBox", "gbParamsLive", true},
        {"liveMainVelocityCheckBox", "gbParamsLive", true},
        {"liveMaxVelocityCheckBox", "gbParamsLive", true},
        {"liveMedianVelocityCheckBox", "gbParamsLive", true},
        {"liveVelocitySourceComboBox", "gbParamsLive", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(child<QWidget>(c.group)->isAncestorOf(w));
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_TRUE(e->text().isEmpty());
        } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
            // The caption of a check box is a separate label beside it, listed in kParamLabels, so
            // the box itself must carry no text.
            EXPECT_TRUE(b->text().isEmpty());
            EXPECT_EQ(b->isChecked(), c.checked);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(combo->count(), 0);
        } else {
            // Reports a widget that exists under the expected name but has become another class;
            // without this branch its row would pass unchecked.
            ADD_FAILURE() << "unexpected type " << w->metaObject()->className();
        }
    }
}

TEST_F(MainWindowForm, ParameterGroupsPagesAndButtons)
{
    struct Page
    {
        // Object name and visible title are spelled differently in places and are compared
        // separately, the name as code uses it and the title as the user sees it.
        const char* name;
        const char* text;
    } pages[] = {{"tbParamsAll", "Avalanche"},
                 {"tbParamsAv0", "Avalanche0"},
                 {"tbParamsWaterelvel0", "Waterelevel0"},
                 {"tbParamsRain0", "Rain0"},
                 {"tbParamsLive", "Live"}};
    // The loop indexes both the pages and the table with the same i, so the count has to agree
    // first.
    ASSERT_EQ(ui.toolBoxParams->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ui.toolBoxParams->widget(i)->objectName(), QString::fromLatin1(pages[i].name));
        EXPECT_EQ(ui.toolBoxParams->itemText(i), QString::fromLatin1(pages[i].text));
        EXPECT_TRUE(ui.toolBoxParams->itemIcon(i).isNull());
    }
    EXPECT_EQ(ui.tbParamsAll->layout()->contentsMargins().bottom(), 18);

    struct Group
    {
        const char* name;
        const char* title;
        // Object name of the direct parent. Unlike the ancestor checks in the other tests, this
        // allows no widget in between.
        const char* page;
        // Initial state of the group's own check box. It also decides whether the spin boxes
        // inside are enabled.
        bool checked;
    } groups[] = {
        {"gbParamsAv00", "Enable Avalanche &0 (Intern)", "tbParamsAv0", true},
        {"gbParamsAv01", "Enable Avalanche &1 (Extern)", "tbParamsAv0", true},
        {"gbParamsAv02", "Enable Avalanche &2 (Big)", "tbParamsAv0", true},
        {"scrollAreaWidgetContentsWaterlevel0", "Enable Waterlevel0", "tbParamsWaterelvel0", false},
        {"scrollAreaWidgetContentsRain0", "Enable Rain0", "tbParamsRain0", false},
        {"gbParamsLive", "Enable Live", "tbParamsLive", true},
    };
    int lastY = -1;
    for (const Group& g : groups) {
        SCOPED_TRACE(g.name);
        // The casting lookup also proves the class: the two entries named like scroll area
        // contents must be group boxes too.
        auto* box = child<QGroupBox>(g.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget()->objectName(), QString::fromLatin1(g.page));
        EXPECT_EQ(box->title(), QString::fromLatin1(g.title));
        EXPECT_TRUE(box->isFlat());
        EXPECT_TRUE(box->isCheckable());
        EXPECT_EQ(box->isChecked(), g.checked);
        // Unchecked disables the fields, which keep their values.
        for (QWidget* w : box->findChildren<QSpinBox*>())
            EXPECT_EQ(w->isEnabled(), g.checked) << w->objectName().toStdString();
        // y() is relative to the parent, so comparing it makes sense just for boxes on one page.
        // The three avalanche groups share such a page; the other groups are left out.
        if (QString::fromLatin1(g.page) == QLatin1String("tbParamsAv0")) {
            EXPECT_GT(box->y(), lastY); // one above the other in creation order
            lastY = box->y();
        }
    }
    // Switches one group off at run time. Its field must become disabled and still hold the
    // default of 10, so unchecking a group does not lose its parameters.
    ui.gbParamsAv01->setChecked(false);
    EXPECT_FALSE(ui.alarmAv01BorderLeftSpinBox->isEnabled());
    EXPECT_EQ(ui.alarmAv01BorderLeftSpinBox->value(), 10);
    // The Live page ends with a spacer below the group.
    QLayout* live = ui.tbParamsLive->layout();
    ASSERT_EQ(live->count(), 2);
    EXPECT_EQ(live->itemAt(0)->widget(), ui.gbParamsLive);
    // The spacer takes up the spare height, which keeps the group at the top of its page.
    EXPECT_EQ(live->itemAt(1)->spacerItem(), ui.verticalSpacer_2);

    // The live group from top to bottom.
    QLayout* g = ui.gbParamsLive->layout();
    ASSERT_EQ(g->count(), 4);
    // The first and third parts of the group are nested layouts, the second and fourth are
    // widgets. layout() is null for a widget item, so it is tested before indexOf() is called on
    // it.
    EXPECT_TRUE(g->itemAt(0)->layout() && g->itemAt(0)->layout()->indexOf(ui.liveChannel0CheckBox) >= 0);
    EXPECT_EQ(g->itemAt(1)->widget(), ui.liveChSliderWidget);
    EXPECT_TRUE(g->itemAt(2)->layout() && g->itemAt(2)->layout()->indexOf(ui.liveVelocitySourceComboBox) >= 0);
    EXPECT_EQ(g->itemAt(3)->widget(), ui.liveVelocityChSliderWidget);
    // A default QMargins has four zeros, so the slider rows line up with the rows above and below
    // them.
    EXPECT_EQ(ui.liveChSliderWidget->layout()->contentsMargins(), QMargins());
    EXPECT_EQ(ui.liveVelocityChSliderWidget->layout()->contentsMargins(), QMargins());

    struct Slider
    {
        const char* name;
        const char* container;
        int value;
        bool inverted;
        // A fragment with an open parenthesis, which the common ending of the tip closes after the
        // word "view".
        const char* side; // the tool tip's side, shared with the spin box
    } sliders[] = {{"liveChBeginSlider", "liveChSliderWidget", 100, false, "live data calculation (from left side"},
                   {"liveChLastSlider", "liveChSliderWidget", 100, true, "live data calculation (from right side"},
                   {"liveVelocityChBeginSlider", "liveVelocityChSliderWidget", 20, false,
                    "live velocity calculation (from left side"}};
    for (const Slider& s : sliders) {
        SCOPED_TRACE(s.name);
        auto* w = child<QSlider>(s.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(child<QWidget>(s.container)->isAncestorOf(w));
        EXPECT_EQ(w->orientation(), Qt::Horizontal);
        EXPECT_EQ(w->minimum(), 0);
        EXPECT_EQ(w->maximum(), 1023);
        EXPECT_EQ(w->value(), s.value);
        EXPECT_EQ(w->invertedAppearance(), s.inverted);
        // Built here and not with html(), since it has two paragraphs. For the first slider it
        // begins "Excluded channel for live data calculation (from left side of" and goes on with
        // the common ending.
        const QString tip = QStringLiteral("<html><head/><body><p>Excluded channel for ") + QLatin1String(s.side) +
                            QStringLiteral(
                                " of &quot;no shift&quot; view).</p><p>Press &lt;Recalculate&gt; on "
                                "change!</p></body></html>");
        EXPECT_EQ(w->toolTip(), tip);
        // Gets the spin box from the slider's name, liveChBeginSlider becoming liveChBeginSpinBox,
        // and expects the same tip on it. This depends on the pairs keeping their common name
        // stem.
        QString spin = QString::fromLatin1(s.name);
        spin.replace(QLatin1String("Slider"), QLatin1String("SpinBox"));
        EXPECT_EQ(window->findChild<QWidget*>(spin)->toolTip(), tip);
    }

    EXPECT_TRUE(ui.dockWidgetContentsParams->isAncestorOf(ui.frame));
    EXPECT_EQ(ui.frame->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(ui.frame->frameShadow(), QFrame::Raised);
    EXPECT_EQ(ui.recalcPushButton->text(), QStringLiteral("Recalculate"));
    EXPECT_TRUE(ui.recalcPushButton->isEnabled());
    EXPECT_EQ(ui.readPPPushButton->text(), QStringLiteral("PP"));
    // Disabled from the start, unlike the button beside it, so code has to enable it before it can
    // be clicked.
    EXPECT_FALSE(ui.readPPPushButton->isEnabled());
    EXPECT_EQ(ui.readPPPushButton->maximumWidth(), 50);
    // The index in the layout puts the frame with the buttons first and the tool box with the
    // pages after it.
    EXPECT_EQ(ui.dockWidgetContentsParams->layout()->indexOf(ui.frame), 0);
    EXPECT_EQ(ui.dockWidgetContentsParams->layout()->indexOf(ui.toolBoxParams), 1);
}

struct LabelCase
{
    // Object name. Its number says nothing reliable about the group the label belongs to, so the
    // name has to be looked up in the table and not derived.
    const char* name;
    const char* text;
    const char* buddy;   // "" for none
    const char* toolTip; // html text; "" none; "-" the empty html tool tip
};

// One row for each label in the Parameters dock, in blocks that follow the pages and groups.
// Similar names belong to different groups: label_13_0 is in block 00, label_13 in 01 and
// label_13_2 in 02. lable_34 and label_34 are two different labels, so the spelling has to stay as
// it is.
const LabelCase kParamLabels[] = {
    {"label_2", "Background Length", "alarmBackgroundLengthSpinBox", ""},
    {"label_3", "Background Delay", "alarmBackgroundDelaySpinBox", ""},
    {"label_26", "A&verage over Time", "alarmAvgTimeSpinBox", ""},
    {"label_29", "Avg. Spectrum Radius", "alarmAvgSpectrumSpinBox", ""},
    {"label_9", "Sensivity of Approx.", "",
     "Sensivity of approximating events ahead in frames and adding x frames to ALARM_OFF"},

    {"label_13_0", "RG To Ignore", "alarmAv00RangegatesToIgnore", "Comma separated list of rangegate numbers"},
    {"label_10", "RG Special Msg.", "alarmAv00RangegatesSpecial", "Notify if any special RGs have events"},
    {"label_19", "RG No Alarm:", "", ""},
    {"label_7_0", "Border Left", "alarmAv00BorderLeftSpinBox", ""},
    {"label_18_0", "Border Right", "alarmAv00BorderRightSpinBox", ""},
    {"label_4_0", "Acti&vity On Th.", "alarmAv00ThresholdOnDoubleSpinBox", "-"},
    {"label_4_3", "Activity Off Th.", "alarmAv00ThresholdOnDoubleSpinBox", "-"},
    {"label_8_0", "Min. Activity Len.", "alarmAv00LengthMinSpinBox", ""},
    {"label_9_0", "Min. Activity Row", "alarmAv00PerRowMinSpinBox", ""},
    {"label_10_0", "Min. Activity Col", "alarmAv00PerColMinSpinBox", ""},
    {"label_11_0", "Min. Sum Row", "alarmAv00SumPerRowMinDoubleSpinBox", ""},
    {"label_12_0", "Min. Sum Sum", "alarmAv00SumSumMinDoubleSpinBox", ""},
    {"label_34", "Enable PreAlarmSame", "", ""},

    {"label_13", "RG To Ignore", "alarmAv01RangegatesToIgnore", "Comma separated list of rangegate numbers"},
    {"label_11", "RG Special Msg.", "", "Notify if any special RGs have events"},
    {"label_32", "RG No Alarm:", "", ""},
    {"label_7_1", "Border Left", "alarmAv01BorderLeftSpinBox", ""},
    {"label_18_1", "Border Right", "alarmAv01BorderRightSpinBox", ""},
    {"label_4_1", "Activity On Th.", "alarmAv01ThresholdOnDoubleSpinBox", "-"},
    {"label_4_4", "Activity Off Th.", "alarmAv01ThresholdOnDoubleSpinBox", "-"},
    {"label_8_1", "Min. Activity Len.", "alarmAv01LengthMinSpinBox", ""},
    {"label_9_1", "Min. Activity Row", "alarmAv01PerRowMinSpinBox", ""},
    {"label_10_1", "Min.Activity Col", "alarmAv01PerColMinSpinBox", ""},
    {"label_11_1", "Min. Sum Row", "alarmAv01SumPerRowMinDoubleSpinBox", ""},
    {"label_12_1", "Min. Sum Sum", "alarmAv01SumSumMinDoubleSpinBox", ""},
    {"lable_34", "Enable PreAlarmSame", "", ""},

    {"label_13_2", "RG To Ignore", "alarmAv02RangegatesToIgnore", "Comma separated list of rangegate numbers"},
    {"label_12", "RG Special Msg.", "", "Notify if any special RGs have events"},
    {"label_33", "RG No Alarm:", "", ""},
    {"label_7_2", "Border Left", "alarmAv02BorderLeftSpinBox", ""},
    {"label_18_2", "Border Right", "alarmAv02BorderRightSpinBox", ""},
    {"label_4_2", "Activity On Th.", "alarmAv02ThresholdOnDoubleSpinBox", "-"},
    {"label_4_5", "Activity Off Th.", "alarmAv02ThresholdOnDoubleSpinBox", "-"},
    {"label_8_2", "Min. Activity Len.", "alarmAv02LengthMinSpinBox", ""},
    {"label_9_2", "Min. Activity Row", "alarmAv02PerRowMinSpinBox", ""},
    {"label_10_2", "Min. Activity Col", "alarmAv02PerColMinSpinBox", ""},
    {"label_11_2", "Min. Sum Row", "alarmAv02SumPerRowMinDoubleSpinBox", ""},
    {"label_12_2", "Min. Sum Sum", "alarmAv02SumSumMinDoubleSpinBox", ""},
    {"label_40", "Enable PreAlarmSame", "", ""},

    {"label_20", "Rangegate", "", "Rangegate number"},
    {"label_27", "Incident Th. On", "alarmWaterlevel0ThresholdIncidentOnSpinBox", "-"},
    {"label_30", "Incident Th. Off", "alarmWaterlevel0ThresholdIncidentOffSpinBox", "-"},
    {"label_21", "Alarm Th. On", "alarmWaterlevel0ThresholdAlarmOnSpinBox", "-"},
    {"label_28", "Alarm Th. Off", "alarmWaterlevel0ThresholdAlarmOffSpinBox", "-"},
    {"label_24", "Channel Begin", "", ""},
    {"label_22", "Channel Width", "", ""},
    {"label_25", "BG Samples", "", ""},

    {"label_7", "Avg. o. Time", "", "Average over time"},
    {"label_8", "AS Radius", "", "Average Spectrum Radius"},
    {"label_15", "RG ignore", "alarmRain0RangegatesToIgnore", "Comma separated list of rangegate numbers to ignore"},
    {"label_16", "Alarm Th. On", "alarmRain0ThresholdAlarmOnSpinBox", "Alarm Threshold On"},
    {"label_31", "Alarm Th. Off", "alarmRain0ThresholdAlarmOffSpinBox", "Alarm Threshold Off"},
    {"label_23", "Channel Begin", "alarmRain0ChBeginSpinBox", "limit channels"},
    {"label_17", "Channel Width", "alarmRain0ChWidthSpinBox", "limit channels"},
    {"label_4", "BG delay", "", "Background delay in frames"},

    {"label_18", "Enable Channel0", "", ""},
    {"label_37", "Enable #-Sum", "", ""},
    {"label_14", "Low Velocity Threshold", "", ""},
    {"label_35", "Enable Mode", "", ""},
    {"label_36", "Enable Max Velocity", "", ""},
    {"label_38", "Enable Median Velocity", "", ""},
    {"label_39", "Velocity Source", "", ""},
};

TEST_F(MainWindowForm, ParameterLabelsTextsBuddiesToolTipsAndRows)
{
    for (const LabelCase& c : kParamLabels) {
        SCOPED_TRACE(c.name);
        auto* label = child<QLabel>(c.name);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(ui.dockWidgetContentsParams->isAncestorOf(label));
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        // An empty name expects that the label has no buddy. For the others the pointer is
        // compared, so a buddy of the right class but in another group fails.
        QWidget* buddy = *c.buddy ? child<QWidget>(c.buddy) : nullptr;
        EXPECT_EQ(label->buddy(), buddy);
        const QString tip = QString::fromLatin1(c.toolTip);
        // Three cases: "-" stands for the constant without visible words, an empty string for no
        // tool tip, and anything else is wrapped into HTML before the comparison.
        EXPECT_EQ(label->toolTip(), tip == QLatin1String("-") ? kEmptyHtml
                                    : tip.isEmpty()           ? QString()
                                                              : html(c.toolTip));
    }
    // Every label of the dock is in the table.
    const QList<QLabel*> all = ui.dockWidgetContentsParams->findChildren<QLabel*>();
    // The loop has found each row's label, so an equal count means that the dock has no label
    // beyond the table. This holds as long as no name is listed twice. A new label in the form
    // fails here until it gets a row.
    EXPECT_EQ(all.size(), int(sizeof(kParamLabels) / sizeof(kParamLabels[0])));

    // Each avalanche group lists its rows in the same order; the field of a
    // row is the one beside its label.
    for (const char* n : {"00", "01", "02"}) {
        SCOPED_TRACE(n);
        // The name is put together from the group number, giving gbParamsAv00 to gbParamsAv02. The
        // temporary string lives until the end of the statement, long enough for the lookup.
        auto* box = child<QGroupBox>((std::string("gbParamsAv") + n).c_str());
        auto* form = qobject_cast<QFormLayout*>(box->layout());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
        // The common name endings in row order. Together with the prefix and the group number they
        // give the full name: row 3 in group 00 is alarmAv00BorderLeftSpinBox.
        const char* fields[] = {"RangegatesToIgnore",
                                "RangegatesSpecial",
                                "RGnoAlarm",
                                "BorderLeftSpinBox",
                                "BorderRightSpinBox",
                                "ThresholdOnDoubleSpinBox",
                                "ThresholdOffDoubleSpinBox",
                                "LengthMinSpinBox",
                                "PerRowMinSpinBox",
                                "PerColMinSpinBox",
                                "SumPerRowMinDoubleSpinBox",
                                "SumSumMinDoubleSpinBox",
                                "EnablePreAlarmSameRgsCheckBox"};
        // Must equal the number of entries in fields, as the loop uses the row number as an index
        // into it.
        ASSERT_EQ(form->rowCount(), 13);
        for (int r = 0; r < 13; ++r) {
            QLayoutItem* f = form->itemAt(r, QFormLayout::FieldRole);
            ASSERT_TRUE(f && f->widget());
            EXPECT_EQ(f->widget()->objectName(),
                      QStringLiteral("alarmAv") + QLatin1String(n) + QLatin1String(fields[r]));
        }
    }
}

// Calling retranslateUi() a second time, as on a change of language, must rewrite texts and leave
// alone what the user has set. The test first changes things of both kinds, then calls it once and
// checks each kind for the opposite result.
TEST_F(MainWindowForm, RetranslationRestoresTextsAndKeepsValuesAndStates)
{
    // From here to the tool box page are states that must survive. Each is set to something other
    // than its initial value, so a reset to the default would be noticed.
    ui.playAction->setChecked(true);
    ui.nextBatchAction->setEnabled(true);
    // 7.25 differs from the default of 2.4, fits the box's two decimals and has an exact binary
    // form, so it is stored without rounding.
    ui.alarmAv00ThresholdOnDoubleSpinBox->setValue(7.25);
    ui.alarmAv01RangegatesToIgnore->setText(QStringLiteral("1 2 3"));
    ui.scrollAreaWidgetContentsRain0->setChecked(true);
    // An entry added by code and not by the form. A retranslation that cleared or refilled the box
    // would change the count of 1 expected below.
    ui.showWhatComboBox->addItem(QStringLiteral("Original"));
    ui.toolBoxParams->setCurrentIndex(3);
    // From here on come texts that must be restored. The short placeholders match no real text, so
    // a line that retranslateUi() skips stays visible as a failure.
    ui.openFilesAction->setText(QStringLiteral("x"));
    ui.openFilesAction->setShortcut(QKeySequence());
    ui.label_2->setText(QStringLiteral("y"));
    ui.dockParams->setWindowTitle(QStringLiteral("z"));
    ui.toolBoxParams->setItemText(0, QStringLiteral("w"));
    ui.alarmBackgroundLengthSpinBox->setSuffix(QStringLiteral("v"));

    // Called directly on the same window, without setupUi(). No widget is created again, so the
    // pointers in ui stay valid.
    ui.retranslateUi(window.get());

    EXPECT_EQ(ui.openFilesAction->text(), QStringLiteral("Open &Files"));
    // Shortcuts are handled like translatable texts: the cleared key sequence comes back together
    // with the action's text.
    EXPECT_EQ(ui.openFilesAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    EXPECT_EQ(ui.label_2->text(), QStringLiteral("Background Length"));
    EXPECT_EQ(ui.dockParams->windowTitle(), QStringLiteral("&Parameters"));
    EXPECT_EQ(ui.toolBoxParams->itemText(0), QStringLiteral("Avalanche"));
    // The suffix is text and is restored, while the number in a spin box is state and is kept, as
    // the threshold value checked below shows.
    EXPECT_EQ(ui.alarmBackgroundLengthSpinBox->suffix(), QStringLiteral(" frame(s)"));
    EXPECT_TRUE(ui.playAction->isChecked());
    EXPECT_TRUE(ui.nextBatchAction->isEnabled());
    EXPECT_DOUBLE_EQ(ui.alarmAv00ThresholdOnDoubleSpinBox->value(), 7.25);
    EXPECT_EQ(ui.alarmAv01RangegatesToIgnore->text(), QStringLiteral("1 2 3"));
    EXPECT_TRUE(ui.scrollAreaWidgetContentsRain0->isChecked());
    EXPECT_EQ(ui.showWhatComboBox->count(), 1);
    // The page title at index 0 was rewritten, but the page that is open stays the one at index 3.
    EXPECT_EQ(ui.toolBoxParams->currentIndex(), 3);
}

} // namespace
