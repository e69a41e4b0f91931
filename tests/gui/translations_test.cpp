// The German catalogue: every entry is translated, keeps the placeholders
// of its source, and the built catalogue gives the translation back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

#include "kamainwindow.h"

#if defined(TOLVANE_DE_QM) && defined(TOLVANE_DE_TS)

namespace {

struct Entry
{
    QString context;
    QString source;
    QString translation;
};

QList<Entry> catalogue()
{
    QList<Entry> out;
    QFile f(QStringLiteral(TOLVANE_DE_TS));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QString context;
    Entry e;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            e = Entry{context, xml.readElementText(), QString()};
        } else if (xml.name() == QLatin1String("translation")) {
            e.translation = xml.readElementText();
            out.append(e);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

QSet<QString> placeholders(const QString& text)
{
    QSet<QString> out;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        out.insert(it.next().captured());
    return out;
}

TEST(GermanCatalogue, EveryEntryIsTranslatedWithItsPlaceholders)
{
    const QList<Entry> entries = catalogue();
    ASSERT_FALSE(entries.isEmpty());
    QTranslator de;
    ASSERT_TRUE(de.load(QStringLiteral(TOLVANE_DE_QM)));
    QSet<QString> contexts;
    for (const Entry& e : entries) {
        SCOPED_TRACE((e.context + QLatin1Char('/') + e.source).toStdString());
        contexts.insert(e.context);
        EXPECT_FALSE(e.translation.isEmpty());
        EXPECT_EQ(placeholders(e.translation), placeholders(e.source));
        EXPECT_EQ(de.translate(e.context.toLatin1().constData(), e.source.toUtf8().constData()), e.translation);
    }
    // The main window's messages are in it, next to the dialogs'.
    EXPECT_TRUE(contexts.contains(QStringLiteral("KaMainWindow")));
}

TEST(GermanCatalogue, TheMainWindowsMessagesComeInGerman)
{
    QTranslator de;
    ASSERT_TRUE(de.load(QStringLiteral(TOLVANE_DE_QM)));
    ASSERT_TRUE(QCoreApplication::installTranslator(&de));
    const QString text = KaMainWindow::tr("%1 *.rrd0.gz files found for deleting!").arg(3);
    const QString missing = KaMainWindow::tr("Record path is not writeable!");
    QCoreApplication::removeTranslator(&de);
    EXPECT_EQ(text, QStringLiteral("3 *.rrd0.gz-Dateien zum Löschen gefunden!"));
    EXPECT_EQ(missing, QStringLiteral("Der Aufzeichnungspfad ist nicht beschreibbar!"));
    EXPECT_EQ(KaMainWindow::tr("Record path is not writeable!"), QStringLiteral("Record path is not writeable!"));
}

}  // namespace

#endif
