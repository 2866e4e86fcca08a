#pragma once
// The Universal Category System (version 8.2.1) that film and game libraries name their sounds by:
// the list of CatIDs, the reading and building of UCS file names, the UCS category that fits a
// classifier category, and the word match the describe search uses. Every table is built once on
// first use, from any thread, and is read-only afterwards, so callers need no lock.
// A CatID is case-sensitive: "AIRBlow" is one, "AIRBLOW" is not.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tl::UCS {

struct Entry {
    std::string id;           // the CatID, as in "DOORWood"
    std::string category;     // in capitals, as in "DOORS"
    std::string subcategory;  // in capitals, as in "WOOD"
    std::vector<std::string> synonyms;
};

// The 753 entries in list order.
const std::vector<Entry>& entries();
// CatID -> entry.
const std::unordered_map<std::string, const Entry*>& entriesByID();
// CatID -> "CATEGORY · SUBCATEGORY" (a middle dot between spaces).
const std::unordered_map<std::string, std::string>& labels();
// The classifier's category names -> the CatID that fits each.
const std::unordered_map<std::string, std::string>& catIDsByCategory();

// "AMBIENCE · MISC (AMBMisc)" for "Atmospheres"; nothing when the name is not a classifier
// category the table knows.
std::optional<std::string> label(std::string_view classifierCategory);

// The keys of the UCS fields read from and written to file names and metadata.
inline constexpr const char* kCatIDField = "UCS CatID";
inline constexpr const char* kCategoryField = "UCS Category";
inline constexpr const char* kFXNameField = "UCS FX Name";
inline constexpr const char* kCreatorField = "UCS Creator";
inline constexpr const char* kSourceField = "UCS Source";

// The UCS fields of a file name in UCS form (CatID_FXName_Creator_Source, extension optional);
// empty when the name is not in that form.
std::map<std::string, std::string> fields(std::string_view fileName);

// The UCS file name for the fields, with "." and the extension appended when one is given; nothing
// when the CatID is not one or the FX name is empty.
std::optional<std::string> fileName(const std::map<std::string, std::string>& fields, std::string_view extension);

// The classifier categories whose CatID matches one of the words by its CatID, category or
// subcategory (and, when asked, by a synonym). Plural words and tokens count as their singular.
std::set<std::string> categories(const std::vector<std::string>& queryWords, bool includingSynonyms);

// Whether the text is a CatID, exactly.
bool isCatID(std::string_view text);

}  // namespace tl::UCS
