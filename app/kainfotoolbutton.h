// The status lights of the status bar.
#ifndef KAINFOTOOLBUTTON_H
#define KAINFOTOOLBUTTON_H

#include <QString>
#include <QToolButton>

class QMouseEvent;

// An 11 x 11 status light of the status bar. Only the program sets it: a
// click neither checks nor unchecks it.
class KaInfoToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit KaInfoToolButton(const QString& tooltip);

protected:
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;
};

#endif // KAINFOTOOLBUTTON_H
