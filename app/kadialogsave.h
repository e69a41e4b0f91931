// An empty dialog with Save and Cancel.
#ifndef KADIALOGSAVE_H
#define KADIALOGSAVE_H

#include <QDialog>

class QAbstractButton;

namespace Ui {
class KaDialogSave;
}

class KaDialogSave : public QDialog
{
    Q_OBJECT

public:
    explicit KaDialogSave(QWidget* parent = nullptr);
    ~KaDialogSave() override;

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);

private:
    Ui::KaDialogSave* ui;
};

#endif // KADIALOGSAVE_H
