#include "library/SearchTokens.h"

#include <QString>

namespace tl {

namespace {

void finishToken(std::string token, std::vector<SearchToken>& tokens) {
    bool isTag = false;
    if (token.starts_with('#')) {
        token.erase(0, 1);
        isTag = true;
    } else if (QString::fromStdString(token).toLower().startsWith(QLatin1String("tag:"))) {
        // "tag:" is plain ASCII, so its lower-cased form spans the token's first four bytes too.
        token.erase(0, 4);
        isTag = true;
    }
    if (token.size() > 1 && token.front() == '"' && token.back() == '"') token = token.substr(1, token.size() - 2);
    if (!token.empty()) tokens.push_back({std::move(token), isTag});
}

}  // namespace

std::vector<SearchToken> searchTokens(const std::string& text) {
    std::vector<SearchToken> tokens;
    std::string current;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == ' ' && !quoted) {
            finishToken(std::move(current), tokens);
            current.clear();
        } else {
            current += c;
        }
    }
    finishToken(std::move(current), tokens);
    return tokens;
}

}  // namespace tl
