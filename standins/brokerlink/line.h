#pragma once
// The line under the links of one port in this process: a serial port opened
// here (serialport.cpp) or a linebroker that owns the port (brokerport.cpp).
// Received bytes are decoded into frames and handed to the link of their
// machine number; every link also sees the raw bytes (the modem's text).
#include <cstdint>
#include <memory>
#include <string>
#include <mutex>
#include <span>
#include <vector>

#include "standins/brokerlink/lineframe.h"

namespace brokerlink {

class LineClient {
 public:
  virtual ~LineClient() = default;
  virtual std::uint16_t machine() const = 0;
  virtual void onPacket(std::span<const std::uint8_t> packet) = 0;
  virtual void onRaw(std::span<const std::uint8_t> bytes) = 0;
};

class SharedLine {
 public:
  // Through the broker of the port when one serves it, else the port itself;
  // null when neither can be had.
  static std::shared_ptr<SharedLine> open(int portNumber, std::uint32_t baud);
  virtual ~SharedLine() = default;

  std::uint32_t baud() const { return baud_; }
  // False when a link of that machine number is attached already.
  bool attach(LineClient* client);
  void detach(LineClient* client);
  // Writes the bytes whole (frames of two threads never interleave).
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;

 protected:
  explicit SharedLine(std::uint32_t baud) : baud_(baud) {}
  // Called by the receiving side with bytes as they came off the line.
  void received(std::span<const std::uint8_t> bytes);

 private:
  const std::uint32_t baud_;
  std::mutex mutex_;
  std::vector<LineClient*> clients_;
  lineframe::FrameDecoder decoder_;
};

std::shared_ptr<SharedLine> openPortLine(const std::string& path, std::uint32_t baud);
std::shared_ptr<SharedLine> openBrokerLine(int portNumber, std::uint32_t baud);

}  // namespace brokerlink
