// vx backup, restore, firmware and files against the simulated terminal.
#include <unistd.h>

#include "vx_fixture.h"

namespace {
using vxtest::cmd;
using vxtest::runVx;

// Files of a test live in a folder of its own, removed at its end: a run never
// finds what an earlier run left.
struct Scratch {
  vxtest::TempDir dir;
  // Joins a leaf name onto this test's own folder.
  std::string operator()(const std::string& leaf) const { return (dir.path / leaf).string(); }
};

TEST(Backup, RoundTripsTheMemoryImageAndAsksBeforeARestore) {
  vxsim::Simulator sim;
  sim.setStorage(vxsim::seededStorage({0, 1}, 4));
  const Scratch scratch;
  const std::string file = scratch("backup.gz");
  const auto backup = runVx(cmd("backup", sim, {file}));
  ASSERT_EQ(backup.code, 0) << backup.err;
  // The blocks as they were before the damage are what the restore must bring back.
  const auto original = sim.storage().blocks;
  // Zeroing block 0 makes a successful restore visible in the comparison.
  sim.editStorage([](vxsim::DeviceStorage& d) { d.blocks[0].assign(65536, 0); });

  // Without --yes and nobody to ask, nothing is touched.
  sim.clearRecords();
  const auto refused = runVx(cmd("restore", sim, {file}));
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
  // The absence of CMD_DISABLEDEVICE shows that the refused restore never disabled the terminal.
  EXPECT_EQ(sim.count(CMD_DISABLEDEVICE), 0u);

  const auto restored = runVx(cmd("restore", sim, {file, "--yes"}));
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_EQ(sim.storage().blocks, original);
}

TEST(Backup, FileByFileAndABadBackupFails) {
  vxsim::Personality p;
  // A terminal with a file system, so that --files backs up file by file.
  p.fileSystem = true;
  vxsim::Simulator sim(p);
  sim.editStorage([](vxsim::DeviceStorage& d) { d.files = {{"a.dat", {1, 2}}, {"b.dat", {3}}}; });
  const Scratch scratch;
  const std::string file = scratch("files.bak");
  ASSERT_EQ(runVx(cmd("backup", sim, {file, "--files"})).code, 0);
  // Emptying the storage means both files must come back from the backup.
  sim.setStorage({});
  const auto restored = runVx(cmd("restore", sim, {file, "--files", "--yes"}));
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_EQ(sim.storage().files.size(), 2u);

  // The compressed form refuses a file-by-file backup before touching the terminal.
  sim.clearRecords();
  // A restore without --files reads the file in the compressed form. It fails with code 1 before
  // the terminal is disabled.
  const auto wrong = runVx(cmd("restore", sim, {file, "--yes"}));
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(sim.count(CMD_DISABLEDEVICE), 0u);
}

TEST(Files, PutsAndGetsASingleFile) {
  vxsim::Simulator sim;
  const Scratch scratch;
  const std::string local = scratch("note.txt");
  std::ofstream(local) << "hello";
  // files takes the host and port directly, and the file is stored under its leaf name.
  const auto put = runVx({"files", "put", "--host", "127.0.0.1", "--port", std::to_string(sim.port()), local});
  ASSERT_EQ(put.code, 0) << put.err;
  const std::string stored = std::filesystem::path(local).filename().string();
  EXPECT_EQ(sim.storage().files.at(stored), (vxsim::Bytes{'h', 'e', 'l', 'l', 'o'}));
  // Getting a file the terminal does not hold ends with code 1.
  const auto missing = runVx({"files", "get", "--host", "127.0.0.1", "--port", std::to_string(sim.port()), "none"});
  EXPECT_EQ(missing.code, 1);
}

TEST(Firmware, RefusesAFileThatIsNotNewer) {
  vxsim::Simulator sim;
  const Scratch scratch;
  const std::string file = scratch("fw.txt");
  // The terminal does not treat this firmware version as newer, so the command fails with code 1
  // before any CMD_PREPARE_DATA transfer.
  std::ofstream(file) << "FirmwareVersion=Ver 1.00\nFirmwareLength=1\nFirmwareCheckSum=65535\nData0=00\n";
  const auto r = runVx(cmd("firmware", sim, {file}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(sim.count(CMD_PREPARE_DATA), 0u);
}
}  // namespace
