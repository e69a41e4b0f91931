// The time offset entry of the Display menu.
#ifndef KATIMEZONEACTION_H
#define KATIMEZONEACTION_H

#include <QWidgetAction>

class QLabel;
class QSpinBox;

// The time offset entry of the Display menu: hours added to the UTC times
// shown.
class KaTimezoneAction : public QWidgetAction
{
    Q_OBJECT

public:
    explicit KaTimezoneAction(QObject* parent = nullptr);
    // Sets the caption and the status tip in the current language.
    void retranslate();

    QSpinBox* mSpinBox;

private:
    QLabel* mLabel;
};

#endif // KATIMEZONEACTION_H
