#include "px/BinaryPropertyList.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace px {
namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr size_t kTrailerSize = 32;
// Nesting and sizes past these are not a file this program wrote.
constexpr uint64_t kMaxObjects = 1ull << 28;

void appendBigEndian(std::string& out, uint64_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) out.push_back(char((value >> (8 * i)) & 0xFF));
}

unsigned widthFor(uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFFull) return 4;
    return 8;
}

unsigned log2Width(unsigned width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

[[noreturn]] void corrupt(const char* what) { throw std::runtime_error(std::string("property list: ") + what); }

}  // namespace

BinaryPropertyListWriter::BinaryPropertyListWriter(uint64_t maxObjects) : refSize_(widthFor(maxObjects)) {
    if (refSize_ == 8) refSize_ = 4;
    objects_.append(kMagic);
}

uint64_t BinaryPropertyListWriter::begin() {
    if (offsets_.size() >= (refSize_ >= 4 ? 0xFFFFFFFFull : (1ull << (8 * refSize_))))
        throw std::length_error("property list: more objects than announced");
    offsets_.push_back(objects_.size());
    return offsets_.size() - 1;
}

void BinaryPropertyListWriter::appendMarkerWithCount(uint8_t marker, uint64_t count) {
    if (count < 15) {
        objects_.push_back(char(marker | count));
        return;
    }
    objects_.push_back(char(marker | 0x0F));
    const unsigned width = widthFor(count);
    objects_.push_back(char(0x10 | log2Width(width)));
    appendBigEndian(objects_, count, width);
}

void BinaryPropertyListWriter::appendRef(uint64_t ref) { appendBigEndian(objects_, ref, refSize_); }

uint64_t BinaryPropertyListWriter::unique(std::string key, uint8_t marker, std::string_view payload) {
    key.insert(key.begin(), char(marker));
    if (auto found = uniqued_.find(key); found != uniqued_.end()) return found->second;
    const uint64_t ref = begin();
    objects_.push_back(char(marker));
    objects_.append(payload);
    uniqued_.emplace(std::move(key), ref);
    return ref;
}

uint64_t BinaryPropertyListWriter::addInteger(int64_t value) {
    const uint64_t bits = uint64_t(value);
    // Negative values always take eight bytes.
    const unsigned width = value < 0 ? 8 : widthFor(bits);
    std::string payload;
    appendBigEndian(payload, bits, width);
    return unique(payload, uint8_t(0x10 | log2Width(width)), payload);
}

uint64_t BinaryPropertyListWriter::addFloat(float value) {
    std::string payload;
    appendBigEndian(payload, std::bit_cast<uint32_t>(value), 4);
    return unique(payload, 0x22, payload);
}

uint64_t BinaryPropertyListWriter::addDouble(double value) {
    std::string payload;
    appendBigEndian(payload, std::bit_cast<uint64_t>(value), 8);
    return unique(payload, 0x23, payload);
}

uint64_t BinaryPropertyListWriter::addString(std::string_view ascii) {
    std::string key("s");
    key.append(ascii);
    if (auto found = uniqued_.find(key); found != uniqued_.end()) return found->second;
    const uint64_t ref = begin();
    appendMarkerWithCount(0x50, ascii.size());
    objects_.append(ascii);
    uniqued_.emplace(std::move(key), ref);
    return ref;
}

uint64_t BinaryPropertyListWriter::addData(std::string_view bytes) {
    const uint64_t ref = begin();
    appendMarkerWithCount(0x40, bytes.size());
    objects_.append(bytes);
    return ref;
}

uint64_t BinaryPropertyListWriter::addUID(uint64_t value) {
    const uint64_t ref = begin();
    const unsigned width = widthFor(value);
    objects_.push_back(char(0x80 | (width - 1)));
    appendBigEndian(objects_, value, width);
    return ref;
}

uint64_t BinaryPropertyListWriter::addArray(const std::vector<uint64_t>& items) {
    const uint64_t ref = begin();
    appendMarkerWithCount(0xA0, items.size());
    for (uint64_t item : items) appendRef(item);
    return ref;
}

uint64_t BinaryPropertyListWriter::addDictionary(const std::vector<std::pair<uint64_t, uint64_t>>& keysAndValues) {
    const uint64_t ref = begin();
    appendMarkerWithCount(0xD0, keysAndValues.size());
    for (const auto& entry : keysAndValues) appendRef(entry.first);
    for (const auto& entry : keysAndValues) appendRef(entry.second);
    return ref;
}

std::string BinaryPropertyListWriter::finish(uint64_t top) const {
    std::string out = objects_;
    const uint64_t tableOffset = out.size();
    const unsigned offsetSize = widthFor(tableOffset);
    for (uint64_t offset : offsets_) appendBigEndian(out, offset, offsetSize);
    out.append(6, '\0');  // unused, sort version
    out.push_back(char(offsetSize));
    out.push_back(char(refSize_));
    appendBigEndian(out, offsets_.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

BinaryPropertyListReader::BinaryPropertyListReader(std::string bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < kMagic.size() + kTrailerSize || bytes_.compare(0, 6, "bplist") != 0) corrupt("no header");
    const uint64_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = uint8_t(bytes_[trailer + 6]);
    refSize_ = uint8_t(bytes_[trailer + 7]);
    objectCount_ = readUnsigned(trailer + 8, 8);
    top_ = readUnsigned(trailer + 16, 8);
    tableOffset_ = readUnsigned(trailer + 24, 8);
    const auto validWidth = [](unsigned w) { return w == 1 || w == 2 || w == 4 || w == 8; };
    if (!validWidth(offsetSize_) || !validWidth(refSize_)) corrupt("bad widths");
    if (objectCount_ == 0 || objectCount_ > kMaxObjects || top_ >= objectCount_) corrupt("bad object count");
    if (tableOffset_ < kMagic.size() || tableOffset_ > trailer || (trailer - tableOffset_) / offsetSize_ < objectCount_)
        corrupt("bad offset table");
}

uint64_t BinaryPropertyListReader::readUnsigned(uint64_t at, unsigned width) const {
    if (at > bytes_.size() || bytes_.size() - at < width) corrupt("read past the end");
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | uint8_t(bytes_[at + i]);
    return value;
}

uint64_t BinaryPropertyListReader::offsetOf(uint64_t ref) const {
    if (ref >= objectCount_) corrupt("reference out of range");
    const uint64_t offset = readUnsigned(tableOffset_ + ref * offsetSize_, offsetSize_);
    if (offset < kMagic.size() || offset >= tableOffset_) corrupt("object offset out of range");
    return offset;
}

uint64_t BinaryPropertyListReader::readRef(uint64_t at) const { return readUnsigned(at, refSize_); }

std::pair<uint64_t, uint64_t> BinaryPropertyListReader::countAndStart(uint64_t at) const {
    const uint8_t marker = uint8_t(bytes_[at]);
    uint64_t count = marker & 0x0F;
    uint64_t start = at + 1;
    if (count == 0x0F) {
        const uint8_t intMarker = uint8_t(readUnsigned(start, 1));
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) corrupt("bad count");
        const unsigned width = 1u << (intMarker & 0x0F);
        count = readUnsigned(start + 1, width);
        start += 1 + width;
    }
    return {count, start};
}

BinaryPropertyListReader::Kind BinaryPropertyListReader::kind(uint64_t ref) const {
    switch (uint8_t(bytes_[offsetOf(ref)]) >> 4) {
    case 0x1: return Kind::integer;
    case 0x2: return Kind::real;
    case 0x4: return Kind::data;
    case 0x5: return Kind::string;
    case 0x8: return Kind::uid;
    case 0xA: return Kind::array;
    case 0xD: return Kind::dictionary;
    default: return Kind::other;
    }
}

int64_t BinaryPropertyListReader::integer(uint64_t ref) const {
    const uint64_t at = offsetOf(ref);
    const uint8_t marker = uint8_t(bytes_[at]);
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) corrupt("not an integer");
    return int64_t(readUnsigned(at + 1, 1u << (marker & 0x0F)));
}

double BinaryPropertyListReader::real(uint64_t ref) const {
    const uint64_t at = offsetOf(ref);
    const uint8_t marker = uint8_t(bytes_[at]);
    if (marker == 0x22) return std::bit_cast<float>(uint32_t(readUnsigned(at + 1, 4)));
    if (marker == 0x23) return std::bit_cast<double>(readUnsigned(at + 1, 8));
    corrupt("not a real");
}

std::string BinaryPropertyListReader::string(uint64_t ref) const {
    const uint64_t at = offsetOf(ref);
    if ((uint8_t(bytes_[at]) & 0xF0) != 0x50) corrupt("not a string");
    const auto [count, start] = countAndStart(at);
    if (start > tableOffset_ || tableOffset_ - start < count) corrupt("string past the end");
    return bytes_.substr(start, count);
}

std::string BinaryPropertyListReader::data(uint64_t ref) const {
    const uint64_t at = offsetOf(ref);
    if ((uint8_t(bytes_[at]) & 0xF0) != 0x40) corrupt("not data");
    const auto [count, start] = countAndStart(at);
    if (start > tableOffset_ || tableOffset_ - start < count) corrupt("data past the end");
    return bytes_.substr(start, count);
}

uint64_t BinaryPropertyListReader::uid(uint64_t ref) const {
    const uint64_t at = offsetOf(ref);
    const uint8_t marker = uint8_t(bytes_[at]);
    if ((marker & 0xF0) != 0x80) corrupt("not a UID");
    return readUnsigned(at + 1, (marker & 0x0F) + 1);
}

std::vector<uint64_t> BinaryPropertyListReader::array(uint64_t ref) const {
    const uint64_t at = offsetOf(ref);
    if ((uint8_t(bytes_[at]) & 0xF0) != 0xA0) corrupt("not an array");
    const auto [count, start] = countAndStart(at);
    if (start > tableOffset_ || (tableOffset_ - start) / refSize_ < count) corrupt("array past the end");
    std::vector<uint64_t> items(count);
    for (uint64_t i = 0; i < count; ++i) items[i] = readRef(start + i * refSize_);
    return items;
}

std::vector<std::pair<std::string, uint64_t>> BinaryPropertyListReader::dictionary(uint64_t ref) const {
    const uint64_t at = offsetOf(ref);
    if ((uint8_t(bytes_[at]) & 0xF0) != 0xD0) corrupt("not a dictionary");
    const auto [count, start] = countAndStart(at);
    if (start > tableOffset_ || (tableOffset_ - start) / refSize_ / 2 < count) corrupt("dictionary past the end");
    std::vector<std::pair<std::string, uint64_t>> entries;
    entries.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        entries.emplace_back(string(readRef(start + i * refSize_)), readRef(start + (count + i) * refSize_));
    return entries;
}

std::optional<uint64_t> BinaryPropertyListReader::value(uint64_t dictionaryRef, std::string_view key) const {
    for (auto& [name, ref] : dictionary(dictionaryRef))
        if (name == key) return ref;
    return std::nullopt;
}

std::string keyedArchiveWithRootData(std::string_view data) {
    BinaryPropertyListWriter writer(16);
    const uint64_t null = writer.addString("$null");
    const uint64_t blob = writer.addData(data);
    const uint64_t objects = writer.addArray({null, blob});
    const uint64_t root = writer.addUID(1);
    const uint64_t top = writer.addDictionary({{writer.addString("root"), root}});
    const uint64_t version = writer.addInteger(100000);
    const uint64_t archiver = writer.addString("NSKeyedArchiver");
    const uint64_t outer = writer.addDictionary({{writer.addString("$version"), version},
                                                 {writer.addString("$archiver"), archiver},
                                                 {writer.addString("$top"), top},
                                                 {writer.addString("$objects"), objects}});
    return writer.finish(outer);
}

std::optional<std::string> rootDataOfKeyedArchive(std::string bytes) {
    const BinaryPropertyListReader reader(std::move(bytes));
    const auto archiver = reader.value(reader.top(), "$archiver");
    if (!archiver || reader.string(*archiver) != "NSKeyedArchiver") corrupt("not a keyed archive");
    const auto objectsRef = reader.value(reader.top(), "$objects");
    const auto topRef = reader.value(reader.top(), "$top");
    if (!objectsRef || !topRef) corrupt("not a keyed archive");
    const auto rootRef = reader.value(*topRef, "root");
    if (!rootRef || reader.kind(*rootRef) != BinaryPropertyListReader::Kind::uid) return std::nullopt;
    const std::vector<uint64_t> objects = reader.array(*objectsRef);
    const uint64_t index = reader.uid(*rootRef);
    if (index >= objects.size() || reader.kind(objects[index]) != BinaryPropertyListReader::Kind::data)
        return std::nullopt;
    return reader.data(objects[index]);
}

}  // namespace px
