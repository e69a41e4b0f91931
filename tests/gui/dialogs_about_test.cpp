// The about and save dialogs.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include "guitest.h"
#include "kadialogabout.h"
#include "kadialogsave.h"

namespace {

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
    for (const char* name : {"textEdit", "textEdit_2"}) {
        auto* text = d.findChild<QTextEdit*>(QString::fromLatin1(name));
        ASSERT_TRUE(text) << name;
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_FALSE(text->toPlainText().trimmed().isEmpty()) << name;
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
    QTimer::singleShot(0, &d, [&d] { button(d, QDialogButtonBox::Save)->click(); });
    EXPECT_EQ(d.exec(), int(QDialog::Accepted));
    QTimer::singleShot(0, &d, [&d] { button(d, QDialogButtonBox::Cancel)->click(); });
    EXPECT_EQ(d.exec(), int(QDialog::Rejected));
    EXPECT_FALSE(d.isVisible());
}

}  // namespace
