// Backups and restores against the simulated terminal: the compressed memory
// image, the file-by-file form, and single device files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/dynload.h"
#include "platform/msgbox.h"
#include "os.h"
#include "sdk_fixture.h"

namespace {
using vxsim::Bytes;

// Message boxes of the test, in order, as "caption|text".
class CapturedBoxes {
 public:
  // Installs a handler that records each box and answers OK. The previous handler is kept so the
  // destructor can restore it, and the capture ends with the object.
  CapturedBoxes() {
    previous_ = vxp::setMessageBoxHandler([this](const char* text, const char* caption) {
      boxes.push_back(std::string(caption) + "|" + text);
      return vxp::kIdOk;
    });
  }
  ~CapturedBoxes() { vxp::setMessageBoxHandler(previous_); }
  std::vector<std::string> boxes;

 private:
  vxp::MessageBoxHandler previous_;
};

// The exact caption/text pair shown when a file-by-file backup fails its consistency check; the
// caption is empty.
const std::string kFileCheckError = "|\xCE\xC4\xBC\xFE\xD0\xA3\xD1\xE9-->\xB4\xED\xCE\xF3!";

// The current test's name goes into the path, so tests never share temporary files.
std::string tempPath(const std::string& leaf) {
  return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + leaf;
}

Bytes readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // Reads the whole file; a missing file gives empty bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& name, const Bytes& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// The stand-in compression library, as the SDK loads it.
Bytes expand(const std::string& fileName) {
  // Without the library the result is empty. Otherwise ExpandItFromFile fills up to 8388608 bytes
  // (8 MiB), and a negative result is clamped to 0.
  const auto plce = vxp::Library::load("plce.dll", nullptr);
  if (!plce) return {};
  using ExpandFn = int (*)(const char*, unsigned char*, int*);
  const auto fn = reinterpret_cast<ExpandFn>(plce->symbol("ExpandItFromFile"));
  Bytes image(8388608);
  int capacity = static_cast<int>(image.size());
  image.resize(static_cast<std::size_t>(std::max(0, fn(fileName.c_str(), image.data(), &capacity))));
  return image;
}

bool compress(const std::string& fileName, Bytes bytes) {
  const auto plce = vxp::Library::load("plce.dll", nullptr);
  using CompressFn = int (*)(unsigned char*, const char*, int*);
  const auto fn = reinterpret_cast<CompressFn>(plce->symbol("CompressItToFile"));
  int size = static_cast<int>(bytes.size());
  // A non-zero result from CompressItToFile counts as success.
  return fn(bytes.data(), fileName.c_str(), &size) != 0;
}

// The codes of the received packets that are among `codes`, in order.
std::vector<std::uint16_t> sequence(const vxsim::Simulator& sim, std::initializer_list<std::uint16_t> codes) {
  std::vector<std::uint16_t> seen;
  for (const auto& p : sim.received()) {
    // A code is recorded only when it differs from the last recorded one, so repeats in a row
    // collapse. For example, A, A, B, A gives A, B, A.
    if (std::find(codes.begin(), codes.end(), p.code) != codes.end() && (seen.empty() || seen.back() != p.code)) {
      seen.push_back(p.code);
    }
  }
  return seen;
}

// Addresses of the memory blocks asked for, with the tick of each request.
std::vector<std::pair<std::uint32_t, std::uint32_t>> blockRequests(const vxsim::Simulator& sim) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& p : sim.received()) {
    // Block reads go out as CMD_QUERY_DATA with the inner command at bytes 1-2 and the address at
    // bytes 3-6. Requiring seven bytes keeps both reads inside the data.
    if (p.code == CMD_QUERY_DATA && p.data.size() >= 7 && vxbytes::readU16(&p.data[1]) == CMD_BACKUP_ITEM_RRQ) {
      out.emplace_back(vxbytes::readU32(&p.data[3]), p.tick);
    }
  }
  return out;
}

using CompressedBackup = sdktest::SdkTest;

TEST_F(CompressedBackup, ReadsABlockPerMemoryItemAtItsListPosition) {
  // List positions 0 and 2 hold items and position 1 holds 255. Only two blocks are read, so 255
  // marks a position with no block.
  sim.setStorage(vxsim::seededStorage({1, 255, 3}, 5));
  const std::string file = tempPath("backup.gz");
  ASSERT_EQ(VX_BackupData(handle, file.c_str()), VX_OK);
  const auto requests = blockRequests(sim);
  ASSERT_EQ(requests.size(), 2u);
  // Each list position is 0x10000 bytes further on: position 0 maps to 0xFF880000 and position 2
  // to 0xFF8A0000.
  EXPECT_EQ(requests[0].first, 0xFF880000u);
  EXPECT_EQ(requests[1].first, 0xFF8A0000u);
  // The request ticks must be at least 200 apart.
  EXPECT_GE(requests[1].second - requests[0].second, 200u) << "the terminal gets a pause after each block";
  const auto storage = sim.storage();
  Bytes expected = storage.blocks.at(0);
  expected.insert(expected.end(), storage.blocks.at(2).begin(), storage.blocks.at(2).end());
  // The expanded file is the blocks of positions 0 and 2, concatenated in list order.
  EXPECT_EQ(expand(file), expected);
  const Bytes written = readFile(file);
  ASSERT_GE(written.size(), 2u);
  // 0x1F, 0x8B is the gzip magic number.
  EXPECT_EQ(written[0], 0x1F) << "a gzip file";
  EXPECT_EQ(written[1], 0x8B);
}

TEST_F(CompressedBackup, ListPositionsPastTheLastBlockAddressAreRefusedBeforeAnyRead) {
  // Position 119 is the last block below 2^32 (0xFFFF0000); position 120 would wrap to 0.
  for (const std::size_t last : {std::size_t{119}, std::size_t{120}}) {
    // Only the first and last positions hold items; every position between is 255.
    std::vector<std::uint8_t> list(last + 1, 255);
    list.front() = 1;
    list.back() = 2;
    sim.setStorage(vxsim::seededStorage(list, 7));
    sim.clearRecords();
    const std::string file = tempPath("far.gz");
    std::remove(file.c_str());
    const int result = VX_BackupData(handle, file.c_str());
    const auto requests = blockRequests(sim);
    if (last == 119) {
      ASSERT_EQ(result, VX_OK);
      ASSERT_EQ(requests.size(), 2u);
      // 0xFF880000 + 119 × 0x10000 = 0xFFFF0000.
      EXPECT_EQ(requests[1].first, 0xFFFF0000u);
    } else {
      EXPECT_EQ(result, VX_ERR_ARGUMENT);
      EXPECT_TRUE(requests.empty()) << "nothing is read for a list that cannot be followed";
      // A refused list leaves no backup file behind.
      EXPECT_NE(access(file.c_str(), F_OK), 0);
    }
  }
}

TEST_F(CompressedBackup, AnEmptyOperationLogIsAnEmptyTable) {
  sim.setStorage(vxsim::seededStorage({4}, 1));
  const std::string file = tempPath("backup.gz");
  ASSERT_EQ(VX_BackupData(handle, file.c_str()), VX_OK);
  // The block is 64 KiB of 0xFF, led by the list entry 4 and three zero bytes.
  Bytes expected(65536, 0xFF);
  expected[0] = 4;
  expected[1] = expected[2] = expected[3] = 0;
  EXPECT_EQ(expand(file), expected);
}

TEST_F(CompressedBackup, RefusesListsAndBlocksItCannotTrust) {
  struct Case {
    const char* what;
    std::function<void(vxsim::Simulator&)> arrange;
    int result;
    std::size_t blocks;  // block requests expected
  };
  // Each case arranges one fault and gives the expected result and the number of block requests it
  // should cause.
  const Case cases[] = {
      {"an unanswered list",
       [](vxsim::Simulator& s) { s.setReply(CMD_BACKUP_RRQ, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce); }, VX_ERR_EXCHANGE,
       0},
      {"a list shorter than its count: the missing codes have no block",
       [](vxsim::Simulator& s) { s.setReply(CMD_BACKUP_RRQ, {CMD_ACK_OK, 0, {0, 3, 1}}, vxsim::kOnce); }, VX_OK, 1},
      {"an empty list", [](vxsim::Simulator& s) { s.setReply(CMD_BACKUP_RRQ, {CMD_ACK_OK, 0, {0, 0}}, vxsim::kOnce); },
       VX_NONE, 0},
      {"a block shorter than 64 KB",
       [](vxsim::Simulator& s) { s.editStorage([](vxsim::DeviceStorage& d) { d.blocks[0].resize(1000); }); },
       VX_ERR_EXCHANGE, 1},
      {"an operation table larger than its block",
       [](vxsim::Simulator& s) {
         s.editStorage([](vxsim::DeviceStorage& d) { d.backupList = {4}; });
         // A table of 65533 bytes under item 4 is refused before any block request.
         s.setDataSet(CMD_DB_RRQ, Bytes{4}, Bytes(65533, 1));
       },
       VX_ERR_EXCHANGE, 0},
  };
  for (const Case& c : cases) {
    // Storage, scripts, data sets and records are reset per case, so no fault or count leaks from
    // one case into the next.
    sim.setStorage(vxsim::seededStorage({1, 2}, 3));
    sim.clearScripts();
    sim.clearDataSets();
    c.arrange(sim);
    sim.clearRecords();
    const std::string file = tempPath("refused.gz");
    // The file is removed first, so the check below sees only what this case left.
    std::remove(file.c_str());
    EXPECT_EQ(VX_BackupData(handle, file.c_str()), c.result) << c.what;
    EXPECT_EQ(blockRequests(sim).size(), c.blocks) << c.what;
    if (c.result != VX_OK) {
      EXPECT_NE(access(file.c_str(), F_OK), 0) << c.what << ": no file is left";
    }
  }
}

TEST_F(CompressedBackup, RestoreRoundTripBringsTheImageBack) {
  sim.setStorage(vxsim::seededStorage({0, 1, 2}, 9));
  const std::string before = tempPath("before.gz"), after = tempPath("after.gz");
  ASSERT_EQ(VX_BackupData(handle, before.c_str()), VX_OK);
  sim.editStorage([](vxsim::DeviceStorage& d) { d.blocks[1].assign(65536, 0x11); });
  sim.clearRecords();
  ASSERT_EQ(VX_RestoreData(handle, before.c_str()), VX_OK);
  // ENABLEDEVICE is in the filter but not in the expected list, so a successful restore sends no
  // enable among the recorded requests. The order runs disable, prepare, checksum, clear, apply,
  // refresh.
  EXPECT_EQ(sequence(sim, {CMD_DISABLEDEVICE, CMD_PREPARE_DATA, CMD_BUFFER_CHECKSUM, CMD_CLEAR_DATA, CMD_APPLY_BUFFER,
                           CMD_REFRESH_DATA, CMD_ENABLEDEVICE}),
            (std::vector<std::uint16_t>{CMD_DISABLEDEVICE, CMD_PREPARE_DATA, CMD_BUFFER_CHECKSUM, CMD_CLEAR_DATA,
                                        CMD_APPLY_BUFFER, CMD_REFRESH_DATA}));
  ASSERT_EQ(VX_BackupData(handle, after.c_str()), VX_OK);
  // Block 1 was overwritten with 0x11, so an equal image proves the restore put the old block
  // back.
  EXPECT_EQ(expand(after), expand(before));
}

TEST_F(CompressedBackup, ABadFileNeverDisablesOrClearsTheTerminal) {
  sim.setStorage(vxsim::seededStorage({0, 1}, 2));
  const std::string good = tempPath("good.gz");
  ASSERT_EQ(VX_BackupData(handle, good.c_str()), VX_OK);
  Bytes truncated = readFile(good);
  truncated.resize(truncated.size() / 2);
  Bytes corrupt = readFile(good);
  corrupt[corrupt.size() / 2] ^= 0xFF;

  const std::string plain = tempPath("plain"), cut = tempPath("cut.gz"), damaged = tempPath("damaged.gz"),
                    odd = tempPath("odd.gz"), empty = tempPath("empty.gz");
  // 131072 bytes are two 64 KiB blocks in size.
  writeFile(plain, Bytes(131072, 0));  // the right size, but not gzip
  writeFile(cut, truncated);
  writeFile(damaged, corrupt);
  // The two compressed images decompress to 1000 bytes and to nothing.
  ASSERT_TRUE(compress(odd, Bytes(1000, 7)));
  ASSERT_TRUE(compress(empty, {}));
  sim.clearRecords();
  for (const auto& file : {plain, cut, damaged, odd, empty, tempPath("missing.gz")}) {
    EXPECT_EQ(VX_RestoreData(handle, file.c_str()), VX_ERR_ARGUMENT) << file;
  }
  // Every bad file is refused before the terminal is disabled, prepared or cleared.
  EXPECT_EQ(sim.count(CMD_DISABLEDEVICE) + sim.count(CMD_CLEAR_DATA) + sim.count(CMD_PREPARE_DATA), 0u);
}

TEST_F(CompressedBackup, ARefusedRestoreEnablesTheTerminalAgain) {
  sim.setStorage(vxsim::seededStorage({0, 1}, 2));
  const std::string file = tempPath("two.gz");
  ASSERT_EQ(VX_BackupData(handle, file.c_str()), VX_OK);
  struct Case {
    const char* what;
    std::uint16_t command;
    int result;
  };
  // Each failing step still yields exactly one enable. A refused clear reports VX_NONE, while
  // refused apply and upload report VX_ERR_EXCHANGE.
  for (const Case& c : {Case{"clearing refused", CMD_CLEAR_DATA, VX_NONE},
                        Case{"apply refused", CMD_APPLY_BUFFER, VX_ERR_EXCHANGE},
                        Case{"upload refused", CMD_PREPARE_DATA, VX_ERR_EXCHANGE}}) {
    sim.clearRecords();
    sim.setReply(c.command, {CMD_ACK_ERROR, 0, {}}, vxsim::kOnce);
    EXPECT_EQ(VX_RestoreData(handle, file.c_str()), c.result) << c.what;
    EXPECT_EQ(sim.count(CMD_ENABLEDEVICE), 1u) << c.what;
    // The scripts are cleared so a refusal left unused by one case cannot hit the next.
    sim.clearScripts();
  }
}

// --- file by file ---

class FileBackup : public sdktest::SdkTest {
 protected:
  FileBackup() : SdkTest(withFiles()) {}
  static vxsim::Personality withFiles() {
    vxsim::Personality p;
    // The terminal personality with a file system, needed for the file-by-file form.
    p.fileSystem = true;
    return p;
  }
  static Bytes pattern(std::size_t n) {
    Bytes b(n);
    // Byte i is (i × 13 + 5) mod 256, so a misplaced byte shows up in a comparison.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return b;
  }
  // The map orders files by name, which is the order the backup is expected to use.
  const std::map<std::string, Bytes> files{{"a.dat", pattern(3)}, {"empty.dat", {}}, {"user.dat", pattern(5000)}};
};

// A backup file from its parts.
struct BackupBuilder {
  std::uint32_t count = 0;
  // The first four bytes are reserved for the count, filled in by build.
  Bytes bytes = Bytes(4);
  BackupBuilder& entry(const std::string& name, const Bytes& data, std::optional<std::uint32_t> size = {}) {
    // Each entry has a 124-byte header: a 32-bit size, then up to 120 name bytes, zero-padded. The
    // raw data follows.
    Bytes header(124);
    // A given size overrides the real one, so a header can lie about its data.
    vxbytes::writeU32(header.data(), size.value_or(static_cast<std::uint32_t>(data.size())));
    // A 120-character name fills the field with no terminator.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 120), header.begin() + 4);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    ++count;
    return *this;
  }
  Bytes build(std::optional<std::uint32_t> claimed = {}) const {
    Bytes out = bytes;
    // The claimed count overrides the number of entries added, so the count can disagree with the
    // contents.
    vxbytes::writeU32(out.data(), claimed.value_or(count));
    return out;
  }
};

TEST_F(FileBackup, BacksUpEveryFileAndRestoresThemOntoAnEmptyTerminal) {
  sim.editStorage([&](vxsim::DeviceStorage& d) { d.files = files; });
  const std::string file = tempPath("files.bak");
  CapturedBoxes boxes;
  ASSERT_EQ(VX_BackupDataExt(handle, file.c_str()), VX_OK);
  BackupBuilder expected;
  for (const auto& [name, bytes] : files) expected.entry(name, bytes);
  // The file is the count followed by each entry in name order.
  EXPECT_EQ(readFile(file), expected.build());
  // The boxes list the files between "#*" and "*#", then list them one per line, then give one
  // size box per file.
  EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"|#*a.dat*empty.dat*user.dat*#",
                                                    "|all file are:\na.dat\nempty.dat\nuser.dat\n",
                                                    "|File--Size:a.dat--3", "|File--Size:empty.dat--0",
                                                    "|File--Size:user.dat--5000"}));

  sim.setStorage({});
  sim.clearRecords();
  ASSERT_EQ(VX_RestoreDataExt(handle, file.c_str()), VX_OK);
  // The restore rebuilds every file on a terminal emptied just before.
  EXPECT_EQ(sim.storage().files, files);
  EXPECT_EQ(sim.count(CMD_ENABLEDEVICE), 1u);
}

TEST_F(FileBackup, AnInconsistentFileSendsNothing) {
    struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"a truncated entry",
       [] {
         Bytes b = BackupBuilder().entry("a.dat", Bytes(10, 1)).build();
         b.pop_back();
         return b;
       }()},
      {"an extra byte",
       [] {
         Bytes b = BackupBuilder().entry("a.dat", Bytes(10, 1)).build();
         b.push_back(0);
         return b;
       }()},
      {"a size of 0x7FFFFFFF", BackupBuilder().entry("a.dat", Bytes(10, 1), 0x7FFFFFFF).build()},
      {"a count above the entries", BackupBuilder().entry("a.dat", Bytes(10, 1)).build(2)},
      {"a count that overflows count x 124", BackupBuilder().entry("a.dat", Bytes(10, 1)).build(0x80000000u)},
      {"a name without a terminator", BackupBuilder().entry(std::string(120, 'n'), Bytes(3, 1)).build()},
      {"no count", Bytes(2)},
  };
  for (const Case& c : cases) {
    const std::string file = tempPath("bad.bak");
    writeFile(file, c.file);
    CapturedBoxes boxes;
    EXPECT_EQ(VX_RestoreDataExt(handle, file.c_str()), VX_ERR_ARGUMENT) << c.what;
    // Each inconsistency is reported by the one file-check box and nothing more.
    EXPECT_EQ(boxes.boxes, std::vector<std::string>{kFileCheckError}) << c.what;
  }
  // A missing file fails differently, with VX_ERR_EXCHANGE.
  EXPECT_EQ(VX_RestoreDataExt(handle, tempPath("missing").c_str()), VX_ERR_EXCHANGE);
  // None of the bad files disabled the terminal or sent a file.
  EXPECT_EQ(sim.count(CMD_DISABLEDEVICE) + sim.count(CMD_PREPARE_DATA) + sim.count(CMD_FILE_WRQ), 0u);
}

TEST_F(FileBackup, ARefusedFileFailsAndEnablesTheTerminalAgain) {
  const std::string file = tempPath("files.bak");
  writeFile(file, BackupBuilder().entry("a.dat", Bytes(3, 1)).entry("b.dat", Bytes(4, 2)).build());
  // The terminal refuses b.dat, the second entry.
  sim.editStorage([](vxsim::DeviceStorage& d) { d.refusedFiles = {"b.dat"}; });
  CapturedBoxes boxes;
  EXPECT_EQ(VX_RestoreDataExt(handle, file.c_str()), VX_ERR_EXCHANGE);
  // The refusal is reported by a single box naming the file.
  EXPECT_EQ(boxes.boxes, std::vector<std::string>{"|b.dat:Fail"});
  EXPECT_EQ(sim.count(CMD_ENABLEDEVICE), 1u);
}

TEST_F(FileBackup, RefusesFileListsItCannotHold) {
  std::string many = "#*";
  // 201 names, more than the list can hold.
  for (int i = 0; i < 201; ++i) {
    many += 'f';
    many += std::to_string(i);
    many += '*';
  }
  many += "#";
  // Also refused: a 120-character name, a missing closing "*#", a missing opening "#*", and an
  // empty name between two stars.
  for (const std::string& list : {many, "#*" + std::string(120, 'n') + "*#", std::string("#*a.dat"),
                                  std::string("a.dat*#"), std::string("#*a.dat**#")}) {
    // The list goes out with its terminating zero byte, hence the + 1.
    sim.setDataSet(CMD_BACKUP_RRQ, {}, Bytes(list.c_str(), list.c_str() + list.size() + 1));
    sim.clearRecords();
    CapturedBoxes boxes;
    const std::string file = tempPath("list.bak");
    EXPECT_EQ(VX_BackupDataExt(handle, file.c_str()), VX_ERR_EXCHANGE) << list.substr(0, 40);
    // A refused list reads no file and leaves no backup file.
    EXPECT_EQ(sim.count(CMD_FILE_RRQ), 0u);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
  }
}

// --- single files ---

using CustomFile = sdktest::SdkTest;

TEST_F(CustomFile, StoresALocalFileUnderTheLastPartOfItsPath) {
#if defined(_WIN32)
  // A real path: the backslashes separate folders here.
  const std::filesystem::path folder = tempPath("dir");
  std::filesystem::create_directories(folder);
  const std::string local = (folder / "user.dat").string();
#else
  // Off Windows the backslashes are part of one leaf name, yet only "user.dat", the text after the
  // last backslash, is used on the terminal.
  const std::string local = tempPath("C:\\dir\\user.dat");
#endif
  writeFile(local, Bytes{1, 2, 3});
  ASSERT_EQ(VX_PutCustomFile(handle, local.c_str()), VX_OK);
  EXPECT_EQ(sim.storage().files.at("user.dat"), (Bytes{1, 2, 3}));

  EXPECT_EQ(VX_PutCustomFile(handle, ::testing::TempDir().c_str()), VX_ERR_EXCHANGE) << "a directory";
  const std::string large = tempPath("large");
  writeFile(large, {});
  // 8388609 bytes are one past 8 MiB.
  std::filesystem::resize_file(large, 8388609);
  EXPECT_EQ(VX_PutCustomFile(handle, large.c_str()), VX_ERR_EXCHANGE) << "more than 8 MB";
  EXPECT_EQ(VX_PutCustomFile(handle, ""), VX_ERR_ARGUMENT);
  EXPECT_EQ(VX_PutCustomFile(nullptr, local.c_str()), VX_ERR_NULL);
}

TEST_F(CustomFile, FetchesADeviceFileIntoTheProgramsDirectory) {
  // The process id in the name keeps parallel runs from colliding in the shared program folder.
  const std::string name = "vxtest_fetched_" + std::to_string(sdktest::processId()) + ".dat";
  sim.editStorage([&](vxsim::DeviceStorage& d) { d.files[name] = Bytes(3000, 0x42); });
  ASSERT_EQ(VX_GetCustomFile(handle, name.c_str()), VX_OK);
  const std::string target = (sdktest::programFolder() / name).string();
  EXPECT_EQ(readFile(target), Bytes(3000, 0x42));
  std::remove(target.c_str());
  EXPECT_EQ(VX_GetCustomFile(handle, "missing.dat"), VX_ERR_EXCHANGE);
  // VX_UploadPhoto reports VX_OK for any name given here.
  EXPECT_EQ(VX_UploadPhoto(handle, "anything"), VX_OK);
}
}  // namespace
