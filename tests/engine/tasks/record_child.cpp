// A recording in a process of its own, for the test that kills it: records
// the live stream at argv[2] into the recording directory argv[1] and
// prints the number of frames recorded, one line whenever it changes. Its
// monotonic clock moves a second on with every frame recorded, so that each
// frame comes a second after the one before and is flushed to the file as it
// is written (and a file holds 61 frames).
#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaType>

#include <chrono>
#include <cstdio>
#include <thread>

#include "kaframestore.h"
#include "kaframetaskload.h"
#include "kaframetaskrecord.h"
#include "kathreadcontroller.h"

namespace {

class SlowFramesRecord : public KaFrameTaskRecord
{
public:
    explicit SlowFramesRecord(const QFileInfo& dir) : KaFrameTaskRecord(nullptr, dir, 0, 0, {}) {}

protected:
    qint64 monotonicMs() const override { return 1000 * (qint64(framesRecorded()) + 1); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <recording directory> <host:port>\n", argv[0]);
        return 2;
    }
    qRegisterMetaType<KaFrameTaskStatus>("KaFrameTaskStatus");
    KaThreadController ctrl;
    KaFrameStore store;
    store.setMaxFrames(1000, 1000);
    ctrl.run(&store);
    auto* record = new SlowFramesRecord(QFileInfo(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/")));
    store.registerConsumer(record);
    ctrl.run(record);
    auto* loader = new KaFrameTaskLoad(QStringList{QString::fromLocal8Bit(argv[2])});
    loader->registerConsumer(&store);
    ctrl.run(loader);
    // Runs until it is killed; the tasks are never deleted meanwhile.
    int shown = 0;
    for (;;) {
        const int n = record->framesRecorded();
        if (n != shown) {
            shown = n;
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
