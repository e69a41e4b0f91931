// xshot: finds a top-level X window by its title, and either saves a
// picture of it once the picture has stood still, or asks it to close the
// way a window manager's close button does.
//
//   xshot shot TITLE OUT.png    wait for the window, then save its picture
//   xshot close TITLE           send it WM_DELETE_WINDOW
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kWindowWaitMs = 120000; // the program builds its window
constexpr int kStillWaitMs = 120000;  // and loads its recording
constexpr int kStepMs = 500;
// The count is of matches between neighbouring pictures, so four steps mean five equal pictures in
// a row, 500 ms apart.
constexpr int kStillSteps = 4; // two seconds without a change

// XCB hands out replies and errors as malloc'ed blocks that the caller must free. The deleter is a
// plain function pointer, so each Reply has to be given &std::free when it is built.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 0 passed for only_if_exists makes the server create a name it does not know yet, so
// XCB_ATOM_NONE comes back only when the request itself fails. Each call waits for one round trip.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name),
                                                           nullptr),
                                     &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads at most 1024 four-byte units, that is 4096 bytes. A missing property has format 0 and
// yields an empty string, as does a failed request.
std::string property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1024),
                                                             nullptr),
                                      &std::free);
    if (!r || r->format != 8)
        return std::string();
    // The value is not null-terminated and lies inside the reply, so it is copied by its length
    // before the reply is freed.
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       size_t(xcb_get_property_value_length(r.get())));
}

// A viewable child of the root window with the title, or 0.
xcb_window_t findWindow(xcb_connection_t* c, xcb_window_t root, const std::string& title)
{
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree)
        return 0;
    // This points into the memory of tree, which must therefore outlive the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t w = children[i];
        Reply<xcb_get_window_attributes_reply_t> attr(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
        // A window can vanish between the tree query and this request. Its reply is then null, and
        // the search goes on with the next child.
        if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (property(c, w, netName, utf8) == title || property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == title)
            return w;
    }
    return 0;
}

// Looks at once and then every 500 ms, about 240 times at most, and returns 0 when the time is up.
xcb_window_t waitForWindow(xcb_connection_t* c, xcb_window_t root, const std::string& title)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kWindowWaitMs) {
        if (xcb_window_t w = findWindow(c, root, title))
            return w;
        QThread::msleep(kStepMs);
    }
    return 0;
}

// Needs a non-null image, because it reads pixel (0, 0) first.
bool uniform(const QImage& img)
{
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}

int shot(xcb_connection_t* c, xcb_window_t root, const std::string& title, const QString& out)
{
    const xcb_window_t w = waitForWindow(c, root, title);
    if (!w) {
        std::fprintf(stderr, "xshot: no window titled '%s' appeared\n", title.c_str());
        return 1;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage last;
    int still = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStillWaitMs && still < kStillSteps) {
        QThread::msleep(kStepMs);
        // Window ids belong to the X server, not to a connection, so the id found through c is
        // also valid for Qt's own connection.
        const QImage img = screen->grabWindow(WId(w)).toImage();
        // A null or changed picture starts the count again. The first picture is compared with the
        // empty last and never counts, so the earliest end is after five grabs, about 2.5 seconds.
        still = (!img.isNull() && img == last) ? still + 1 : 0;
        last = img;
    }
    if (still < kStillSteps)
        std::fprintf(stderr, "xshot: the picture did not stand still; saving the last one\n");
    // The null test must come first, since uniform() reads a pixel. A running out of time above is
    // only reported, but a picture of one single colour counts as failure.
    if (last.isNull() || uniform(last)) {
        std::fprintf(stderr, "xshot: the window shows nothing\n");
        return 1;
    }
    if (!last.save(out, "PNG")) {
        std::fprintf(stderr, "xshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("xshot: %dx%d picture in %s\n", last.width(), last.height(), qPrintable(out));
    return 0;
}

int closeWindow(xcb_connection_t* c, xcb_window_t root, const std::string& title)
{
    const xcb_window_t w = findWindow(c, root, title);
    if (!w) {
        std::fprintf(stderr, "xshot: no window titled '%s'\n", title.c_str());
        return 1;
    }
    xcb_client_message_event_t ev;
    // Clears the data words and header fields that are not set below, so no stack contents go to
    // the server.
    std::memset(&ev, 0, sizeof(ev));
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window. The checked form keeps an error for xcb_request_check instead of putting it in the
    // event queue.
    const xcb_void_cookie_t sent =
        xcb_send_event_checked(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    // A round trip before the connection goes: the server has then handled
    // the request and passed the event on. Without it the request can be
    // lost when the connection is closed right after the flush.
    Reply<xcb_generic_error_t> error(xcb_request_check(c, sent), &std::free);
    if (error) {
        std::fprintf(stderr, "xshot: the close request was refused (X error %d)\n", int(error->error_code));
        return 1;
    }
    // xcb_request_check also returns null when the connection has broken, so a null error alone
    // proves nothing. This reply shows that the server is still answering.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    if (!sync || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xshot: the X server did not answer\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "shot") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: xshot shot TITLE OUT.png | xshot close TITLE\n");
        return 2;
    }
    // Must be set before the QGuiApplication is built, because its constructor loads the platform
    // plugin. shot() depends on window ids being X ids.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    int screenNo = 0;
    // xcb_connect does not return null on failure, so the error has to be asked for separately. It
    // also stores the display's screen number, which the loop below uses to reach the right root
    // window.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xshot: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const std::string title = argv[2];
    const int rc = std::strcmp(argv[1], "shot") == 0 ? shot(c, root, title, QString::fromLocal8Bit(argv[3]))
                                                     : closeWindow(c, root, title);
    xcb_disconnect(c);
    return rc;
}
