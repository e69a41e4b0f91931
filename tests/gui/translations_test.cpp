// The German catalogue: it holds every text of the sources and forms, each
// translated with the placeholders, mnemonics and shortcuts of its source;
// the built catalogue gives the translations back; and a window built with
// German stored comes up German, menus, docks and dialogs alike.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <qwt_plot_curve.h>
#include <qwt_slider.h>
#include <qwt_text.h>

#include <unistd.h>

#include "dialogs_helpers.h"
#include "guitest.h"
#include "kacontrl.h"
#include "kadialogconfigure.h"
#include "kamainwindow.h"
#include "kastartup.h"
#include "scene/scene.h"
#include "ui_kadialogconfigure.h"
#include "windowtest.h"

#if defined(TOLVANE_DE_QM) && defined(TOLVANE_DE_TS)

namespace {

using windowtest::child;
using windowtest::makeWindow;
using windowtest::Window;

struct Entry
{
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// The messages of a catalogue file, by context and source text.
QMap<QPair<QString, QString>, Entry> readCatalogue(const QString& path)
{
    QMap<QPair<QString, QString>, Entry> out;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&f);
    QString context;
    Entry e;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            e = Entry{context, xml.readElementText(), QString(), false};
        } else if (xml.name() == QLatin1String("translation")) {
            e.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            e.translation = xml.readElementText();
            out.insert(qMakePair(e.context, e.source), e);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

QList<Entry> catalogue()
{
    return readCatalogue(QStringLiteral(TOLVANE_DE_TS)).values();
}

QString where(const Entry& e)
{
    return (e.context.isEmpty() ? QStringLiteral("(no context)") : e.context) + QStringLiteral(": \"") + e.source +
           QLatin1Char('"');
}

// %1 to %99, and %p of a progress bar's format.
QStringList placeholders(const QString& text)
{
    QStringList out;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%(\\d\\d?|p)")).globalMatch(text);
    while (it.hasNext())
        out << it.next().captured();
    out.sort();
    return out;
}

// The mnemonics of a plain text: each '&' before another character than
// '&' ("&&" is a literal ampersand). Rich text has entities, no mnemonics.
QString mnemonics(const QString& text)
{
    if (text.startsWith(QLatin1String("<html>")))
        return QString();
    QString out;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            out.append(text.at(i + 1).toLower());
        ++i;
    }
    return out;
}

// The texts that the forms give as shortcuts.
QSet<QString> formShortcuts()
{
    QSet<QString> out;
    const QDir forms(QFileInfo(QStringLiteral(TOLVANE_DE_TS)).absolutePath() + QStringLiteral("/../forms"));
    const QStringList files = forms.entryList({QStringLiteral("*.ui")});
    EXPECT_FALSE(files.isEmpty()) << forms.absolutePath().toStdString();
    for (const QString& name : files) {
        QFile f(forms.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        bool inShortcut = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("property"))
                inShortcut = xml.attributes().value(QLatin1String("name")) == QLatin1String("shortcut");
            else if (xml.isStartElement() && xml.name() == QLatin1String("string") && inShortcut)
                out.insert(xml.readElementText());
            else if (xml.isEndElement() && xml.name() == QLatin1String("property"))
                inShortcut = false;
        }
    }
    return out;
}

TEST(GermanCatalogue, EveryEntryIsTranslatedWithItsPlaceholdersAndShortcuts)
{
    const QList<Entry> entries = catalogue();
    ASSERT_FALSE(entries.isEmpty());
    const QSet<QString> shortcuts = formShortcuts();
    // The form's own shortcuts are among them (the test reads the forms).
    ASSERT_TRUE(shortcuts.contains(QStringLiteral("Ctrl+O")));
    QTranslator de;
    ASSERT_TRUE(de.load(QStringLiteral(TOLVANE_DE_QM)));
    QSet<QString> contexts;
    for (const Entry& e : entries) {
        SCOPED_TRACE(where(e).toStdString());
        contexts.insert(e.context);
        EXPECT_TRUE(e.finished);
        EXPECT_FALSE(e.translation.isEmpty());
        EXPECT_EQ(placeholders(e.translation), placeholders(e.source));
        // A mnemonic stays a mnemonic (a menu entry or label keeps its key).
        EXPECT_EQ(mnemonics(e.translation).size(), mnemonics(e.source).size()) << e.translation.toStdString();
        // A shortcut is a key sequence parsed from the translated text: the
        // German one must name the same keys.
        if (shortcuts.contains(e.source)) {
            const QKeySequence keys = QKeySequence::fromString(e.translation, QKeySequence::PortableText);
            EXPECT_FALSE(keys.isEmpty()) << e.translation.toStdString();
            EXPECT_EQ(keys, QKeySequence::fromString(e.source, QKeySequence::PortableText))
                << e.translation.toStdString();
        }
        EXPECT_EQ(de.translate(e.context.toLatin1().constData(), e.source.toUtf8().constData()), e.translation);
    }
    // The main window's texts are in it, next to the dialogs' and the
    // engine's task messages.
    for (const char* c : {"KaMainWindow", "KaDialogConfigure", "KaDialogContrl", "KaDialogEditCmds", "KaFrameTask"})
        EXPECT_TRUE(contexts.contains(QString::fromLatin1(c))) << c;
}

TEST(GermanCatalogue, TheMainWindowsMessagesComeInGerman)
{
    QTranslator de;
    ASSERT_TRUE(de.load(QStringLiteral(TOLVANE_DE_QM)));
    ASSERT_TRUE(QCoreApplication::installTranslator(&de));
    const QString text = KaMainWindow::tr("%1 *.rrd0.gz files found for deleting!").arg(3);
    const QString missing = KaMainWindow::tr("Record path is not writeable!");
    const QString task = KaMainWindow::tr("Task %1 finished succesfully!").arg(QStringLiteral("Loader"));
    const QString aborted = QCoreApplication::translate("KaFrameTask", "Aborted by user!");
    QCoreApplication::removeTranslator(&de);
    EXPECT_EQ(text, QStringLiteral("3 *.rrd0.gz-Dateien zum Löschen gefunden!"));
    EXPECT_EQ(missing, QStringLiteral("Der Aufzeichnungspfad ist nicht beschreibbar!"));
    EXPECT_EQ(task, QStringLiteral("Aufgabe Loader erfolgreich beendet!"));
    EXPECT_EQ(aborted, QStringLiteral("Vom Benutzer abgebrochen!"));
    EXPECT_EQ(KaMainWindow::tr("Record path is not writeable!"), QStringLiteral("Record path is not writeable!"));
}

#if defined(TOLVANE_LUPDATE) && defined(TOLVANE_APP_DIR)

// The texts of the sources and forms as lupdate finds them, the way
// scripts/update-translations scans them.
TEST(GermanCatalogue, HoldsEveryTextOfTheSourcesAndForms)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString scanned = tmp.filePath(QStringLiteral("scan_de.ts"));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(TOLVANE_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("-no-obsolete"), QStringLiteral("-no-ui-lines"), QStringLiteral("-extensions"),
                   QStringLiteral("cpp,h,ui"), QStringLiteral(TOLVANE_APP_DIR), QStringLiteral("-ts"), scanned});
    ASSERT_TRUE(lupdate.waitForFinished(120000)) << lupdate.errorString().toStdString();
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    const auto inSources = readCatalogue(scanned);
    const auto inCatalogue = readCatalogue(QStringLiteral(TOLVANE_DE_TS));
    // The forms' texts are found too, not only those of tr() calls.
    ASSERT_TRUE(inSources.contains(qMakePair(QStringLiteral("KaMainWindow"), QStringLiteral("&File"))));
    ASSERT_TRUE(
        inSources.contains(qMakePair(QStringLiteral("KaMainWindow"), QStringLiteral("Task %1 finished succesfully!"))));

    QStringList lacking;
    for (const Entry& e : inSources) {
        const auto it = inCatalogue.constFind(qMakePair(e.context, e.source));
        if (it == inCatalogue.constEnd() || !it->finished || it->translation.isEmpty())
            lacking << where(e);
    }
    QStringList unused;
    for (const Entry& e : inCatalogue)
        if (!inSources.contains(qMakePair(e.context, e.source)))
            unused << where(e);
    EXPECT_TRUE(lacking.isEmpty())
        << "without a German translation (run scripts/update-translations, then translate):\n  "
        << lacking.join(QStringLiteral("\n  ")).toStdString();
    EXPECT_TRUE(unused.isEmpty())
        << "in the catalogue but no longer in the sources (run scripts/update-translations):\n  "
        << unused.join(QStringLiteral("\n  ")).toStdString();
}

#endif

// ---------------------------------------------------------------------------
// The language stored in the settings at start-up

// An options record that chose the language at index, made by the dialog.
QByteArray recordWithLanguage(int index)
{
    KaDialogConfigure a;
    a.ui->comboBoxLanguage->setCurrentIndex(index);
    return a.saveState();
}

// Stores record as the options record, installs the stored language as the
// program's start-up does, and at the end takes it back.
class StoredLanguage
{
public:
    explicit StoredLanguage(const QByteArray& record)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("configureDialog"), record);
        settings.sync();
        kaInstallStoredLanguage();
    }
    ~StoredLanguage() { KaDialogConfigure::installStartupLanguage(recordWithLanguage(0)); }
    StoredLanguage(const StoredLanguage&) = delete;
    StoredLanguage& operator=(const StoredLanguage&) = delete;
};

QString menuTitle()
{
    return QCoreApplication::translate("KaMainWindow", "&File");
}

// A key sequence as menus show it; Qt's catalogue names the keys.
QString keyText()
{
    return QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText);
}

QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// Set for a copy of this program that has the catalogue beside it.
constexpr char kBesideProgram[] = "TOLVANE_TEST_CATALOGUE_BESIDE_PROGRAM";

// A catalogue in a scratch working directory, where the program looks
// first; or, in a copy of this program with the catalogue beside it, none
// there.
class GermanWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        if (qEnvironmentVariableIsSet(kBesideProgram))
            ASSERT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/de_De.qm")));
        else
            ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_DE_QM), tmp.filePath(QStringLiteral("de_De.qm"))));
        wd = std::make_unique<dialogstest::WorkingDir>(tmp.path());
    }
    void TearDown() override { wd.reset(); }

    QTemporaryDir tmp;
    std::unique_ptr<dialogstest::WorkingDir> wd;
};

TEST_F(GermanWindow, EverythingBuiltAfterTheStartUpComesUpGerman)
{
    const QByteArray german = recordWithLanguage(1);
    EXPECT_EQ(menuTitle(), QStringLiteral("&File"));
    {
        StoredLanguage stored(german);
        EXPECT_EQ(menuTitle(), QStringLiteral("&Datei"));
        Window w = makeWindow();

        EXPECT_EQ(texts(w->menuBar()->actions()), (QStringList{"&Datei", "&Bearbeiten", "Anzeige", "Extras", "Hilfe"}));
        EXPECT_EQ(child<QAction>(w.get(), "openFileAction")->text(), QStringLiteral("Datei &öffnen"));
        EXPECT_EQ(child<QAction>(w.get(), "openFileAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        EXPECT_EQ(child<QAction>(w.get(), "playAction")->shortcut(), QKeySequence(Qt::Key_Space));
        const QStringList display = texts(child<QMenu>(w.get(), "menuDisplay")->actions());
        ASSERT_GE(display.size(), 7);
        EXPECT_EQ(display.mid(0, 3), (QStringList{"Legende zeigen", "Details zeigen", "Live zeigen"}));
        EXPECT_EQ(child<QDockWidget>(w.get(), "dockWidgetLog")->windowTitle(), QStringLiteral("Protokoll"));
        EXPECT_EQ(child<QDockWidget>(w.get(), "dockParams")->windowTitle(), QStringLiteral("Parameter"));
        EXPECT_EQ(child<QComboBox>(w.get(), "showHowComboBox")->itemText(1), QStringLiteral("Entfernungstore"));
        EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->itemText(0), QStringLiteral("Keine Verschiebung"));

        // Within a menu each mnemonic leads to one entry.
        for (QMenu* menu : w->menuBar()->findChildren<QMenu*>()) {
            SCOPED_TRACE(menu->objectName().toStdString());
            QStringList seen;
            for (const QString& t : texts(menu->actions())) {
                const QString m = mnemonics(t);
                if (m.isEmpty())
                    continue;
                EXPECT_FALSE(seen.contains(m)) << t.toStdString();
                seen << m;
            }
        }

        // The dialogs were built in German too, and the options show it.
        auto* options = w->findChild<KaDialogConfigure*>();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Optionen"));
        EXPECT_EQ(options->ui->comboBoxLanguage->currentText(), QStringLiteral("Deutsch"));
        EXPECT_EQ(options->ui->tabWidgetOptions->tabText(4), QStringLiteral("Aufzeichnung"));
        auto* port = w->findChild<KaDialogContrl*>();
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->windowTitle(), QStringLiteral("Verbindung zum Befehlsport des Radars"));
        // Qt's own texts come with it: the standard buttons and key names.
        EXPECT_EQ(options->ui->buttonBox->button(QDialogButtonBox::Close)->text(), QStringLiteral("Schließen"));
        EXPECT_EQ(keyText(), QStringLiteral("Strg+O"));

        // Back to English: the window follows, the open dialogs keep theirs.
        options->ui->comboBoxLanguage->setCurrentIndex(0);
        EXPECT_EQ(menuTitle(), QStringLiteral("&File"));
        EXPECT_EQ(keyText(), QStringLiteral("Ctrl+O"));
        EXPECT_TRUE(
            guitest::waitUntil([&] { return w->menuBar()->actions().first()->text() == QStringLiteral("&File"); }));
        EXPECT_EQ(child<QDockWidget>(w.get(), "dockWidgetLog")->windowTitle(), QStringLiteral("Log"));
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Optionen"));
        // And German again, from the dialog's own choice.
        options->ui->comboBoxLanguage->setCurrentIndex(1);
        EXPECT_EQ(keyText(), QStringLiteral("Strg+O"));
        EXPECT_TRUE(
            guitest::waitUntil([&] { return w->menuBar()->actions().first()->text() == QStringLiteral("&Datei"); }));
        EXPECT_EQ(child<QDockWidget>(w.get(), "dockWidgetLog")->windowTitle(), QStringLiteral("Protokoll"));
    }
    EXPECT_EQ(menuTitle(), QStringLiteral("&File"));
}

// Switched at run time, German and back: the window's own texts follow the
// form's, the frame shown and every selection stay.
TEST_F(GermanWindow, ASwitchAtRunTimeKeepsTheFrameLabelAndTheSelections)
{
    SceneConfig scene;
    scene.gates = 8;
    scene.frames = 20;
    const QString path = tmp.filePath(QStringLiteral("switch.rrd0.gz"));
    std::string error;
    ASSERT_TRUE(sceneWrite(scene, path.toStdString(), true, &error)) << error;
    Window w = makeWindow();
    w->applyCommandLine({path});
    auto* info = child<QLabel>(w.get(), "infoLabel");
    // Every frame evaluated: the frame shown no longer follows the results.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return w->expectedFrameno() == scene.frames && info->text().startsWith(QStringLiteral("Fr: ")); }));

    // Selections of every combo the window fills, none the first.
    const char* const combos[] = {"showWhatComboBox", "peakShiftComboBox", "liveShowWhatComboBox",
                                  "liveVelocitySourceComboBox", "showHowComboBox"};
    for (const char* name : combos) {
        QComboBox* combo = child<QComboBox>(w.get(), name);
        combo->setCurrentIndex(combo->count() - 1);
    }
    // One frame chosen by hand (the display no longer follows the results),
    // shown in the mode chosen last; then its label as it stands.
    child<QAction>(w.get(), "firstFrameAction")->setChecked(false);
    child<QwtSlider>(w.get(), "progressSlider")->setValue(5);
    ASSERT_TRUE(guitest::waitUntil([&] {
        return info->text().startsWith(QStringLiteral("Fr: 0005 ")) && !w->frameDisplay()->updateOutstanding() &&
               !w->frameDisplay()->updatePending();
    })) << info->text().toStdString();
    const QString english = info->text();
    ASSERT_TRUE(english.contains(QStringLiteral(" Source: "))) << english.toStdString();
    QString german = english;
    german.replace(QStringLiteral(" Source: "), QStringLiteral(" Quelle: "));

    auto* options = w->findChild<KaDialogConfigure*>();
    ASSERT_NE(options, nullptr);
    auto* peak = child<QComboBox>(w.get(), "peakShiftComboBox");
    auto* live = child<QComboBox>(w.get(), "liveShowWhatComboBox");
    auto* how = child<QComboBox>(w.get(), "showHowComboBox");
    auto* log = child<QTableWidget>(w.get(), "tableLog");
    const struct
    {
        const char* what;
        int language;
        QString label;
        const char* menu;
        const char* middle;
        const char* median;
        const char* rangegates;
        const char* rain;
        const char* event;
        const char* legend;
    } steps[] = {
        {"German", 1, german, "&Datei", "Zur Mitte", "Median-Geschwindigkeit", "Entfernungstore", "Regen (a.u.)",
         "Ereignis", "Legende zeigen"},
        {"English", 0, english, "&File", "To Middle", "Median Velocity", "Rangegates", "Rain (a.u.)", "Event",
         "Show Legend"},
        {"German again", 1, german, "&Datei", "Zur Mitte", "Median-Geschwindigkeit", "Entfernungstore", "Regen (a.u.)",
         "Ereignis", "Legende zeigen"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        options->ui->comboBoxLanguage->setCurrentIndex(step.language);
        ASSERT_TRUE(guitest::waitUntil(
            [&] { return w->menuBar()->actions().first()->text() == QString::fromUtf8(step.menu); }));
        EXPECT_EQ(info->text(), step.label);
        EXPECT_EQ(peak->itemText(2), QString::fromUtf8(step.middle));
        EXPECT_EQ(live->itemText(4), QString::fromUtf8(step.median));
        EXPECT_EQ(how->itemText(1), QString::fromUtf8(step.rangegates));
        for (const char* name : combos) {
            QComboBox* combo = child<QComboBox>(w.get(), name);
            EXPECT_EQ(combo->currentIndex(), combo->count() - 1) << name;
        }
        EXPECT_EQ(w->activityCurve(KA_PLOT_RAIN0)->title().text(), QString::fromUtf8(step.rain));
        EXPECT_EQ(log->horizontalHeaderItem(1)->text(), QString::fromUtf8(step.event));
        EXPECT_EQ(texts(child<QMenu>(w.get(), "menuDisplay")->actions()).value(0), QString::fromUtf8(step.legend));
    }
}

// The combos the window fills show their longest item whole, German at
// start-up and after switches at run time.
TEST_F(GermanWindow, TheWindowsCombosShowTheirItemsWhole)
{
    const char* const names[] = {"showWhatComboBox", "showHowComboBox", "peakShiftComboBox", "liveShowWhatComboBox"};
    auto cut = [](QWidget* w, const char* const(&combos)[4]) {
        QStringList out;
        for (const char* name : combos) {
            auto* combo = child<QComboBox>(w, name);
            int longest = 0;
            for (int i = 0; i < combo->count(); ++i)
                longest = std::max(longest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
            QStyleOptionComboBox option;
            option.initFrom(combo);
            const int room = combo->style()
                                 ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                                 .width();
            if (room < longest)
                out << QStringLiteral("%1 (%2 of %3 px)").arg(QLatin1String(name)).arg(room).arg(longest);
        }
        return out;
    };
    for (bool germanAtStart : {true, false}) {
        SCOPED_TRACE(germanAtStart ? "German at start-up" : "switched at run time");
        StoredLanguage stored(recordWithLanguage(germanAtStart ? 1 : 0));
        Window w = makeWindow();
        w->show();
        auto* options = w->findChild<KaDialogConfigure*>();
        ASSERT_NE(options, nullptr);
        for (int language : {1, 0, 1}) {
            options->ui->comboBoxLanguage->setCurrentIndex(language);
            const QString file = language == 1 ? QStringLiteral("&Datei") : QStringLiteral("&File");
            ASSERT_TRUE(guitest::waitUntil([&] { return w->menuBar()->actions().first()->text() == file; }));
            EXPECT_TRUE(guitest::waitUntil([&] { return cut(w.get(), names).isEmpty(); }))
                << language << ": " << cut(w.get(), names).join(QStringLiteral(", ")).toStdString();
        }
        EXPECT_EQ(child<QComboBox>(w.get(), "peakShiftComboBox")->itemText(0), QStringLiteral("Keine Verschiebung"));
    }
}

TEST_F(GermanWindow, NoStoredChoiceOrNoCatalogueStaysEnglish)
{
    struct Case
    {
        const char* what;
        QByteArray record;
        bool removeCatalogue;
        const char* shown;
    };
    const Case cases[] = {
        {"first start", QByteArray(), false, "English"},
        {"English stored", recordWithLanguage(0), false, "English"},
        {"no language stored", recordWithLanguage(-1), false, ""},
        {"German without catalogue", recordWithLanguage(1), true, "Deutsch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.removeCatalogue) {
            ASSERT_TRUE(QFile::remove(tmp.filePath(QStringLiteral("de_De.qm"))));
        }
        StoredLanguage stored(c.record);
        EXPECT_EQ(menuTitle(), QStringLiteral("&File"));
        Window w = makeWindow();
        EXPECT_EQ(w->menuBar()->actions().first()->text(), QStringLiteral("&File"));
        auto* options = w->findChild<KaDialogConfigure*>();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Options"));
        EXPECT_EQ(options->ui->comboBoxLanguage->count(), 2);
        EXPECT_EQ(options->ui->comboBoxLanguage->currentText(), QString::fromLatin1(c.shown));
        // Only a language whose catalogue is missing has the note.
        EXPECT_EQ(options->ui->labelLanguageNote->isHidden(), !c.removeCatalogue);
    }
}

// The program started from another directory (scripts/run starts it from
// the one it is called from) finds the catalogue the build put beside it:
// a copy of this test program with the catalogue beside it runs the German
// window test in a working directory without one.
TEST(GermanCatalogue, IsFoundBesideTheProgramFromAnotherWorkingDirectory)
{
    QTemporaryDir program(QCoreApplication::applicationDirPath() + QStringLiteral("/beside-XXXXXX"));
    ASSERT_TRUE(program.isValid());
    const QString copy = program.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // A second name of the same file where it can be; a copy otherwise.
    if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
               QFile::encodeName(copy).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_DE_QM), program.filePath(QStringLiteral("de_De.qm"))));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("de_De.qm"))));

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(elsewhere.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child runs the one test named, whatever shard this run is.
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("GTEST_")))
            env.remove(key);
    env.insert(QString::fromLatin1(kBesideProgram), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(copy, {QStringLiteral("--gtest_filter=GermanWindow.EverythingBuiltAfterTheStartUpComesUpGerman")});
    ASSERT_TRUE(child.waitForFinished(240000)) << child.errorString().toStdString();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

} // namespace

#endif
