// The built-in style sheet and icons, and the value types of queued signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMetaType>
#include <QPixmap>
#include <QTemporaryDir>

#include "kastartup.h"

namespace {

// An empty path tells the caller that opening or writing failed, so it must be checked before use.
// The file is closed on return, and the name is fixed, so a second call with the same folder
// replaces the first file.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("sheet.css"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

TEST(StyleSheet, ResourceHasItsSixRulesInOrderAndIsInstalled)
{
    const QString css = kaStyleSheetText();
    ASSERT_FALSE(css.isEmpty());
    EXPECT_TRUE(css.trimmed().startsWith(QLatin1String("/*")));
    const char* heads[] = {"QMainWindow::separator {",  "QMainWindow::separator:hover {",
                           "QSplitterHandle:hover {",   "QSplitter::handle:vertical {",
                           "QSplitter::handle:hover {", "QSplitter::handle:vertical:hover {"};
    // Each search starts one character after the previous match, so the heads must appear in the
    // order listed. After a miss the position stays, and the remaining heads are still checked.
    int at = 0;
    for (const char* head : heads) {
        const int next = css.indexOf(QLatin1String(head), at);
        EXPECT_GE(next, at) << head;
        if (next >= 0)
            at = next + 1;
    }
    // Six opening braces in all: together with the six heads found above, this leaves no room for
    // a seventh rule.
    EXPECT_EQ(css.count(QLatin1Char('{')), 6);
    EXPECT_EQ(qApp->styleSheet(), css);
}

struct CutCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    QByteArray bytes;
    QString text;
};

class StyleSheetCut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(StyleSheetCut, TakesTheBytesUpToTheFirstZero)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, GetParam().bytes);
    ASSERT_FALSE(path.isEmpty());
    // QString compares null and empty as equal, so the cases that expect no text accept either.
    EXPECT_EQ(kaStyleSheetText(path), GetParam().text);
}

// The two cases with a zero pass their lengths, 11 and 6, because QByteArray would otherwise stop
// at the zero itself. The single byte e9 is not valid UTF-8 but is U+00E9 in Latin-1, so that case
// settles how the bytes are decoded.
INSTANTIATE_TEST_SUITE_P(
    Bytes, StyleSheetCut,
    ::testing::Values(CutCase{"NoZero", QByteArray("a { b: c; }"), QStringLiteral("a { b: c; }")},
                      CutCase{"ZeroInside", QByteArray("a { }\0b { }", 11), QStringLiteral("a { }")},
                      CutCase{"ZeroFirst", QByteArray("\0a { }", 6), QString()},
                      CutCase{"EightBit", QByteArray("/* \xe9 */"), QStringLiteral("/* \u00e9 */")},
                      CutCase{"Empty", QByteArray(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StyleSheet, MissingResourceGivesNoText)
{
    EXPECT_TRUE(kaStyleSheetText(QStringLiteral(":/ka/no-such.css")).isEmpty());
    QTemporaryDir dir;
    EXPECT_TRUE(kaStyleSheetText(dir.filePath(QStringLiteral("absent.css"))).isEmpty());
}

class Icon : public ::testing::TestWithParam<const char*>
{
};

// Some pixel is drawn: the file is an image, not an empty page.
bool hasInk(const QImage& image)
{
    // The scan ends at the first pixel that is not fully transparent. A null image has no rows and
    // so gives false.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST_P(Icon, LoadsAsIconAndPixmap)
{
    const QString path = QStringLiteral(":/ka/icons/%1.svg").arg(QLatin1String(GetParam()));
    // Checked first, so that a file absent from the resources is not reported below as an image
    // plug-in that did not load.
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();

    const QPixmap pixmap(path);
    ASSERT_FALSE(pixmap.isNull()) << "the Svg image plug-in did not load " << path.toStdString();
    EXPECT_TRUE(hasInk(pixmap.toImage()));

    const QIcon icon(path);
    ASSERT_FALSE(icon.isNull());
    const QPixmap small = icon.pixmap(16, 16);
    ASSERT_FALSE(small.isNull());
    // QIcon may return a pixmap smaller than the one asked for, so the size is checked as well as
    // the content.
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_TRUE(hasInk(small.toImage()));
}

INSTANTIATE_TEST_SUITE_P(Resources, Icon,
                         ::testing::Values("media-record", "rodentia-icons_folder-blue", "go-next", "go-previous",
                                           "go-pause", "go-play", "media-seek-next", "media-seek-forward", "go-last",
                                           "camera-photo", "media-floppy", "thread-working", "thread-stopped"),
                         [](const auto& info) {
                             // GoogleTest allows no hyphen in a test name, so "go-next" becomes
                             // "go_next".
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

TEST(MetaTypes, TheNineNamesAreRegistered)
{
    // Registration has to come before the lookups. They go by the exact spelling of the name, as
    // queued connections do for their argument types.
    kaRegisterMetaTypes();
    const char* names[] = {"KaFrameTask*",
                           "QVector<double>",
                           "QVector<QPointF>",
                           "NyFrame",
                           "KaPacket",
                           "KaAlarmResultSharedPtr",
                           "QList<KaActivityAlarmMarker*>",
                           "KaFrameTaskStatus",
                           "KaActivityPlotId"};
    for (const char* name : names)
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}

} // namespace
