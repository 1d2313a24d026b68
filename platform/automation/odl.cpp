// A type library description as ODL text.
#include <cctype>
#include <string>

#include "platform/automation/runtime.h"

namespace vxa {
namespace {
// Maps the base variant type to an ODL name, keeping only VT_BYREF among the flags, which adds a
// pointer star; unlisted types fall back to long.
std::string typeName(VARTYPE type) {
  std::string name;
  switch (type & VT_TYPEMASK) {
    case VT_I2: name = "short"; break;
    case VT_I4: name = "long"; break;
    case VT_R8: name = "double"; break;
    case VT_BSTR: name = "BSTR"; break;
    case VT_BOOL: name = "VARIANT_BOOL"; break;
    case VT_VARIANT: name = "VARIANT"; break;
    case VT_VOID: name = "void"; break;
    default: name = "long"; break;
  }
  if ((type & VT_BYREF) != 0) name += '*';
  return name;
}

// Gives guidText's text without its braces, forced to upper case.
std::string uuidText(REFGUID guid) {
  std::string text = guidText(guid).substr(1, 36);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

// Writes the library header, then one block per entry of lib.types in order. Dispinterfaces list
// their properties and then their methods. Coclasses name their default and source interfaces by
// index into lib.types. Types of any other kind are skipped. Text fields are copied into quotes as
// given.
std::string writeOdl(const LibDesc& lib) {
  std::string out;
  // Each line is indented by one tab per depth level and ends in a newline.
  auto line = [&out](int depth, const std::string& text) {
    out.append(static_cast<size_t>(depth), '\t');
    out += text;
    out += '\n';
  };
  line(0, "// Type library of " + std::string(lib.name) + ", written from the control's member table.");
  line(0, "");
  line(0, "[ uuid(" + uuidText(lib.guid) + "), version(" + std::to_string(lib.major) + "." + std::to_string(lib.minor) +
              "),");
  line(0, "  helpfile(\"" + std::string(lib.helpFile) + "\"),");
  line(0, "  helpstring(\"" + std::string(lib.help) + "\"),");
  line(0, "  control ]");
  line(0, "library " + std::string(lib.name));
  line(0, "{");
  line(1, "importlib(STDOLE_TLB);");
  line(1, "importlib(STDTYPE_TLB);");
  for (const TypeDesc& t : lib.types) {
    line(0, "");
    if (t.kind == TKIND_DISPATCH) {
      line(1, "[ uuid(" + uuidText(t.guid) + "),");
      line(1, "  helpstring(\"" + std::string(t.help) + "\")" + (t.hidden ? ", hidden ]" : " ]"));
      line(1, "dispinterface " + std::string(t.name));
      line(1, "{");
      line(2, "properties:");
      // Properties always carry a helpstring, whereas methods drop it when their help is null.
      for (const MemberDesc& m : t.members)
        if (m.kind == MemberKind::Property)
          line(2, "[id(" + std::to_string(m.id) + "), helpstring(\"" + m.help + "\")] " + typeName(m.result) + " " +
                      m.name + ";");
      line(0, "");
      line(2, "methods:");
      for (const MemberDesc& m : t.members) {
        if (m.kind != MemberKind::Method) continue;
        std::string params;
        // The separator goes only between entries, e.g. "short a, BSTR b".
        for (const ParamDesc& p : m.params) params += (params.empty() ? "" : ", ") + typeName(p.type) + " " + p.name;
        line(2, "[id(" + std::to_string(m.id) + ")" +
                    (m.help != nullptr ? ", helpstring(\"" + std::string(m.help) + "\")" : "") + "] " +
                    typeName(m.result) + " " + m.name + "(" + params + ");");
      }
      line(1, "};");
    } else if (t.kind == TKIND_COCLASS) {
      line(1, "[ uuid(" + uuidText(t.guid) + "),");
      line(1, "  helpstring(\"" + std::string(t.help) + "\")" + (t.control ? ", control ]" : " ]"));
      line(1, "coclass " + std::string(t.name));
      line(1, "{");
      // A negative index means the coclass has no such interface; a non-negative one is used
      // directly as an index into lib.types.
      if (t.defaultInterface >= 0)
        line(2, "[default] dispinterface " + std::string(lib.types[t.defaultInterface].name) + ";");
      if (t.defaultSource >= 0)
        line(2, "[default, source] dispinterface " + std::string(lib.types[t.defaultSource].name) + ";");
      line(1, "};");
    }
  }
  line(0, "};");
  return out;
}
}  // namespace vxa
