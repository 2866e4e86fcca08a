#pragma once
// The words of a Library search text, as the person types them: blanks separate words unless they
// stand inside double quotes, and "#kick" or "tag:kick" names a tag. Pure text work, any thread.
#include <string>
#include <vector>

namespace tl {

struct SearchToken {
    std::string text;
    bool isTag = false;
    bool operator==(const SearchToken&) const = default;
};

// The tokens in text order. A double quote toggles quoting and stays in its token; a blank outside
// quotes ends the token; a leading "#" or "tag:" (any case) is removed and makes a tag; a token then
// wrapped in double quotes (longer than one character) loses them; empty tokens are dropped.
std::vector<SearchToken> searchTokens(const std::string& text);

}  // namespace tl
