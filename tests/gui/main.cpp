// The widget tests run without a display, in a time zone other than UTC (so
// local/UTC slips show), with a settings directory per test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "guitest.h"
#include "kastartup.h"
#include "kawidgetfit.h"

namespace {

std::unique_ptr<QTemporaryDir> gSettingsDir;
QtMessageHandler gPreviousHandler = nullptr;

void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    // setupUi connects on_<object>_<signal> slots by name and only warns for
    // one that matches nothing: here that is a test failure.
    if (msg.contains(QLatin1String("No matching signal for on_")))
        ADD_FAILURE() << "by-name connection: " << msg.toStdString();
    if (gPreviousHandler)
        gPreviousHandler(type, ctx, msg);
}

class SettingsPerTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        gSettingsDir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, gSettingsDir->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { gSettingsDir.reset(); }
};

} // namespace

// Qt 5.15's offscreen platform never frees the screen and cursor it creates
// with the application object. Allocations made by the platform plugin
// itself are exempt from the leak check; everything the tests and the
// program allocate is checked. Qt is built without frame pointers, so the
// fast unwinder sees the plugin only as the caller of the allocation: the
// exemption names the plugin's module (the full unwinder at every
// allocation would make drawing under the sanitizers many times slower).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace guitest {

QString settingsDir()
{
    return gSettingsDir ? gSettingsDir->path() : QString();
}

QString settingsFile()
{
    return QDir(settingsDir()).filePath(QStringLiteral("radar/tolvane.ini"));
}

} // namespace guitest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Europe/Zurich");
    tzset();
    // Nothing a test does may reach the real user's settings.
    QTemporaryDir xdg;
    qputenv("XDG_CONFIG_HOME", xdg.path().toLocal8Bit());
    gPreviousHandler = qInstallMessageHandler(handler);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsPerTest);

    auto app = kaStartup(argc, argv);
    // The offscreen screen is 800 x 600, smaller than any the window is made
    // for: windows of the tests keep their sizes on a large screen, and the
    // tests of the fitting set screens of their own.
    kaSetScreenAreaForTests(QRect(0, 0, 3840, 2160));
    const int rc = RUN_ALL_TESTS();
    gSettingsDir.reset();
    return rc;
}
