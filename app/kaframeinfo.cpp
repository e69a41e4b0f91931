/*
 * Assigns by swapping in a by-value copy, so self-assignment needs no check.
 */
#include "kaframeinfo.h"

KaFrameInfo& KaFrameInfo::operator=(KaFrameInfo other)
{
    swap(other);
    return *this;
}

void KaFrameInfo::setUrl(const QString& url)
{
    mUrl = url;
}

void KaFrameInfo::swap(KaFrameInfo& other)
{
    mUrl.swap(other.mUrl);
}
