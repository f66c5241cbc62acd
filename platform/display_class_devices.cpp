// Display-class devices from sysfs and libpci's pci.ids, or from machine.json.
#include "platform/display_class_devices.h"

extern "C" {
#include <pci/pci.h>
}

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/host_tree.h"
#include "platform/machine_profile.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/unicode.h"

namespace platform {
namespace {

// Lists display adapters and mirrors their driver facts into the registry. DisplayClassDevices
// takes the adapters from the machine profile when it has the "display_adapters" key and from
// sysfs otherwise; both sources fill the same Found records. Those records are then converted to
// UTF-16 properties, and each one with a driver gets a numbered class key written by
// KeepDriverKey. So a call that looks like a query also updates the registry.
constexpr char16_t kClassKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Class\\";

// What the enumeration found of one device before it becomes SetupAPI's properties.
struct Found {
  std::optional<std::string> description;
  std::optional<std::string> manufacturer;
  std::vector<std::string> hardware_ids;
  // Decides whether the device gets a driver number and a class key; the version and date below
  // are used only when it is true.
  bool has_driver = false;
  std::optional<std::string> driver_version;
  std::optional<std::string> driver_date;
};

std::optional<unsigned> ReadHex(const std::filesystem::path& file) {
  const auto line = ReadKernelValue(file);
  if (!line) return std::nullopt;
  try {
    size_t used = 0;
    const unsigned long v = std::stoul(*line, &used, 16);
    // The whole text must be a number: "0x10de" gives 4318, while "10de x" is refused. Empty or
    // non-hex text makes stoul throw, which ends in the same empty result.
    if (used != line->size()) return std::nullopt;
    return static_cast<unsigned>(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void Quiet(char*, ...) {}
[[noreturn]] void Fatal(char*, ...) { std::abort(); }  // only reached through misuse of libpci

// Names of pci.ids: libpci is not thread-safe, so one caller at a time.
class PciNames {
 public:
  explicit PciNames(const std::optional<std::string>& ids_file) : access_(pci_alloc()) {
    access_->warning = Quiet;
    access_->debug = Quiet;
    access_->error = Fatal;
    // The last argument 0 tells libpci not to free the path. It keeps the pointer, so the caller's
    // string must outlive this object.
    if (ids_file) pci_set_name_list_path(access_, const_cast<char*>(ids_file->c_str()), 0);
  }
  ~PciNames() { pci_cleanup(access_); }
  PciNames(const PciNames&) = delete;
  PciNames& operator=(const PciNames&) = delete;

  std::optional<std::string> Vendor(unsigned vendor) { return Lookup(PCI_LOOKUP_VENDOR, vendor, 0); }
  std::optional<std::string> Device(unsigned vendor, unsigned device) {
    return Lookup(PCI_LOOKUP_DEVICE, vendor, device);
  }

 private:
  std::optional<std::string> Lookup(int what, unsigned a, unsigned b) {
    char buffer[256] = {};
    // Without NO_NUMBERS an unknown id would come back as its digits, and the callers' fallback
    // names would never apply. NO_HWDB keeps the hardware database from supplying names beside the
    // pci.ids list.
    const int flags = what | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB;
    const char* name = what == PCI_LOOKUP_VENDOR ? pci_lookup_name(access_, buffer, sizeof buffer, flags, a)
                                                 : pci_lookup_name(access_, buffer, sizeof buffer, flags, a, b);
    if (!name) return std::nullopt;
    // The name may lie in the local buffer, so it is copied before returning.
    return std::string(name);
  }

  pci_access* access_;
};

std::optional<std::string> ProfileText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::vector<Found> FromProfile(const nlohmann::json& list) {
  std::vector<Found> out;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    Found f;
    f.description = ProfileText(entry, "description");
    f.manufacturer = ProfileText(entry, "manufacturer");
    if (auto id = ProfileText(entry, "hardware_id")) f.hardware_ids.push_back(*id);
    // A driver is assumed unless the entry says exactly false; a missing key, null or a text all
    // count as having one.
    f.has_driver = !entry.contains("driver") || entry["driver"] != false;
    f.driver_version = ProfileText(entry, "driver_version");
    f.driver_date = ProfileText(entry, "driver_date");
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<std::vector<Found>> FromSysfs(const std::optional<std::string>& ids_file) {
  const std::filesystem::path bus = SysfsRoot() / "bus/pci/devices";
  std::error_code ec;
  std::vector<std::filesystem::path> devices;
  for (std::filesystem::directory_iterator it(bus, ec), end; !ec && it != end; it.increment(ec))
    devices.push_back(it->path());
  // A bus folder that is missing or fails midway makes the whole enumeration fail, which differs
  // from an empty list on a machine without display controllers.
  if (ec) return std::nullopt;
  std::sort(devices.begin(), devices.end());  // bus order, as the device tree lists them

  static std::mutex pci_mutex;
  // Taken before PciNames is built and released after it is destroyed, so libpci's setup, lookups
  // and cleanup all happen under the lock.
  std::lock_guard lock(pci_mutex);
  PciNames names(ids_file);
  const std::string kernel = ReadKernelValue(ProcfsRoot() / "sys/kernel/osrelease").value_or("");
  std::vector<Found> out;
  for (const auto& device : devices) {
    const auto klass = ReadHex(device / "class");
    // The class value holds base class, subclass and interface in one byte each: 0x030000 >> 16 is
    // 0x03 and passes, 0x0c0330 gives 0x0c and is skipped. An unreadable class skips the device
    // too, while the ids below fall back to 0.
    if (!klass || (*klass >> 16) != 0x03) continue;
    const unsigned vendor = ReadHex(device / "vendor").value_or(0);
    const unsigned id = ReadHex(device / "device").value_or(0);
    const unsigned sub_vendor = ReadHex(device / "subsystem_vendor").value_or(0);
    const unsigned sub_device = ReadHex(device / "subsystem_device").value_or(0);
    const unsigned revision = ReadHex(device / "revision").value_or(0);
    Found f;
    f.description = names.Device(vendor, id).value_or("Video Controller (VGA Compatible)");
    f.manufacturer = names.Vendor(vendor).value_or("(Standard display types)");
    const std::string base = fmt::format("PCI\\VEN_{:04X}&DEV_{:04X}", vendor, id);
    // The subsystem device comes before its vendor: device 0x1100 of vendor 0x1af4 gives
    // &SUBSYS_11001AF4.
    const std::string subsys = fmt::format("&SUBSYS_{:04X}{:04X}", sub_device, sub_vendor);
    // Ordered from the most to the least specific. After the two subsystem forms, class 0x030000
    // adds &CC_030000 and then, with the interface byte shifted out, &CC_0300.
    f.hardware_ids = {base + subsys + fmt::format("&REV_{:02X}", revision), base + subsys,
                      base + fmt::format("&CC_{:06X}", *klass), base + fmt::format("&CC_{:04X}", *klass >> 8)};
    // The link exists only while a driver is bound; a failed read leaves has_driver false and is
    // no error for the device.
    const std::filesystem::path driver = std::filesystem::read_symlink(device / "driver", ec);
    if (!ec) {
      f.has_driver = true;
      const std::string module = driver.filename().string();
      f.driver_version = ReadKernelValue(SysfsRoot() / "module" / module / "version");
      // Modules without a version file of their own are given the kernel release. No date is set
      // on this path, so KeepDriverKey removes "DriverDate".
      if (!f.driver_version && !kernel.empty()) f.driver_version = kernel;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Keeps the driver key's values as the driver tells them.
void KeepDriverKey(const std::u16string& driver, const Found& f) {
  RegistryKey key;
  // If the key cannot be created, the device is still listed with its driver name; only the
  // registry values are left as they were.
  if (RegistryKey::Hive(RegHive::kLocalMachine).CreateSubKey(kClassKey + driver, kKeyAllAccess, &key) != 0) return;
  // A value that is absent now is deleted, so one kept from an earlier enumeration does not
  // outlive its source.
  const auto keep = [&](std::u16string_view name, const std::optional<std::string>& value) {
    if (value)
      key.SetValue(name, kRegSz, RegSzBytes(Utf8ToUtf16(*value)));
    else
      key.DeleteValue(name);
  };
  keep(u"DriverVersion", f.driver_version);
  keep(u"DriverDate", f.driver_date);
}

}  // namespace

std::optional<std::vector<DisplayClassDevice>> DisplayClassDevices() {
  const nlohmann::json profile = MachineProfile();
  std::optional<std::vector<Found>> found;
  if (auto it = profile.find("display_adapters"); it != profile.end()) {
    // Null and any other non-array mean the class cannot be enumerated; an empty array is a valid
    // list of no devices.
    if (!it->is_array()) return std::nullopt;
    found = FromProfile(*it);
  } else {
    std::optional<std::string> ids_file;
    if (auto path = ProfileText(profile, "pci_ids")) {
      const std::filesystem::path p(*path);
      // A relative path is taken from the machine root, not from the process's working folder.
      ids_file = (p.is_absolute() ? p : MachineRoot() / p).string();
    }
    found = FromSysfs(ids_file);
  }
  if (!found) return std::nullopt;

  std::vector<DisplayClassDevice> out;
  unsigned driver_index = 0;
  for (const Found& f : *found) {
    DisplayClassDevice d;
    if (f.description) d.device_desc = Utf8ToUtf16(*f.description);
    if (f.manufacturer) d.manufacturer = Utf8ToUtf16(*f.manufacturer);
    if (!f.hardware_ids.empty()) {
      std::u16string multi;
      // Two ids A and B become A, NUL, B, NUL, and the line below adds the closing NUL. With no
      // ids the property stays empty rather than holding a lone NUL.
      for (const std::string& id : f.hardware_ids) multi += Utf8ToUtf16(id) + u'\0';
      d.hardware_ids = multi + u'\0';
    }
    if (f.has_driver) {
      // The number advances only for devices with a driver: of three devices whose middle one has
      // none, the others get 0000 and 0001. The order of the list therefore decides which class
      // key a device owns.
      d.driver = std::u16string(kDisplayClassGuid) + u"\\" + Utf8ToUtf16(fmt::format("{:04}", driver_index++));
      KeepDriverKey(*d.driver, f);
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace platform
