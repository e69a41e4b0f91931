// Saves that fail leave nothing half-written: frames go to a part file
// beside the target, the part is removed and the reason shown; a device or
// a link chosen as target is never replaced; save dialogs add the filter's
// suffix; spreadsheet date columns are wide enough to show their dates;
// the window says what it wrote where.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ny/file.h>

#include "exporttest.h"
#include "guitest.h"
#include "kaaskuser.h"
#include "kaexport.h"
#include "kamainwindow.h"
#include "kaparamfile.h"
#include "kapartname.h"
#include "qsettingsext.h"
#include "windowtest.h"

using namespace exporttest;

namespace {

// Seconds of the first test frame; frame i gets kSec + i, so the frames are one second apart.
constexpr int32_t kSec = 1600000000;

// Packet i is built with i as its number. The sheet tests rely on this: they expect to read i back
// from row i, column 0.
QVector<KaPacket> packets(int n, int gates)
{
    QVector<KaPacket> v;
    for (int i = 0; i < n; ++i)
        v.append(KaPacket(makeFrame(gates, uint32_t(i * 7), kSec + i, 0), i));
    return v;
}

// Saves are expected to report the system's own text, so expected reasons are made from errno the
// same way instead of being written out here.
QString reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A missing file and an empty one both give an empty array. Tests that need to tell them apart
// also compare entries().
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Hidden entries are included because part files start with a dot, and System because QDir
// otherwise leaves out links that lead nowhere. Results come sorted by name, so expected lists
// must be in that order.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Counts up to the first frame that cannot be read. A file that does not open gives 0.
int framesIn(const QString& path)
{
    NyFile in(path, 'r');
    int frames = 0;
    NyFrame fr;
    while (in.isOpen() && in.read(fr))
        ++frames;
    return frames;
}

// Regular files of this process cannot grow beyond `bytes` while it lasts:
// a write past it fails with EFBIG, the way a full disk fails with ENOSPC.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, including a log that the test output is redirected
    // to. Keep the object's scope down to the save under test, and check ok() first.
    explicit FileSizeLimit(rlim_t bytes)
    {
        mOk = getrlimit(RLIMIT_FSIZE, &mOld) == 0;
        // By default SIGXFSZ ends the process. Only when it is ignored does the write return with
        // EFBIG.
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        rlimit lim = mOld;
        lim.rlim_cur = bytes;
        mOk = mOk && setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes first and the handler second, so the signal is still ignored for as long
        // as a write can exceed the limit.
        setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    // A copy would restore the limit and handler a second time, possibly while another limit is in
    // force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return mOk; }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
    bool mOk = false;
};

// A small file system of its own, where one is allowed (root with the
// right to mount); the disk that fills up.
class SmallDisk
{
public:
    SmallDisk()
    {
        // The mount lies over the temporary folder and holds 64 KiB. If the user is not root or
        // the mount is refused, ok() stays false and the tests skip.
        if (geteuid() == 0 && mDir.isValid())
            mMounted = ::mount("tmpfs", QFile::encodeName(mDir.path()).constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk()
    {
        // The destructor body runs before mDir is destroyed, so the folder is free again when
        // QTemporaryDir removes it. While mounted it could not be removed.
        if (mMounted)
            ::umount(QFile::encodeName(mDir.path()).constData());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return mMounted; }
    QString path() const { return mDir.path(); }

private:
    QTemporaryDir mDir;
    bool mMounted = false;
};

class Saves : public ::testing::Test
{
public:
    // Public, like dir, because the prepare functions of the cases below reach them through a
    // plain Saves reference.
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

// ---- the frames file ------------------------------------------------------

struct FailCase
{
    const char* name; // the target, in the test folder
    // Left empty when the target needs nothing beforehand; the loop tests for that before calling
    // it.
    std::function<void(Saves&)> prepare;
    bool limitSize; // writes beyond a few KiB fail
    KaSaveFramesResult::Status status;
    int err;          // the errno whose text is the reason
    QStringList left; // what the folder holds afterwards
};

TEST_F(Saves, AFailedSaveLeavesTheTargetAsItWasAndNoPart)
{
    // An ASSERT inside these functions leaves only the function itself. The loop therefore wraps
    // the call in ASSERT_NO_FATAL_FAILURE to end the test as well.
    const auto dirInTheWay = [](Saves& t) { ASSERT_TRUE(QDir().mkpath(t.file(QStringLiteral("d.rrd0.gz")))); };
    const auto oldFile = [](Saves& t) { ASSERT_TRUE(writeFile(t.file(QStringLiteral("old.rrd0")), "old contents")); };
    const auto oldGz = [](Saves& t) { ASSERT_TRUE(writeFile(t.file(QStringLiteral("old.rrd0.gz")), "old contents")); };
    // The first two cases fail before a frame is written. The other four run into the size limit,
    // plain and compressed, each once without and once with an old file, which must then survive.
    const FailCase cases[] = {
        {"d.rrd0.gz", dirInTheWay, false, KaSaveFramesResult::OpenFailed, EISDIR, {QStringLiteral("d.rrd0.gz")}},
        {"missing/f.rrd0.gz", nullptr, false, KaSaveFramesResult::OpenFailed, ENOENT, {}},
        {"new.rrd0", nullptr, true, KaSaveFramesResult::WriteFailed, EFBIG, {}},
        {"old.rrd0", oldFile, true, KaSaveFramesResult::WriteFailed, EFBIG, {QStringLiteral("old.rrd0")}},
        {"new.rrd0.gz", nullptr, true, KaSaveFramesResult::WriteFailed, EFBIG, {}},
        {"old.rrd0.gz", oldGz, true, KaSaveFramesResult::WriteFailed, EFBIG, {QStringLiteral("old.rrd0.gz")}},
    };
    // Enough frames to exceed 1024 bytes even when compressed; with far fewer, the limited cases
    // would succeed.
    const QVector<KaPacket> ps = packets(200, 4);
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so it is emptied before each. Otherwise what one case leaves
        // would show up in the next case's list.
        for (const QString& e : entries(dir.path()))
            ASSERT_TRUE(QFileInfo(file(e)).isDir() ? QDir(file(e)).removeRecursively() : QFile::remove(file(e)));
        if (c.prepare) {
            ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
        }
        const QString target = file(QString::fromLatin1(c.name));
        // Empty when the target is missing or is a folder; the list of entries covers those cases.
        const QByteArray before = contents(target);
        KaSaveFramesResult r;
        {
            // Held by pointer so that only some cases are limited. It ends with this block, before
            // the checks, so their output is not limited.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.limitSize) {
                limit = std::make_unique<FileSizeLimit>(1024);
                ASSERT_TRUE(limit->ok());
            }
            r = kaSaveFrames(target, ps);
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, reason(c.err));
        // The result names the file asked for, not the part file that was really being written.
        EXPECT_EQ(r.path, target);
        // A compressed file may fail only at its end, all frames handed over.
        EXPECT_LE(r.written, ps.size());
        EXPECT_EQ(entries(dir.path()), c.left);
        EXPECT_EQ(contents(target), before);
    }
}

TEST_F(Saves, AFullDiskIsReportedAsSuchAndLeavesTheDiskEmpty)
{
    // Must outlive every check below, since the files on it vanish with the mount.
    SmallDisk disk;
    if (!disk.ok())
        GTEST_SKIP() << "no right to mount a small file system";
    const QString target = QDir(disk.path()).filePath(QStringLiteral("ring.rrd0"));
    const KaSaveFramesResult r = kaSaveFrames(target, packets(50, 4));
    EXPECT_EQ(r.status, KaSaveFramesResult::WriteFailed);
    EXPECT_EQ(r.error, reason(ENOSPC));
    // Neither the target nor a hidden part may remain, or the full disk would stay full.
    EXPECT_TRUE(entries(disk.path()).isEmpty());
}

TEST_F(Saves, AParameterFileOnAFullDiskSaysSoAndKeepsTheOldFile)
{
    SmallDisk disk;
    if (!disk.ok())
        GTEST_SKIP() << "no right to mount a small file system";
    const QString target = QDir(disk.path()).filePath(QStringLiteral("p1.ini"));
    // Written before the disk is filled, as there would be no room for it afterwards.
    ASSERT_TRUE(writeFile(target, "[old]\nkey=1\n"));
    {
        QFile filler(QDir(disk.path()).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers its writes, so each block is flushed to learn at once when the disk takes
        // no more. The loop ends at the first block that does not fit.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QString error;
    // The value of 8192 characters needs more than two 4096-byte blocks, so the new file cannot
    // fit into what the filler left.
    const bool written = kaWriteParamFile(
        target, [](QSettingsExt& s) { s.setValue(QStringLiteral("group/key"), QString(8192, QLatin1Char('v'))); },
        &error);
    EXPECT_FALSE(written);
    // The message names the target chosen and then the cause, so it can be shown as it is.
    EXPECT_EQ(error, QStringLiteral("%1: %2").arg(target, reason(ENOSPC)));
    EXPECT_EQ(contents(target), QByteArray("[old]\nkey=1\n"));
    EXPECT_EQ(entries(disk.path()), QStringList({QStringLiteral("filler"), QStringLiteral("p1.ini")}));
}

TEST_F(Saves, AGoodSaveReplacesTheOldFileKeepingItsPermissions)
{
    const QString target = file(QStringLiteral("ring.rrd0.gz"));
    ASSERT_TRUE(writeFile(target, "old contents"));
    // Read and write for the owner and read for the group: a combination unlikely to be a new
    // file's default, so finding it afterwards means it was carried over.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QVector<KaPacket> ps = packets(5, 3);
    const KaSaveFramesResult r = kaSaveFrames(target, ps);
    ASSERT_EQ(r.status, KaSaveFramesResult::Ok) << r.error.toStdString();
    EXPECT_EQ(r.written, 5);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("ring.rrd0.gz")});
    // QFile also reports what the current user may do. As that user owns the file, the two User
    // flags appear here although they were not set above.
    EXPECT_EQ(QFile::permissions(target),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    // The first two bytes of a gzip file: they show that the new file really is compressed, which
    // a frame count alone would not.
    EXPECT_EQ(contents(target).left(2), QByteArray("\x1f\x8b"));
    EXPECT_EQ(framesIn(target), 5);
}

TEST_F(Saves, ALinkStaysALinkAndADeviceStaysADevice)
{
    const QString real = file(QStringLiteral("real.rrd0"));
    const QString link = file(QStringLiteral("link.rrd0"));
    ASSERT_TRUE(writeFile(real, "old"));
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_EQ(kaSaveFrames(link, packets(3, 2)).status, KaSaveFramesResult::Ok);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // The frames have to arrive in the file behind the link. Had the link been replaced by a file,
    // the real one would still hold "old".
    EXPECT_EQ(framesIn(real), 3);
    EXPECT_EQ(entries(dir.path()), QStringList({QStringLiteral("link.rrd0"), QStringLiteral("real.rrd0")}));

    // A device is written as it stands: replacing it by a file would break
    // it for every other program.
    struct Dev
    {
        const char* path;
        KaSaveFramesResult::Status status;
    };
    // /dev/null accepts everything, while each write to /dev/full fails as on a full disk.
    // Together they cover success and failure on a device.
    for (const Dev& d : {Dev{"/dev/null", KaSaveFramesResult::Ok}, Dev{"/dev/full", KaSaveFramesResult::WriteFailed}}) {
        SCOPED_TRACE(d.path);
        struct stat st;
        // A system without this character device skips the case. The same call fills st, which is
        // read again after the save.
        if (::stat(d.path, &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        EXPECT_EQ(kaSaveFrames(QString::fromLatin1(d.path), packets(3, 2)).status, d.status);
        // Asked anew, because only a fresh stat shows whether the path still leads to a device.
        ASSERT_EQ(::stat(d.path, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// Every save follows a chain of links to its file: the file gets the new
// contents, each link stays a link, nothing else is left in the folder,
// and the replaced file keeps its permissions.
TEST_F(Saves, EverySaveFollowsAChainOfLinksToItsFile)
{
    struct Case
    {
        const char* real;
        // Returns whether the save succeeded and puts its reason into error, so three different
        // interfaces can go through one loop.
        std::function<bool(const QString& link, QString* error)> save;
        // Reads the real file back in its own format; the old contents would not pass.
        std::function<bool(const QString& real)> isNew;
    };
    const Case cases[] = {
        {"real.rrd0.gz",
         [](const QString& link, QString* error) {
             const KaSaveFramesResult r = kaSaveFrames(link, packets(3, 2));
             *error = r.error;
             return r.status == KaSaveFramesResult::Ok;
         },
         [](const QString& real) { return framesIn(real) == 3; }},
        {"real.xlsx",
         [](const QString& link, QString* error) {
             KaXlsxWriter w(link);
             kaWriteRowSheet(w, packets(3, 2), 0, KA_PACKET_TYPE_ORIGINAL);
             // A failure to write becomes known at close(), so the error text is fetched only
             // after it.
             const bool ok = w.close();
             *error = w.errorString();
             return ok;
         },
         [](const QString& real) { return readSheet(real).number(2, 0) == 2; }},
        {"real.ini",
         [](const QString& link, QString* error) {
             return kaWriteParamFile(
                 link, [](QSettingsExt& s) { s.setValue(QStringLiteral("g/k"), 7); }, error);
         },
         [](const QString& real) {
             return QSettings(real, QSettings::IniFormat).value(QStringLiteral("g/k")).toInt() == 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.real);
        // Removing a link removes the link itself and not its target, so the order of the entries
        // does not matter.
        for (const QString& e : entries(dir.path()))
            ASSERT_TRUE(QFile::remove(file(e)));
        const QString real = file(QString::fromLatin1(c.real));
        ASSERT_TRUE(writeFile(real, "old contents"));
        ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // The chain is link1 to link2 to the real file. The second step is a relative name, which
        // counts from the link's own folder and not from the working directory; the first step is
        // absolute.
        ASSERT_TRUE(QFile::link(QString::fromLatin1(c.real), file(QStringLiteral("link2"))));
        ASSERT_TRUE(QFile::link(file(QStringLiteral("link2")), file(QStringLiteral("link1"))));
        QString error;
        ASSERT_TRUE(c.save(file(QStringLiteral("link1")), &error)) << error.toStdString();
        EXPECT_TRUE(c.isNew(real));
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("link1"))).isSymLink());
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("link2"))).isSymLink());
        // link2 must still point to the same file, not merely be some link.
        EXPECT_EQ(QFileInfo(file(QStringLiteral("link2"))).symLinkTarget(), real);
        EXPECT_EQ(entries(dir.path()),
                  QStringList({QStringLiteral("link1"), QStringLiteral("link2"), QString::fromLatin1(c.real)}));
        // The User flags are masked out because QFile derives them from the running user; only the
        // permissions set above are compared.
        EXPECT_EQ(QFile::permissions(real) & ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
}

// A folder that takes no new file: every save names the target chosen and
// the system's cause, never the part file it could not make.
TEST(SaveFailures, AReadOnlyFolderNamesTheTargetAndTheCause)
{
    // Root is needed for the mount, and root may write to a folder whatever its permission bits
    // say. Only a read-only file system refuses the new file here.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the right to mount a read-only file system";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray at = QFile::encodeName(dir.path());
    if (::mount("tmpfs", at.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "no right to mount a small file system";
    // Declared after dir and therefore destroyed before it: the mount is gone when QTemporaryDir
    // removes the folder, also when an ASSERT leaves the test early.
    struct Unmount
    {
        QByteArray at;
        ~Unmount() { ::umount(at.constData()); }
    } unmount{at};
    const QString why = reason(EROFS);

    const KaSaveFramesResult r = kaSaveFrames(dir.filePath(QStringLiteral("f.rrd0.gz")), packets(2, 2));
    EXPECT_EQ(r.status, KaSaveFramesResult::OpenFailed);
    EXPECT_EQ(r.error, why);

    KaXlsxWriter w(dir.filePath(QStringLiteral("r.xlsx")));
    // The writer's constructor reports nothing to the caller; the failure shows at close().
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.errorString(), why);

    QString error;
    EXPECT_FALSE(kaWriteParamFile(
        dir.filePath(QStringLiteral("p.ini")), [](QSettingsExt&) {}, &error));
    // The parameter file puts the path before the cause, while the two saves above give the cause
    // alone and leave the path to the caller.
    EXPECT_EQ(error, QStringLiteral("%1: %2").arg(dir.filePath(QStringLiteral("p.ini")), why));
}

TEST(SaveTargets, FoldersAreRefusedDevicesWrittenDirectly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("plain")), "x"));
    // A chain of links, relative and absolute, to the plain file; one that
    // ends in a name not there yet; one that goes round.
    ASSERT_TRUE(QFile::link(QStringLiteral("plain"), dir.filePath(QStringLiteral("link2"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("link2")), dir.filePath(QStringLiteral("link1"))));
    // The target goes down into "sub" and up again, so it comes out as later.ini in the test
    // folder. "sub" is made right after, because a path through it can be followed only if it
    // exists.
    ASSERT_TRUE(QFile::link(QStringLiteral("sub/../later.ini"), dir.filePath(QStringLiteral("dangling"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop2"), dir.filePath(QStringLiteral("loop1"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop1"), dir.filePath(QStringLiteral("loop2"))));
    struct Case
    {
        QString path;
        // PartFile means writing beside the target and then replacing it, Direct means writing to
        // it as it stands, and Refused comes with a reason.
        KaWriteTarget::Way way;
        QString error;
        QString resolved; // empty: the path itself
    };
    // "missing/new.ini" and "plain/new.ini" differ only in their parent: one is not there
    // (ENOENT), the other is a file (ENOTDIR). A link that ends in a name not there yet is no
    // error, since the save creates that file.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("new.ini")), KaWriteTarget::PartFile, QString(), QString()},
        {dir.filePath(QStringLiteral("plain")), KaWriteTarget::PartFile, QString(), QString()},
        {dir.path(), KaWriteTarget::Refused, reason(EISDIR), QString()},
        {dir.filePath(QStringLiteral("missing/new.ini")), KaWriteTarget::Refused, reason(ENOENT), QString()},
        {dir.filePath(QStringLiteral("plain/new.ini")), KaWriteTarget::Refused, reason(ENOTDIR), QString()},
        {QStringLiteral("/dev/null"), KaWriteTarget::Direct, QString(), QString()},
        {dir.filePath(QStringLiteral("link1")), KaWriteTarget::PartFile, QString(),
         dir.filePath(QStringLiteral("plain"))},
        {dir.filePath(QStringLiteral("dangling")), KaWriteTarget::PartFile, QString(),
         dir.filePath(QStringLiteral("later.ini"))},
        {dir.filePath(QStringLiteral("loop1")), KaWriteTarget::Refused, reason(ELOOP), QString()},
    };
    for (const Case& c : cases) {
        const KaWriteTarget t = kaWriteTarget(c.path);
        EXPECT_EQ(t.way, c.way) << c.path.toStdString();
        EXPECT_EQ(t.error, c.error) << c.path.toStdString();
        if (c.way != KaWriteTarget::Refused) {
            // absoluteFilePath() does not follow links, so a link returned unresolved would differ
            // from the expected path. For a refused target the path is not checked.
            EXPECT_EQ(t.path, QFileInfo(c.resolved.isEmpty() ? c.path : c.resolved).absoluteFilePath())
                << c.path.toStdString();
        }
    }
}

TEST(SaveTargets, APartFileIsANewFileOfItsOwn)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("ring.rrd0.gz"));
    // Two parts for the same target exist at once, as with two saves at the same time. The caller
    // receives the open descriptors and has to close them.
    const KaPartFile a = kaCreatePartBeside(target, QStringLiteral(".gz"));
    const KaPartFile b = kaCreatePartBeside(target, QStringLiteral(".gz"));
    ASSERT_GE(a.fd, 0) << std::strerror(a.error);
    ASSERT_GE(b.fd, 0) << std::strerror(b.error);
    EXPECT_NE(a.path, b.path);
    EXPECT_TRUE(a.path.endsWith(QLatin1String(".gz")));
    // The same folder also means the same file system, and a rename can replace a file only within
    // one.
    EXPECT_EQ(QFileInfo(a.path).absolutePath(), QFileInfo(target).absolutePath());
    EXPECT_TRUE(QFileInfo(a.path).fileName().startsWith(QLatin1Char('.')));
    EXPECT_EQ(::write(a.fd, "abc", 3), 3) << "written through the descriptor";
    ::close(a.fd);
    ::close(b.fd);
    EXPECT_EQ(contents(a.path), QByteArray("abc"));
    // A folder that cannot take a file says why.
    const KaPartFile none = kaCreatePartBeside(dir.filePath(QStringLiteral("missing/x.ini")));
    // Failure is told by the descriptor -1 and an errno value; turning it into text is left to the
    // caller.
    EXPECT_EQ(none.fd, -1);
    EXPECT_EQ(none.error, ENOENT);
}

TEST_F(Saves, ASnapshotThatCannotBeWrittenWholeIsRemovedAndSaysWhy)
{
    QImage img(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 255)); // no run a PNG packs small
    QString error;
    QString path;
    {
        // 256 bytes are far too few for this picture, so the write breaks off after it has begun.
        // That is the case in which a broken file could be left behind.
        FileSizeLimit limit(256);
        ASSERT_TRUE(limit.ok());
        path = kaSaveSnapshot(QPixmap::fromImage(img), dir.path(), QStringLiteral("s"), &error);
    }
    EXPECT_TRUE(path.isEmpty());
    // The file name is built as "snap-", the given name and ".png", and the message shows it in
    // full.
    EXPECT_EQ(error, QStringLiteral("%1: %2").arg(file(QStringLiteral("snap-s.png")), reason(EFBIG)));
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

// ---- suffixes -------------------------------------------------------------

TEST(SaveSuffix, TheFiltersSuffixIsAddedToANameWithout)
{
    struct Case
    {
        const char* path;
        const char* filter;
        const char* result;
    };
    // A lone dot at the end is replaced by the suffix, not doubled. "ring.rrd0" already has a
    // suffix and keeps it, even though the filter names another. The dot in the folder "d.x" does
    // not count for the file name. Of several patterns the first is used, and "*" adds nothing. An
    // empty path or one ending in a slash has no file name to extend.
    const Case cases[] = {
        {"/d/ring5000", "gz (*.rrd0.gz)", "/d/ring5000.rrd0.gz"},
        {"/d/ring5000.", "gz (*.rrd0.gz)", "/d/ring5000.rrd0.gz"},
        {"/d/ring.rrd0.gz", "gz (*.rrd0.gz)", "/d/ring.rrd0.gz"},
        {"/d/ring.rrd0", "gz (*.rrd0.gz)", "/d/ring.rrd0"},
        {"/d.x/p1", "ini (*.ini)", "/d.x/p1.ini"},
        {"/d/p1.ini", "ini (*.ini)", "/d/p1.ini"},
        {"/d/row7", "xlsx (*.xlsx)", "/d/row7.xlsx"},
        {"/d/snap", "Images (*.png *.jpg)", "/d/snap.png"},
        {"/d/anything", "All (*)", "/d/anything"},
        {"", "ini (*.ini)", ""},
        {"/d/", "ini (*.ini)", "/d/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kaWithFilterSuffix(QString::fromUtf8(c.path), QString::fromUtf8(c.filter)),
                  QString::fromUtf8(c.result))
            << c.path << " / " << c.filter;
}

TEST(SaveSuffix, TheSaveDialogAddsTheSuffixBeforeItAsksAboutReplacing)
{
    QTemporaryDir dir;
    // One file has the bare typed name and the other the name with suffix. If the suffix were
    // added only after the question, the dialog would ask about the first and miss the second.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("ring5000")), "not this one"));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("taken.rrd0.gz")), "this one"));
    for (const char* typed : {"ring5000", "taken"}) {
        SCOPED_TRACE(typed);
        // Two drivers: a timer is not fired again while its own handler
        // waits in the question the dialog may ask.
        int questions = 0;
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++questions;
                // Every message box is answered, with Yes where it has that button, so that none
                // can block the test.
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
            }
        });
        bool seen = false;
        QTimer dialogs;
        QObject::connect(&dialogs, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || seen)
                return;
            // Set before accept(), which may open the question and wait in it; later ticks then
            // leave the dialog alone.
            seen = true;
            EXPECT_EQ(d->defaultSuffix(), QStringLiteral("rrd0.gz"));
            EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
            // This is the object name of the line edit in Qt's own file dialog; a native dialog
            // would have no such child.
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name)
                name->setText(QString::fromLatin1(typed));
            // QFileDialog makes accept() protected, but it is public in QDialog. The call is
            // virtual, so the file dialog's version still runs.
            static_cast<QDialog*>(d)->accept(); // the file dialog's own accept
            // If the name was not accepted, the dialog is closed here; otherwise the test would
            // wait forever.
            if (d->isVisible())
                d->reject();
        });
        // Both timers must run before the next call, which returns only when the dialog has
        // closed; they fire inside the dialog's event loop.
        boxes.start(5);
        dialogs.start(5);
        const QString chosen =
            kaAskFileName(nullptr, KaFileChoice::Save, QStringLiteral("Save file to"),
                          QDir(dir.path()).filePath(QStringLiteral("*.rrd0.gz")), QStringLiteral("gz (*.rrd0.gz)"));
        EXPECT_TRUE(seen);
        EXPECT_EQ(chosen, QDir(dir.path()).filePath(QStringLiteral("%1.rrd0.gz").arg(QLatin1String(typed))));
        // Asked about replacing only for the file that is really there
        // under the name saved to, never about "ring5000".
        EXPECT_EQ(questions, QLatin1String(typed) == QLatin1String("taken") ? 1 : 0);
    }
}

// ---- spreadsheet date columns ----------------------------------------------

// Column widths (in characters) of the sheet, 0-based column to width.
QMap<int, double> columnWidths(const QString& xlsx)
{
    QMap<int, double> widths;
    QXmlStreamReader r(zipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("col")) {
            // The sheet counts columns from 1 and one element may cover several: min 2 and max 3
            // give the columns 1 and 2 here.
            const int first = r.attributes().value(QLatin1String("min")).toInt() - 1;
            const int last = r.attributes().value(QLatin1String("max")).toInt() - 1;
            for (int c = first; c <= last; ++c)
                widths.insert(c, r.attributes().value(QLatin1String("width")).toDouble());
        }
    }
    return widths;
}

// Every column holding a date cell is at least as wide as the date's text
// ("dd/mm/yyyy hh:mm:ss.000"); other columns keep the default width.
void expectDateColumnsFit(const QString& xlsx, const QSet<int>& dateColumns)
{
    const Sheet s = readSheet(xlsx);
    const QMap<int, double> widths = columnWidths(xlsx);
    QSet<int> seen;
    for (auto it = s.cells.constBegin(); it != s.cells.constEnd(); ++it) {
        // Date cells are recognised by their number format, since the stored value of a date is a
        // plain number.
        if (s.formatCode(it.key().first, it.key().second) == QLatin1String("dd/mm/yyyy hh:mm:ss.000"))
            seen.insert(it.key().second);
    }
    // Compared as whole sets: a date in an unexpected column fails just like a missing one.
    EXPECT_EQ(seen, dateColumns);
    // The sample text has 23 characters, so the width must be at least 23. A column without an
    // entry gives 0 and fails.
    for (int c : dateColumns)
        EXPECT_GE(widths.value(c), double(QStringLiteral("17/12/2026 06:28:50.123").size())) << "column " << c;
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it)
        EXPECT_TRUE(dateColumns.contains(it.key())) << "column " << it.key() << " has a width of its own";
}

TEST_F(Saves, DateColumnsOfBothSheetsAreWideEnoughForTheirDates)
{
    const QString row = file(QStringLiteral("row.xlsx"));
    {
        KaXlsxWriter w(row);
        kaWriteRowSheet(w, packets(3, 2), 0, KA_PACKET_TYPE_ORIGINAL);
        ASSERT_TRUE(w.close()) << w.errorString().toStdString();
    }
    expectDateColumnsFit(row, {1});

    const QString plot = file(QStringLiteral("plot.xlsx"));
    KaPlotSheet sheet;
    sheet.title = QStringLiteral("Max Velocity");
    sheet.unit = QStringLiteral("(m/s)");
    sheet.series = {{QPointF(0, 1), QPointF(1, 2)}, {QPointF(0, 3), QPointF(1, 4)}};
    // Frame times are in microseconds. The seconds are widened to 64 bits before multiplying,
    // because the product does not fit into 32 bits.
    sheet.frameTimesUs = {{0, qint64(kSec) * 1000000}, {1, qint64(kSec + 1) * 1000000}};
    {
        KaXlsxWriter w(plot);
        kaWritePlotSheet(w, sheet);
        ASSERT_TRUE(w.close()) << w.errorString().toStdString();
    }
    // In the plot sheet the dates stand in the first column; in the row sheet above they follow
    // the frame number in the second.
    expectDateColumnsFit(plot, {0});
}

// ---- the window -------------------------------------------------------------

// Answers the window's file choosers with the given names.
struct FileAnswers
{
    FileAnswers()
    {
        KaAskUserHooks h;
        // The function keeps a pointer to this object, so the object must stay in place for as
        // long as the hooks are set.
        h.file = [this](KaFileChoice, const QString&, const QString&, const QString& filter) {
            filters.append(filter);
            // Answers are used up in order. With none left the result is an empty name, as if the
            // chooser had been cancelled.
            return files.isEmpty() ? QString() : files.takeFirst();
        };
        kaSetAskUserHooks(h);
    }
    // Sets empty hooks and does not bring back earlier ones, so two of these objects must not
    // overlap.
    ~FileAnswers() { kaSetAskUserHooks({}); }
    QStringList files;
    QStringList filters;
};

class WindowSaves : public Saves
{
protected:
    void SetUp() override
    {
        w = windowtest::makeWindow();
        const QString source = file(QStringLiteral("source.rrd0"));
        // The source is written with the same save function and stays in the test folder, so it
        // appears in each list of its entries.
        ASSERT_EQ(kaSaveFrames(source, packets(kFrames, 4)).status, KaSaveFramesResult::Ok);
        w->applyCommandLine({source});
        // The frames arrive while the event loop runs. Only when all 30 are there do the counts in
        // the tests hold.
        ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoEnd() == kFrames; }));
    }
    // The window goes while the hooks and the folder still exist, as it may use either until then.
    void TearDown() override { w.reset(); }
    // The action runs before trigger() returns, so a test can read the message and the files right
    // away.
    void trigger(const char* action) { windowtest::child<QAction>(w.get(), action)->trigger(); }
    QString message() const { return w->statusBar()->currentMessage(); }

    static constexpr int kFrames = 30;
    FileAnswers answers;
    windowtest::Window w;
};

TEST_F(WindowSaves, SaveFramesSaysWhatItWroteWhereOrWhyNot)
{
    answers.files = QStringList({file(QStringLiteral("ring5000"))});
    trigger("actionSave_frames");
    const QString saved = file(QStringLiteral("ring5000.rrd0.gz"));
    // Both values go into one arg() call, so a percent sign in the path is not taken for a
    // placeholder.
    EXPECT_EQ(message(), QStringLiteral("%1 frames saved to %2").arg(QString::number(kFrames), saved));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("ring5000"))));
    EXPECT_EQ(contents(saved).left(2), QByteArray("\x1f\x8b"));

    // A folder in the way of the chosen name.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("taken.rrd0.gz"))));
    answers.files = QStringList({file(QStringLiteral("taken.rrd0.gz"))});
    trigger("actionSave_frames");
    EXPECT_EQ(message(),
              QStringLiteral("Open failed! (%1: %2)").arg(file(QStringLiteral("taken.rrd0.gz")), reason(EISDIR)));

    // The disk runs full on the way.
    const QStringList before = entries(dir.path());
    answers.files = QStringList({file(QStringLiteral("big.rrd0"))});
    {
        // The plain, uncompressed name chosen above makes 30 frames exceed 4096 bytes.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.ok());
        trigger("actionSave_frames");
    }
    // The name chosen and the system's cause, never the hidden part.
    EXPECT_EQ(message(), QStringLiteral("Write failed! (%1: %2)").arg(file(QStringLiteral("big.rrd0")), reason(EFBIG)));
    EXPECT_EQ(entries(dir.path()), before);
}

TEST_F(WindowSaves, SaveDialogsAddTheirFiltersSuffix)
{
    // Two answers for two choosers: saving the parameters takes "p1" and the row export takes "r".
    // Neither has a suffix.
    answers.files = QStringList({file(QStringLiteral("p1")), file(QStringLiteral("r"))});
    trigger("actionSave_Parameters");
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("p1.ini"))).isFile());
    QSettings ini(file(QStringLiteral("p1.ini")), QSettings::IniFormat);
    // At least one group shows that parameters were really written and not just an empty file
    // created.
    EXPECT_FALSE(ini.childGroups().isEmpty());
    trigger("exportRowAction");
    const QString sheet = file(QStringLiteral("r.xlsx"));
    ASSERT_TRUE(QFileInfo(sheet).isFile());
    // The last row, 29, holds frame number 29, so the export includes all 30 frames.
    EXPECT_EQ(readSheet(sheet).number(kFrames - 1, 0), kFrames - 1);
    EXPECT_EQ(answers.filters, QStringList({QStringLiteral("ini (*.ini)"), QStringLiteral("xlsx (*.xlsx)")}));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("p1"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("r"))));
}

TEST_F(WindowSaves, RowExportSaysWhatItWroteWhere)
{
    const QString sheet = file(QStringLiteral("row3.xlsx"));
    answers.files = QStringList({sheet});
    trigger("exportRowAction");
    ASSERT_TRUE(QFileInfo(sheet).isFile());
    // The row in the message is compared with the spin box, so the test does not depend on which
    // row the window starts with.
    const int row = windowtest::child<QSpinBox>(w.get(), "extractRowSpinBox")->value();
    EXPECT_EQ(message(), QStringLiteral("Row %1 of %2 frames exported to %3")
                             .arg(QString::number(row), QString::number(kFrames), sheet));
    expectDateColumnsFit(sheet, {1});
}

} // namespace
