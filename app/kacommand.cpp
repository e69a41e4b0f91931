#include "kacommand.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

QString noProgramText()
{
    return QCoreApplication::translate("KaCommand", "The command line names no program.");
}

void setNullStreams(QProcess& p)
{
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace

bool kaSplitCommand(const QString& commandLine, QString* program, QStringList* arguments)
{
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty() || words.first().isEmpty()) {
        program->clear();
        arguments->clear();
        return false;
    }
    *program = words.takeFirst();
    *arguments = words;
    return true;
}

QProcess* kaStartCommand(const QString& commandLine, QObject* parent, QString* errorText)
{
    QString program;
    QStringList arguments;
    if (!kaSplitCommand(commandLine, &program, &arguments)) {
        if (errorText)
            *errorText = noProgramText();
        return nullptr;
    }
    auto* p = new QProcess(parent);
    setNullStreams(*p);
    // The object goes as soon as the child has ended: repeated starts leave
    // neither objects nor pipes behind.
    QObject::connect(p, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), p, &QObject::deleteLater);
    p->start(program, arguments);
    // Returns as soon as the child has run exec (or failed to): it does not
    // wait for the command itself.
    if (!p->waitForStarted(30000)) {
        if (errorText)
            *errorText = p->errorString();
        delete p;
        return nullptr;
    }
    return p;
}

bool kaStartCommandDetached(const QString& commandLine, QString* errorText, qint64* pid)
{
    QString program;
    QStringList arguments;
    if (!kaSplitCommand(commandLine, &program, &arguments)) {
        if (errorText)
            *errorText = noProgramText();
        return false;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    setNullStreams(p);
    if (!p.startDetached(pid)) {
        if (errorText)
            *errorText = p.errorString();
        return false;
    }
    return true;
}
