#include "katimezoneaction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>

#include "kamainwindow.h"

KaTimezoneAction::KaTimezoneAction(QObject* parent) : QWidgetAction(parent)
{
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    mLabel = new QLabel;
    layout->addWidget(mLabel);
    layout->addSpacing(1);
    mSpinBox = new QSpinBox;
    mSpinBox->setRange(-12, 12);
    mSpinBox->setSuffix(QStringLiteral(" h"));
    layout->addWidget(mSpinBox);
    setDefaultWidget(w);
    retranslate();
}

void KaTimezoneAction::retranslate()
{
    mLabel->setText(KaMainWindow::tr("Timezone"));
    setStatusTip(KaMainWindow::tr("Display times with offset (h)"));
}
