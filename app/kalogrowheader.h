// The row header of the event log, cheap to size however long the log.
#ifndef KALOGROWHEADER_H
#define KALOGROWHEADER_H

#include <QHeaderView>
#include <QSize>

// The row numbers of the event log. The stock header measures its first and
// last hundred labels each time rows come; with a row per event and a long
// log that was most of the GUI thread's time while a list of files played.
// The labels are the row numbers, so the first and the last few tell the
// widest.
class KaLogRowHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit KaLogRowHeader(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

#endif // KALOGROWHEADER_H
