// Feeds arbitrary device answers to the SDK's calls. A connection is opened on
// the scripted hostile transport fuzzlink (answers the fuzzer wrote, then
// CMD_ACK_ERROR to everything), and one API call, chosen by the input, runs
// against it; the getters that follow a download walk what it left. Every
// output buffer has exactly the size the header documents, so a copy past it
// is caught.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vxsdk.h"
#include "fuzz/connection_flags.h"
#include "vxsdk/api/connection.h"

// Replaces the fuzzlink transport's queue with the scripted packets; it runs before VXEMBPRO_INIT,
// so the connect reply the transport later pushes to the front is answered first and the script
// follows it.
extern "C" void FUZZLINK_SCRIPT(const std::uint8_t* data, std::size_t size);

namespace {
template <class F>
void walk(F&& next) {
  // Calls next until it returns anything but 1 (0 at the end, or an error), and stops after 70000
  // calls so a device that keeps answering cannot hold the run.
  for (int i = 0; i < 70000 && next() == 1; ++i) {
  }
}

// The access-control getters; time-zone lists have four entries on a TFT
// device and three elsewhere.
void runAccess(void* h, std::uint8_t which, std::uint8_t arg, bool tft) {
  // Scratch outputs shared by every case; a call may write any of them.
  int a = 0, b = 0, c = 0, d = 0, e = 0;
  // which is at least 200 here, so for example 200 % 11 = 2 picks VX_GetUnlockGroups.
  switch (which % 11) {
    case 0: VX_GetUserGroup(h, arg, &a); break;
    case 1: {
      // 57 bytes: 7 days of 8 digits and a terminator, the size vxsdk.h documents.
      std::vector<char> text(57);
      VX_GetTZInfo(h, arg, text.data());
      break;
    }
    case 2: {
      std::vector<char> text(200);
      VX_GetUnlockGroups(h, text.data());
      break;
    }
    case 3: {
      // The list length follows the TFT flag drawn from the input, matching the three or four
      // entries the header promises.
      std::vector<int> zones(tft ? 4 : 3);
      VX_GetGroupTZs(h, arg, zones.data());
      break;
    }
    case 4: {
      // An odd arg pre-fills -1, reaching the header's case of zones[0] = -1 on entry with the
      // flag set.
      std::vector<int> zones(4, (arg & 1) != 0 ? -1 : 0);
      VX_GetUserTZs(h, static_cast<std::int8_t>(arg), zones.data(), &a);
      break;
    }
    case 5: VX_GetDoorState(h, &a); break;
    case 6: {
      std::vector<char> format(100);
      VX_GetWiegandFmt(h, format.data());
      break;
    }
    case 7: {
      std::vector<char> text(185);
      VX_GetHoliday(h, text.data(), &a);
      break;
    }
    // The moduli keep arguments inside the documented ranges: combination 0 to 10, group 0 to 99,
    // holiday 1 to 24.
    case 8: VX_GetlockComb(h, arg % 11, &a, &b, &c, &d, &e); break;
    case 9: VX_GetGroupTZ(h, arg % 100, &a, &b, &c, &d, &e); break;
    default: VX_GetHolidayTZ(h, 1 + arg % 24, &a, &b, &c, &d, &e); break;
  }
}

void run(void* h, std::uint8_t which, std::uint8_t arg) {
  // 100 bytes, the size the header requires of option and text getters.
  std::vector<char> text(100);
  std::vector<unsigned char> tmpl(2048);
  std::array<int, 4> four{};
  int a = 0, b = 0, number = 0, length = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned char verify = 0, state = 0;
  // which is below 200 here; remainder 19 has no case and falls to the default, e.g. 42 % 23 = 19
  // walks VX_GetOpLog.
  switch (which % 23) {
    case 0: VX_GetSysOption(h, "~Platform", text.data()); break;
    case 1: VX_GetDeviceInfo(h, arg, &a); break;
    case 2: VX_GetDeviceStatus(h, arg % 22, &a); break;
    case 3: VX_GetTime(h, &year, &month, &day, &hour, &minute, &second); break;
    case 4: {
      std::vector<char> version(50);
      VX_GetFirmwareVersion(h, version.data());
      break;
    }
    case 5: {
      // 307208 bytes, the most VX_CaptureImage copies.
      std::vector<unsigned char> image(307208);
      // With bit 0 of arg set, a non-zero width is sent as the wanted width.
      a = (arg & 1) ? 250 : 0;
      VX_CaptureImage(h, arg & 2, &a, &b, image.data(), nullptr);
      break;
    }
    case 6: VX_GetSerialNumber(h, text.data()); break;
    case 7: VX_GetDeviceStrInfo(h, 1, text.data()); break;
    case 8: VX_ReadCustData(h, text.data()); break;
    case 9: VX_GetPINWidth(h, &a); break;
    case 10:
      // On entry length is the buffer's size; the call may shrink it.
      length = static_cast<int>(tmpl.size());
      VX_GetUserTmp(h, arg, 0, tmpl.data(), &length);
      break;
    case 11:
      tmpl[0] = 0;
      VX_TestUserTmp(h, &number, tmpl.data());
      break;
    case 12: VX_GetUserInfoEx(h, arg, 0, &a); break;
    case 13: VX_QueryState(h, &a); break;
    case 14: {
      std::vector<unsigned char> raw(36);
      VX_ReadRTLog(h);
      // VX_ReadRTLog fills the shared buffer that VX_GetRTLog then walks.
      walk([&] { return VX_GetRTLog(h, &number, raw.data()); });
      break;
    }
    case 15: {
      // Sizes follow the header: names end after 8 characters, passwords after 5, cards take 5
      // bytes.
      std::vector<char> name(9), password(6);
      std::vector<unsigned char> card(5);
      walk([&] {
        return VX_GetUserInfo(h, &number, name.data(), &a, &b, password.data(), card.data(), &length, &a,
                              four.data());
      });
      break;
    }
    case 16: {
      std::vector<char> userId(25), name(25), password(9);
      walk([&] {
        return SSR_VX_GetUserInfo(h, &number, userId.data(), name.data(), &a, &b, password.data(), &length, &a,
                                  four.data());
      });
      break;
    }
    case 17:
      walk([&] {
        return VX_GetExtLog(h, &number, &verify, &state, &year, &month, &day, &hour, &minute, &second, &a, &b);
      });
      break;
    case 18: {
      std::vector<char> userId(25);
      walk([&] {
        return VX_SSR_GetLog(h, userId.data(), &verify, &state, &year, &month, &day, &hour, &minute, &second, &a);
      });
      break;
    }
    case 20: {
      // The content area a TFT device fills is 320 bytes, another 60.
      std::vector<unsigned char> content(vxsdk::fromHandle(h)->tftMachine ? 320 : 60);
      VX_GetSMS(h, arg, &a, &b, &year, &month, &day, &hour, &minute, &second, content.data());
      break;
    }
    case 21: VX_GetWorkCode(h, arg, &a); break;
    case 22: {
      std::vector<char> description(25);
      VX_SSR_GetWorkCode(h, arg, description.data());
      break;
    }
    default:
      walk([&] {
        return VX_GetOpLog(h, &number, &a, four.data(), &year, &month, &day, &hour, &minute, &second);
      });
      break;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three leading bytes choose the call, its argument and the connection flags; the rest is the
  // device's script.
  if (size < 3) return 0;
  const std::uint8_t which = data[0], arg = data[1], flags = data[2];
  FUZZLINK_SCRIPT(data + 3, size - 3);
  vxsdk::Connection c;
  c.engine = VXEMBPRO_INIT("fuzzlink.dll", 0, 0, 0, nullptr, 0, 0);
  if (c.engine == nullptr) return 0;
  // Flags are applied after opening, so the state the calls branch on comes from the input rather
  // than from any probe.
  fuzzing::applyFlags(c, flags);
  c.shortTimeout = 30;
  c.longTimeout = 30;
  c.blockSize = 1024;
  // Values 200 to 255 go to the access-control getters, lower ones to run.
  if (which >= 200) {
    runAccess(&c, which, arg, c.tftMachine);
  } else {
    run(&c, which, arg);
  }
  VXEMBPRO_CLOSE(c.engine);
  return 0;
}
