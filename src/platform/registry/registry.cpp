// The Win32 registry calls: root keys, key handles, access rights, the 32-bit view of a
// win64 prefix and the symbolic links by which Wine shares keys between the views.
#include "platform/registry/registry.h"

#include "platform/host/prefix.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/registry/registry_hive.h"
#include "platform/registry/registry_store.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace platform::registry {
namespace {

constexpr DWORD kGenericExecute = 0x20000000;
constexpr DWORD kGenericAll = 0x10000000;
// AppendSubKey rejects a component longer than this many Name units.
constexpr size_t kMaxKeyNameLength = 255;
// The loop in Locate makes kMaxLinkHops + 1 passes, so it follows up to this many links before
// giving up.
constexpr int kMaxLinkHops = 16;
// This and kDefaultUser are the two subkeys of HKEY_USERS. Normalize maps them to the User and
// DefaultUser stores.
constexpr char16_t kCurrentUserSid[] = u"S-1-5-21-0-0-0-1000";
constexpr char16_t kDefaultUser[] = u".Default";

// Where a key lives: a hive and the names leading to it there. Users is HKEY_USERS
// itself, which holds the two user hives.
enum class Store { Machine, User, DefaultUser, Users };

struct KeyPath {
    Store store = Store::Machine;
    // Names are relative to the store's root.
    std::vector<Name> names;
    // Only PredefinedPath sets this flag, and TargetPath clears it once a subkey adds names.
    bool predefined = false; // a root key: there even while the hive lacks it
};

class RegistryKey final : public KernelObject {
public:
    // The path is the physical one from Locate, and access is the MapAccess result fixed at open.
    RegistryKey(KeyPath path, REGSAM access) : path(std::move(path)), access(access) {}
    bool ClosedByCloseHandle() const override { return false; } // RegCloseKey closes it

    const KeyPath path; // physical: view applied and links followed
    const REGSAM access;
};

struct Opened {
    // What Resolve yields for a handle. Root keys get KEY_ALL_ACCESS.
    KeyPath path;
    REGSAM access = 0;
};

// One call at a time in this process; the registry lock orders the processes.
std::mutex registryMutex;
// Keyed by hive file path, so each prefix gets its own HiveFile objects. It is changed only under
// registryMutex.
std::map<std::string, std::unique_ptr<HiveFile>> hiveFiles;

bool SameName(NameView a, NameView b) {
    // Fixed names are compared through CompareNames, so they follow the same rule the hive uses.
    return CompareNames(a, b) == 0;
}

HiveFile& FileOf(Store store) {
    const Prefix& prefix = CurrentPrefix();
    // Users falls through to Machine here, so every caller turns Store::Users away before calling
    // FileOf.
    Hive hive = store == Store::User          ? Hive::User
                : store == Store::DefaultUser ? Hive::DefaultUser
                                              : Hive::Machine;
    std::string path = prefix.HivePath(hive);
    std::unique_ptr<HiveFile>& file = hiveFiles[path];
    if (!file)
        file = std::make_unique<HiveFile>(path, prefix.Root(), prefix.HiveHeader(hive));
    return *file;
}

const Key& UsersRoot() {
    // A synthetic key holding just the two user subkeys, built once and never freed.
    static const Key* users = [] {
        auto* root = new Key(Name(), 0);
        root->AddSubkey(kDefaultUser, 0);
        root->AddSubkey(kCurrentUserSid, 0);
        return root;
    }();
    return *users;
}

const Key& EmptyKey() {
    // Stands in for a predefined root the hive does not hold yet, so reads see no subkeys and no
    // values.
    static const Key empty(Name(), 0);
    return empty;
}

// Example: Users with names [.Default, X] becomes DefaultUser with [X]. Any other first name stays
// under Users, where Locate finds nothing below the root.
void Normalize(KeyPath& path) {
    if (path.store != Store::Users || path.names.empty())
        return;
    if (SameName(path.names[0], kDefaultUser))
        path.store = Store::DefaultUser;
    else if (SameName(path.names[0], kCurrentUserSid))
        path.store = Store::User;
    else
        return;
    path.names.erase(path.names.begin());
}

std::optional<KeyPath> PredefinedPath(HKEY key) {
    if (key == HKEY_CLASSES_ROOT)
        return KeyPath{Store::Machine, {u"Software", u"Classes"}, true};
    if (key == HKEY_CURRENT_USER)
        return KeyPath{Store::User, {}, true};
    if (key == HKEY_LOCAL_MACHINE)
        return KeyPath{Store::Machine, {}, true};
    if (key == HKEY_USERS)
        return KeyPath{Store::Users, {}, true};
    if (key == HKEY_CURRENT_CONFIG)
        return KeyPath{Store::Machine,
                       {u"System", u"CurrentControlSet", u"Hardware Profiles", u"Current"},
                       true};
    return std::nullopt;
}

// Relies on the predefined handles forming one range from HKEY_CLASSES_ROOT to HKEY_DYN_DATA.
bool IsPredefined(HKEY key) {
    auto value = reinterpret_cast<std::uintptr_t>(key);
    return value >= reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT) &&
           value <= reinterpret_cast<std::uintptr_t>(HKEY_DYN_DATA);
}

DWORD Resolve(HKEY key, Opened& opened) {
    if (auto path = PredefinedPath(key)) {
        opened = {std::move(*path), KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    // HKEY_PERFORMANCE_DATA and HKEY_DYN_DATA have no keys behind them here.
    auto object =
        IsPredefined(key) ? nullptr : LookupHandleAs<RegistryKey>(reinterpret_cast<HANDLE>(key));
    if (!object)
        return ERROR_INVALID_HANDLE;
    opened = {object->path, object->access};
    return ERROR_SUCCESS;
}

// The key behind a handle, for a call that changes its values.
DWORD ResolveForValueChange(HKEY key, Opened& opened) {
    if (DWORD status = Resolve(key, opened); status != ERROR_SUCCESS)
        return status;
    // Only the KEY_SET_VALUE bit decides whether a value may be changed.
    return opened.access & KEY_SET_VALUE ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_ACCESS_DENIED};
}

REGSAM MapAccess(REGSAM desired) {
    // View flags are dropped so they are not stored as rights. Generic bits are expanded but stay
    // in the mask. Example: GENERIC_READ becomes GENERIC_READ | KEY_READ, so a later
    // KEY_QUERY_VALUE check passes.
    REGSAM access = desired & ~KEY_WOW64_RES;
    if (access & GENERIC_READ)
        access |= KEY_READ;
    if (access & GENERIC_WRITE)
        access |= KEY_WRITE;
    if (access & kGenericExecute)
        access |= KEY_EXECUTE;
    if (access & (kGenericAll | MAXIMUM_ALLOWED))
        access |= KEY_ALL_ACCESS;
    return access;
}

DWORD AppendSubKey(LPCWSTR subKey, std::vector<Name>& names) {
    // A null or empty subkey adds no names, which leaves the handle's own key.
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    if (*subKey == L'\\')
        return ERROR_BAD_PATHNAME;
    Name path = NameFromWide(subKey);
    // The length limit counts Name units after conversion. Example: "Software\\Foo\" yields
    // Software and Foo, since empty components are skipped.
    for (size_t start = 0; start < path.size();) {
        size_t slash = std::min(path.find(u'\\', start), path.size());
        if (slash - start > kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        if (slash > start) // a trailing backslash names nothing more
            names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return ERROR_SUCCESS;
}

// A 32-bit program on 64-bit Windows sees HKLM\Software\X where Software\Wow6432Node\X
// is kept. Software\Classes is shared, and a path naming Wow6432Node stays as it is.
void ApplyView(KeyPath& path, REGSAM desired) {
    // Redirection is skipped when the caller asks for the 64-bit key, when the store is not
    // Machine, or when the prefix is 32-bit.
    if (path.store != Store::Machine || (desired & KEY_WOW64_64KEY) || !CurrentPrefix().Is64Bit())
        return;
    std::vector<Name>& names = path.names;
    if (names.size() >= 2 && SameName(names[0], u"Software") &&
        !SameName(names[1], u"Wow6432Node") && !SameName(names[1], u"Classes"))
        names.insert(names.begin() + 1, u"Wow6432Node");
}

// The parent handle's key followed by the subkey's names, in the caller's view.
DWORD TargetPath(HKEY key, LPCWSTR subKey, REGSAM desired, Opened& parent, KeyPath& target) {
    if (DWORD status = Resolve(key, parent); status != ERROR_SUCCESS)
        return status;
    target = parent.path;
    if (DWORD status = AppendSubKey(subKey, target.names); status != ERROR_SUCCESS)
        return status;
    // The view is applied only when the subkey added names. Reopening a handle with an empty
    // subkey keeps its already physical path, and a root stays predefined.
    if (target.names.size() != parent.path.names.size()) {
        target.predefined = false;
        ApplyView(target, desired);
    }
    return ERROR_SUCCESS;
}

// The key a symbolic link leads to ("\Registry\Machine\...", "\Registry\User\...").
std::optional<KeyPath> LinkTarget(const Key& key) {
    // Only a REG_LINK value named SymbolicLinkValue makes a link.
    const Value* link = key.FindValue(u"SymbolicLinkValue");
    if (!link || link->type != REG_LINK)
        return std::nullopt;
    std::wstring path = WideFromName(UnitsFromBytes(link->data));
    KeyPath target;
    if (path.empty() || path[0] != L'\\' ||
        AppendSubKey(path.c_str() + 1, target.names) != ERROR_SUCCESS || target.names.size() < 2 ||
        !SameName(target.names[0], u"Registry"))
        return std::nullopt;
    // Example: "\Registry\Machine\Software\X" gives Machine with [Software, X].
    // "\Registry\User\.Default\X" gives Users with [.Default, X], which Normalize in Locate turns
    // into DefaultUser.
    if (SameName(target.names[1], u"Machine"))
        target.store = Store::Machine;
    else if (SameName(target.names[1], u"User"))
        target.store = Store::Users;
    else
        return std::nullopt;
    target.names.erase(target.names.begin(), target.names.begin() + 2);
    return target;
}

Key* FindKey(const Key& root, std::span<const Name> names) {
    // The const_cast lets Modify callbacks use the same walk on their mutable hive. The walk
    // returns null at the first missing name.
    auto* key = const_cast<Key*>(&root);
    for (const Name& name : names) {
        if (!(key = key->Subkey(name)))
            return nullptr;
    }
    return key;
}

// Where `path` leads: links on the way are followed (Wine shares keys between the views
// through them), the names beyond what exists are kept as given. `found` is the key
// there, or null when there is none yet.
DWORD Locate(KeyPath path, bool openLink, KeyPath& physical, const Key*& found) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        // Each pass reads the hive afresh, since a link may lead into another store.
        Normalize(path);
        found = nullptr;
        if (path.store == Store::Users) {
            physical = path;
            found = path.names.empty() ? &UsersRoot() : nullptr;
            return ERROR_SUCCESS;
        }
        const HiveContent* hive = nullptr;
        if (DWORD status = FileOf(path.store).Read(hive); status != ERROR_SUCCESS)
            return status;
        const Key* key = &hive->root;
        size_t depth = 0;
        std::optional<KeyPath> target;
        // The walk stops at the first missing name or the first usable link. A link whose value
        // cannot be parsed gives no target, so the walk goes on into the link key's own subkeys.
        while (key && depth < path.names.size() && !target) {
            key = key->Subkey(path.names[depth++]);
            // With REG_OPTION_OPEN_LINK, a link that is the last name is opened itself rather than
            // followed.
            if (key && key->IsLink() && !(openLink && depth == path.names.size()))
                target = LinkTarget(*key);
        }
        if (!target) {
            physical = std::move(path);
            found = key;
            return ERROR_SUCCESS;
        }
        // The names not yet walked carry over. Example: if A\L links to \Registry\Machine\B, then
        // A\L\C becomes B\C on the next pass.
        target->names.insert(target->names.end(), path.names.begin() + static_cast<long>(depth),
                             path.names.end());
        path = std::move(*target);
    }
    return ERROR_FILE_NOT_FOUND; // links that go round in a circle
}

// The key that a handle and a subkey name lead to, in the call's view.
struct Lookup {
    Opened parent;
    KeyPath physical;
    const Key* found = nullptr;

    // Predefined roots count as existing even when the hive lacks them.
    bool Exists() const { return found || physical.predefined; }
};

DWORD LookUp(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD options, Lookup& lookup) {
    KeyPath target;
    if (DWORD status = TargetPath(key, subKey, desired, lookup.parent, target);
        status != ERROR_SUCCESS)
        return status;
    return Locate(std::move(target), options & REG_OPTION_OPEN_LINK, lookup.physical, lookup.found);
}

// The key a handle names, as its hive holds it now.
DWORD ReadKey(const KeyPath& path, const Key*& key) {
    // A Users handle only ever names the HKEY_USERS root, since Locate finds no key below it.
    if (path.store == Store::Users) {
        key = &UsersRoot();
        return ERROR_SUCCESS;
    }
    const HiveContent* hive = nullptr;
    if (DWORD status = FileOf(path.store).Read(hive); status != ERROR_SUCCESS)
        return status;
    // The path is already physical, so no links are followed here. A key deleted since the open
    // gives ERROR_KEY_DELETED.
    key = FindKey(hive->root, path.names);
    if (!key && path.predefined)
        key = &EmptyKey();
    return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

Key& EnsureKey(Key& root, std::span<const Name> names, std::uint64_t time, bool* created) {
    Key* key = &root;
    bool made = false;
    for (const Name& name : names) {
        // Every missing level is created. `made` ends up reflecting only the last name, and an
        // empty list reports false.
        Key& next = key->AddSubkey(name, time, &made);
        if (made)
            key->modified = time; // a new subkey changes its parent
        key = &next;
    }
    if (created)
        *created = made;
    return *key;
}

// Changes the key a handle names, in the newest content of its hive, and saves the hive.
DWORD ChangeKey(const KeyPath& path, const std::function<DWORD(Key&)>& change) {
    if (path.store == Store::Users)
        return ERROR_ACCESS_DENIED;
    return FileOf(path.store).Modify([&](HiveContent& hive, bool& changed) -> DWORD {
        // A predefined root is created on demand, while any other key must still exist.
        Key* key = path.predefined ? &EnsureKey(hive.root, path.names, FileTimeNow(), nullptr)
                                   : FindKey(hive.root, path.names);
        if (!key)
            return ERROR_KEY_DELETED;
        DWORD status = change(*key);
        // The flag is set only on success, so a failed change is not reported to Modify as a
        // change.
        changed = status == ERROR_SUCCESS;
        if (changed)
            key->modified = FileTimeNow();
        return status;
    });
}

HKEY NewHandle(KeyPath path, REGSAM access) {
    return reinterpret_cast<HKEY>(
        InsertHandle(std::make_shared<RegistryKey>(std::move(path), access)));
}

// String data arrives as WCHARs with a UTF-16 byte count; everything else as bytes.
std::string BytesFromCaller(DWORD type, const BYTE* data, DWORD size) {
    // Non-string data is stored byte for byte.
    if (!IsStringType(type))
        return size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    // For string types, size is a UTF-16 byte count, but the caller's buffer holds wchar_t.
    // Characters are read one by one until the converted units reach (size + 1) / 2.
    const size_t wanted = (size + 1) / 2;
    Name units;
    size_t read = 0;
    auto nextChar = [&] {
        wchar_t c;
        std::memcpy(&c, data + read++ * sizeof(wchar_t), sizeof c);
        return c;
    };
    while (units.size() < wanted) {
        wchar_t c = nextChar();
        units += NameFromWide(std::wstring_view(&c, 1));
    }
    std::string bytes = BytesFromUnits(units);
    // Example: "ab" with size 4 converts to 4 bytes, so it is whole. If the next wchar_t is 0, two
    // NUL bytes are added, giving 6. With an odd size, such as 5, the 6 bytes are cut to 5 and no
    // NUL is added.
    bool whole = bytes.size() == size;
    bytes.resize(size);
    // Windows counts the NUL that a caller left out when it follows the text.
    if (whole && size >= 2 && size % 2 == 0 && (bytes[size - 1] || bytes[size - 2]) &&
        nextChar() == 0)
        bytes.append(2, '\0');
    return bytes;
}

DWORD CopyValueData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (type)
        *type = value.type;
    // This is the stored UTF-16 byte count, reported in *size whether or not data was copied.
    auto needed = static_cast<DWORD>(value.data.size());
    DWORD status = ERROR_SUCCESS;
    // With a null data pointer this only reports type and size.
    if (data && needed > *size) {
        status = ERROR_MORE_DATA;
    } else if (data && IsStringType(value.type)) {
        // Stored strings are converted back to wchar_t before copying.
        std::wstring text = WideFromName(UnitsFromBytes(value.data));
        std::memcpy(data, text.data(), text.size() * sizeof(wchar_t));
    } else if (data) {
        std::memcpy(data, value.data.data(), needed);
    }
    if (size)
        *size = needed;
    return status;
}

// Copies a name with its NUL when it fits the buffer of *length WCHARs.
bool CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD length) {
    // *length counts room for the NUL. Example: "abc" fits in 4 and sets *length to 3, but fails
    // in 3 and leaves *length as it was.
    if (name.size() >= *length)
        return false;
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    *length = static_cast<DWORD>(name.size());
    return true;
}

DWORD CheckedKey(HKEY handle, REGSAM needed, const Key*& key) {
    Opened opened;
    if (DWORD status = Resolve(handle, opened); status != ERROR_SUCCESS)
        return status;
    // Every requested bit must be present.
    if ((opened.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    return ReadKey(opened.path, key);
}

DWORD WideLength(NameView name) {
    // Lengths are measured in wchar_t after conversion.
    return static_cast<DWORD>(WideFromName(name).size());
}

} // namespace
} // namespace platform::registry

using namespace platform::registry;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // *result is nulled before the lock, so every failure leaves it null. The new handle gets the
    // rights the caller asked for, mapped, with no check against the parent's rights.
    std::lock_guard lock(registryMutex);
    Lookup lookup;
    if (DWORD status = LookUp(key, subKey, desired, options, lookup); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    if (!lookup.Exists())
        return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(std::move(lookup.physical), MapAccess(desired));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    // A non-empty subkey opens a new handle with MAXIMUM_ALLOWED, which MapAccess turns into
    // KEY_ALL_ACCESS.
    if (subKey && *subKey)
        return RegOpenKeyExW(key, subKey, 0, MAXIMUM_ALLOWED, result);
    // Without a subkey Windows hands back the handle it was given.
    Opened opened;
    std::lock_guard lock(registryMutex);
    if (DWORD status = Resolve(key, opened); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    *result = key;
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR keyClass, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    // The subkey must not be null but may be empty, which opens the parent's key again.
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard lock(registryMutex);
    Lookup lookup;
    if (DWORD status = LookUp(key, subKey, desired, options, lookup); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    KeyPath& physical = lookup.physical;
    DWORD outcome = REG_OPENED_EXISTING_KEY;
    if (!lookup.Exists()) {
        // KEY_CREATE_SUB_KEY on the parent is needed only when the key is missing.
        if (!(lookup.parent.access & KEY_CREATE_SUB_KEY) || physical.store == Store::Users)
            return ERROR_ACCESS_DENIED;
        DWORD status = FileOf(physical.store).Modify([&](HiveContent& hive, bool& changed) {
            // Modify works on the newest content, so every missing level is created there. If
            // nothing was made, another process created the key after LookUp, and the result is
            // reported as opened.
            Key& made = EnsureKey(hive.root, physical.names, FileTimeNow(), &changed);
            if (changed && keyClass && *keyClass)
                made.extraLines.push_back(FormatClassLine(NameFromWide(keyClass)));
            if (changed) // else another process made it meanwhile
                outcome = REG_CREATED_NEW_KEY;
            return DWORD{ERROR_SUCCESS};
        });
        if (status != ERROR_SUCCESS)
            return static_cast<LSTATUS>(status);
    }
    *result = NewHandle(std::move(physical), MapAccess(desired));
    if (disposition)
        *disposition = outcome;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // Closing a predefined root always succeeds and changes nothing.
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    if (!platform::LookupHandleAs<RegistryKey>(reinterpret_cast<HANDLE>(key)))
        return ERROR_INVALID_HANDLE;
    platform::RemoveHandle(reinterpret_cast<HANDLE>(key));
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD size) {
    // Null data with a non-zero size is refused. Null data with size 0 stores an empty value.
    if (!data && size)
        return ERROR_NOACCESS;
    std::lock_guard lock(registryMutex);
    Opened opened;
    if (DWORD status = ResolveForValueChange(key, opened); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    // A null value name means the key's default value, whose name is empty.
    Name name = valueName ? NameFromWide(valueName) : Name();
    // The data is converted before ChangeKey, outside the hive's Modify callback.
    std::string bytes = BytesFromCaller(type, data, size);
    return static_cast<LSTATUS>(ChangeKey(opened.path, [&](Key& target) {
        target.SetValue(name, type, bytes);
        return DWORD{ERROR_SUCCESS};
    }));
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(registryMutex);
    const Key* found = nullptr;
    if (DWORD status = CheckedKey(key, KEY_QUERY_VALUE, found); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    // A key found through CheckedKey needs KEY_QUERY_VALUE in the handle's rights.
    const Value* value = found->FindValue(valueName ? NameFromWide(valueName) : Name());
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    return static_cast<LSTATUS>(CopyValueData(*value, type, data, size));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    std::lock_guard lock(registryMutex);
    Opened opened;
    if (DWORD status = ResolveForValueChange(key, opened); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    Name name = valueName ? NameFromWide(valueName) : Name();
    return static_cast<LSTATUS>(ChangeKey(opened.path, [&](Key& target) {
        // A missing value fails, so ChangeKey does not mark the hive changed.
        return target.RemoveValue(name) ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_FILE_NOT_FOUND};
    }));
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(registryMutex);
    Lookup lookup;
    // A desired mask of 0 means the 32-bit view applies on a 64-bit prefix. Options of 0 means a
    // link at the last name is followed, so its target is deleted.
    if (DWORD status = LookUp(key, subKey, 0, 0, lookup); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    if (!lookup.Exists())
        return ERROR_FILE_NOT_FOUND;
    const KeyPath& physical = lookup.physical;
    if (physical.predefined || physical.names.empty() || physical.store == Store::Users)
        return ERROR_ACCESS_DENIED; // root keys and hives stay
    std::span<const Name> names = physical.names;
    return static_cast<LSTATUS>(
        FileOf(physical.store).Modify([&](HiveContent& hive, bool& changed) -> DWORD {
            // The key is found again in the newest content, since another process may have changed
            // it since LookUp.
            Key* owner = FindKey(hive.root, names.first(names.size() - 1));
            Key* victim = owner ? owner->Subkey(names.back()) : nullptr;
            if (!victim)
                return ERROR_FILE_NOT_FOUND;
            // Only a key without subkeys can be deleted.
            if (!victim->Subkeys().empty())
                return ERROR_ACCESS_DENIED;
            owner->RemoveSubkey(names.back());
            owner->modified = FileTimeNow();
            changed = true;
            return ERROR_SUCCESS;
        }));
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
    std::lock_guard lock(registryMutex);
    const Key* found = nullptr;
    if (DWORD status = CheckedKey(key, KEY_QUERY_VALUE, found); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    DWORD longestSubkey = 0;
    DWORD longestClass = 0;
    DWORD longestName = 0;
    DWORD largestData = 0;
    // Maxima are in wchar_t without the NUL, and data sizes are in stored bytes.
    for (const auto& subkey : found->Subkeys()) {
        longestSubkey = std::max(longestSubkey, WideLength(subkey->KeyName()));
        longestClass = std::max(longestClass, WideLength(subkey->ClassName()));
    }
    for (const Value& value : found->Values()) {
        longestName = std::max(longestName, WideLength(value.name));
        largestData = std::max(largestData, static_cast<DWORD>(value.data.size()));
    }
    if (subKeys)
        *subKeys = static_cast<DWORD>(found->Subkeys().size());
    if (maxSubKeyLength)
        *maxSubKeyLength = longestSubkey;
    if (maxClassLength)
        *maxClassLength = longestClass;
    if (values)
        *values = static_cast<DWORD>(found->Values().size());
    if (maxValueNameLength)
        *maxValueNameLength = longestName;
    if (maxValueLength)
        *maxValueLength = largestData;
    if (securityDescriptorSize)
        *securityDescriptorSize = 0; // keys carry no security descriptors here
    if (lastWriteTime)
        *lastWriteTime = {static_cast<DWORD>(found->modified),
                          static_cast<DWORD>(found->modified >> 32)};
    if (classLength) {
        std::wstring name = platform::registry::WideFromName(found->ClassName());
        // Every count is already filled before this, so even ERROR_MORE_DATA returns them.
        // *classLength then gives the class length without its NUL.
        if (keyClass && !CopyName(name, keyClass, classLength)) {
            *classLength = static_cast<DWORD>(name.size());
            return ERROR_MORE_DATA;
        }
        *classLength = static_cast<DWORD>(name.size());
    }
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
    if (!name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(registryMutex);
    const Key* found = nullptr;
    if (DWORD status = CheckedKey(key, KEY_ENUMERATE_SUB_KEYS, found); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    if (index >= found->Subkeys().size())
        return ERROR_NO_MORE_ITEMS;
    const Key& subkey = *found->Subkeys()[index];
    std::wstring className = WideFromName(subkey.ClassName());
    // The class is checked before the name is copied, so a short class buffer fails with nothing
    // written.
    bool classFits = !keyClass || !classLength || className.size() < *classLength;
    if (!classFits || !CopyName(WideFromName(subkey.KeyName()), name, nameLength))
        return ERROR_MORE_DATA;
    if (keyClass && classLength)
        CopyName(className, keyClass, classLength);
    if (lastWriteTime)
        *lastWriteTime = {static_cast<DWORD>(subkey.modified),
                          static_cast<DWORD>(subkey.modified >> 32)};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                      LPDWORD type, LPBYTE data, LPDWORD size) {
    if (!valueName || !valueNameLength || (data && !size))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(registryMutex);
    const Key* found = nullptr;
    if (DWORD status = CheckedKey(key, KEY_QUERY_VALUE, found); status != ERROR_SUCCESS)
        return static_cast<LSTATUS>(status);
    if (index >= found->Values().size())
        return ERROR_NO_MORE_ITEMS;
    const Value& value = found->Values()[index];
    // A name that does not fit returns before type and data are touched.
    if (!CopyName(WideFromName(value.name), valueName, valueNameLength))
        return ERROR_MORE_DATA;
    return static_cast<LSTATUS>(CopyValueData(value, type, data, size));
}

namespace platform {

std::vector<std::wstring> SubkeyNames(HKEY key) {
    // Each call here takes registryMutex separately, so it must not run while the lock is held.
    // The count is fixed at the first call.
    DWORD count = 0;
    DWORD longest = 0;
    std::vector<std::wstring> names;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0; index < count; ++index) {
        // One extra unit of room is needed, since CopyName requires space for the NUL.
        std::wstring name(longest + 1, L'\0');
        auto length = static_cast<DWORD>(name.size());
        // An entry that fails, for example because the key changed between calls, is left out.
        if (RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            names.push_back(name.substr(0, length));
    }
    return names;
}

} // namespace platform
