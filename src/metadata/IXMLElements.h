#pragma once
// Reading and setting single elements of an iXML document by plain text search, so that a
// document another program wrote keeps everything else exactly as it was. Any thread.
#include <optional>
#include <string>
#include <string_view>

namespace tl::EmbeddedMetadata {

// The text of the first element of that name (tags matched ignoring case), trimmed and with the
// five XML entities resolved; nothing when it is absent, empty or has child elements.
std::optional<std::string> readIXMLElement(std::string_view document, std::string_view name);

// Sets the element's text (escaped); an empty value removes the element. A missing element is
// added at the end of the USER element, one per line; without a USER element nothing is added.
void setIXMLElement(std::string& document, std::string_view name, const std::string& value);

}  // namespace tl::EmbeddedMetadata
