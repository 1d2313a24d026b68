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
  };
  const TextQuery texts[] = {{"firmware", "reading the firmware version", VX_GetFirmwareVersion},
                             {"serial_number", "reading the serial number", VX_GetSerialNumber},
                             {"product", "reading the product name", VX_GetProductName},
                             {"vendor", "reading the vendor", VX_GetVendor}};
  for (const TextQuery& q : texts) {
    std::memset(text, 0, sizeof text);
    c.doing(q.what);
    if (const int r = q.get(c.handle(), text); r != 1) {
      c.fail(q.what, r);
      return kFailed;
    }
    fields.push_back({q.name, std::string(text, strnlen(text, sizeof text - 1))});
  }
  std::memset(text, 0, sizeof text);
  c.doing("reading the platform");
  if (const int r = VX_GetSysOption(c.handle(), "~Platform", text); r == 1) {
    fields.push_back({"platform", std::string(text, strnlen(text, 99))});
  } else {
    fields.push_back({"platform", ""});  // a terminal without the option
  }
  int width = 0;
  if (VX_GetPINWidth(c.handle(), &width) == 1) fields.push_back({"pin_width", std::to_string(width), true});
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

  if (options.format == Format::Csv) {
    io.out << "field,value\n";
    for (const Field& f : fields) io.out << f.name << "," << csvField(f.value) << "\n";
  } else {
    fields.insert(fields.begin(), Field{"host", options.target.where()});
    writeRows(io.out, Format::Json, {fields}, {});
  }
  io.out.flush();
  return kOk;
}

}  // namespace vx
