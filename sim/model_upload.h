#pragma once
// What the terminal does with the host's writes: user records in their write
// forms, templates, deletions, and the batch package that carries many of
// them at once. Pure functions on the terminal's model; the command family in
// family_upload.cpp calls them under the store's lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sim/terminal.h"

namespace vxsim::detail {

// A user write: the 17-byte form of old firmware (number, name 8, password 5,
// privilege byte, enabled byte), the 28-byte record or the 72-byte record.
// The fields the form does not carry are kept from the stored user with the
// same number. nullopt for another size or the numbers 0 and 65535.
std::optional<User> userFromWrite(std::span<const std::uint8_t> bytes, const TerminalData& data);
// The same with the stored user found by `stored` (null: none).
std::optional<User> userFromWrite(std::span<const std::uint8_t> bytes,
                                  const std::function<const User*(std::uint16_t)>& stored);

// Stores the user in place of the one with its number, or at the end.
void putUser(TerminalData& data, User user);
// Removes the user and its templates; false when there is no such user.
bool removeUser(TerminalData& data, std::uint16_t number);
// The number of the user with this ID text (compared up to 24 characters).
std::optional<std::uint16_t> numberOfUserId(const TerminalData& data, const std::string& userId);
// Stores a template; with `replace` false an existing one for the finger stays.
void putTemplate(TerminalData& data, std::uint16_t number, std::uint8_t finger, Bytes bytes, bool replace = true);
// Removes the template of a finger (kAllFingers: every one of the user);
// false when there was none.
constexpr std::uint8_t kAllFingers = 255;
bool removeTemplates(TerminalData& data, std::uint16_t number, std::uint8_t finger);
// The lowest finger (0 to 9) the user has no template for.
std::optional<std::uint8_t> freeFinger(const TerminalData& data, std::uint16_t number);

// ---- The batch package ----------------------------------------------------------
// Three 32-bit byte counts (users, index, templates), then the three areas.
// The terminal reads its entries in its own user form: string-ID terminals
// take 73-byte set and 5-byte delete user entries and 30-byte index entries
// naming users by ID; the others 29-byte user entries and 8-byte index
// entries naming users by number.
struct BatchUserSet {
  Bytes record;  // 28 or 72 bytes
};
struct BatchUserDelete {
  std::uint16_t number = 0;  // 0: none named (the index entry does it)
};
struct BatchTemplateSet {
  std::uint8_t tag = 1;  // 2: replaces the finger's template; 1: only fills an empty finger
  std::uint16_t number = 0;
  std::string userId;  // string-ID entries
  std::uint8_t finger = 0;
  Bytes bytes;
};
struct BatchTemplateDelete {
  std::uint16_t number = 0;
  std::string userId;
  std::uint8_t finger = 0;  // kAllFingers: the user and all its templates (string-ID entries)
};
struct BatchPackage {
  std::vector<std::variant<BatchUserSet, BatchUserDelete>> users;
  std::vector<std::variant<BatchTemplateSet, BatchTemplateDelete>> index;
};

// Reads a package; nullopt when its counts disagree with its size, an entry
// is cut off or has an unknown tag, or a template lies outside its area.
std::optional<BatchPackage> parsePackage(std::span<const std::uint8_t> bytes, bool stringIds);
// Applies a package: first the user entries in order, then the index entries.
// Templates for string-ID users unknown by then are left out.
void applyPackage(TerminalData& data, const BatchPackage& package);

}  // namespace vxsim::detail
