// The token's privilege table.
#include "platform/privileges.h"

#include <array>
#include <mutex>
#include <set>
#include <string>

#include "platform/ascii_case.h"
#include "platform/machine_profile.h"
#include "platform/win32_error.h"

namespace platform {
namespace {

// Answers whether a privilege is held and switched on from two sources: a fixed table with each
// privilege's holder and default, and one process-wide set of those moved away from that default.
// Both public calls look the name up in the table, refuse one that a non-elevated token lacks, and
// then touch the set under its mutex. Nothing is stored for a privilege in its default state, so
// an empty set is a fresh token.
struct Privilege {
  std::u16string_view name;
  bool standard_user;  // held by a non-elevated token too
  bool enabled_by_default;
};

constexpr std::array<Privilege, 24> kPrivileges{{
    {u"SeAssignPrimaryTokenPrivilege", false, false}, {u"SeAuditPrivilege", false, false},
    {u"SeBackupPrivilege", false, false},             {u"SeChangeNotifyPrivilege", true, true},
    {u"SeCreateGlobalPrivilege", false, true},        {u"SeCreatePagefilePrivilege", false, false},
    {u"SeCreateSymbolicLinkPrivilege", false, false}, {u"SeDebugPrivilege", false, false},
    {u"SeImpersonatePrivilege", false, true},         {u"SeIncreaseBasePriorityPrivilege", false, false},
    {u"SeIncreaseQuotaPrivilege", false, false},      {u"SeIncreaseWorkingSetPrivilege", true, false},
    {u"SeLoadDriverPrivilege", false, false},         {u"SeManageVolumePrivilege", false, false},
    {u"SeProfileSingleProcessPrivilege", false, false}, {u"SeRemoteShutdownPrivilege", false, false},
    {u"SeRestorePrivilege", false, false},            {u"SeSecurityPrivilege", false, false},
    {u"SeShutdownPrivilege", true, false},            {u"SeSystemEnvironmentPrivilege", false, false},
    {u"SeSystemtimePrivilege", false, false},         {u"SeTakeOwnershipPrivilege", false, false},
    {u"SeTimeZonePrivilege", true, false},            {u"SeUndockPrivilege", true, false},
}};

const Privilege* Find(std::u16string_view name) {
  for (const Privilege& p : kPrivileges)
    if (EqualsIgnoringAsciiCase(p.name, name)) return &p;  // as LookupPrivilegeValue
  return nullptr;
}

// The token's switched state: the privileges whose state differs from their default.
struct Token {
  std::mutex mutex;
  // The views point at the literals in kPrivileges, which live as long as the program. Inserting a
  // caller's name instead could leave a dangling view and would let two spellings of one privilege
  // count twice.
  std::set<std::u16string_view> toggled;
};

Token& ProcessToken() {
  static Token token;
  return token;
}

}  // namespace

uint32_t AdjustTokenPrivilege(std::u16string_view name, bool enable) {
  const Privilege* p = Find(name);
  if (!p) return kErrorNoSuchPrivilege;
  if (!p->standard_user && !IsElevatedProcess()) return kErrorNotAllAssigned;
  Token& token = ProcessToken();
  std::lock_guard lock(token.mutex);
  if (enable == p->enabled_by_default) {
    token.toggled.erase(p->name);
  } else {
    token.toggled.insert(p->name);
  }
  return kErrorSuccess;
}

bool IsTokenPrivilegeEnabled(std::u16string_view name) {
  const Privilege* p = Find(name);
  if (!p || (!p->standard_user && !IsElevatedProcess())) return false;
  Token& token = ProcessToken();
  std::lock_guard lock(token.mutex);
  // A toggled entry flips the default: SeChangeNotifyPrivilege is on by default, so once in the
  // set it gives true != true, which is off.
  return p->enabled_by_default != (token.toggled.count(p->name) > 0);
}

}  // namespace platform
