#pragma once
// What a device's firmware can do, from its normalised version text (compared
// byte by byte, see compareVersion) and the flags the opening probe set. Every
// version threshold of the API is written here once.
#include "vxsdk/api/connection.h"

namespace vxsdk::firmware {
// PIN2, the operation log and the newer threshold scale came with this
// version; a connection assumes it until the device has told its own.
inline constexpr char kPin2Version[] = "Ver 5.04";
// Batch updates (one package of users, index and templates).
inline constexpr char kBatchVersion[] = "Ver 5.11";
// Data sets read through CMD_NEWLOG_RRQ, real-time logs, and no event
// registration needed while opening.
inline constexpr char kDataSetVersion[] = "Ver 6.01";
// Versions after this one (on a non-TFT device) send real-time records of
// 18 bytes instead of 16.
inline constexpr char kRealTimeFormatVersion[] = "Ver 6.18 20070807";
}  // namespace vxsdk::firmware

namespace vxsdk {
inline bool hasPin2(const Connection& c) { return versionAtLeast(c, firmware::kPin2Version); }
inline bool hasOpLog(const Connection& c) { return versionAtLeast(c, firmware::kPin2Version); }
inline bool hasThresholdScale(const Connection& c) { return versionAtLeast(c, firmware::kPin2Version); }
inline bool hasBatch(const Connection& c) { return versionAtLeast(c, firmware::kBatchVersion); }
inline bool hasDataSet(const Connection& c) { return versionAtLeast(c, firmware::kDataSetVersion); }
inline bool hasRealTimeLog(const Connection& c) { return hasDataSet(c); }
// Older firmware sends events only to a host that asked for them.
inline bool needsEventRegistration(const Connection& c) { return !hasDataSet(c); }
inline bool hasNewRealTimeFormat(const Connection& c, bool tft) {
  return compareVersion(c, firmware::kRealTimeFormatVersion) > 0 && !tft;
}
}  // namespace vxsdk
