// The program: libraries, value types and settings identity first, then the
// application object, the main window and the event loop.
#include <QApplication>

#include <clocale>
#include <memory>

#include "kamainwindow.h"
#include "kastartup.h"
#include "ny/globals.h"
#include "rrd.h"

int main(int argc, char** argv)
{
    std::unique_ptr<QApplication> app = kaStartup(argc, argv);
    // The application object took the desktop's locale for everything; files
    // that libraries write (spreadsheets) must not depend on its numbers.
    std::setlocale(LC_NUMERIC, "C");

    int rc = 0;
    {
        // Destroyed at the end of this block: it aborts and waits for every
        // task, so no loader is left on a socket layer that is shut down.
        KaMainWindow window(nullptr);
        window.show();
        rc = app->exec();
    }
    rrd_static_cleanup();
    ny_cleanup();
    app.reset();
    return rc;
}
