// Where a frame came from.
#ifndef KAFRAMEINFO_H
#define KAFRAMEINFO_H

#include <QString>

class KaFrameInfo
{
public:
    KaFrameInfo() = default;
    KaFrameInfo(const KaFrameInfo& other) = default;
    // The argument is a copy that is swapped in.
    KaFrameInfo& operator=(KaFrameInfo other);

    // File name or stream address ("host:port"); null by default.
    const QString& url() const { return mUrl; }
    void setUrl(const QString& url);
    void swap(KaFrameInfo& other);

private:
    QString mUrl;
};

#endif // KAFRAMEINFO_H
