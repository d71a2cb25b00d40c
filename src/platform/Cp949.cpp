#include "Cp949.h"

#include <QList>

#include <iconv.h>

#include <cerrno>

namespace velkor::platform {
namespace {

constexpr char kCodePage[] = "CP949";
constexpr char kUtf8[] = "UTF-8";
constexpr size_t kIconvFailed = static_cast<size_t>(-1);
// One code page 949 character is at most two bytes, one UTF-8 character at most four.
constexpr size_t kMaxCharBytes = 4;

// An iconv descriptor closed when it goes out of scope.
class Converter {
public:
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) {
            iconv_close(cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd; }

private:
    iconv_t cd;
};

}  // namespace

QString Cp949::decode(const QByteArray& bytes) {
    Converter conv(kUtf8, kCodePage);
    if (!conv.valid()) {
        return QString(bytes.size(), QChar::ReplacementCharacter);
    }
    QByteArray utf8;
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char chunk[256];
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t done = iconv(conv.get(), &in, &inLeft, &out, &outLeft);
        utf8.append(chunk, static_cast<qsizetype>(out - chunk));
        if (done != kIconvFailed || errno == E2BIG) {
            continue;
        }
        // EILSEQ (an invalid sequence) or EINVAL (a lead byte with no trail byte at the end):
        // one replacement character for the offending byte, then carry on after it.
        utf8.append(QString(QChar::ReplacementCharacter).toUtf8());
        ++in;
        --inLeft;
        iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return QString::fromUtf8(utf8);
}

QByteArray Cp949::encode(const QString& text) {
    Converter conv(kCodePage, kUtf8);
    QByteArray out;
    // Character by character, so one that the code page lacks costs only itself.
    for (const uint c : text.toUcs4()) {
        QByteArray utf8 = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1).toUtf8();
        char converted[kMaxCharBytes];
        char* in = utf8.data();
        size_t inLeft = static_cast<size_t>(utf8.size());
        char* dst = converted;
        size_t outLeft = sizeof converted;
        if (conv.valid() && iconv(conv.get(), &in, &inLeft, &dst, &outLeft) != kIconvFailed) {
            out.append(converted, static_cast<qsizetype>(dst - converted));
        } else {
            out.append('?');
            if (conv.valid()) {
                iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
            }
        }
    }
    return out;
}

}  // namespace velkor::platform
