// What the program does before its main window exists: library start-up,
// the value types of queued signals, the settings identity, the
// application object and its style sheet. Shared by main and the widget
// tests, so both run on the same set-up.
#ifndef KASTARTUP_H
#define KASTARTUP_H

#include <QByteArray>
#include <QString>

#include <memory>

class QApplication;

// Registers the value types that travel through queued connections under
// the names that the signal signatures use.
void kaRegisterMetaTypes();

// Domain "radar", application "tolvane", INI as the default settings format.
void kaSetSettingsIdentity();

// The style sheet text: the bytes of the resource up to its first zero byte.
// Empty when the resource cannot be opened.
QString kaStyleSheetText(const QString& resource = QStringLiteral(":/ka/tolvane.css"));

// Installs the language stored in the options record of the settings, so
// that the windows and dialogs built afterwards come up in it. Needs the
// application object.
void kaInstallStoredLanguage();

// The start-up steps up to the application object and its style sheet:
// libraries, meta-types, settings identity, QApplication, style sheet, and
// the stored language.
std::unique_ptr<QApplication> kaStartup(int& argc, char** argv);

#endif
