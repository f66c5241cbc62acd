// Network adapters from sysfs (class/net, and the bus device behind each interface) or from the
// machine profile.
#include "platform/network_adapters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/host_tree.h"
#include "platform/machine_profile.h"
#include "platform/registry.h"
#include "platform/unicode.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Lists network adapters in the shape of the Windows IP helper and answers NetBIOS adapter
// queries. GetAdaptersInfo takes its list from the profile's "network_adapters" when that key
// exists and from sysfs otherwise; both sources yield Listed records. It then writes the
// connection values of each record to the registry and hands only the info part to the caller. The
// NetBIOS functions read the profile's "netbios_adapters" alone and have no host fallback.
constexpr uint32_t kArphrdEther = 1;
constexpr uint32_t kArphrdPpp = 512;
constexpr uint32_t kArphrdTunnel = 768;
constexpr uint32_t kArphrdLoopback = 772;
constexpr uint32_t kArphrdSit = 776;
constexpr uint32_t kArphrdNone = 65534;

// The two optional fields go to the registry instead of the caller; an empty one makes
// KeepConnectionValues delete the stored value.
struct Listed {
  AdapterInfo info;
  std::optional<uint32_t> media_sub_type;
  std::optional<std::string> pnp_instance_id;
};

// "02:fc:00:00:00:01", "02-FC-...", or the bare hex digits; at most 8 bytes.
uint32_t ParseAddress(const std::string& text, std::array<uint8_t, 8>& out) {
  uint32_t length = 0;
  int nibbles = 0;
  uint8_t byte = 0;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    // Each digit shifts in from the right: "fc" gives 0x0F, then 0xFC. Separators are skipped, and
    // a single digit left at the end is dropped.
    byte = static_cast<uint8_t>((byte << 4) | v);
    if (++nibbles == 2) {
      // A ninth full byte ends the parse, so longer hardware addresses are cut to their first 8
      // bytes.
      if (length == out.size()) break;
      out[length++] = byte;
      nibbles = 0;
      byte = 0;
    }
  }
  return length;
}

std::optional<uint32_t> ReadNumber(const fs::path& file) {
  const auto text = ReadKernelValue(file);
  if (!text || text->empty()) return std::nullopt;
  // Base 0 lets the prefix decide: "0x10" reads as 16 and "10" as 10. Text that is no number gives
  // 0, not an empty result.
  return static_cast<uint32_t>(std::strtoul(text->c_str(), nullptr, 0));
}

// The PCI or USB device an interface sits on, as Windows names its device instance.
std::optional<std::string> BusDeviceId(const fs::path& interface_dir) {
  std::error_code ec;
  // Interfaces without a device link, such as purely virtual ones, end here with no id.
  fs::path dir = fs::canonical(interface_dir / "device", ec);
  if (ec) return std::nullopt;
  const fs::path sysfs = fs::weakly_canonical(SysfsRoot(), ec);
  // Climbs from the linked device towards the sysfs root, because the link may lead to a child: a
  // USB interface without idVendor, or a virtio device below its PCI function. The first PCI or
  // USB device found wins.
  for (; !dir.empty() && dir != dir.root_path() && dir != sysfs; dir = dir.parent_path()) {
    const std::string subsystem = fs::read_symlink(dir / "subsystem", ec).filename().string();
    char id[160];
    if (subsystem == "pci") {
      const auto vendor = ReadNumber(dir / "vendor"), device = ReadNumber(dir / "device");
      if (!vendor || !device) return std::nullopt;
      // SUBSYS puts the subsystem device before the subsystem vendor. Missing subsystem or
      // revision files count as 0, while vendor and device are required.
      std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\", *vendor, *device,
                    ReadNumber(dir / "subsystem_device").value_or(0), ReadNumber(dir / "subsystem_vendor").value_or(0),
                    ReadNumber(dir / "revision").value_or(0));
    } else if (subsystem == "usb" && fs::exists(dir / "idVendor")) {
      const auto vendor = ReadKernelValue(dir / "idVendor"), product = ReadKernelValue(dir / "idProduct");
      if (!vendor || !product) return std::nullopt;
      // USB id files hold hex digits without a prefix, hence base 16 here. ReadNumber would take
      // "0123" as octal 83 instead of 0x123.
      std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\",
                    static_cast<unsigned>(std::strtoul(vendor->c_str(), nullptr, 16)),
                    static_cast<unsigned>(std::strtoul(product->c_str(), nullptr, 16)));
    } else {
      continue;
    }
    std::string instance = dir.filename().string();  // the bus address stands in for the instance
    // The PCI address "0000:00:1f.6" becomes "0000&00&1F&6" after these three steps.
    std::replace(instance.begin(), instance.end(), ':', '&');
    std::replace(instance.begin(), instance.end(), '.', '&');
    std::transform(instance.begin(), instance.end(), instance.begin(), ::toupper);
    return std::string(id) + instance;
  }
  return std::nullopt;
}

std::vector<Listed> HostAdapters() {
  std::vector<Listed> out;
  std::error_code ec;
  // If the directory cannot be read, the iterator is at its end at once and the list stays empty.
  for (const auto& entry : fs::directory_iterator(SysfsRoot() / "class" / "net", ec)) {
    const fs::path dir = entry.path();
    const uint32_t arphrd = ReadNumber(dir / "type").value_or(0);
    if (arphrd == kArphrdLoopback) continue;  // not an adapter of the IP helper's list
    Listed a;
    a.info.name = dir.filename().string();
    a.info.description = a.info.name;
    a.info.index = ReadNumber(dir / "ifindex").value_or(0);
    if (const auto address = ReadKernelValue(dir / "address"))
      a.info.address_length = ParseAddress(*address, a.info.address);
    const bool wireless = fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec);
    // A link type outside these branches leaves the type at AdapterInfo's default.
    if (arphrd == kArphrdEther)
      a.info.type = wireless ? kIfTypeIeee80211 : kIfTypeEthernet;
    else if (arphrd == kArphrdPpp)
      a.info.type = kIfTypePpp;
    else if (arphrd == kArphrdNone || arphrd == kArphrdTunnel || arphrd == kArphrdSit)
      a.info.type = kIfTypeTunnel;
    a.pnp_instance_id = BusDeviceId(dir);
    // Set only when a bus device was found, so a virtual Ethernet interface gets no media
    // sub-type: 2 is stored for wireless, 1 for wired.
    if (a.pnp_instance_id && (a.info.type == kIfTypeEthernet || wireless)) a.media_sub_type = wireless ? 2 : 1;
    out.push_back(std::move(a));
  }
  // Directory order is unspecified; sorting by index gives callers a stable order.
  std::sort(out.begin(), out.end(), [](const Listed& x, const Listed& y) { return x.info.index < y.info.index; });
  return out;
}

std::vector<Listed> ProfileAdapters(const nlohmann::json& list) {
  std::vector<Listed> out;
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    Listed a;
    // Defaults count the accepted entries, not the array positions: the first unnamed one becomes
    // "adapter0" with index 1, even after skipped non-objects.
    a.info.name = e.value("name", "adapter" + std::to_string(out.size()));
    a.info.description = e.value("description", a.info.name);
    a.info.index = e.value("index", static_cast<uint32_t>(out.size() + 1));
    a.info.type = e.value("type", kIfTypeEthernet);
    a.info.address_length = ParseAddress(e.value("address", std::string()), a.info.address);
    if (auto it = e.find("media_sub_type"); it != e.end() && it->is_number_unsigned())
      a.media_sub_type = it->get<uint32_t>();
    if (auto it = e.find("pnp_instance_id"); it != e.end() && it->is_string())
      a.pnp_instance_id = it->get<std::string>();
    out.push_back(std::move(a));
  }
  return out;
}

void KeepConnectionValues(const Listed& a) {
  const std::u16string sub_key = std::u16string(kNetworkClassKey) + u"\\" + Utf8ToUtf16(a.info.name) + u"\\Connection";
  const RegistryKey hklm = RegistryKey::Hive(RegHive::kLocalMachine);
  RegistryKey key;
  const bool known = a.media_sub_type || a.pnp_instance_id;
  // The key is created only when there is a value to store. Otherwise an existing key is merely
  // opened to clear old values, and a failure to open it ends the work without an error for the
  // caller.
  if ((known ? hklm.CreateSubKey(sub_key, kKeyAllAccess, &key) : hklm.OpenSubKey(sub_key, kKeyAllAccess, &key)) != 0)
    return;
  if (a.media_sub_type) {
    const uint32_t v = *a.media_sub_type;
    key.SetValue(u"MediaSubType", kRegDword, std::span(reinterpret_cast<const uint8_t*>(&v), sizeof v));
  } else {
    key.DeleteValue(u"MediaSubType");
  }
  if (a.pnp_instance_id)
    key.SetValue(u"PnpInstanceID", kRegSz, RegSzBytes(Utf8ToUtf16(*a.pnp_instance_id)));
  else
    key.DeleteValue(u"PnpInstanceID");
}

std::optional<nlohmann::json> ProfileList(const char* key) {
  const nlohmann::json profile = MachineProfile();
  auto it = profile.find(key);
  // An absent key gives nothing, but a key with a value of the wrong kind is still returned.
  // GetAdaptersInfo relies on this: such a value means no data, not a fall back to the host.
  if (it == profile.end()) return std::nullopt;
  return *it;
}

}  // namespace

uint32_t GetAdaptersInfo(size_t buffer_bytes, std::vector<AdapterInfo>* adapters) {
  adapters->clear();
  std::vector<Listed> listed;
  if (const auto list = ProfileList("network_adapters")) {
    if (!list->is_array()) return kErrorNoData;
    listed = ProfileAdapters(*list);
  } else {
    listed = HostAdapters();
  }
  if (listed.empty()) return kErrorNoData;
  // Checked for the whole list before anything is stored, so on overflow `adapters` is empty and
  // the registry untouched. An exact fit passes.
  if (listed.size() * kAdapterInfoRecordSize > buffer_bytes) return kErrorBufferOverflow;
  for (const Listed& a : listed) {
    KeepConnectionValues(a);
    adapters->push_back(a.info);
  }
  return 0;
}

std::vector<uint8_t> NetbiosLanaNumbers() {
  std::vector<uint8_t> out;
  // An entry without "lana" gets its position among the object entries: one with lana 5 followed
  // by one without gives 5, 1.
  if (const auto list = ProfileList("netbios_adapters"); list && list->is_array())
    for (const auto& e : *list)
      if (e.is_object()) out.push_back(e.value("lana", static_cast<uint8_t>(out.size())));
  return out;
}

std::optional<std::array<uint8_t, 6>> NetbiosAdapterAddress(uint8_t lana) {
  const auto list = ProfileList("netbios_adapters");
  if (!list || !list->is_array()) return std::nullopt;
  uint8_t position = 0;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    // The position moves on for entries with an explicit "lana" too, which keeps the default
    // numbers equal to those of NetbiosLanaNumbers.
    if (e.value("lana", position++) != lana) continue;
    std::array<uint8_t, 8> bytes{};
    // The first matching entry decides: fewer than 6 bytes ends the search with nothing, and bytes
    // beyond the sixth are ignored.
    if (ParseAddress(e.value("address", std::string()), bytes) < 6) return std::nullopt;
    std::array<uint8_t, 6> address{};
    std::copy_n(bytes.begin(), 6, address.begin());
    return address;
  }
  return std::nullopt;
}

}  // namespace platform
