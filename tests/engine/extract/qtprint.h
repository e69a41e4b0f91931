// Readable test messages for the toolkit's strings.
#ifndef EXTRACT_QTPRINT_H
#define EXTRACT_QTPRINT_H

#include <QString>
#include <QStringList>

#include <ostream>

// GoogleTest looks up PrintTo in the namespace of the printed type, so the overloads must sit in
// Qt's own, which may be the global one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (const QString& s : l) {
        PrintTo(s, os);
        *os << ", ";
    }
    *os << '}';
}
QT_END_NAMESPACE

#endif // EXTRACT_QTPRINT_H
