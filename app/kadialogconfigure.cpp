#include "kadialogconfigure.h"

#include "ui_kadialogconfigure.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

#include "kacommand.h"
#include "karecordscan.h"
#include "rrd_fs.h"

namespace {

// The display names and catalogues of the languages, in the order whose
// positions the options record stores.
QVector<QPair<QString, QString>> languages()
{
    return {qMakePair(QStringLiteral("English"), QString()),
            qMakePair(QStringLiteral("Deutsch"), QStringLiteral("de_De"))};
}

// The language installed at start-up, until a dialog's own choice replaces
// it; owned by the application object. Qt's own catalogue comes with it.
QPointer<QTranslator> gStartupTranslator;
QPointer<QTranslator> gStartupQtTranslator;
// Its position in the language list: what a new dialog's combo shows.
int gStartupLanguage = 0;
// The catalogue of the start-up language was not found.
bool gStartupCatalogueMissing = false;

// Once a dialog has chosen, the start-up language is history.
void forgetStartupLanguage()
{
    delete gStartupTranslator.data(); // removes itself from the application
    delete gStartupQtTranslator.data();
    gStartupLanguage = 0;
    gStartupCatalogueMissing = false;
}

} // namespace

bool KaDialogConfigure::installStartupLanguage(const QByteArray& record)
{
    QDataStream ds(record);
    ds.setVersion(QDataStream::Qt_4_8);
    qint32 magic = 0, version = 0, colorMode = 0, gpFileList = 0, langIndex = -1;
    ds >> magic >> version >> colorMode >> gpFileList >> langIndex;
    const QVector<QPair<QString, QString>> table = languages();
    if (ds.status() != QDataStream::Ok || magic != kMagic || version != kVersion || langIndex < 0 ||
        langIndex >= table.size())
        return false;
    forgetStartupLanguage();
    gStartupLanguage = langIndex;
    const QString catalogue = table.at(langIndex).second;
    if (catalogue.isEmpty() || !QCoreApplication::instance())
        return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!loadCatalogue(*translator, catalogue) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        gStartupCatalogueMissing = true;
        return false;
    }
    gStartupTranslator = translator;
    auto* qtTranslator = new QTranslator(QCoreApplication::instance());
    if (loadQtCatalogue(*qtTranslator, catalogue) && QCoreApplication::installTranslator(qtTranslator))
        gStartupQtTranslator = qtTranslator;
    else
        delete qtTranslator;
    return true;
}

bool KaDialogConfigure::loadCatalogue(QTranslator& translator, const QString& name)
{
    // A relative name: first the working directory, then the program's.
    return translator.load(name) || translator.load(name, QCoreApplication::applicationDirPath());
}

bool KaDialogConfigure::loadQtCatalogue(QTranslator& translator, const QString& name)
{
    // "de_De" is German: Qt's catalogue of the language is "qtbase_de".
    const QString language = name.section(QLatin1Char('_'), 0, 0).toLower();
    return !language.isEmpty() && translator.load(QStringLiteral("qtbase_") + language,
                                                  QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}

KaDialogConfigure::KaDialogConfigure(QWidget* parent)
    : QDialog(parent), ui(new Ui::KaDialogConfigure), mColorMapMode(QwtLinearColorMap::ScaledColors)
{
    lang = languages();
    ui->setupUi(this);
    // The languages are there from the start; the combo shows the one in
    // effect. Filling it switches nothing: the language of the start-up
    // stays until the user or a restored record chooses one.
    const QSignalBlocker quiet(ui->comboBoxLanguage);
    for (const auto& entry : qAsConst(lang))
        ui->comboBoxLanguage->addItem(entry.first);
    ui->comboBoxLanguage->setCurrentIndex(gStartupLanguage);
    ui->labelLanguageNote->hide();
    if (gStartupCatalogueMissing)
        showCatalogueMissing(lang.value(gStartupLanguage).second);
}

void KaDialogConfigure::showCatalogueMissing(const QString& catalogue)
{
    ui->labelLanguageNote->setText(
        tr("The catalogue %1 was found neither in the working directory (%2) nor beside the program (%3): "
           "the texts stay English.")
            .arg(catalogue + QStringLiteral(".qm"), QDir::toNativeSeparators(QDir::currentPath()),
                 QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
    ui->labelLanguageNote->show();
}

KaDialogConfigure::~KaDialogConfigure()
{
    delete ui;
}

QByteArray KaDialogConfigure::saveState()
{
    int langIndex = -1;
    const QString current = ui->comboBoxLanguage->currentText();
    for (int i = 0; i < lang.size(); ++i) {
        if (lang.at(i).first == current) {
            langIndex = i;
            break;
        }
    }

    QByteArray state;
    QDataStream ds(&state, QIODevice::WriteOnly);
    ds.setVersion(QDataStream::Qt_4_8);
    ds << qint32(kMagic) << qint32(kVersion);
    ds << qint32(mColorMapMode);
    ds << qint32(ui->spinBoxGpFileList->value());
    ds << qint32(langIndex);
    ds << ui->lineEditRecPath->text();
    ds << bool(ui->checkBoxRecImport->isChecked());
    ds << bool(ui->checkBoxRecSubfolder->isChecked());
    ds << qint32(ui->spinBoxRecMaxFiles->value());
    ds << qint8(ui->spinBoxRecPreserveDiskSpace->value());
    ds << ui->lineEditTriggerAlarm->text();
    return state;
}

bool KaDialogConfigure::restoreState(const QByteArray& stateConst)
{
    if (stateConst.isEmpty())
        return false;
    QDataStream ds(stateConst);
    ds.setVersion(QDataStream::Qt_4_8);
    // A field is applied only when it was read completely: a record that
    // ends early must not switch options (say the recording limits) off.
    auto complete = [&ds] { return ds.status() == QDataStream::Ok; };

    qint32 magic = 0, version = 0;
    ds >> magic >> version;
    if (!complete() || magic != kMagic || version != kVersion)
        return false;

    qint32 colorMode = 0;
    ds >> colorMode;
    // Only the two modes the colour map knows; anything else is damage.
    if (complete() && (colorMode == QwtLinearColorMap::FixedColors || colorMode == QwtLinearColorMap::ScaledColors)) {
        mColorMapMode = QwtLinearColorMap::Mode(colorMode);
        emit updateColorMode(mColorMapMode);
    }

    qint32 gpFileList = 0;
    ds >> gpFileList;
    if (complete() && gpFileList != 0)
        ui->spinBoxGpFileList->setValue(gpFileList);

    qint32 langIndex = -1;
    ds >> langIndex;
    if (complete())
        ui->comboBoxLanguage->setCurrentIndex(langIndex);

    QString recPath;
    ds >> recPath;
    if (complete()) {
        ui->lineEditRecPath->setText(recPath);
        on_lineEditRecPath_textEdited(recPath);
    }

    bool recImport = false, recSubfolder = false;
    ds >> recImport;
    if (complete())
        ui->checkBoxRecImport->setChecked(recImport);
    ds >> recSubfolder;
    if (complete())
        ui->checkBoxRecSubfolder->setChecked(recSubfolder);

    qint32 maxFiles = 0;
    ds >> maxFiles;
    if (complete())
        ui->spinBoxRecMaxFiles->setValue(maxFiles);

    qint8 preserve = 0;
    ds >> preserve;
    if (complete())
        ui->spinBoxRecPreserveDiskSpace->setValue(preserve);

    QString trigger;
    ds >> trigger;
    if (complete())
        ui->lineEditTriggerAlarm->setText(trigger);
    return true;
}

QString KaDialogConfigure::freeSpaceText(quint64 available, quint64 capacity)
{
    if (capacity == 0)
        return QString();
    const double share = double(available) / double(capacity) * 100.0;
    return tr("Currently available: %1% of %2").arg(QString::number(share, 'f', 1), kaCapacityText(capacity));
}

void KaDialogConfigure::showEvent(QShowEvent* event)
{
    ui->colorMapMode->setCurrentIndex(mColorMapMode == QwtLinearColorMap::ScaledColors ? 1 : 0);
    QDialog::showEvent(event);
}

void KaDialogConfigure::on_colorMapMode_currentIndexChanged(int index)
{
    if (index == 0)
        mColorMapMode = QwtLinearColorMap::FixedColors;
    else if (index == 1)
        mColorMapMode = QwtLinearColorMap::ScaledColors;
    emit updateColorMode(mColorMapMode);
}

void KaDialogConfigure::on_comboBoxLanguage_currentIndexChanged(const QString& text)
{
    // A missing catalogue leaves the translator empty, so texts stay
    // English; the dialog says so.
    bool missing = false;
    bool qtTexts = false;
    if (text == QLatin1String("Deutsch")) {
        missing = !loadCatalogue(translator, lang.at(1).second);
        qtTexts = !missing && loadQtCatalogue(qtTranslator, lang.at(1).second);
    } else if (text == QLatin1String("English")) {
        translator.load(lang.at(0).second);
    }
    if (missing)
        showCatalogueMissing(lang.at(1).second);
    else
        ui->labelLanguageNote->hide();
    // The dialog's own choice replaces the start-up language. Installing
    // again would add the same translator a second time.
    forgetStartupLanguage();
    QCoreApplication::removeTranslator(&qtTranslator);
    if (qtTexts)
        QCoreApplication::installTranslator(&qtTranslator);
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::installTranslator(&translator);
}

void KaDialogConfigure::on_lineEditRecPath_textEdited(const QString& path)
{
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists() && info.isWritable()) {
        ui->lineEditRecPath->setStyleSheet(QString());
        RRD_SPACE_INFO space{};
        if (rrd_space(&space, info.absoluteFilePath().toUtf8().constData()) == 0) {
            // A file system without a size (such as /proc) counts as a
            // failed query: the label keeps its text.
            const QString text = freeSpaceText(space.available, space.capacity);
            if (!text.isNull())
                ui->label_usednow->setText(text);
        }
    } else {
        ui->lineEditRecPath->setStyleSheet(QStringLiteral("background-color: rgb(239, 41, 41);"));
        ui->label_usednow->clear();
    }
}

void KaDialogConfigure::on_toolButtonPathRec_clicked()
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr("recording data path"), ui->lineEditRecPath->text(),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty())
        return;
    ui->lineEditRecPath->setText(dir);
    on_lineEditRecPath_textEdited(dir);
}

void KaDialogConfigure::on_pushButtonTestAlarmScript_clicked()
{
    const QString command = ui->lineEditTriggerAlarm->text();
    if (command.isEmpty())
        return;
    QString error;
    if (kaStartCommand(command, this, &error))
        return;
    // Not waited for: the dialog stays usable while the box is shown.
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(),
                        tr("The command \"%1\" could not be started: %2").arg(command, error), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void KaDialogConfigure::on_spinBoxGpFileList_valueChanged(const QString& text)
{
    Q_UNUSED(text);
}
