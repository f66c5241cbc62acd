// Ini files: parsed line by line with the raw bytes of each line kept, so a write changes only
// the line it is about and re-encodes nothing else.
#include "platform/private_profile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/code_page.h"
#include "platform/file_replace.h"
#include "platform/named_mutex.h"
#include "platform/never_destroyed.h"
#include "platform/win32_error.h"
#include "platform/win_path.h"

namespace platform {
namespace {

// Reads and writes single entries of ini files. Parse turns the raw bytes into lines with byte
// offsets, FindSection and FindKey pick a line, and EntryOf splits it. Both getters go through
// Lookup, which reads the file anew on each call and takes no lock. A write takes the file's named
// lock, reads the file again, lets Rewrite splice the new bytes in at the recorded offsets, and
// replaces the file. The encoding found at the start of the file decides how text is decoded and
// how new text is encoded.
enum class Encoding { kAnsi, kUtf16 };

// One line: its text, and where its bytes and its line end lie in the file.
struct Line {
  std::u16string text;
  size_t begin = 0;  // first byte of the text
  size_t end = 0;    // one past the text (the line end starts here)
  size_t next = 0;   // one past the line end
};

struct Profile {
  // The file's bytes, byte order mark included. The offsets in lines point into it, so it must not
  // change after Parse.
  std::string raw;
  Encoding encoding = Encoding::kAnsi;
  std::vector<Line> lines;
};

// For UTF-16 this reads two bytes, so at + 1 must lie inside raw. Parse ensures that by stepping
// in whole units up to an aligned end.
char16_t UnitAt(const Profile& p, size_t at) {
  if (p.encoding == Encoding::kAnsi) return static_cast<unsigned char>(p.raw[at]);
  return static_cast<char16_t>(static_cast<unsigned char>(p.raw[at]) |
                               (static_cast<unsigned char>(p.raw[at + 1]) << 8));
}

std::u16string Decode(const Profile& p, size_t begin, size_t end) {
  // Converted as one run, since a character of the ANSI code page can take more than one byte.
  if (p.encoding == Encoding::kAnsi)
    return CodePageToUtf16(std::string_view(p.raw).substr(begin, end - begin), AnsiCodePage());
  std::u16string text;
  for (size_t at = begin; at < end; at += 2) text.push_back(UnitAt(p, at));
  return text;
}

// Adds no byte order mark, because the result is spliced into the middle or end of a file.
std::string Encode(Encoding encoding, std::u16string_view text) {
  if (encoding == Encoding::kAnsi) return Utf16ToCodePage(text, AnsiCodePage());
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

Profile Parse(std::string raw) {
  Profile p;
  p.raw = std::move(raw);
  size_t at = 0;
  // FF FE marks little-endian UTF-16; anything else is read as ANSI. The mark is stepped over and
  // so is not part of the first line's text.
  if (p.raw.size() >= 2 && static_cast<unsigned char>(p.raw[0]) == 0xFF &&
      static_cast<unsigned char>(p.raw[1]) == 0xFE) {
    p.encoding = Encoding::kUtf16;
    at = 2;
  }
  const size_t unit = p.encoding == Encoding::kUtf16 ? 2 : 1;
  // A marked file of 7 bytes has 5 after the mark; 5 % 2 is 1, so parsing ends at 6.
  const size_t size = p.raw.size() - (p.raw.size() - at) % unit;  // a stray last byte is no character
  while (at < size) {
    Line line;
    line.begin = at;
    size_t end = at;
    while (end < size && UnitAt(p, end) != u'\n' && UnitAt(p, end) != u'\r') end += unit;
    line.end = end;
    line.next = end;
    if (end < size) {
      line.next = end + unit;
      // CR LF counts as one line end, a lone CR or LF as one too. "[a]\r\nk=1" gives a line with
      // begin 0, end 3, next 5, and one with 5, 8, 8, where next equal to end shows that the line
      // end is missing.
      if (UnitAt(p, end) == u'\r' && line.next < size && UnitAt(p, line.next) == u'\n') line.next += unit;
    }
    line.text = Decode(p, line.begin, line.end);
    p.lines.push_back(std::move(line));
    at = p.lines.back().next;
  }
  return p;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The section a header line names, or nothing for any other line.
std::optional<std::u16string_view> SectionOf(const Line& line) {
  std::u16string_view text = Trim(line.text);
  if (text.empty() || text.front() != u'[') return std::nullopt;
  text.remove_prefix(1);
  // A header without ']' still counts and names the rest of the line. Text after the ']' is
  // ignored.
  if (const size_t close = text.find(u']'); close != std::u16string_view::npos) text = text.substr(0, close);
  return Trim(text);
}

// Both views point into the text of the Line they came from and are valid as long as that Line is.
struct Entry {
  std::u16string_view key;
  std::u16string_view value;
};

// A line inside a section: its key (the whole line when it has no '=') and value.
std::optional<Entry> EntryOf(const Line& line) {
  const std::u16string_view text = line.text;
  if (Trim(text).empty()) return std::nullopt;
  // The first '=' divides the line, so "a=b=c" has the key "a" and the value "b=c".
  const size_t equals = text.find(u'=');
  if (equals == std::u16string_view::npos) return Entry{Trim(text), {}};
  return Entry{Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// The lines [first, last) of the first section of that name; nothing when there is none.
std::optional<std::pair<size_t, size_t>> FindSection(const Profile& p, std::u16string_view section) {
  // The first section with a matching name wins; a later one of the same name is not searched. The
  // range starts after the header and is empty when another header follows at once.
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const auto name = SectionOf(p.lines[i]);
    if (!name || !EqualsIgnoringAsciiCase(*name, Trim(section))) continue;
    size_t last = i + 1;
    while (last < p.lines.size() && !SectionOf(p.lines[last])) ++last;
    return std::make_pair(i + 1, last);
  }
  return std::nullopt;
}

// Returns an index into p.lines. Of duplicate keys the first counts, for reading as for writing.
std::optional<size_t> FindKey(const Profile& p, std::pair<size_t, size_t> range, std::u16string_view key) {
  for (size_t i = range.first; i < range.second; ++i) {
    const auto entry = EntryOf(p.lines[i]);
    if (entry && EqualsIgnoringAsciiCase(entry->key, Trim(key))) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Nothing when the path, file, section or key is missing, so callers can tell that apart from a
// key with an empty value.
std::optional<std::u16string> Lookup(std::u16string_view section, std::u16string_view key, std::u16string_view file) {
  const auto host = ToHostPath(file);
  if (!host) return std::nullopt;
  auto raw = ReadWhole(*host);
  if (!raw) return std::nullopt;
  const Profile p = Parse(std::move(*raw));
  const auto range = FindSection(p, section);
  if (!range) return std::nullopt;
  const auto at = FindKey(p, *range, key);
  if (!at) return std::nullopt;
  std::u16string_view value = EntryOf(p.lines[*at])->value;
  // Takes off one matching pair of quotes. The size check keeps a lone quote character from being
  // treated as both ends of a pair.
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
    value = value.substr(1, value.size() - 2);
  return std::u16string(value);
}

// FNV-1a: a short, stable name for the lock of a file, whatever the length of its path.
uint64_t PathDigest(std::string_view path) {
  // Processes have to arrive at the same name for the same path, so constants and order (XOR
  // first, then multiply) must stay as they are. Two paths with equal digests would share one
  // lock.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// One lock a file for the whole machine root, kept open for the life of the process.
NamedMutex* FileLock(const std::filesystem::path& host) {
  static std::mutex guard;
  static NeverDestroyed<std::map<std::string, std::unique_ptr<NamedMutex>>> locks;
  std::lock_guard lock(guard);
  // The map owns the mutex and no entry is erased, so the returned pointer stays valid. If Create
  // gave null, the slot stays empty and the next call tries again.
  auto& slot = (*locks)[host.string()];
  if (!slot) {
    // 22 characters of prefix, 16 hex digits and the terminator take 39 of the 48.
    char name[48];
    std::snprintf(name, sizeof name, "Global\\PrivateProfile.%016llx",
                  static_cast<unsigned long long>(PathDigest(host.string())));
    slot = NamedMutex::Create(std::u16string(name, name + std::char_traits<char>::length(name)));
  }
  return slot.get();
}

// Returns the file's new bytes for one of three cases: the key exists and its line is replaced,
// the section exists and a line is added to it, or both are appended at the end.
std::string Rewrite(Profile& p, std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const std::string crlf = Encode(p.encoding, u"\r\n");
  const std::u16string line = std::u16string(Trim(key)) + u"=" + std::u16string(value);
  std::string out = p.raw;
  if (const auto range = FindSection(p, section)) {
    if (const auto at = FindKey(p, *range, key)) {
      const Line& old = p.lines[*at];
      // Replaces the text up to the line end, so the line keeps the ending it had.
      return out.replace(old.begin, old.end - old.begin, Encode(p.encoding, line));
    }
    // After the section's last line that holds anything.
    size_t last = range->first - 1;
    // Blank lines at the section's end stay behind the new entry. In "[a]\r\nx=1\r\n\r\n[b]" the
    // last filled line is "x=1", and the entry goes in at byte 10, before the blank line. In an
    // empty section it follows the header.
    for (size_t i = range->first; i < range->second; ++i)
      if (!Trim(p.lines[i].text).empty()) last = i;
    const Line& after = p.lines[last];
    // When the file stops without a line end, the break goes before the new entry and none after
    // it; otherwise the entry brings its own.
    const bool ended = after.next > after.end;
    return out.insert(after.next, (ended ? "" : crlf) + Encode(p.encoding, line) + (ended ? crlf : ""));
  }
  // Keeps the new header from running on from an unfinished last line. An empty file needs no
  // break.
  if (!p.lines.empty() && p.lines.back().next == p.lines.back().end) out += crlf;
  return out + Encode(p.encoding, u"[" + std::u16string(Trim(section)) + u"]") + crlf + Encode(p.encoding, line) + crlf;
}

}  // namespace

std::u16string GetPrivateProfileString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view default_value, size_t buffer_chars,
                                       std::u16string_view file) {
  std::u16string value;
  if (auto found = Lookup(section, key, file)) {
    value = std::move(*found);
  } else {
    value = default_value;
    while (!value.empty() && IsBlank(value.back())) value.pop_back();
  }
  if (buffer_chars == 0) return {};
  // One place is left for the terminator a Windows caller's buffer needs: with 4 characters
  // "hello" becomes "hel", and with 1 the result is empty.
  if (value.size() > buffer_chars - 1) value.resize(buffer_chars - 1);
  return value;
}

int32_t GetPrivateProfileInt(std::u16string_view section, std::u16string_view key, int32_t default_value,
                             std::u16string_view file) {
  const auto value = Lookup(section, key, file);
  if (!value) return default_value;
  size_t at = 0;
  bool negative = false;
  // An optional sign, then digits up to the first other character: "-12ab" gives -12. A value
  // without leading digits gives 0, not the default.
  if (at < value->size() && ((*value)[at] == u'-' || (*value)[at] == u'+')) negative = (*value)[at++] == u'-';
  uint32_t number = 0;
  for (; at < value->size() && (*value)[at] >= u'0' && (*value)[at] <= u'9'; ++at)
    number = number * 10 + static_cast<uint32_t>((*value)[at] - u'0');
  // Computed unsigned, so that large input wraps instead of overflowing a signed type:
  // "4294967295" gives -1.
  return static_cast<int32_t>(negative ? 0u - number : number);
}

bool WritePrivateProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                               std::u16string_view file) {
  const auto host = ToHostPath(file);
  if (!host || Trim(section).empty() || Trim(key).empty()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::error_code ec;
  // The directory must exist already; the write does not create it.
  if (!std::filesystem::is_directory(host->parent_path(), ec)) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  NamedMutex* lock = FileLock(*host);
  if (!lock) return false;
  const WaitResult waited = lock->Wait(kInfinite);  // an abandoned lock is ours as well
  // After any other result the lock is not held, so it must not be released here.
  if (waited != WaitResult::kSignaled && waited != WaitResult::kAbandoned) return false;
  // Read again under the lock: what another writer put there meanwhile stays.
  Profile p = Parse(ReadWhole(*host).value_or(std::string()));
  // A missing file was parsed as empty, so the result is just the new section and its entry.
  const std::string bytes = Rewrite(p, section, key, value);
  const uint32_t error = ReplaceFileContents(*host, bytes, {.flush_to_disk = false});
  // Released before the error is looked at, so a failed replacement does not leave other writers
  // waiting.
  lock->Release();
  if (error != kErrorSuccess) {
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace platform
