// The about box: the version in the title and two texts that come with the
// product. Closing only hides it, so it keeps its tab until the program ends.
#ifndef KADIALOGABOUT_H
#define KADIALOGABOUT_H

#include <QDialog>

class QAbstractButton;

namespace Ui {
class KaDialogAbout;
}

class KaDialogAbout : public QDialog
{
    Q_OBJECT

public:
    explicit KaDialogAbout(QWidget* parent = nullptr);
    ~KaDialogAbout() override;

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    Ui::KaDialogAbout* ui;
};

#endif // KADIALOGABOUT_H
