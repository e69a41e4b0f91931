// The choice of the spreadsheet file an export writes.
#ifndef KASPREADSHEETCHOICE_H
#define KASPREADSHEETCHOICE_H

#include <QString>
#include <QStringList>

class QWidget;

// The spreadsheet file for an export, chosen in the folder of the last one;
// that folder is kept for the next. The name offered is the sources'
// export prefix followed by second. Empty when cancelled.
QString kaChooseSpreadsheet(QWidget* parent, const QString& caption, const QStringList& fileNames,
                            const QString& second);

#endif // KASPREADSHEETCHOICE_H
