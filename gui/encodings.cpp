/*
 * Looks up the encodings the window offers and compares a file's first bytes with the known
 * byte-order marks. A mark leads to an offer only if some choice reads it and that choice is not
 * the one already set.
 */
#include "encodings.h"

#include <QFile>

namespace labels::gui {

const EncodingChoice* encoding_choice(const QString& job) {
    for (const EncodingChoice& c : ENCODING_CHOICES) {
        if (job.compare(QLatin1String(c.job), Qt::CaseInsensitive) == 0) return &c;
    }
    return nullptr;
}

QString encoding_shown(const QString& job) {
    const EncodingChoice* c = encoding_choice(job);
    return c ? QString::fromLatin1(c->shown) : job.toUpper();
}

std::optional<MarkOffer> byte_order_mark_offer(const QString& path, const QString& job) {
    QFile file(path);
    // A file that cannot be opened gets no offer.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Four bytes hold the longest mark; a shorter file gives fewer and can still match a shorter
    // mark.
    const QByteArray head = file.read(4);
    struct Mark {
        QByteArray bytes;
        const char* mark;
        const char* job;  // the choice that reads it; null: none
    };
    // The four-byte marks must stay first, since FF FE 00 00 also begins with UTF-16's FF FE.
    // Their length is given because they contain zero bytes, at which a plain C string would end.
    const Mark marks[] = {
        {QByteArray("\xFF\xFE\x00\x00", 4), "UTF-32", nullptr},
        {QByteArray("\x00\x00\xFE\xFF", 4), "UTF-32", nullptr},
        {QByteArray("\xEF\xBB\xBF"), "UTF-8", "utf-8-sig"},
        {QByteArray("\xFF\xFE"), "UTF-16", "utf-16"},
        {QByteArray("\xFE\xFF"), "UTF-16", "utf-16"},
    };
    for (const Mark& m : marks) {
        if (!head.startsWith(m.bytes)) continue;
        if (!m.job || job.compare(QLatin1String(m.job), Qt::CaseInsensitive) == 0) return std::nullopt;
        // ASCII reads no mark's bytes, nor UTF-8 those of UTF-16's; the
        // others read them as characters of the first value.
        const QString chosen = job.toLower();
        const bool utf8 = chosen == "utf-8" || chosen == "utf-8-sig";
        const bool readable =
            chosen != "ascii" && !(utf8 && QLatin1String(m.mark) == QLatin1String("UTF-16"));
        return MarkOffer{QString::fromLatin1(m.mark), QString::fromLatin1(m.job), readable};
    }
    return std::nullopt;
}

}  // namespace labels::gui
