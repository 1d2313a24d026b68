// vx info: what the terminal says about itself.
#include <cstring>
#include <ostream>

#include "vx/commands.h"

namespace vx {
namespace {
// Names of the status counters whose meaning our terminals share; the others
// are listed by index.
const char* counterName(int index) {
  switch (index) {
    case 1: return "administrators";
    case 2: return "users";
    case 3: return "fingerprints";
    case 4: return "passwords";
    case 5: return "operation_records";
    case kAttendanceCounter: return "attendance_records";
    default: return nullptr;
  }
}
}  // namespace

int infoCommand(const InfoOptions& options, Io& io) {
  Connection c(options.target, io);
  if (!c) return kFailed;
  Row fields;  // counters and the PIN width are numbers in JSON
  char text[256] = {};
  VX_GetSDKVersion(text);
  fields.push_back({"sdk_version", text});
  struct TextQuery {
    const char* name;
    const char* what;
    int (*get)(void*, char*);
    bool required;  // older terminals lack the others: they are left empty
  };
  const TextQuery texts[] = {{"firmware", "reading the firmware version", VX_GetFirmwareVersion, true},
                             {"serial_number", "reading the serial number", VX_GetSerialNumber, false},
                             {"product", "reading the product name", VX_GetProductName, false},
                             {"vendor", "reading the vendor", VX_GetVendor, false}};
  for (const TextQuery& q : texts) {
    std::memset(text, 0, sizeof text);
    c.doing(q.what);
    const int r = q.get(c.handle(), text);
    if (r != 1 && q.required) {
      c.fail(q.what, r);
      return kFailed;
    }
    fields.push_back({q.name, r == 1 ? std::string(text, strnlen(text, sizeof text - 1)) : std::string(), false, r == 1});
  }
  std::memset(text, 0, sizeof text);
  c.doing("reading the platform");
  if (const int r = VX_GetSysOption(c.handle(), "~Platform", text); r == 1) {
    fields.push_back({"platform", std::string(text, strnlen(text, 99))});
  } else {
    fields.push_back({"platform", "", false, false});  // a terminal without the option
  }
  int width = 0;
  const bool hasWidth = VX_GetPINWidth(c.handle(), &width) == 1;
  fields.push_back({"pin_width", hasWidth ? std::to_string(width) : "", true, hasWidth});
  for (int index = 1; index <= 20; ++index) {
    int value = 0;
    c.doing("reading status counter " + std::to_string(index));
    if (const int r = VX_GetDeviceStatus(c.handle(), index, &value); r != 1) {
      c.fail("reading status counter " + std::to_string(index), r);
      return kFailed;
    }
    const char* name = counterName(index);
    fields.push_back({name ? name : "status_" + std::to_string(index), std::to_string(value), true});
  }
  Stamp t;
  c.doing("reading the clock");
  if (const int r = VX_GetTime(c.handle(), &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second); r != 1) {
    c.fail("reading the clock", r);
    return kFailed;
  }
  fields.push_back({"clock", t.text()});
  c.close();

  // The same fields in both formats; one a terminal lacks is empty in CSV
  // and left out in JSON.
  fields.insert(fields.begin(), Field{"host", options.target.where()});
  if (options.format == Format::Csv) {
    io.out << "field,value\n";
    for (const Field& f : fields) io.out << f.name << "," << (f.present ? csvField(f.value) : "") << "\n";
  } else {
    writeRows(io.out, Format::Json, {fields}, {});
  }
  return outputWritten(io) ? kOk : kFailed;
}

}  // namespace vx
