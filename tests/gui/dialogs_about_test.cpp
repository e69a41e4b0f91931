// The about and save dialogs.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "guitest.h"
#include "kadialogabout.h"
#include "kadialogsave.h"

namespace {

// Finds the button box by its object name and returns null both when the dialog has no such box
// and when the box lacks the button, so a test can check absence as well as presence.
QPushButton* button(QDialog& d, QDialogButtonBox::StandardButton which)
{
    auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

TEST(About, TitleCarriesTheVersion)
{
    KaDialogAbout d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("About (v2.3.1)"));
    EXPECT_EQ(d.windowModality(), Qt::WindowModal);
    auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("License"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("General Terms"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Trimming before the emptiness check means a page holding nothing but blanks fails too.
    for (const char* name : {"textEdit", "textEdit_2"}) {
        auto* text = d.findChild<QTextEdit*>(QString::fromLatin1(name));
        ASSERT_TRUE(text) << name;
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_FALSE(text->toPlainText().trimmed().isEmpty()) << name;
    }
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them; 4.5 is their least ratio for normal text.
double luminance(QColor c)
{
    // Turns a gamma-coded channel into linear light: a short straight piece near black, a power
    // curve above it. A channel of 0.5 gives (0.555 / 1.055) ^ 2.4, about 0.214.
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger over the smaller makes the order of the colours irrelevant. The 0.05 keeps
    // the divisor above zero for black, so black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between the most frequent colour of an image (its
// background) and the colour that differs most from it (the text).
double textContrast(const QImage& img)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y)];
    QRgb background = 0;
    // Below every real count, so the first colour looked at is always taken.
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // A colour against itself has ratio 1, so an image of a single colour, or of none, ends with 1
    // and fails the 4.5 check.
    double best = 1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        best = std::max(best, contrast(QColor(background), QColor(it.key())));
    return best;
}

TEST(About, TabTitlesStandOutFromTheirBackground)
{
    KaDialogAbout d;
    d.show();
    auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_TRUE(tabs);
    QTabBar* bar = tabs->findChild<QTabBar*>();
    ASSERT_TRUE(bar);
    // Each title is measured both while its tab is selected and while it is not, as a style may
    // draw the two states differently.
    for (int current : {0, 1}) {
        tabs->setCurrentIndex(current);
        for (int i = 0; i < bar->count(); ++i) {
            // The middle of the tab, where its title is, without its frame.
            const QRect r = bar->tabRect(i).adjusted(4, 4, -4, -4);
            // A tab of 8 pixels or less in either direction would leave nothing to grab after the
            // frame is cut off.
            ASSERT_FALSE(r.isEmpty());
            const QImage img = bar->grab(r).toImage();
            EXPECT_GE(textContrast(img), 4.5) << "tab " << i << ", tab " << current << " shown";
        }
    }
}

TEST(About, CloseHidesAndTheTabStays)
{
    QWidget window;
    window.show();
    auto* d = new KaDialogAbout(&window);
    d->show();
    ASSERT_TRUE(d->isVisible());
    auto* tabs = d->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // Moves off the first tab, so that a reset to index 0 on closing or reshowing would be noticed
    // below.
    tabs->setCurrentIndex(1);
    QPushButton* close = button(*d, QDialogButtonBox::Close);
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(d->isVisible());
    d->show();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(d->parent(), &window);
}

TEST(Save, SaveAcceptsAndCancelRejects)
{
    KaDialogSave d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Dialog"));
    ASSERT_TRUE(button(d, QDialogButtonBox::Save));
    ASSERT_TRUE(button(d, QDialogButtonBox::Cancel));
    EXPECT_FALSE(button(d, QDialogButtonBox::Abort));
    // exec() blocks in its own event loop, so the click has to be queued first; the zero timer
    // fires once that loop runs.
    QTimer::singleShot(0, &d, [&d] { button(d, QDialogButtonBox::Save)->click(); });
    EXPECT_EQ(d.exec(), int(QDialog::Accepted));
    QTimer::singleShot(0, &d, [&d] { button(d, QDialogButtonBox::Cancel)->click(); });
    EXPECT_EQ(d.exec(), int(QDialog::Rejected));
    EXPECT_FALSE(d.isVisible());
}

} // namespace
