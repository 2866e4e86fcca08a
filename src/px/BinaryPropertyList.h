#pragma once
// Binary property lists ("bplist00") and the keyed-archive wrapper around a single data blob, as
// the spectrogram cache file stores them. The writer appends objects children first and finishes
// with the top object; the reader answers questions about objects by reference, checking every
// offset and count against the bytes it was given. Any thread; an object belongs to one thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace px {

class BinaryPropertyListWriter {
public:
    // maxObjects: an upper bound of the objects to be written; it fixes the reference width.
    explicit BinaryPropertyListWriter(uint64_t maxObjects);

    // Each answers the new object's reference. Equal numbers, strings and data share one object.
    uint64_t addInteger(int64_t value);
    uint64_t addFloat(float value);    // a 4-byte real
    uint64_t addDouble(double value);  // an 8-byte real
    uint64_t addString(std::string_view ascii);
    uint64_t addData(std::string_view bytes);
    uint64_t addUID(uint64_t value);
    uint64_t addArray(const std::vector<uint64_t>& items);
    uint64_t addDictionary(const std::vector<std::pair<uint64_t, uint64_t>>& keysAndValues);

    // The whole file with `top` as its top object. Throws std::length_error when more objects
    // were added than announced.
    std::string finish(uint64_t top) const;

private:
    uint64_t begin();
    void appendMarkerWithCount(uint8_t marker, uint64_t count);
    void appendRef(uint64_t ref);
    uint64_t unique(std::string key, uint8_t marker, std::string_view payload);

    unsigned refSize_;
    std::string objects_;
    std::vector<uint64_t> offsets_;
    std::unordered_map<std::string, uint64_t> uniqued_;
};

class BinaryPropertyListReader {
public:
    enum class Kind { integer, real, string, data, uid, array, dictionary, other };

    // Throws std::runtime_error when the header, trailer or offset table are not sound.
    explicit BinaryPropertyListReader(std::string bytes);

    uint64_t top() const { return top_; }
    Kind kind(uint64_t ref) const;
    // Each throws std::runtime_error when the object is of another kind or runs past the end.
    int64_t integer(uint64_t ref) const;
    double real(uint64_t ref) const;  // 4- or 8-byte reals
    std::string string(uint64_t ref) const;
    std::string data(uint64_t ref) const;
    uint64_t uid(uint64_t ref) const;
    std::vector<uint64_t> array(uint64_t ref) const;
    std::vector<std::pair<std::string, uint64_t>> dictionary(uint64_t ref) const;  // string keys
    // The value of a key, when the dictionary has it.
    std::optional<uint64_t> value(uint64_t dictionaryRef, std::string_view key) const;

private:
    uint64_t offsetOf(uint64_t ref) const;
    uint64_t readUnsigned(uint64_t at, unsigned width) const;
    // The marker's count and where the payload starts.
    std::pair<uint64_t, uint64_t> countAndStart(uint64_t at) const;
    uint64_t readRef(uint64_t at) const;

    std::string bytes_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t top_ = 0;
    uint64_t tableOffset_ = 0;
};

// A keyed archive ("NSKeyedArchiver", version 100000) whose root object is the data blob.
std::string keyedArchiveWithRootData(std::string_view data);
// The root data blob of a keyed archive; none when the root is absent or is not data. Throws
// std::runtime_error when the bytes are not a keyed archive at all.
std::optional<std::string> rootDataOfKeyedArchive(std::string bytes);

}  // namespace px
