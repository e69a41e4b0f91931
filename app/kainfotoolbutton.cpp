/*
 * Shows an on/off state as a tiny icon button whose checked state picks the icon and which mouse
 * clicks cannot change.
 */
#include "kainfotoolbutton.h"

#include <QIcon>
#include <QMouseEvent>

KaInfoToolButton::KaInfoToolButton(const QString& tooltip) : QToolButton(nullptr)
{
    setToolTip(tooltip);
    QIcon icon;
    icon.addFile(QStringLiteral(":/ka/icons/thread-working.svg"), QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(QStringLiteral(":/ka/icons/thread-stopped.svg"), QSize(), QIcon::Normal, QIcon::Off);
    setIcon(icon);
    setStyleSheet(QStringLiteral("border: none; margin: 0; padding: 0;"));
    // Without focus, the space key cannot toggle it either.
    setFocusPolicy(Qt::NoFocus);
    setCheckable(true);
    setEnabled(true);
    setFixedSize(11, 11);
}

void KaInfoToolButton::mousePressEvent(QMouseEvent* ev)
{
    // Skipping the base handler prevents the toggle and clicked(); accepting keeps the press from
    // the parent widget.
    ev->accept();
}

void KaInfoToolButton::mouseDoubleClickEvent(QMouseEvent* ev)
{
    ev->accept();
}
