// The command-port terminal under a flood of replies: 10 MB from a peer on
// the loopback interface, and how late a 10 ms GUI timer runs meanwhile.
// Offscreen; the dialog is shown so that painting the pane counts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "kacontrl.h"

namespace {

// Each benchmark builds one text and hands it to floodReplies, which per iteration starts a Peer
// thread, points a fresh dialog at its port and clicks connect. The peer sends while the GUI
// thread sits in a local event loop. A 10 ms timer in that loop does two jobs: it measures its own
// lateness and looks for the closing END in the pane, which ends the iteration.
constexpr size_t kFlood = 10u * 1024 * 1024;

QApplication& app()
{
    static QTemporaryDir xdg;
    static int argc = 1;
    static char name[] = "contrl_bench";
    // QApplication keeps references to argc and argv, so both are static and outlive this call.
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", xdg.path().toLocal8Bit());
    static QApplication a(argc, argv);
    return a;
}

// The radar: accepts one connection, writes the text as fast as the socket
// takes it, then "END" and closes.
class Peer
{
public:
    explicit Peer(std::string text) : text_(std::move(text))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        // The port stays 0, so the system picks a free one; getsockname reads it back below.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // On Linux the shutdown wakes an accept that is still waiting, so the join can finish even if
    // nobody connected. The descriptor is closed only after the thread has stopped using it.
    ~Peer()
    {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    quint16 port() const { return port_; }

private:
    void run()
    {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        const std::string all = text_ + "END\r\n";
        size_t done = 0;
        while (done < all.size()) {
            // A send may take only part of the rest, hence the offset. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(c, all.data() + done, all.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(c);
    }

    std::string text_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

std::string lines()
{
    std::string s;
    s.reserve(kFlood + 64);
    for (int i = 0; s.size() < kFlood; ++i) {
        std::string n = std::to_string(i);
        // Each line is 7 + 22 + 2 = 31 bytes, so the loop stops after 338251 lines at 10485781
        // bytes, within the reserve.
        s += "STATUS " + std::string(22 - n.size(), '0') + n + "\r\n";
    }
    return s;
}

std::string endlessLine()
{
    return std::string(kFlood, 'x');
}

void floodReplies(benchmark::State& state, const std::string& text)
{
    app();
    double maxLate = 0, sumLate = 0;
    long ticks = 0;
    for (auto _ : state) {
        Peer peer(text);
        KaDialogContrl dlg(nullptr);
        dlg.show();
        auto* server = dlg.findChild<QPlainTextEdit*>(QStringLiteral("plainTextEditServer"));
        dlg.findChild<QLineEdit*>(QStringLiteral("lineEditIpAddr"))->setText(QStringLiteral("127.0.0.1"));
        dlg.findChild<QLineEdit*>(QStringLiteral("lineEditIpPort"))->setText(QString::number(peer.port()));

        QEventLoop loop;
        QElapsedTimer since;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // A tick 35 ms after the previous one is 25 ms late. Early ticks give a negative
            // value, which the sum clamps to 0 so they cannot offset late ones.
            const double late = since.nsecsElapsed() / 1e6 - 10.0;
            since.restart();
            maxLate = std::max(maxLate, late);
            sumLate += std::max(0.0, late);
            ++ticks;
            const QTextDocument* doc = server->document();
            const int n = doc->characterCount();
            // The count includes the document's final paragraph separator. With END, its line
            // break and an empty last block, E, N and D sit at n - 5, n - 4 and n - 3.
            if (n > 5 && doc->characterAt(n - 5) == QLatin1Char('E') && doc->characterAt(n - 4) == QLatin1Char('N') &&
                doc->characterAt(n - 3) == QLatin1Char('D'))
                loop.quit();
        });
        dlg.findChild<QPushButton*>(QStringLiteral("pushButtonConnect"))->click();
        // Started before the timer, since the first tick already reads it.
        since.start();
        tick.start();
        loop.exec();
        benchmark::DoNotOptimize(server->document()->characterCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["timer_late_max_ms"] = maxLate;
    state.counters["timer_late_mean_ms"] = ticks ? sumLate / ticks : 0;
}

void BM_ReplyFloodLines(benchmark::State& state)
{
    // Built once, before the timed loop starts.
    static const std::string text = lines();
    floodReplies(state, text);
}
BENCHMARK(BM_ReplyFloodLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReplyFloodOneLine(benchmark::State& state)
{
    static const std::string text = endlessLine();
    floodReplies(state, text);
}
BENCHMARK(BM_ReplyFloodOneLine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
