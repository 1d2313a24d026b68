// Firmware updates from text firmware files: the reader's rules for versions,
// lengths, checksums and data lines, and the image the terminal receives.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sdk_fixture.h"
#include "vxsdk/api/backupfiles.h"

namespace {
using vxsdk::backup::FirmwareTarget;
using vxsdk::backup::imageChecksum;
using vxsdk::backup::readFirmware;

// Bytes follow seed + 7 * i, cut to 8 bits, so with seed 1 they run 1, 8, 15 and onward, wrapping
// after 255. Neighbouring chunks differ, so a dropped, doubled or reordered data line changes the
// image.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Each byte becomes two lowercase digits, high nibble first: {0xAB, 0x05} gives "ab05", twice as
// many characters as bytes.
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A firmware file: version line, length, checksum and data lines of `chunk`
// bytes each; every part can be changed by a case.
struct FirmwareFile {
  std::vector<std::uint8_t> image = pattern(2500);
  std::string version = "FirmwareVersion=Ver 6.30";
  // Held as text rather than a number so cases can write values the reader must refuse, such as
  // "-1" or "12ab".
  std::optional<std::string> length;    // default: the image's length
  std::optional<std::string> checksum;  // default: the image's checksum
  std::string before;                   // lines before the version line
  // Inserted as it stands, so each line in it carries its own line end.
  std::string afterSizes;               // lines between checksum and data
  std::size_t chunk = 1000;
  std::string eol = "\n";

  // Lines come in a fixed order: before, version, length, checksum, afterSizes, then data lines
  // numbered from 0. With 2500 bytes and a chunk of 1000 that gives Data0 and Data1 of 1000 bytes
  // and Data2 of 500.
  std::string text() const {
    std::string t = before + version + eol;
    t += "FirmwareLength=" + length.value_or(std::to_string(image.size())) + eol;
    t += "FirmwareCheckSum=" + checksum.value_or(std::to_string(imageChecksum(image))) + eol;
    t += afterSizes;
    for (std::size_t i = 0, n = 0; i < image.size(); i += chunk, ++n) {
      // The min cuts the last piece down to what is left of the image.
      const auto piece = std::span(image).subspan(i, std::min(chunk, image.size() - i));
      t += "Data" + std::to_string(n) + "=" + hex(piece) + eol;
    }
    return t;
  }
};

// Both targets report the same version. Only the second field differs, and the cases tie it to
// whether the device carries ~OS.
const FirmwareTarget kDevice{"Ver 6.18 20070807", false};
const FirmwareTarget kOsDevice{"Ver 6.18 20070807", true};

TEST(FirmwareFileReader, AcceptsOrRefusesByTheFileRules) {
  struct Case {
    const char* what;
    FirmwareFile file;
    FirmwareTarget target;
    bool accepted;
  };
  // Starts from the default file and applies one change, so each case names only what it alters.
  const auto with = [](auto change) {
    FirmwareFile f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"a newer version", {}, kDevice, true},
      {"Windows line ends", with([](FirmwareFile& f) { f.eol = "\r\n"; }), kDevice, true},
      {"a version in the date form, normalised", with([](FirmwareFile& f) { f.version += " Aug 07 2009"; }), kDevice,
       true},
      {"the device's own version", with([](FirmwareFile& f) { f.version = "FirmwareVersion=Ver 6.18 20070807"; }),
       kDevice, false},
      {"the device's own version in the date form",
       with([](FirmwareFile& f) { f.version = "FirmwareVersion=Ver 6.18 Aug 07 2007"; }), kDevice, false},
      {"an older version", with([](FirmwareFile& f) { f.version = "FirmwareVersion=Ver 6.01"; }), kDevice, false},
      {"the plain form on a device with ~OS", {}, kOsDevice, false},
      {"the MB300 form on a device with ~OS", with([](FirmwareFile& f) { f.version = "MB300_" + f.version; }),
       kOsDevice, true},
      {"the MB300 form on a device without ~OS", with([](FirmwareFile& f) { f.version = "MB300_" + f.version; }),
       kDevice, false},
      {"no version line", with([](FirmwareFile& f) { f.version = "Comment=none"; }), kDevice, false},
      {"a data line 0 before the length is ignored",
       with([](FirmwareFile& f) { f.before = "Data0=ffffffff\n"; }), kDevice, true},
      {"other lines between the parts", with([](FirmwareFile& f) { f.afterSizes = "Note=x\nData7=00\n"; }),
       kDevice, true},
      {"short data", with([](FirmwareFile& f) { f.length = "2501"; }), kDevice, false},
      {"a checksum off by one",
       with([](FirmwareFile& f) { f.checksum = std::to_string((imageChecksum(f.image) + 1) & 0xFFFF); }), kDevice,
       false},
      {"two checksum lines",
       with([](FirmwareFile& f) { f.afterSizes = "FirmwareCheckSum=" + std::to_string(imageChecksum(f.image)) + "\n"; }),
       kDevice, false},
      {"two length lines", with([](FirmwareFile& f) { f.afterSizes = "FirmwareLength=2500\n"; }), kDevice, false},
      {"a length of -1", with([](FirmwareFile& f) { f.length = "-1"; }), kDevice, false},
      {"a length of 4294967295", with([](FirmwareFile& f) { f.length = "4294967295"; }), kDevice, false},
      {"a length of 0", with([](FirmwareFile& f) { f.length = "0"; f.image.clear(); }), kDevice, false},
      {"a length above 16 MB", with([](FirmwareFile& f) { f.length = "16777217"; }), kDevice, false},
      {"a length that is no number", with([](FirmwareFile& f) { f.length = "12ab"; }), kDevice, false},
  };
  for (const Case& c : cases) {
    const auto image = readFirmware(c.file.text(), c.target);
    EXPECT_EQ(image.has_value(), c.accepted) << c.what;
    // Bytes are compared only when the reader produced an image and the case expects one. A
    // mismatch in acceptance has already been reported on the line above.
    if (image && c.accepted) {
      EXPECT_EQ(*image, c.file.image) << c.what;
    }
  }
}

TEST(FirmwareFileReader, ALineWithABadDigitContributesNothing) {
  FirmwareFile f;
  f.image = pattern(4);
  f.chunk = 2;
  std::string text = f.text();
  // An extra line 1 with a bad digit first: skipped, then the good line 1
  // would be line 2 and no longer matches, so the image stays short.
  text.replace(text.find("Data1="), 0, "Data1=zz00\n");
  EXPECT_FALSE(readFirmware(text, kDevice));
  // A line of odd length is no pair sequence either.
  text = f.text();
  text.replace(text.find("Data1="), 0, "Data1=000\n");
  EXPECT_FALSE(readFirmware(text, kDevice));
}

TEST(FirmwareFileReader, DataPastTheLengthIsRefused) {
  FirmwareFile f;
  f.length = "2400";  // the last line carries 100 bytes too many
  // The checksum covers the first 2400 bytes, so length and checksum agree and only the 100
  // surplus bytes can cause the refusal.
  f.checksum = std::to_string(imageChecksum(std::span(f.image).first(2400)));
  EXPECT_FALSE(readFirmware(f.text(), kDevice));
}

class FirmwareUpdate : public sdktest::SdkTest {
 protected:
  // The simulated terminal reports "Ver 6.18 Aug 07 2007", the date form of the version that the
  // same-version file below repeats.
  FirmwareUpdate() : SdkTest(personality()) {}
  static vxsim::Personality personality() {
    vxsim::Personality p;
    p.firmwareVersion = "Ver 6.18 Aug 07 2007";
    return p;
  }
  // The file name carries the current test's name, so each test writes its own file in the
  // temporary directory. Binary mode keeps "\n" and "\r\n" exactly as the text has them.
  std::string write(const std::string& text) {
    const std::string name = ::testing::TempDir() + "firmware_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::ofstream(name, std::ios::binary) << text;
    return name;
  }
};

TEST_F(FirmwareUpdate, SendsTheImageAndTheTerminalReportsTheNewVersion) {
  FirmwareFile f;
  const std::string version = "Ver 6.30 Jan 01 2010";
  f.image = pattern(3000);
  // The image opens with the new version text and a terminating zero. The test expects the
  // terminal to report that text as its version after the update.
  std::copy(version.begin(), version.end(), f.image.begin());
  f.image[version.size()] = 0;
  ASSERT_EQ(VX_UpdateFirmware(handle, write(f.text()).c_str()), VX_OK);
  EXPECT_EQ(sim.storage().firmware, f.image);
  EXPECT_EQ(sim.personality().firmwareVersion, version);
}

TEST_F(FirmwareUpdate, RefusedFilesSendNothing) {
  FirmwareFile same;
  same.version = "FirmwareVersion=Ver 6.18 Aug 07 2007";
  FirmwareFile broken;
  broken.length = "-1";
  // A file with the same version, one with a negative length and an empty file are all refused
  // with the argument error.
  for (const std::string& text : {same.text(), broken.text(), std::string()}) {
    EXPECT_EQ(VX_UpdateFirmware(handle, write(text).c_str()), VX_ERR_ARGUMENT);
  }
  EXPECT_EQ(VX_UpdateFirmware(handle, "/nonexistent/firmware.txt"), VX_ERR_ARGUMENT);
  // Neither the prepare command nor the apply command reached the terminal, so refusal comes
  // before any exchange and the stored firmware stays empty.
  EXPECT_EQ(sim.count(CMD_PREPARE_DATA) + sim.count(CMD_APPLY_BUFFER), 0u);
  EXPECT_FALSE(sim.storage().firmware);
}

TEST_F(FirmwareUpdate, ATerminalThatRefusesTheImageGivesMinus2) {
  sim.editStorage([](vxsim::DeviceStorage& s) { s.refuseFirmware = true; });
  EXPECT_EQ(VX_UpdateFirmware(handle, write(FirmwareFile{}.text()).c_str()), VX_ERR_EXCHANGE);
  // The path "x" does not exist, yet the result is the null-handle error, so the handle is checked
  // before the file is read.
  EXPECT_EQ(VX_UpdateFirmware(nullptr, "x"), VX_ERR_NULL);
}
}  // namespace
