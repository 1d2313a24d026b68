#pragma once
// The device links of the device-access component: one SDK connection per
// device number.
//
// A serial link names its device number when it opens. A network link does
// not (the caller gives an address and a port only), so it waits as the
// pending link and belongs to the device number of the next operation that
// names one; the control reads the device's identity right after linking,
// which files the link under the number the host chose. A link filed under a
// number replaces (and closes) the one that number had.
//
// Operations that name no device number (vendor, firmware, backup, work
// codes) use the current link: the one the last linking or per-device
// operation used.
#include <map>
#include <string>

namespace vxkeeper {

class Links {
 public:
  Links() = default;
  ~Links();
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  // The communication key of the next link to open; it is used once.
  void setKey(int key) { key_ = key; }
  // Opens a network link as the pending link; false when it does not open.
  bool openNetwork(const std::string& address, int port);
  // Opens a serial link for a device number; false when it does not open
  // (the number's earlier link is closed either way).
  bool openSerial(int port, int deviceNumber, int baudRate);

  // The SDK handle of a device number (adopting the pending link), or null.
  void* handle(int deviceNumber);
  // The SDK handle of the current link, or null.
  void* current();
  // The PIN width the device of a handle reported when it linked (5 if none).
  int pinWidth(void* handle) const;

  // Chooses the link that close() ends; false when the number has none.
  bool selectForClosing(int deviceNumber);
  // Closes the chosen link, if there is one.
  void closeSelected();
  // Forgets a link that the device closed itself (restart, power-off).
  void forget(void* handle);

  std::size_t size() const { return byNumber_.size() + (pending_ != nullptr ? 1 : 0); }

 private:
  void file(int deviceNumber, void* handle);
  void remember(void* handle);

  std::map<int, void*> byNumber_;
  std::map<void*, int> pinWidths_;
  void* pending_ = nullptr;
  void* current_ = nullptr;
  int closing_ = 0;
  bool closingChosen_ = false;
  int key_ = 0;
};

}  // namespace vxkeeper
