// The open-file and open-stream dialogs: the file list and its operations,
// the embedded chooser, the sizes, and the stream address.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cctype>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "guitest.h"
#include "kadialogopenfile.h"
#include "kadialogopenstream.h"

namespace {

// Failed comparisons print as readable text once the lists are joined. A name holding a comma
// would blur the border between entries, and the names used in these tests hold none.
std::string str(const QStringList& l)
{
    return l.join(QLatin1Char(',')).toStdString();
}

QListWidget* listOf(KaDialogOpenFile& d)
{
    return d.findChild<QListWidget*>(QStringLiteral("fileNamesList"));
}

// This returns void because ASSERT_TRUE needs it. A missing button ends this helper alone, and the
// calling test carries on. The click is synchronous, so whatever the button's handler does,
// including running a modal chooser, is over when this returns.
void click(QWidget& d, const char* button)
{
    auto* b = d.findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_TRUE(b) << button;
    b->click();
}

// The rows are walked from top to bottom, so the result is in list order whatever order the items
// were selected in.
QStringList selectedTexts(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected())
            out.append(list->item(i)->text());
    }
    return out;
}

struct ListCase
{
    // This becomes the suffix of the test name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    QStringList items;
    std::set<int> selected;
    const char* button;
    QStringList after;
    // These are texts, not rows: a moved item has to stay selected at its new place.
    QStringList selectedAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase. Without it a failure would show a dump of the whole struct.
void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenFileList : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(OpenFileList, Operation)
{
    const ListCase& c = GetParam();
    KaDialogOpenFile d;
    d.setFileNames(c.items);
    QListWidget* list = listOf(d);
    ASSERT_TRUE(list);
    // Each call adds to the selection, since the list is in extended selection mode. The rows must
    // exist in items, because item() gives null for others.
    for (int row : c.selected)
        list->item(row)->setSelected(true);
    click(d, c.button);
    EXPECT_EQ(str(d.fileNames()), str(c.after));
    EXPECT_EQ(str(selectedTexts(list)), str(c.selectedAfter));
}

// This is the starting order of most cases. Where it also stands as the expected order, the
// operation must leave the list as it was.
const QStringList pqrs{"p", "q", "r", "s"};

// In UpBlock q and r rise together and p lands behind them. In UpWithFirst the selection touches
// the top, so nothing moves, not even r, which has room above it; DownWithLast mirrors this. In
// UpSpread q and s each pass one neighbour. RemoveAll takes the unselected rows too, and Sort
// keeps both q entries.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFileList,
    ::testing::Values(ListCase{"UpBlock", pqrs, {1, 2}, "moveUpPushButton", {"q", "r", "p", "s"}, {"q", "r"}},
                      ListCase{"UpWithFirst", pqrs, {0, 2}, "moveUpPushButton", pqrs, {"p", "r"}},
                      ListCase{"UpSpread", pqrs, {1, 3}, "moveUpPushButton", {"q", "p", "s", "r"}, {"q", "s"}},
                      ListCase{"UpNone", pqrs, {}, "moveUpPushButton", pqrs, {}},
                      ListCase{"DownBlock", pqrs, {1, 2}, "moveDownPushButton", {"p", "s", "q", "r"}, {"q", "r"}},
                      ListCase{"DownLast", pqrs, {3}, "moveDownPushButton", pqrs, {"s"}},
                      ListCase{"DownWithLast", pqrs, {0, 3}, "moveDownPushButton", pqrs, {"p", "s"}},
                      ListCase{"DownFirst", pqrs, {0}, "moveDownPushButton", {"q", "p", "r", "s"}, {"p"}},
                      ListCase{"RemoveEnds", pqrs, {0, 3}, "removeFilesPushButton", {"q", "r"}, {}},
                      ListCase{"RemoveAdjacent", pqrs, {1, 2}, "removeFilesPushButton", {"p", "s"}, {}},
                      ListCase{"RemoveNone", pqrs, {}, "removeFilesPushButton", pqrs, {}},
                      ListCase{"RemoveAll", pqrs, {1}, "removeAllPushButton", {}, {}},
                      ListCase{"Sort", {"s", "q", "p", "r", "q"}, {}, "sortPushButton", {"p", "q", "q", "r", "s"}, {}},
                      ListCase{"UpEmpty", {}, {}, "moveUpPushButton", {}, {}},
                      ListCase{"DownEmpty", {}, {}, "moveDownPushButton", {}, {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(OpenFile, FormAndChooser)
{
    KaDialogOpenFile d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Open Files"));
    EXPECT_EQ(d.objectName(), QStringLiteral("KaDialogOpenFile"));
    QListWidget* list = listOf(d);
    EXPECT_EQ(list->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(d.maxSize(), 4000);
    EXPECT_EQ(d.batchSize(), 1000);
    QFileDialog* fd = d.fileDialog();
    ASSERT_TRUE(fd);
    EXPECT_EQ(fd->parent(), &d);
    // The tests drive the chooser through its Qt widgets, such as its name field, which a native
    // dialog would not offer.
    EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(fd->viewMode(), QFileDialog::Detail);
    EXPECT_EQ(fd->nameFilters(),
              QStringList{QStringLiteral("Radar Data Files (*.rrd *.rrd0 *.rrd.gz *.rrd0.gz *.zip *.raw)")});
    auto* label = d.findChild<QLabel*>(QStringLiteral("label_4"));
    ASSERT_TRUE(label);
    // The label uses a no-break space, so a search with a plain space would not match.
    EXPECT_TRUE(label->text().contains(QStringLiteral("Max\u00a0Size")));
    EXPECT_TRUE(label->text().contains(QStringLiteral("Batch\u00a0Size")));
}

// Answers the next modal file chooser with the typed names, or cancels when
// there are none.
void answerFiles(QFileDialog* expected, const QString& dir, const QString& typed, bool* seen)
{
    // The timer fires in the next event loop to run, which is the chooser's own. This must
    // therefore be called before the click that opens the chooser, because that click blocks until
    // it closes. The lambda copies its arguments, but seen still points at the caller's flag.
    QTimer::singleShot(0, [=] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd) {
            // Another loop turn came before the chooser was up, so the same answer is queued
            // again.
            answerFiles(expected, dir, typed, seen);
            return;
        }
        *seen = true;
        EXPECT_EQ(fd, expected);
        if (typed.isEmpty()) {
            fd->reject();
            return;
        }
        // The typed names are bare file names, so the chooser must stand in the directory that
        // holds them.
        fd->setDirectory(dir);
        auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(edit);
        edit->setText(typed);
        // QFileDialog declares accept() protected while QDialog has it public. The call is
        // virtual, so the file dialog's own checks still run through the base pointer.
        static_cast<QDialog*>(fd)->accept();
    });
}

TEST(OpenFile, AddFilesThroughTheEmbeddedChooser)
{
    QTemporaryDir tmp;
    // The chooser is in ExistingFiles mode, so the names typed later must exist on disk. Empty
    // files are enough.
    for (const char* name : {"a.rrd", "b.rrd0.gz"}) {
        QFile f(tmp.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    KaDialogOpenFile d;
    d.setFileNames({QStringLiteral("/first")});
    bool seen = false;
    // Several names are typed in quotes with a blank between them. The later one in the alphabet
    // comes first here, to show that the typed order is kept.
    answerFiles(d.fileDialog(), tmp.path(), QStringLiteral("\"b.rrd0.gz\" \"a.rrd\""), &seen);
    click(d, "addFilesPushButton");
    EXPECT_TRUE(seen);
    const QString a = tmp.filePath(QStringLiteral("a.rrd"));
    const QString b = tmp.filePath(QStringLiteral("b.rrd0.gz"));
    EXPECT_EQ(str(d.fileNames()), str({"/first", b, a}));

    // The same file again is listed again.
    seen = false;
    answerFiles(d.fileDialog(), tmp.path(), QStringLiteral("a.rrd"), &seen);
    click(d, "addFilesPushButton");
    EXPECT_TRUE(seen);
    EXPECT_EQ(str(d.fileNames()), str({"/first", b, a, a}));

    // Cancelled: nothing changes.
    seen = false;
    answerFiles(d.fileDialog(), tmp.path(), QString(), &seen);
    click(d, "addFilesPushButton");
    EXPECT_TRUE(seen);
    EXPECT_EQ(str(d.fileNames()), str({"/first", b, a, a}));
    // The chooser remembers where it was.
    EXPECT_EQ(QDir(d.fileDialog()->directory()), QDir(tmp.path()));
}

TEST(OpenFile, ListStaysBetweenUses)
{
    KaDialogOpenFile d;
    d.setFileNames({QStringLiteral("x"), QStringLiteral("y")});
    // Passing the dialog as context ties the timer to its lifetime. The zero delay makes it fire
    // inside exec(), which would otherwise wait for a user.
    QTimer::singleShot(0, &d, [&d] { d.reject(); });
    d.exec();
    EXPECT_EQ(str(d.fileNames()), "x,y");
    // A second call replaces the list and does not add to it.
    d.setFileNames({QStringLiteral("z")});
    EXPECT_EQ(str(d.fileNames()), "z");
}

// One input goes to both setters, and the two expected values differ because the ranges do.
struct SizeCase
{
    int set;
    int max;
    int batch;
};

TEST(OpenFile, SizesAreClampedToTheirRanges)
{
    KaDialogOpenFile d;
    // 50000 is cut to 20000 and 5000, and 50 is raised to 100 for the maximum but fits the batch.
    // 4200 passes both unchanged, while 0 and -7 end at the lower limits 100 and 1.
    for (const SizeCase& c : {SizeCase{50, 100, 50}, SizeCase{50000, 20000, 5000}, SizeCase{4200, 4200, 4200},
                              SizeCase{0, 100, 1}, SizeCase{-7, 100, 1}}) {
        d.setMaxSize(c.set);
        d.setBatchSize(c.set);
        EXPECT_EQ(d.maxSize(), c.max) << c.set;
        EXPECT_EQ(d.batchSize(), c.batch) << c.set;
    }
}

QComboBox* combo(QDialog& d, const char* name)
{
    return d.findChild<QComboBox*>(QString::fromLatin1(name));
}

QStringList items(QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out.append(c->itemText(i));
    return out;
}

// The dialog must own a button box named buttonBox, since the lookup is dereferenced at once.
QPushButton* okButton(QDialog& d)
{
    return d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
}

TEST(OpenStream, DefaultsGiveTheFirstRadar)
{
    KaDialogOpenStream d(1000, 1, nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Open Stream"));
    EXPECT_EQ(d.streamAddress(), QStringLiteral("192.168.1.30:1023"));
    EXPECT_EQ(d.maxSize(), 1000);
    EXPECT_EQ(d.batchSize(), 1);
    // Accepted unchanged through the OK button.
    QTimer::singleShot(0, &d, [&d] { okButton(d)->click(); });
    EXPECT_EQ(d.exec(), int(QDialog::Accepted));
    EXPECT_EQ(d.streamAddress(), QStringLiteral("192.168.1.30:1023"));
}

TEST(OpenStream, SizesAreClampedToTheirRanges)
{
    struct Case
    {
        int maxIn, batchIn, max, batch;
    };
    // The limits here are 10 to 8000 and 1 to 4000, narrower at the top than those of the file
    // dialog.
    for (const Case& c : {Case{20000, 9000, 8000, 4000}, Case{5, 0, 10, 1}, Case{2500, 300, 2500, 300}}) {
        KaDialogOpenStream d(c.maxIn, c.batchIn, nullptr);
        EXPECT_EQ(d.maxSize(), c.max);
        EXPECT_EQ(d.batchSize(), c.batch);
    }
}

TEST(OpenStream, SetStreamAddressPutsHostAndPortFirst)
{
    KaDialogOpenStream d(1000, 1, nullptr);
    d.setStreamAddress(QStringLiteral("192.168.1.31:1023"));
    QComboBox* host = combo(d, "streamAddressComboBox");
    QComboBox* port = combo(d, "portComboBox");
    // The new host goes in front of the stored entries, which stay even when one of them holds the
    // same address.
    EXPECT_EQ(str(items(host)), "192.168.1.31,radar ip (192.168.1.30),radar ip (192.168.1.31)");
    EXPECT_EQ(host->currentIndex(), 0);
    // The port is inserted without a check for duplicates, so 1023 stands twice.
    EXPECT_EQ(str(items(port)), "1023,1023");
    EXPECT_EQ(port->currentIndex(), 0);
    EXPECT_EQ(d.streamAddress(), QStringLiteral("192.168.1.31:1023"));

    // Without a port part only the host changes.
    d.setStreamAddress(QStringLiteral("radar-east"));
    EXPECT_EQ(host->currentText(), QStringLiteral("radar-east"));
    EXPECT_EQ(port->count(), 2);
    EXPECT_EQ(d.streamAddress(), QStringLiteral("radar-east:1023"));
}

TEST(OpenStream, HostTextGivesTheDottedAddress)
{
    struct Case
    {
        const char* typed;
        const char* address;
    };
    KaDialogOpenStream d(1000, 1, nullptr);
    QComboBox* host = combo(d, "streamAddressComboBox");
    // The first group of four dotted numbers in the text is the host, so the note "(lab)" and the
    // second address are dropped. "1.2.3" has three parts and no such group, so the whole text is
    // used, as with a host name.
    for (const Case& c : {Case{"10.0.0.5 (lab)", "10.0.0.5:1023"}, Case{"999.1.2.3", "999.1.2.3:1023"},
                          Case{"radar.example.org", "radar.example.org:1023"},
                          Case{"a 1.2.3.4 b 5.6.7.8", "1.2.3.4:1023"}, Case{"1.2.3", "1.2.3:1023"}}) {
        host->setEditText(QString::fromUtf8(c.typed));
        EXPECT_EQ(d.streamAddress().toStdString(), c.address);
    }
    // An empty port gives an address ending with the colon.
    combo(d, "portComboBox")->setEditText(QString());
    host->setEditText(QStringLiteral("10.0.0.5"));
    EXPECT_EQ(d.streamAddress(), QStringLiteral("10.0.0.5:"));
}

struct PortCase
{
    const char* port;
    bool valid;
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << '"' << c.port << '"';
}

class OpenStreamPort : public ::testing::TestWithParam<PortCase>
{
};

TEST_P(OpenStreamPort, OnlyOneTo65535IsAccepted)
{
    const PortCase& c = GetParam();
    KaDialogOpenStream d(1000, 1, nullptr);
    combo(d, "portComboBox")->setEditText(QString::fromUtf8(c.port));
    EXPECT_EQ(KaDialogOpenStream::isValidPort(QString::fromUtf8(c.port)), c.valid);
    EXPECT_EQ(okButton(d)->isEnabled(), c.valid);
    // 42 is neither Accepted nor Rejected, so a refused accept() that still finished the dialog
    // either way would show.
    d.setResult(42);
    // This goes past the OK button, so accept() has to check the port itself and not rely on the
    // button being disabled.
    d.accept();
    EXPECT_EQ(d.result(), c.valid ? int(QDialog::Accepted) : 42);
}

// 65535 and 65536 stand on either side of the upper limit. The last cases show that the spelling
// counts as well as the value: 80 with a sign, a blank, a trailing letter or padding to six digits
// is refused.
INSTANTIATE_TEST_SUITE_P(Table, OpenStreamPort,
                         ::testing::Values(PortCase{"1023", true}, PortCase{"1", true}, PortCase{"65535", true},
                                           PortCase{"70000", false}, PortCase{"65536", false}, PortCase{"0", false},
                                           PortCase{"abc", false}, PortCase{"", false}, PortCase{"-1", false},
                                           PortCase{"+80", false}, PortCase{" 80", false}, PortCase{"80x", false},
                                           PortCase{"000080", false}),
                         [](const ::testing::TestParamInfo<PortCase>& info) {
                             // The index keeps names unique: "+80" and " 80" both turn into "_80",
                             // giving "9__80_refused" and "10__80_refused".
                             std::string name = std::to_string(info.index) + "_";
                             // GoogleTest allows letters, digits and underscores in names, so
                             // other characters become underscores. The cast matters because
                             // isalnum() is undefined for negative char values.
                             for (const char* c = info.param.port; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name + (info.param.valid ? "_valid" : "_refused");
                         });

TEST(OpenStream, SelectingAStoredPortEnablesOk)
{
    KaDialogOpenStream d(1000, 1, nullptr);
    // The invalid port is still stored and made current at index 0, which moves the default 1023
    // to index 1.
    d.setStreamAddress(QStringLiteral("10.0.0.1:99999"));
    EXPECT_FALSE(okButton(d)->isEnabled());
    // Choosing an entry changes the text without typing, and the OK button has to follow that as
    // well.
    combo(d, "portComboBox")->setCurrentIndex(1);
    EXPECT_TRUE(okButton(d)->isEnabled());
    EXPECT_EQ(d.streamAddress(), QStringLiteral("10.0.0.1:1023"));
}

} // namespace
