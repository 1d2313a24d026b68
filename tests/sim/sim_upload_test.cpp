// The terminal's side of user and template writes, deletes and batch
// packages, driven over the wire by a plain host socket.
#include <gtest/gtest.h>

#include <string>

#include "host_socket.h"
#include "sim/vxsim.h"

namespace {
using vxsim::Bytes;
using vxsim::test::HostSocket;

// Copies at most width bytes with no terminator; shorter strings leave the record's zero fill in
// place and longer ones are cut.
void text(Bytes& b, std::size_t at, std::size_t width, const std::string& s) {
  for (std::size_t i = 0; i < width && i < s.size(); ++i) b[at + i] = static_cast<std::uint8_t>(s[i]);
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Little-endian order: 0x1234 becomes {0x34, 0x12}.
Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// A 28-byte user record.
Bytes pinUser(std::uint16_t number, const std::string& name, std::int32_t pin2, std::uint8_t groupByte = 1,
              std::uint16_t zones = 0) {
  // Layout used here: number at 0, an 8-byte name at 8, the group byte at 21, the 16-bit zones
  // word at 22 and pin2 as 32 bits at 24; other bytes stay zero.
  Bytes b(28, 0);
  vxbytes::writeU16(&b[0], number);
  text(b, 8, 8, name);
  b[21] = groupByte;
  vxbytes::writeU16(&b[22], zones);
  vxbytes::writeU32(&b[24], static_cast<std::uint32_t>(pin2));
  return b;
}

// A 72-byte user record.
Bytes idUser(std::uint16_t number, const std::string& userId, const std::string& name) {
  // Layout used here: number at 0, a 24-byte name at 11 and a 24-byte user ID at 48.
  Bytes b(72, 0);
  vxbytes::writeU16(&b[0], number);
  text(b, 11, 24, name);
  text(b, 48, 24, userId);
  return b;
}

// The 24-byte user ID field that extended template writes and package index entries carry,
// zero-padded.
Bytes idField(const std::string& userId) {
  Bytes b(24, 0);
  text(b, 0, 24, userId);
  return b;
}

// A stand-in for template bytes: the terminal stores what it is sent.
Bytes finger(std::uint8_t seed) { return Bytes(60, seed); }

// Three 32-bit section sizes come first, so an empty package is exactly 12 bytes, then the user,
// index and template sections in that order.
Bytes package(const Bytes& users, const Bytes& index, const Bytes& templates) {
  return cat({vxsim::test::u32le(static_cast<std::uint32_t>(users.size())),
              vxsim::test::u32le(static_cast<std::uint32_t>(index.size())),
              vxsim::test::u32le(static_cast<std::uint32_t>(templates.size())), users, index, templates});
}

// Uploads a package and applies it; the reply code of the application.
std::uint16_t apply(HostSocket& host, const Bytes& bytes, std::uint16_t& replyId) {
  // A return of 0 means some upload step was not acknowledged, so the caller's check against
  // CMD_ACK_OK fails either way.
  if (host.exchange(CMD_PREPARE_DATA, replyId++, vxsim::test::u32le(static_cast<std::uint32_t>(bytes.size())))
          ->header.code != CMD_ACK_OK)
    return 0;
  // Uploads in chunks of at most 1024 bytes; for example 1500 bytes go as 1024 and then 476.
  for (std::size_t at = 0; at < bytes.size(); at += 1024) {
    const auto chunk = std::span(bytes).subspan(at, std::min<std::size_t>(1024, bytes.size() - at));
    if (host.exchange(CMD_DATA, replyId++, chunk)->header.code != CMD_ACK_OK) return 0;
  }
  // The first word 12 selects the batch request kind; the last check of the package test shows
  // that 7 is refused.
  const auto reply = host.exchange(CMD_APPLY_BUFFER, replyId++, cat({vxsim::test::u32le(12), vxsim::test::u32le(0x80000)}));
  return reply ? reply->header.code : 0;
}

TEST(TerminalWrites, WritesAndDeletesChangeWhatTheTerminalStores) {
  vxsim::Simulator sim;
  HostSocket host(sim.port());
  // word is the value expected in the reply's sessionId field, where error replies carry a reason
  // number (2 for a missing target, 4 for the refusal set by refuseTemplates).
  struct Step {
    const char* what;
    std::uint16_t command;
    Bytes data;
    std::uint16_t code;
    std::uint16_t word = 0;
  };
  const Step steps[] = {
      {"a 28-byte user", CMD_USER_WRQ, pinUser(7, "Seven", 707, 0x80 | 0x10 | 3, 5 | 9 << 6 | 2 << 12), CMD_ACK_OK},
      {"a 17-byte user", CMD_USER_WRQ, cat({le16(8), Bytes{'E', 'i', 'g', 'h', 't', 0, 0, 0, '1', 0, 0, 0, 0, 7, 0}}),
       CMD_ACK_OK},
      {"number 0", CMD_USER_WRQ, pinUser(0, "Zero", 1), CMD_ACK_ERROR},
      {"another size", CMD_USER_WRQ, Bytes(20, 1), CMD_ACK_ERROR},
      {"a template", CMD_USERTEMP_WRQ, cat({le16(7), Bytes{2}, le16(60), finger(1)}), CMD_ACK_OK},
      {"a length past the request", CMD_USERTEMP_WRQ, cat({le16(7), Bytes{3}, le16(61), finger(1)}), CMD_ACK_ERROR},
      {"an appended template", CMD_APPEND_USERTEMP, cat({le16(7), Bytes{0xFF}, Bytes(8, 0), le16(60), finger(2)}),
       CMD_ACK_OK},
      {"a template for an unknown ID", CMD_USERTEMP_EXT_WRQ, cat({idField("nobody"), Bytes{0, 1}, le16(60), finger(3)}),
       CMD_ACK_ERROR, 2},
      {"the extended value", CMD_USERINFOEX_WRQ, cat({le16(7), Bytes{0x42}, Bytes(21, 0)}), CMD_ACK_OK},
      {"the extended value of nobody", CMD_USERINFOEX_WRQ, cat({le16(99), Bytes{0x42}}), CMD_ACK_ERROR, 2},
      {"a template nobody has", CMD_DELETE_USERTEMP, cat({le16(7), Bytes{9}}), CMD_ACK_ERROR, 2},
      {"a user nobody is", CMD_DELETE_USER, le16(99), CMD_ACK_ERROR, 2},
      {"user 8", CMD_DELETE_USER, le16(8), CMD_ACK_OK},
  };
  // Every exchange takes a fresh reply ID, counting up from 1.
  std::uint16_t id = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const auto reply = host.exchange(s.command, id++, s.data);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.code, s.code);
    // Successful replies are expected to leave the field at 0.
    EXPECT_EQ(reply->header.sessionId, s.word);
  }
  const vxsim::TerminalData d = sim.terminal();
  // Only user 7 remains: user 8 was deleted, number 0 and the 20-byte record were refused.
  ASSERT_EQ(d.users.size(), 1u);
  const vxsim::User& u = d.users[0];
  EXPECT_EQ(u.number, 7);
  EXPECT_EQ(u.name, "Seven");
  EXPECT_EQ(u.pin2, 707);
  EXPECT_EQ(u.group, 3);
  // The expectations trace the packing: zones 5 | 9 << 6 | 2 << 12 gives the 6-bit fields 5 and 9
  // and a third zone of 2 that takes the 0x10 bit of the group byte, while the group keeps only
  // its low bits, 3.
  EXPECT_EQ(u.timeZones, (std::vector<std::uint8_t>{5, 9, 0x10 | 2}));
  EXPECT_EQ(u.extendedValue, 0x42);
  ASSERT_EQ(d.templates.size(), 2u);
  // The write with length 61 but only 60 bytes following was refused, so finger 2 holds the first
  // template alone.
  EXPECT_EQ(d.templates[0], (vxsim::FingerTemplate{7, 2, finger(1)}));
  // The appended template asked for finger 0xFF and was placed on finger 0, the first one user 7
  // did not yet use.
  EXPECT_EQ(d.templates[1], (vxsim::FingerTemplate{7, 0, finger(2)})) << "the lowest free finger";

  // After refuseTemplates(4) the next template write fails with 4 in the sessionId field, and the
  // store keeps its two templates.
  sim.refuseTemplates(4);
  const auto refused = host.exchange(CMD_USERTEMP_WRQ, id++, cat({le16(7), Bytes{5}, le16(60), finger(4)}));
  EXPECT_EQ(refused->header.code, CMD_ACK_ERROR);
  EXPECT_EQ(refused->header.sessionId, 4);
  EXPECT_EQ(sim.terminal().templates.size(), 2u);
}

TEST(TerminalPackages, StringIdTerminalsReadEntriesByUserId) {
  // With tft set, the test expects package entries to be matched to users by their user ID string.
  vxsim::Personality p;
  p.tft = true;
  vxsim::Simulator sim(p);
  vxsim::TerminalData start;
  for (const auto& [n, userId] : {std::pair<std::uint16_t, const char*>{1, "ID1"}, {2, "ID2"}, {3, "ID3"}}) {
    vxsim::User u;
    u.number = n;
    u.userId = userId;
    start.users.push_back(u);
  }
  // Each starting user has one template on finger 0.
  start.templates = {{1, 0, finger(1)}, {2, 0, finger(2)}, {3, 0, finger(3)}};
  sim.setTerminal(start);
  HostSocket host(sim.port());

  // Tag 2 with a 72-byte record adds user 4; the two tag-0 entries lead, together with the index,
  // to users 2 and 3 being gone afterwards.
  const Bytes users = cat({Bytes{2}, idUser(4, "ID4", "Four"),  // a new user
                           Bytes{0, 3, 0, 0, 0},                 // user 3 by number
                           Bytes{0, 0, 0, 0, 0}});               // by ID: its index entry does it
  const Bytes templates = cat({le16(60), finger(9)});
  // Index entry: tag byte, 24-byte user ID, finger byte, then a 32-bit offset into the template
  // section.
  const auto entry = [](std::uint8_t tag, const std::string& id, std::uint8_t f, std::uint32_t offset) {
    return cat({Bytes{tag}, idField(id), Bytes{f}, vxsim::test::u32le(offset)});
  };
  // Traced result: ID4 gets the template at offset 0 on finger 6, ID1 keeps finger 0, ID2 goes
  // with its template, and the unknown ID adds nothing; user 3's template is gone too.
  const Bytes index = cat({entry(2, "ID4", 6, 0), entry(1, "ID1", 0, 0),  // tag 1 keeps finger 0 of ID1
                           entry(0, "ID2", 255, 0xFFFFFFFF),               // user ID2 and its templates
                           entry(2, "nobody", 1, 0)});                     // left out
  std::uint16_t id = 1;
  ASSERT_EQ(apply(host, package(users, index, templates), id), CMD_ACK_OK);

  const vxsim::TerminalData d = sim.terminal();
  ASSERT_EQ(d.users.size(), 2u);
  EXPECT_EQ(d.users[0].userId, "ID1");
  EXPECT_EQ(d.users[1].userId, "ID4");
  EXPECT_EQ(d.users[1].name, "Four");
  EXPECT_EQ(d.templates, (std::vector<vxsim::FingerTemplate>{{1, 0, finger(1)}, {4, 6, finger(9)}}));

  // Another request kind is not a batch.
  const Bytes again = package({}, {}, {});
  // The 12 bytes are the empty package just built, uploaded in one chunk.
  ASSERT_EQ(host.exchange(CMD_PREPARE_DATA, id++, vxsim::test::u32le(12))->header.code, CMD_ACK_OK);
  ASSERT_EQ(host.exchange(CMD_DATA, id++, again)->header.code, CMD_ACK_OK);
  EXPECT_EQ(host.exchange(CMD_APPLY_BUFFER, id++, cat({vxsim::test::u32le(7), vxsim::test::u32le(0x80000)}))->header.code,
            CMD_ACK_ERROR);
}
}  // namespace
