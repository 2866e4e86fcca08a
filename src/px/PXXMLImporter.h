#pragma once
// Turns an XML document (a WAV file's iXML chunk) into a flat dictionary of leaf element name to
// text. Only elements without child elements are kept; a later element of the same name replaces
// an earlier one. Parsed with QXmlStreamReader: a document that carries a DTD is refused before
// any entity could be declared or expanded, and external entities are never fetched. Any thread;
// one importer per document.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace px {

class PXXMLImporter {
public:
    // An importer that has parsed the data. With keys, only elements of those names are kept;
    // without (or with an empty set), every leaf element.
    static PXXMLImporter parseData(const std::vector<uint8_t>& data, const std::optional<std::set<std::string>>& keys);

    // Fresh items from the data; a malformed document keeps what came before the fault.
    void parseData(const std::vector<uint8_t>& data);
    const std::map<std::string, std::string>& items() const { return items_; }

private:
    std::set<std::string> interestingKeys_;
    std::map<std::string, std::string> items_;
};

}  // namespace px
