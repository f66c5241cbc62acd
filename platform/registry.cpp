// Key handles over the registry store: path rules, rights and Windows' error codes.
#include "platform/registry.h"

#include <cstring>

#include "platform/registry_store.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

using registry_detail::RegistryStore;

// Where each root lives in the store.
std::u16string_view HiveAnchor(RegHive hive) {
  // HKEY_CLASSES_ROOT shares its rows with the machine root's SOFTWARE\Classes, so a write through
  // either root shows in both.
  switch (hive) {
    case RegHive::kCurrentUser: return u"HKEY_CURRENT_USER";
    case RegHive::kClassesRoot: return u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes";
    case RegHive::kLocalMachine: break;
  }
  return u"HKEY_LOCAL_MACHINE";
}

std::u16string_view UpToNul(std::u16string_view text) {
  const size_t nul = text.find(u'\0');
  return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

// A relative key path as Windows takes it: no leading "\", no empty component, one trailing
// "\" ignored. Answers the path without that trailing "\".
uint32_t CheckSubKey(std::u16string_view sub_key, std::u16string_view* clean) {
  sub_key = UpToNul(sub_key);
  // Only one "\" goes: "a\" becomes "a", and "\" alone becomes empty, which names the key itself.
  if (!sub_key.empty() && sub_key.back() == u'\\') sub_key.remove_suffix(1);
  *clean = sub_key;
  if (sub_key.empty()) return kErrorSuccess;
  size_t start = 0;
  // The bound includes size() so that an empty last component is seen: "a\\" was cut to "a\", the
  // second round starts at 2, finds end equal to start and refuses the path.
  while (start <= sub_key.size()) {
    size_t end = sub_key.find(u'\\', start);
    if (end == std::u16string_view::npos) end = sub_key.size();
    if (end == start) return kErrorBadPathname;
    if (end - start > kMaxKeyNameLength) return kErrorInvalidParameter;
    start = end + 1;
  }
  return kErrorSuccess;
}

uint32_t CheckValueName(std::u16string_view name, std::u16string_view* clean) {
  *clean = UpToNul(name);
  return clean->size() > kMaxValueNameLength ? kErrorInvalidParameter : kErrorSuccess;
}

// An empty sub adds no separator, so a root's path is just its name and lookups never carry a
// trailing "\".
std::u16string Join(std::u16string_view base, std::u16string_view sub) {
  std::u16string out(base);
  if (!sub.empty()) {
    out += u'\\';
    out += sub;
  }
  return out;
}

std::u16string LastComponent(std::u16string_view path) {
  const size_t cut = path.rfind(u'\\');
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

// The name callers see, unlike HiveAnchor: HKEY_CLASSES_ROOT keeps its own name here although its
// keys are stored under the machine root.
std::u16string_view RegHiveName(RegHive hive) {
  switch (hive) {
    case RegHive::kCurrentUser: return u"HKEY_CURRENT_USER";
    case RegHive::kClassesRoot: return u"HKEY_CLASSES_ROOT";
    case RegHive::kLocalMachine: break;
  }
  return u"HKEY_LOCAL_MACHINE";
}

RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

// Leaves store_ null and id_ at 0; Run then finds the store and the row anew on each call.
RegistryKey RegistryKey::Hive(RegHive hive) {
  RegistryKey key;
  key.open_ = true;
  key.hive_ = hive;
  key.is_root_ = true;
  key.access_ = kKeyAllAccess;
  return key;
}

// Assigning a fresh key drops the share in the store and the rights; later calls that reach Run
// answer kErrorInvalidHandle.
void RegistryKey::Close() { *this = RegistryKey(); }

std::u16string RegistryKey::Path() const { return Join(RegHiveName(hive_), relative_); }

// The common path of the methods that touch the store. Any code but success from body rolls back
// what it wrote. Body must use the store it is handed, not another RegistryKey call, because
// transactions do not nest.
uint32_t RegistryKey::Run(bool write, uint32_t rights, const Body& body,
                          std::shared_ptr<RegistryStore>* used) const {
  if (!open_) return kErrorInvalidHandle;
  // Every requested bit must be held; rights of 0 asks for none.
  if ((access_ & rights) != rights) return kErrorAccessDenied;
  uint32_t err = kErrorSuccess;
  // A root follows the current machine root; an opened key stays in the store it came from.
  std::shared_ptr<RegistryStore> store = store_ ? store_ : RegistryStore::ForMachineRoot(&err);
  if (!store) return err;
  // The key is resolved in the same transaction as body runs in, so no other process can remove it
  // between the two steps.
  err = store->Transaction(write, [&]() -> uint32_t {
    int64_t id = id_;
    std::u16string path;
    // An opened key is looked up by row, so one deleted meanwhile answers kErrorKeyDeleted. Row
    // numbers are not reused, so a key created again under the same path does not revive the old
    // handle.
    const uint32_t e = is_root_ ? store->FindKey(HiveAnchor(hive_), &id, &path) : store->KeyPath(id_, &path);
    return e != kErrorSuccess ? e : body(*store, id, path);
  });
  if (used) *used = std::move(store);
  return err;
}

// The id means something only in the store it came from, so the two are kept together. is_root_
// stays false, even for a handle opened on a root with an empty path.
RegistryKey RegistryKey::Child(std::shared_ptr<RegistryStore> store, int64_t id, std::u16string_view db_path,
                               uint32_t access) const {
  RegistryKey key;
  key.open_ = true;
  key.hive_ = hive_;
  key.id_ = id;
  const size_t anchor = HiveAnchor(hive_).size();
  // Cuts the anchor and its "\": the anchor of HKEY_CLASSES_ROOT has 35 units, so a stored path
  // ending in "\Classes\txt" gives "txt" from unit 36 on. A path equal to the anchor leaves
  // relative_ empty.
  if (db_path.size() > anchor) key.relative_ = db_path.substr(anchor + 1);
  key.access_ = access;
  key.store_ = std::move(store);
  return key;
}

// Needs no right on this key, and the new handle carries the access asked for. *out changes only
// on success.
uint32_t RegistryKey::OpenSubKey(std::u16string_view sub_key, uint32_t access, RegistryKey* out) const {
  std::u16string_view sub;
  if (uint32_t e = CheckSubKey(sub_key, &sub)) return e;
  std::shared_ptr<RegistryStore> store;
  int64_t id = 0;
  std::u16string path;
  const uint32_t err = Run(false, 0, [&](RegistryStore& st, int64_t self, const std::u16string& self_path) {
    id = self;
    path = self_path;
    // Stored paths are complete, so one lookup finds a key at any depth.
    return sub.empty() ? kErrorSuccess : st.FindKey(Join(self_path, sub), &id, &path);
  }, &store);
  if (err != kErrorSuccess) return err;
  *out = Child(std::move(store), id, path, access);
  return kErrorSuccess;
}

uint32_t RegistryKey::CreateSubKey(std::u16string_view sub_key, uint32_t access, RegistryKey* out,
                                   RegDisposition* disposition) const {
  std::u16string_view sub;
  if (uint32_t e = CheckSubKey(sub_key, &sub)) return e;
  std::shared_ptr<RegistryStore> store;
  bool created = false;
  int64_t id = 0;
  std::u16string path;
  // The write transaction covers the lookups and the inserts: no other process can add the same
  // key in between, and a failed insert takes the parents made before it back out.
  const uint32_t err = Run(true, kKeyCreateSubKey, [&](RegistryStore& st, int64_t self, const std::u16string& self_path) {
    id = self;
    path = self_path;
    size_t start = 0;
    while (start < sub.size()) {
      size_t end = sub.find(u'\\', start);
      if (end == std::u16string_view::npos) end = sub.size();
      std::u16string child = Join(path, sub.substr(start, end - start));
      int64_t child_id = 0;
      // path takes the stored case of each key found: creating "soft\x" where "Soft" exists gives
      // "Soft\x". A failed lookup leaves path alone, and id still names the parent for InsertKey.
      uint32_t e = st.FindKey(child, &child_id, &path);
      if (e == kErrorFileNotFound) {
        e = st.InsertKey(id, child, &child_id);
        path = std::move(child);
        created = true;
      }
      if (e != kErrorSuccess) return e;
      id = child_id;
      start = end + 1;
    }
    return kErrorSuccess;
  }, &store);
  if (err != kErrorSuccess) return err;
  // One new component is enough: a missing parent has no sub-keys, so everything after it, the
  // last key included, was new too.
  if (disposition) *disposition = created ? RegDisposition::kCreatedNewKey : RegDisposition::kOpenedExistingKey;
  *out = Child(std::move(store), id, path, access);
  return kErrorSuccess;
}

uint32_t RegistryKey::QueryValue(std::u16string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const {
  if (data && !size) return kErrorInvalidParameter;
  std::vector<uint8_t> bytes;
  uint32_t found_type = kRegNone;
  if (uint32_t e = QueryValue(name, &found_type, &bytes)) return e;
  // Set before the size check, so the caller learns the type along with kErrorMoreData.
  if (type) *type = found_type;
  const auto needed = static_cast<uint32_t>(bytes.size());
  // A 6-byte value with *size at 4 answers kErrorMoreData, sets *size to 6 and leaves data
  // untouched.
  if (data && *size < needed) {
    *size = needed;
    return kErrorMoreData;
  }
  // An empty vector may have a null data(), which memcpy must not be given.
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  if (size) *size = needed;
  return kErrorSuccess;
}

uint32_t RegistryKey::QueryValue(std::u16string_view name, uint32_t* type, std::vector<uint8_t>* data) const {
  std::u16string_view clean;
  if (uint32_t e = CheckValueName(name, &clean)) return e;
  uint32_t found_type = kRegNone;
  std::vector<uint8_t> bytes;
  // Reads into locals, so the caller's outputs change only once the transaction has succeeded.
  const uint32_t err = Run(false, kKeyQueryValue, [&](RegistryStore& st, int64_t self, const std::u16string&) {
    return st.GetValue(self, clean, &found_type, &bytes);
  });
  if (err != kErrorSuccess) return err;
  if (type) *type = found_type;
  if (data) *data = std::move(bytes);
  return kErrorSuccess;
}

uint32_t RegistryKey::SetValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) const {
  std::u16string_view clean;
  if (uint32_t e = CheckValueName(name, &clean)) return e;
  return Run(true, kKeySetValue, [&](RegistryStore& st, int64_t self, const std::u16string&) {
    return st.PutValue(self, clean, type, data);
  });
}

// A name that is not there answers kErrorFileNotFound.
uint32_t RegistryKey::DeleteValue(std::u16string_view name) const {
  std::u16string_view clean;
  if (uint32_t e = CheckValueName(name, &clean)) return e;
  return Run(true, kKeySetValue, [&](RegistryStore& st, int64_t self, const std::u16string&) {
    return st.RemoveValue(self, clean);
  });
}

// Each call is its own transaction and index counts the keys present then. A caller that deletes
// while counting up skips keys; asking for index 0 again does not.
uint32_t RegistryKey::EnumKey(uint32_t index, std::u16string* name) const {
  std::u16string child;
  const uint32_t err = Run(false, kKeyEnumerateSubKeys, [&](RegistryStore& st, int64_t self, const std::u16string&) {
    return st.SubKeyAt(self, index, &child);
  });
  if (err == kErrorSuccess) *name = LastComponent(child);
  return err;
}

// Needs the right to query values, not the one to enumerate sub-keys. type and data may be null,
// but name may not.
uint32_t RegistryKey::EnumValue(uint32_t index, std::u16string* name, uint32_t* type,
                                std::vector<uint8_t>* data) const {
  uint32_t found_type = kRegNone;
  std::vector<uint8_t> bytes;
  std::u16string found_name;
  const uint32_t err = Run(false, kKeyQueryValue, [&](RegistryStore& st, int64_t self, const std::u16string&) {
    return st.ValueAt(self, index, &found_name, &found_type, &bytes);
  });
  if (err != kErrorSuccess) return err;
  *name = std::move(found_name);
  if (type) *type = found_type;
  if (data) *data = std::move(bytes);
  return kErrorSuccess;
}

uint32_t RegistryKey::DeleteSubKey(std::u16string_view sub_key) const {
  std::u16string_view sub;
  if (uint32_t e = CheckSubKey(sub_key, &sub)) return e;
  return Run(true, 0, [&](RegistryStore& st, int64_t self, const std::u16string& self_path) {
    int64_t id = self;
    std::u16string path = self_path;
    if (!sub.empty()) {
      if (uint32_t e = st.FindKey(Join(self_path, sub), &id, &path)) return e;
    }
    // Tested on the resolved path, so a predefined key is refused whatever case or root it was
    // reached through.
    if (registry_detail::IsPredefinedKey(path)) return kErrorAccessDenied;
    std::u16string child;
    // Asks for the first sub-key only to learn whether one exists; kErrorNoMoreItems is the answer
    // that lets the delete go on. Without this step RemoveKey would take the sub-keys along, as
    // the schema deletes them with their parent.
    const uint32_t e = st.SubKeyAt(id, 0, &child);
    if (e == kErrorSuccess) return kErrorAccessDenied;  // Windows refuses a key with sub-keys
    if (e != kErrorNoMoreItems) return e;
    return st.RemoveKey(id);
  });
}

uint32_t RegistryKey::DeleteTree(std::u16string_view sub_key) const {
  std::u16string_view sub;
  if (uint32_t e = CheckSubKey(sub_key, &sub)) return e;
  return Run(true, 0, [&](RegistryStore& st, int64_t self, const std::u16string& self_path) {
    if (sub.empty()) return st.RemoveBelow(self, self_path);
    int64_t id = 0;
    std::u16string path;
    if (uint32_t e = st.FindKey(Join(self_path, sub), &id, &path)) return e;
    if (registry_detail::IsPredefinedKey(path)) return kErrorAccessDenied;
    // RemoveBelow clears the sub-keys and values but keeps the key's own row, which RemoveKey then
    // takes. A failure in either undoes both.
    if (uint32_t e = st.RemoveBelow(id, path)) return e;
    return st.RemoveKey(id);
  });
}

// Writes the low byte first whatever the machine's byte order: "A" becomes 41 00 00 00. It adds to
// out, so several terminated texts can be put one after another.
void AppendRegSzBytes(std::vector<uint8_t>& out, std::u16string_view text) {
  out.reserve(out.size() + (text.size() + 1) * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

std::vector<uint8_t> RegSzBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  AppendRegSzBytes(bytes, text);
  return bytes;
}

// Keeps the closing NUL as a unit: 41 00 00 00 gives two units, so callers that want the bare text
// must cut it. Five bytes also give two.
std::u16string RegSzUnits(std::span<const uint8_t> bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return units;
}

}  // namespace platform
