#pragma once
// vx collect: a fleet of terminals into a database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vx/common.h"

namespace CLI {
class App;
}

namespace vx {

struct FleetTerminal {
  std::string name;
  Target target;
};
// Reads a fleet file: CSV with a header naming its columns, `name,host,port,key`
// for network terminals or `name,serial,baud,machine,key` for serial ones
// (both sets may share a file; port, key, baud and machine are optional);
// blank lines and lines starting with `#` are skipped. On an error answers
// nullopt with `error` naming the line ("fleet.csv:4: ...").
std::optional<std::vector<FleetTerminal>> readFleet(const std::string& path, std::string& error);

// The shard (1 to n) a terminal's name falls into: a hash of the name that
// every host computes alike.
int shardOf(const std::string& name, int shards);

struct CollectOptions {
  std::string fleet;
  std::string db = "attendance.db";  // a SQLite file, or postgresql://...
  int jobs = 8;                      // terminals collected at once
  int shard = 1, shards = 1;         // --shard i/n
  bool clearAfter = false;
  bool follow = false;
  int check = 10;       // --follow: seconds without events before the terminal is asked whether it is there
  int maxBackoff = 60;  // --follow: longest wait between reconnections, seconds
};
int collectCommand(const CollectOptions& options, Io& io);
// A CLI11 check of "i/n".
std::string checkShard(const std::string& text);
// Adds the subcommand `collect` with its options.
CLI::App* addCollectCommand(CLI::App& app, CollectOptions& options);

}  // namespace vx
