#pragma once
// The addresses behind the Help menu's "Our Promise", "Tonalith Support" and "Send Training
// Sounds…": the maker's web site, the support site and the address for submitted sounds, named by
// the build configuration. A build that names none leaves the item disabled. Any thread.
#include <QUrl>

#include <optional>
#include <string>

namespace tl {

struct MakerAddresses {
    std::string website;       // e.g. "https://example.org"
    std::string supportSite;
    std::string soundsEmail;  // a mail address

    // This build's addresses.
    static MakerAddresses fromBuild();

    // The promise page: "/promise/" on the web site with the query "src=app".
    std::optional<QUrl> promisePage() const;
    std::optional<QUrl> supportPage() const;
    // A new mail message to the sounds address with the subject "Tonalith".
    std::optional<QUrl> soundsMail() const;
};

}  // namespace tl
