#include "kawindowloader.h"

KaWindowLoader::KaWindowLoader(const QStringList& urls, quint64 generation)
    : KaFrameTaskLoad(urls), mGeneration(generation)
{
}

void KaWindowLoader::processCore()
{
    // Failures leave processCore as exceptions; the end is reported either way.
    try {
        KaFrameTaskLoad::processCore();
    } catch (const QString& reason) {
        emit runFailed(mGeneration, reason);
        emit runEnded(mGeneration);
        throw;
    } catch (...) {
        emit runEnded(mGeneration);
        throw;
    }
    emit runEnded(mGeneration);
}
