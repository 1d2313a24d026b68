/*
 * Keeps one SDK connection handle per device number, plus at most one pending network handle that
 * the next lookup by number adopts, and tracks the current handle and each handle's PIN width.
 * Opening a link records its width and makes it current. handle() files the pending link under the
 * number it is given, and that replaces and closes whatever the number held. forget() drops a
 * handle from every table without closing it, and the destructor closes every filed and pending
 * handle.
 */
#include "links.h"

#include "vxsdk.h"

namespace vxkeeper {

Links::~Links() {
  for (const auto& entry : byNumber_) VX_Close(entry.second);
  if (pending_ != nullptr) VX_Close(pending_);
}

void Links::remember(void* h) {
  int width = 5;
  // A failed width query falls back to 5, the same default pinWidth gives for a handle it does not
  // know.
  if (VX_GetPINWidth(h, &width) != VX_OK) width = 5;
  pinWidths_[h] = width;
  current_ = h;
}

bool Links::openNetwork(const std::string& address, int port) {
  const int key = key_;
  // The key is cleared before connecting, so it is used once even when the link fails to open.
  key_ = 0;
  // Only one link can wait for a number, so an earlier pending link is dropped from the tables and
  // closed first.
  if (void* earlier = pending_; earlier != nullptr) {
    forget(earlier);
    VX_Close(earlier);
  }
  void* h = VX_Connect_NET(address.c_str(), port, nullptr, 0, key);
  if (h == nullptr) return false;
  pending_ = h;
  remember(h);
  return true;
}

bool Links::openSerial(int port, int deviceNumber, int baudRate) {
  const int key = key_;
  key_ = 0;
  void* h = VX_Connect_COM(port, deviceNumber, baudRate, nullptr, 0, key, nullptr);
  // Filed before the null check, so a failed open still closes the number's earlier link and
  // leaves the number empty.
  file(deviceNumber, h);
  if (h == nullptr) return false;
  remember(h);
  return true;
}

void Links::file(int deviceNumber, void* h) {
  if (const auto old = byNumber_.find(deviceNumber); old != byNumber_.end()) {
    void* previous = old->second;
    byNumber_.erase(old);
    forget(previous);
    VX_Close(previous);
  }
  // A null handle files nothing, so after a failed open the number has no link at all.
  if (h != nullptr) byNumber_[deviceNumber] = h;
}

void* Links::handle(int deviceNumber) {
  if (pending_ != nullptr) {
    void* h = pending_;
    pending_ = nullptr;
    // Filing may close the number's earlier link, and then the pending link takes its place.
    file(deviceNumber, h);
  }
  const auto found = byNumber_.find(deviceNumber);
  if (found == byNumber_.end()) return nullptr;
  current_ = found->second;
  return current_;
}

void* Links::current() { return current_; }

int Links::pinWidth(void* h) const {
  const auto found = pinWidths_.find(h);
  return found != pinWidths_.end() ? found->second : 5;
}

bool Links::selectForClosing(int deviceNumber) {
  closing_ = deviceNumber;
  closingChosen_ = handle(deviceNumber) != nullptr;
  return closingChosen_;
}

void Links::closeSelected() {
  // The choice is cleared before anything else, so a second closeSelected does nothing.
  if (!closingChosen_) return;
  closingChosen_ = false;
  const auto found = byNumber_.find(closing_);
  if (found == byNumber_.end()) return;
  void* h = found->second;
  byNumber_.erase(found);
  forget(h);
  VX_Close(h);
}

void Links::forget(void* h) {
  pinWidths_.erase(h);
  if (current_ == h) current_ = nullptr;
  if (pending_ == h) pending_ = nullptr;
  // Only the first entry holding the handle is erased; file() and closeSelected erase their entry
  // before calling forget, so for them this loop finds nothing.
  for (auto it = byNumber_.begin(); it != byNumber_.end(); ++it)
    if (it->second == h) {
      byNumber_.erase(it);
      break;
    }
}

}  // namespace vxkeeper
