/*
 * Copies the text in one pass, looking one character ahead at each ampersand.
 */
#include "kamnemonic.h"

QString kaWithoutMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('&'))
                continue;
            // Skips one of the pair: "&&&" gives "&", its last being single.
            ++i;
        }
        out.append(text.at(i));
    }
    return out;
}
