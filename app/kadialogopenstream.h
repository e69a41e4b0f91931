// Asks for the address of a live stream (host and port) and the two sizes for
// loading from a stream. Made for one use and read after it was accepted.
#ifndef KADIALOGOPENSTREAM_H
#define KADIALOGOPENSTREAM_H

#include <QDialog>
#include <QString>

namespace Ui {
class KaDialogOpenStream;
}

class KaDialogOpenStream : public QDialog
{
    Q_OBJECT

public:
    KaDialogOpenStream(int maxSize, int batchSize, QWidget* parent = nullptr);
    ~KaDialogOpenStream() override;

    // host:port; the host and port become the first, selected entries.
    void setStreamAddress(const QString& streamAddress);
    // The first dotted address in the host text (or the text as typed), a
    // colon and the port text.
    QString streamAddress() const;
    int maxSize() const;
    int batchSize() const;

    // A port is a decimal number from 1 to 65535, nothing else.
    static bool isValidPort(const QString& port);

public slots:
    // Refused while the port is not valid.
    void accept() override;

private:
    void updateOkButton();

    Ui::KaDialogOpenStream* ui;
};

#endif // KADIALOGOPENSTREAM_H
