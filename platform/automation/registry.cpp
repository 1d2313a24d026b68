// The registry of classes and type libraries, and creating objects from it.
//
// The file holds one entry a line, fields separated by tabs:
//   class <CLSID> progid=... name=... path=... threading=... control=0|1 miscstatus=N
//         typelib=<GUID> version=1.0
//   typelib <GUID> version=1.0 name=... path=... helpdir=...
// Changes are made under an exclusive lock of "<file>.lock" and written to a
// temporary file that then replaces the registry in one rename, so a reader
// never sees half a file.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/automation/runtime.h"

extern "C" {
// Well-known interface identifiers, defined with C linkage for code that refers to them by name.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_ISpecifyPropertyPages = {0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}

namespace vxa {
namespace {
// One line of the registry file. The map keeps fields sorted, so writeEntries always writes them
// in name order.
struct Entry {
  std::string kind;  // "class" or "typelib"
  std::string key;   // the GUID text
  std::map<std::string, std::string> fields;
};

// Serialises updates within the process; the flock on the lock file serialises them across
// processes.
std::mutex registryMutex;  // one writer at a time inside the process

// A missing or unreadable file gives no entries. Lines with fewer than two fields or an unknown
// kind are skipped, as are fields without '='; a repeated field name keeps the last value.
std::vector<Entry> readEntries(const std::string& path) {
  std::vector<Entry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::stringstream stream(line);
    std::string part;
    while (std::getline(stream, part, '\t')) parts.push_back(part);
    if (parts.size() < 2 || (parts[0] != "class" && parts[0] != "typelib")) continue;
    Entry e{parts[0], parts[1], {}};
    for (size_t i = 2; i < parts.size(); ++i) {
      const auto eq = parts[i].find('=');
      if (eq != std::string::npos) e.fields[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Creates each parent folder in turn, with mode 0700, starting after a leading slash; the last
// component is the file and is not created. A folder that already exists counts as success.
bool makeFolders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    const std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool writeEntries(const std::string& path, const std::vector<Entry>& entries) {
  // The process id in the name keeps two processes from writing the same temporary file.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    for (const Entry& e : entries) {
      out << e.kind << '\t' << e.key;
      for (const auto& [name, value] : e.fields) out << '\t' << name << '=' << value;
      out << '\n';
    }
    // Flushing before the check catches a failed write before the rename; the inner scope closes
    // the file before it is renamed.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  // The rename swaps in the new contents in one step; if it fails, the old registry stays and the
  // temporary file is removed.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// A tab or a line break inside a value would split a field or an entry in this format.
bool clean(const std::string& value) { return value.find_first_of("\t\r\n") == std::string::npos; }

// Runs `change` on the entries under the file lock and writes them back.
template <typename Change>
bool update(Change change) {
  // The file is reread under the lock, so changes made meanwhile by other processes are kept. When
  // change returns false, nothing is written.
  const std::string path = registryPath();
  if (!makeFolders(path)) return false;
  std::lock_guard<std::mutex> guard(registryMutex);
  // The lock lives in its own file because the registry itself is replaced by rename, and a lock
  // on the old file would not cover the new one.
  const int lock = ::open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  std::vector<Entry> entries = readEntries(path);
  bool ok = change(entries);
  if (ok) ok = writeEntries(path, entries);
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok;
}

// Returns the first match; writers erase old entries before adding, so keys normally appear once.
const Entry* findEntry(const std::vector<Entry>& entries, const std::string& kind, const std::string& key) {
  for (const Entry& e : entries)
    if (e.kind == kind && e.key == key) return &e;
  return nullptr;
}

// An absent field reads as an empty string, which callers treat as unset.
std::string field(const Entry& e, const char* name) {
  const auto it = e.fields.find(name);
  return it == e.fields.end() ? std::string() : it->second;
}
}  // namespace

std::string registryPath() {
  // Precedence is VX_AUTOMATION_REGISTRY as given, then an absolute XDG_DATA_HOME, then HOME plus
  // /.local/share, then /tmp; HOME=/home/user gives
  // /home/user/.local/share/vxsdk/automation-registry.
  if (const char* own = std::getenv("VX_AUTOMATION_REGISTRY"); own != nullptr && *own != '\0') return own;
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
    base = data;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    base = std::string(home) + "/.local/share";
  else
    base = "/tmp";
  return base + "/vxsdk/automation-registry";
}

HRESULT registerClass(const ClassRegistration& c) {
  // Values are checked before the lock is taken, so a bad value writes nothing; GUIDs need no
  // check because guidText formats them.
  if (!clean(c.progId) || !clean(c.name) || !clean(c.serverPath) || !clean(c.threading) || !clean(c.typeLibVersion))
    return E_INVALIDARG;
  const std::string key = guidText(c.clsid);
  const bool ok = update([&](std::vector<Entry>& entries) {
    // Drops the old entry for this CLSID and any other class using the same ProgID, so each ProgID
    // stays with one class; an empty ProgID removes nothing by name.
    std::erase_if(entries, [&](const Entry& e) {
      return e.kind == "class" && (e.key == key || (!c.progId.empty() && field(e, "progid") == c.progId));
    });
    Entry e{"class", key, {}};
    e.fields["progid"] = c.progId;
    e.fields["name"] = c.name;
    e.fields["path"] = c.serverPath;
    e.fields["threading"] = c.threading;
    e.fields["control"].assign(1, c.control ? '1' : '0');  // one character: GCC 12 misreads a literal assign (-Wrestrict)
    // Stored only when non-zero; findClass reads an absent value as 0.
    if (c.miscStatus != 0) e.fields["miscstatus"] = std::to_string(c.miscStatus);
    // The typelib and version fields are written together, and only for a non-null library GUID.
    if (!IsEqualGUID(c.typeLib, GUID_NULL)) {
      e.fields["typelib"] = guidText(c.typeLib);
      e.fields["version"] = c.typeLibVersion;
    }
    entries.push_back(std::move(e));
    return true;
  });
  // A failure to make folders, lock or write the file is reported as REGDB_E_WRITEREGDB.
  return ok ? S_OK : REGDB_E_WRITEREGDB;
}

HRESULT unregisterClass(REFCLSID clsid) {
  const std::string key = guidText(clsid);
  const bool ok = update([&](std::vector<Entry>& entries) {
    // Removing a class that is not registered still succeeds and rewrites the file.
    std::erase_if(entries, [&](const Entry& e) { return e.kind == "class" && e.key == key; });
    return true;
  });
  return ok ? S_OK : REGDB_E_WRITEREGDB;
}

bool findClass(REFCLSID clsid, ClassRegistration* out) {
  // Reads without the lock; because writers replace the file by rename, a reader sees either the
  // old contents or the new ones.
  const std::vector<Entry> entries = readEntries(registryPath());
  const Entry* e = findEntry(entries, "class", guidText(clsid));
  if (e == nullptr) return false;
  // A null out only tests whether the class is registered.
  if (out != nullptr) {
    out->clsid = clsid;
    out->progId = field(*e, "progid");
    out->name = field(*e, "name");
    out->serverPath = field(*e, "path");
    out->threading = field(*e, "threading");
    out->control = field(*e, "control") == "1";
    // An absent or malformed typelib field gives GUID_NULL.
    if (!parseGuid(field(*e, "typelib"), &out->typeLib)) out->typeLib = GUID_NULL;
    out->typeLibVersion = field(*e, "version");
    out->miscStatus = static_cast<DWORD>(std::strtoul(field(*e, "miscstatus").c_str(), nullptr, 10));
  }
  return true;
}

bool typeLibRegistered(REFGUID libId, const std::string& version) {
  const std::vector<Entry> entries = readEntries(registryPath());
  const Entry* e = findEntry(entries, "typelib", guidText(libId));
  // Versions compare as text, so "1.0" and "1.00" differ.
  return e != nullptr && field(*e, "version") == version;
}

// Uses dladdr to find the module containing the address and returns its path with links resolved.
// If realpath fails, the loader's name is returned as is; an unknown address gives an empty
// string.
std::string modulePathOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[4096];
  if (::realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

// ---- Objects --------------------------------------------------------------
namespace {
// A factory registered in-process, holding a reference taken at registration and released on
// revoke.
struct LocalClass {
  DWORD cookie;
  CLSID clsid;
  IUnknown* factory;
};
struct Objects {
  std::mutex mutex;
  std::vector<LocalClass> local;
  // Cookies count up from 1 and are not reused within the process.
  DWORD nextCookie = 1;
  std::map<std::string, void*> servers;  // loaded in-process servers, kept for the process
};
// Built on first use, so static initialisers elsewhere that call the runtime find the table ready.
Objects& objects() {
  static Objects all;
  return all;
}
// This thread's CoInitialize nesting depth.
thread_local int initialised = 0;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
}  // namespace
}  // namespace vxa

extern "C" {
// The first call on a thread returns S_OK and later ones return S_FALSE; CoUninitialize undoes one
// level and never goes below zero.
HRESULT CoInitialize(void*) { return vxa::initialised++ == 0 ? S_OK : S_FALSE; }
void CoUninitialize(void) {
  if (vxa::initialised > 0) --vxa::initialised;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  const std::string text = vxa::guidText(guid);
  // Needs the 38 characters plus a terminator, so size must be at least 39. Returns the count
  // written, terminator included, or 0.
  if (buffer == nullptr || size < static_cast<int>(text.size()) + 1) return 0;
  // Widening one char at a time works because guidText emits only ASCII.
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  // Accepts only the braced 38-character form that parseGuid reads.
  return vxa::parseGuid(vxa::toUtf8(text), clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  const std::string name = vxa::toUtf8(progId);
  // Takes the first class in file order whose ProgID matches and whose key parses.
  for (const auto& e : vxa::readEntries(vxa::registryPath()))
    if (e.kind == "class" && vxa::field(e, "progid") == name && vxa::parseGuid(e.key, clsid)) return S_OK;
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (progId == nullptr) return E_INVALIDARG;
  *progId = nullptr;
  vxa::ClassRegistration c;
  if (!vxa::findClass(clsid, &c) || c.progId.empty()) return REGDB_E_CLASSNOTREG;
  const std::u16string wide = vxa::fromUtf8(c.progId);
  // Allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
  auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = 0;
  *progId = out;
  return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  if (factory == nullptr || cookie == nullptr) return E_INVALIDARG;
  auto& all = vxa::objects();
  std::lock_guard<std::mutex> guard(all.mutex);
  // The table keeps its own reference until CoRevokeClassObject.
  factory->AddRef();
  *cookie = all.nextCookie++;
  all.local.push_back({*cookie, clsid, factory});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* factory = nullptr;
  {
    auto& all = vxa::objects();
    std::lock_guard<std::mutex> guard(all.mutex);
    for (auto it = all.local.begin(); it != all.local.end(); ++it) {
      if (it->cookie == cookie) {
        factory = it->factory;
        all.local.erase(it);
        break;
      }
    }
  }
  // An unknown cookie, or one already revoked, gives E_INVALIDARG.
  if (factory == nullptr) return E_INVALIDARG;
  // Released after the lock is dropped, so a release that calls back into the table cannot
  // deadlock on the mutex.
  factory->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto& all = vxa::objects();
  IUnknown* local = nullptr;
  {
    std::lock_guard<std::mutex> guard(all.mutex);
    // Searches newest first, so a later registration for the same CLSID shadows older ones until
    // it is revoked.
    for (auto it = all.local.rbegin(); it != all.local.rend(); ++it) {
      if (IsEqualGUID(it->clsid, clsid)) {
        local = it->factory;
        // The AddRef happens under the lock, so a concurrent revoke cannot free the factory before
        // QueryInterface.
        local->AddRef();
        break;
      }
    }
  }
  if (local != nullptr) {
    const HRESULT hr = local->QueryInterface(riid, object);
    local->Release();
    return hr;
  }
  // Without CLSCTX_INPROC_SERVER, only factories registered in-process are found.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  vxa::ClassRegistration entry;
  if (!vxa::findClass(clsid, &entry) || entry.serverPath.empty()) return REGDB_E_CLASSNOTREG;
  // Loading runs the server's initialisers, which may call back into the
  // runtime: the table lock is not held meanwhile. Loading the same file twice
  // gives the same handle, so a race between two threads costs nothing.
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> guard(all.mutex);
    if (auto it = all.servers.find(entry.serverPath); it != all.servers.end()) handle = it->second;
  }
  if (handle == nullptr) {
    handle = dlopen(entry.serverPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_DLLNOTFOUND;
    std::lock_guard<std::mutex> guard(all.mutex);
    if (!all.servers.emplace(entry.serverPath, handle).second) dlclose(handle);  // kept once
  }
  // The server must export DllGetClassObject under that unmangled name.
  auto get = reinterpret_cast<vxa::GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (get == nullptr) return CO_E_ERRORINDLL;
  return get(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // The factory is released whether or not creation succeeds; the new object holds its own
  // references.
  hr = factory->CreateInstance(outer, riid, object);
  factory->Release();
  return hr;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
  if (lib == nullptr || fullPath == nullptr) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  // Any failure to read the library attributes gives E_FAIL.
  if (FAILED(lib->GetLibAttr(&attr)) || attr == nullptr) return E_FAIL;
  const std::string key = vxa::guidText(attr->guid);
  // Stored as "major.minor"; for example, 1 and 0 give "1.0", the form typeLibRegistered compares
  // against.
  const std::string version = std::to_string(attr->wMajorVerNum) + "." + std::to_string(attr->wMinorVerNum);
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr;
  // Index -1 asks for the library's own name.
  lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
  const std::string nameText = vxa::toUtf8(name);
  SysFreeString(name);
  const std::string path = vxa::toUtf8(fullPath);
  const std::string help = vxa::toUtf8(helpDir);
  // Checked before the lock is taken, so a bad value writes nothing.
  if (!vxa::clean(path) || !vxa::clean(help) || !vxa::clean(nameText)) return E_INVALIDARG;
  const bool ok = vxa::update([&](std::vector<vxa::Entry>& entries) {
    // Replaces any entry with the same GUID whatever its version, so each library keeps one
    // registered version.
    std::erase_if(entries, [&](const vxa::Entry& e) { return e.kind == "typelib" && e.key == key; });
    vxa::Entry e{"typelib", key, {}};
    e.fields["version"] = version;
    e.fields["name"] = nameText;
    e.fields["path"] = path;
    e.fields["helpdir"] = help;
    entries.push_back(std::move(e));
    return true;
  });
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libId, WORD major, WORD minor, LCID, SYSKIND) {
  const std::string key = vxa::guidText(libId);
  const std::string version = std::to_string(major) + "." + std::to_string(minor);
  bool found = false;
  // Returning found skips the write when nothing matched; a missing entry and a failed write both
  // give TYPE_E_REGISTRYACCESS.
  const bool ok = vxa::update([&](std::vector<vxa::Entry>& entries) {
    found = std::erase_if(entries, [&](const vxa::Entry& e) {
              return e.kind == "typelib" && e.key == key && vxa::field(e, "version") == version;
            }) > 0;
    return found;
  });
  return ok && found ? S_OK : TYPE_E_REGISTRYACCESS;
}
}
