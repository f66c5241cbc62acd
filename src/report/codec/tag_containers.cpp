// The codec's containers over standard strings (which keep the NUL after their bytes).
#include "src/report/codec/tag_containers.h"

#include <limits>

#include "src/report/codec/tag_codec.h"

namespace {

// Stores the bytes that the codec's readers fill and its writers copy out. TagList packs its
// elements end to end in one string and marks the borders in an offset table; TagMap pairs two
// such lists by index. Sizes are checked before the bytes are copied, and a refused call leaves
// that buffer or list as it was.
bool BadArgument(const void* bytes, int64_t n) { return n < 0 || (n > 0 && bytes == nullptr); }

}  // namespace

int TagBuffer::Reserve(int64_t n) {
  if (n < 0 || n >= std::numeric_limits<uint32_t>::max()) return kTagNoMemory;
  if (static_cast<uint64_t>(n) > bytes_.capacity()) bytes_.reserve(static_cast<size_t>(n));
  return kTagOk;
}

int TagBuffer::Assign(const void* bytes, int64_t n) {
  if (BadArgument(bytes, n) || n >= std::numeric_limits<uint32_t>::max()) return kTagNoMemory;
  bytes_.assign(static_cast<const char*>(bytes), static_cast<size_t>(n));
  return kTagOk;
}

int TagBuffer::Append(const void* bytes, int64_t n) {
  if (BadArgument(bytes, n) || static_cast<uint64_t>(n) + bytes_.size() >= std::numeric_limits<uint32_t>::max())
    return kTagNoMemory;
  bytes_.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
  return kTagOk;
}

int TagList::Append(const void* bytes, int64_t n) {
  // Offsets are int32_t, so the data area may not grow past the largest value one can hold.
  if (BadArgument(bytes, n) || static_cast<uint64_t>(n) + data_.size() > std::numeric_limits<int32_t>::max() ||
      offsets_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return kTagNoMemory;
  data_.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
  // Element i lies between offsets i and i + 1. Adding "ab" and then "cde" gives 0, 2, 5, so
  // element 1 is bytes 2 to 4.
  offsets_.push_back(static_cast<int32_t>(data_.size()));
  return kTagOk;
}

std::optional<std::string_view> TagList::Element(int32_t i) const {
  if (i < 0 || i >= count()) return std::nullopt;
  const auto begin = static_cast<size_t>(offsets_[static_cast<size_t>(i)]);
  const auto end = static_cast<size_t>(offsets_[static_cast<size_t>(i) + 1]);
  return std::string_view(data_).substr(begin, end - begin);
}

void TagList::Clear() {
  data_.clear();
  // The leading 0 must stay, because count() is the table's size minus one.
  offsets_.assign(1, 0);
}

int TagMap::Add(std::string_view key, std::string_view value) {
  if (const int rc = keys_.Append(key); rc != kTagOk) return rc;
  return values_.Append(value);
}

int TagMap::FindDetail(std::string_view* value) const {
  for (int32_t i = 0; i < count(); ++i) {
    // This compares plain key bytes, as ReadBytesMap stores them. Keys stored by ReadMap still
    // begin with their head and length, so they do not match here.
    if (*keys_.Element(i) != "detail") continue;
    const auto found = values_.Element(i);
    if (!found) return kTagNotFound;
    if (value) *value = *found;
    return kTagOk;
  }
  return kTagNotFound;
}

void TagMap::Clear() {
  keys_.Clear();
  values_.Clear();
}
