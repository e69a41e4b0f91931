/*
 * Builds a menu entry from a label and a spin box of whole hours inside one container widget, with
 * the texts set apart in retranslate() so that they can be renewed.
 */
#include "katimezoneaction.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>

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
    // The action takes ownership of the container, and with it of the label and the spin box.
    setDefaultWidget(w);
    retranslate();
}

void KaTimezoneAction::retranslate()
{
    // The texts are the window's: their translations are kept under its name.
    mLabel->setText(QCoreApplication::translate("KaMainWindow", "Timezone"));
    setStatusTip(QCoreApplication::translate("KaMainWindow", "Display times with offset (h)"));
}
