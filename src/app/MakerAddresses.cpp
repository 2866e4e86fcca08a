#include "app/MakerAddresses.h"

#include <QUrl>
#include <QUrlQuery>

#include "BuildInfo.h"

namespace tl {
namespace {

// A web address the build named, when it is one.
std::optional<QUrl> webAddress(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

}  // namespace

MakerAddresses MakerAddresses::fromBuild() {
    return MakerAddresses{TONALITH_WEBSITE_URL, TONALITH_SUPPORT_URL, TONALITH_SOUNDS_EMAIL};
}

std::optional<QUrl> MakerAddresses::promisePage() const {
    auto url = webAddress(website);
    if (!url) return std::nullopt;
    QString path = url->path();
    if (path.endsWith('/')) path.chop(1);
    url->setPath(path + "/promise/");
    url->setQuery("src=app");
    return url;
}

std::optional<QUrl> MakerAddresses::supportPage() const { return webAddress(supportSite); }

std::optional<QUrl> MakerAddresses::soundsMail() const {
    // One plain address: no second recipient or header can ride along in it.
    const QString address = QString::fromStdString(soundsEmail).trimmed();
    const int at = address.indexOf('@');
    if (at <= 0 || at != address.lastIndexOf('@') || at == address.size() - 1) return std::nullopt;
    for (const QChar c : address)
        if (c.isSpace() || c == '?' || c == '&' || c == ',' || c == ';' || c == '<' || c == '>' || c == '%')
            return std::nullopt;
    QUrl url("mailto:");
    QUrlQuery query;
    query.addQueryItem("to", address);
    query.addQueryItem("subject", "Tonalith");
    url.setQuery(query);
    return url;
}

}  // namespace tl
